// The complex reordering of a generalised Schur form keeps within B when it estimates Difl for a cluster of
// more than half the eigenvalues, hands each Sylvester solve the blocks of A and B that belong together, and
// otherwise gives the reference's bits.
#include <vector>

#include "f77/generalised_eigen.h"
#include "lapack/checks.h"
#include "support/guard_page.h"

namespace vorn::test {

extern "C" decltype(f77::ctgsen_) reference_ctgsen_;
extern "C" decltype(f77::ztgsen_) reference_ztgsen_;

/// Where each Sylvester solve finds its four coefficients, as (row, column) of A or B, while one is watched.
struct Coefficients {
  const void *a, *b, *d, *e;
  char trans;
};
std::vector<Coefficients> solves;
bool watching = false;

extern "C" decltype(f77::ctgsyl_) real_ctgsyl asm("__real_ctgsyl_"), wrapped_ctgsyl asm("__wrap_ctgsyl_");
extern "C" decltype(f77::ztgsyl_) real_ztgsyl asm("__real_ztgsyl_"), wrapped_ztgsyl asm("__wrap_ztgsyl_");

/// Calls xTGSYL, and records where it finds its coefficients while a reordering is watched.
template <Scalar T>
void watched(auto& tgsyl, const char* trans, const Index* ijob, const Index* m, const Index* n, const T* a,
             const Index* lda, const T* b, const Index* ldb, T* c, const Index* ldc, const T* d,
             const Index* ldd, const T* e, const Index* lde, T* f, const Index* ldf, RealOf<T>* scale,
             RealOf<T>* dif, T* work, const Index* lwork, Index* iwork, Index* info, std::size_t length) {
  if (watching) solves.push_back({a, b, d, e, *trans});
  tgsyl(trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work, lwork, iwork,
        info, length);
}

extern "C" void wrapped_ctgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n,
                               const Complex32* a, const Index* lda, const Complex32* b, const Index* ldb,
                               Complex32* c, const Index* ldc, const Complex32* d, const Index* ldd,
                               const Complex32* e, const Index* lde, Complex32* f, const Index* ldf,
                               float* scale, float* dif, Complex32* work, const Index* lwork, Index* iwork,
                               Index* info, std::size_t length) {
  watched(real_ctgsyl, trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work,
          lwork, iwork, info, length);
}
extern "C" void wrapped_ztgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n,
                               const Complex64* a, const Index* lda, const Complex64* b, const Index* ldb,
                               Complex64* c, const Index* ldc, const Complex64* d, const Index* ldd,
                               const Complex64* e, const Index* lde, Complex64* f, const Index* ldf,
                               double* scale, double* dif, Complex64* work, const Index* lwork, Index* iwork,
                               Index* info, std::size_t length) {
  watched(real_ztgsyl, trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work,
          lwork, iwork, info, length);
}

namespace {

VORN_TYPED_SUITE(Tgsen, Complexes);

/// All that xTGSEN gives for an upper triangular pencil of order n whose last `selected` eigenvalues move
/// to the top. B has `room` columns past its last, which hold zeros and are no part of it.
template <Scalar T>
struct Reordering {
  using R = RealOf<T>;
  Dense<T> a, b, alpha, beta, q, z;
  Dense<R> dif;
  Index m = -99, info = -99;
  R pl = -99, pr = -99;

  Reordering(const Dense<T>& a0, const Dense<T>& b0, Index room)
      : a(a0),
        b(b0.rows(), b0.cols() + room, [&](Index i, Index j) { return j < b0.cols() ? b0(i, j) : T(0); }),
        alpha(a0.rows(), 1),
        beta(a0.rows(), 1),
        q(a0.rows(), a0.rows(), [](Index i, Index j) { return T(i == j); }),
        z(q),
        dif(2, 1) {}

  void run(bool reference, Index ijob, Index selected, Matrix<T> a_in, Matrix<T> b_in) {
    Index n = a.rows(), lda = a_in.ld(), ldb = b_in.ld(), ldq = q.ld(), ldz = z.ld(), lwork = 4 * n * n + 16,
          liwork = 4 * n + 16, want = 1;
    std::vector<Index> select(n);
    for (Index i = 0; i < n; ++i) select[i] = i >= n - selected;
    std::vector<T> work(lwork);
    std::vector<Index> iwork(liwork);
    auto tgsen = reference ? in_precision<T>(nullptr, nullptr, reference_ctgsen_, reference_ztgsen_)
                           : in_precision<T>(nullptr, nullptr, f77::ctgsen_, f77::ztgsen_);
    tgsen(&ijob, &want, &want, select.data(), &n, a_in.data(), &lda, b_in.data(), &ldb, alpha.data(),
          beta.data(), q.data(), &ldq, z.data(), &ldz, &m, &pl, &pr, dif.data(), work.data(), &lwork,
          iwork.data(), &liwork, &info);
  }
};

/// The block of x that starts at (i, i), for an element that starts one.
template <Scalar T>
Index diagonal_block(const void* element, const T* x, Index ld) {
  const Index offset = static_cast<const T*>(element) - x;
  return offset % ld == offset / ld ? offset % ld : -1;
}

TYPED_TEST(Tgsen, EstimatesDiflWithinBFromBlocksThatBelongTogether) {
  using T = TypeParam;
  Random random;
  for (Index n = 2; n <= 10; ++n)
    for (Index selected = 1; selected < n; ++selected)
      for (Index ijob : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " selected " << selected << " ijob " << ijob);
        const Dense<T> a(n, n, [&](Index i, Index j) { return i <= j ? random.uniform<T>() : T(0); });
        const Dense<T> b(n, n, [&](Index i, Index j) {
          return i < j ? random.uniform<T>() : i == j ? T(2) + random.uniform<T>() : T(0);
        });
        // The reference reads up to `selected` columns past B, which its copy has and holds zeros.
        Reordering<T> expected(a, b, selected), got(a, b, 0);
        expected.run(true, ijob, selected, expected.a, expected.b);
        BeforeGuardPage<T> a_got(n, n, [&](Index i, Index j) { return a(i, j); });
        BeforeGuardPage<T> b_got(n, n, [&](Index i, Index j) { return b(i, j); });
        solves.clear();
        watching = true;
        got.run(false, ijob, selected, a_got, b_got);
        watching = false;
        EXPECT_EQ(got.info, 0);
        EXPECT_EQ(got.info, expected.info);
        EXPECT_EQ(got.m, selected);
        for (const Coefficients& solve : solves) {
          const Index a_block = diagonal_block(solve.a, a_got.data(), n),
                      b_block = diagonal_block(solve.b, a_got.data(), n);
          EXPECT_GE(a_block, 0);
          EXPECT_GE(b_block, 0);
          EXPECT_EQ(diagonal_block(solve.d, b_got.data(), n), a_block) << solve.trans;
          EXPECT_EQ(diagonal_block(solve.e, b_got.data(), n), b_block) << solve.trans;
        }
        EXPECT_EQ(!solves.empty(), ijob >= 1);
        const auto leading = [n](const Dense<T>& x) { return Matrix<const T>(x.data(), n, n, x.ld()); };
        EXPECT_TRUE(same_bits(Matrix<const T>(a_got), leading(expected.a)));
        EXPECT_TRUE(same_bits(Matrix<const T>(b_got), leading(expected.b)));
        for (auto part : {&Reordering<T>::alpha, &Reordering<T>::beta, &Reordering<T>::q, &Reordering<T>::z})
          EXPECT_TRUE(same_bits(got.*part, expected.*part));
        EXPECT_TRUE(same_bits(got.pl, expected.pl));
        EXPECT_TRUE(same_bits(got.pr, expected.pr));
        // Difu comes of solves that the reference gives the right blocks, and so does Difl but with IJOB 3
        // and 5, where the reference gives its transposed solve B11 in place of B22.
        if (ijob >= 2) {
          EXPECT_TRUE(same_bits(got.dif(0, 0), expected.dif(0, 0)));
        }
        if (ijob == 2 || ijob == 4) {
          EXPECT_TRUE(same_bits(got.dif(1, 0), expected.dif(1, 0)));
        }
      }
}

}  // namespace
}  // namespace vorn::test
