// The complex reordering of a generalised Schur form keeps within B when it estimates Difl for a cluster of
// more than half the eigenvalues, hands each Sylvester solve the blocks of A and B that belong together, and
// otherwise gives the reference's bits. In all four precisions it keeps within the least WORK, which its
// query answers, and there gives the bits that the reference gives with more.
#include <vorn.h>

#include <optional>
#include <vector>

#include "f77/generalised_eigen.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

extern "C" decltype(f77::stgsen_) reference_stgsen_;
extern "C" decltype(f77::dtgsen_) reference_dtgsen_;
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

VORN_TYPED_SUITE(TgsenWorkspace, Scalars);

/// All that xTGSEN returns of an upper triangular pencil whose last `selected` eigenvalues move to the top.
template <Scalar T>
struct Reordered {
  Dense<T> a, b, alpha, alphai, beta, q, z;
  Dense<RealOf<T>> dif;
  Index m = -99, info = -99;
  RealOf<T> pl = -99, pr = -99;
};

/// xTGSEN through the reference's copy with ample WORK (0), the upper-case face with WORK and IWORK of the
/// query's lengths before pages that may not be touched (1), or the C face (2).
template <Scalar T>
Reordered<T> reorder(int way, Index ijob, Index selected, const Dense<T>& a, const Dense<T>& b) {
  using R = RealOf<T>;
  const Index n = a.rows(), ones = way == 0 ? 1 : -1;
  Reordered<T> r{
      a, b, Dense<T>(n, 1), Dense<T>(n, 1), Dense<T>(n, 1), identity<T>(n), identity<T>(n), Dense<R>(2, 1)};
  Index lda = r.a.ld(), ldb = r.b.ld(), ldq = r.q.ld(), ldz = r.z.ld();
  std::vector<Index> select(n);
  for (Index i = 0; i < n; ++i) select[i] = i >= n - selected ? ones : 0;
  auto call = [&](T* work, Index lwork, Index* iwork, Index liwork) {
    // The same arguments: the face's complex type is the library's.
    auto upper = in_precision<T>(STGSEN, DTGSEN, CTGSEN, ZTGSEN);
    if (way == 0)
      upper = reinterpret_cast<decltype(upper)>(
          in_precision<T>(reference_stgsen_, reference_dtgsen_, reference_ctgsen_, reference_ztgsen_));
    auto c = in_precision<T>(stgsen, dtgsen, ctgsen, ztgsen);
    using C = std::remove_pointer_t<decltype(in_precision<T>(
        static_cast<float*>(nullptr), static_cast<double*>(nullptr), static_cast<vorn_complex*>(nullptr),
        static_cast<vorn_doublecomplex*>(nullptr)))>;
    auto x = [](T* p) { return reinterpret_cast<C*>(p); };
    if constexpr (is_complex<T>) {
      if (way == 2)
        c(ijob, ones, ones, select.data(), n, x(r.a.data()), lda, x(r.b.data()), ldb, x(r.alpha.data()),
          x(r.beta.data()), x(r.q.data()), ldq, x(r.z.data()), ldz, &r.m, &r.pl, &r.pr, r.dif.data(),
          &r.info);
      else
        upper(&ijob, &ones, &ones, select.data(), &n, x(r.a.data()), &lda, x(r.b.data()), &ldb,
              x(r.alpha.data()), x(r.beta.data()), x(r.q.data()), &ldq, x(r.z.data()), &ldz, &r.m, &r.pl,
              &r.pr, r.dif.data(), x(work), &lwork, iwork, &liwork, &r.info);
    } else if (way == 2) {
      c(ijob, ones, ones, select.data(), n, r.a.data(), lda, r.b.data(), ldb, r.alpha.data(), r.alphai.data(),
        r.beta.data(), r.q.data(), ldq, r.z.data(), ldz, &r.m, &r.pl, &r.pr, r.dif.data(), &r.info);
    } else {
      upper(&ijob, &ones, &ones, select.data(), &n, r.a.data(), &lda, r.b.data(), &ldb, r.alpha.data(),
            r.alphai.data(), r.beta.data(), r.q.data(), &ldq, r.z.data(), &ldz, &r.m, &r.pl, &r.pr,
            r.dif.data(), work, &lwork, iwork, &liwork, &r.info);
    }
  };
  if (way == 0) {
    std::vector<T> work(4 * n * n + 64);
    std::vector<Index> iwork(4 * n + 64);
    call(work.data(), std::ssize(work), iwork.data(), std::ssize(iwork));
  } else if (way == 1) {
    T answer{};
    Index ianswer = 0;
    call(&answer, -1, &ianswer, -1);
    const Index lwork = Index(real(answer)), m = selected;
    // The least that the driver states, which its query answers.
    EXPECT_EQ(lwork, max(Index{1}, is_complex<T> ? 2 * m * (n - m) : max(4 * n + 16, 2 * m * (n - m))));
    BeforeGuardPage<T> work(lwork, 1, [](Index, Index) { return T(-5); });
    Guarded<Index> iwork(ianswer, -5);
    call(work.data(), lwork, iwork.data(), ianswer);
  } else {
    call(nullptr, 0, nullptr, 0);
  }
  return r;
}

TYPED_TEST(TgsenWorkspace, ProjectionsNeedNoMoreThanTheLeastWork) {
  using T = TypeParam;
  Random random;
  for (Index n : {2, 5, 11, 12})
    for (Index selected = 1; selected < n; ++selected)
      for (Index ijob : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " selected " << selected << " ijob " << ijob);
        const Dense<T> a(n, n, [&](Index i, Index j) { return i <= j ? random.uniform<T>() : T(0); });
        const Dense<T> b(n, n, [&](Index i, Index j) {
          return i < j ? random.uniform<T>() : i == j ? T(2) + random.uniform<T>() : T(0);
        });
        const Reordered<T> expected = reorder<T>(0, ijob, selected, a, b);
        EXPECT_EQ(expected.info, 0);
        for (int way : {1, 2}) {
          SCOPED_TRACE(way == 1 ? "upper-case face" : "C face");
          std::optional<Reordered<T>> reordered;
          EXPECT_EQ(reported([&] { reordered = reorder<T>(way, ijob, selected, a, b); }), Report{});
          if (!reordered) {
            ADD_FAILURE() << "no result";
            continue;
          }
          const Reordered<T>& got = *reordered;
          EXPECT_EQ(got.info, 0);
          EXPECT_EQ(got.m, expected.m);
          for (auto part : {&Reordered<T>::a, &Reordered<T>::b, &Reordered<T>::alpha, &Reordered<T>::alphai,
                            &Reordered<T>::beta, &Reordered<T>::q, &Reordered<T>::z})
            EXPECT_TRUE(same_bits(got.*part, expected.*part));
          EXPECT_TRUE(same_bits(got.pl, expected.pl));
          EXPECT_TRUE(same_bits(got.pr, expected.pr));
          EXPECT_TRUE(same_bits(got.dif, expected.dif));
        }
      }
}

/// The eigenvalues that xGGESX moves to the top: those whose real part lies above this.
double above = 0;

template <Real R>
Index above_real(const R* alphar, const R*, const R* beta) {
  return *alphar > above * *beta ? -1 : 0;
}
template <class C>
Index above_complex(const C* alpha, const C* beta) {
  return alpha->real > above * beta->real ? -1 : 0;
}

/// All that xGGESX returns, through the upper-case face with `lwork` elements of WORK before a page that
/// may not be touched, for a pencil whose eigenvalues are 1 to n.
template <Scalar T>
struct Sorted {
  using R = RealOf<T>;
  Dense<T> a, b, alpha, alphai, beta, vsl, vsr;
  Dense<R> rconde, rcondv;
  Index sdim = -99, info = -99;

  Sorted(char sense, Index selected, Index lwork, const Dense<T>& a0, const Dense<T>& b0)
      : a(a0),
        b(b0),
        alpha(a0.rows(), 1),
        alphai(a0.rows(), 1),
        beta(a0.rows(), 1),
        vsl(a0.rows(), a0.rows()),
        vsr(vsl),
        rconde(2, 1),
        rcondv(2, 1) {
    const Index n = a.rows(), lda = a.ld(), ldb = b.ld(), ldv = vsl.ld(), liwork = n + 6;
    above = double(n - selected) + 0.5;
    BeforeGuardPage<T> work(lwork, 1, [](Index, Index) { return T(-5); });
    std::vector<R> rwork(8 * n);
    std::vector<Index> iwork(liwork), bwork(n);
    using C = std::remove_pointer_t<decltype(in_precision<T>(
        static_cast<float*>(nullptr), static_cast<double*>(nullptr), static_cast<vorn_complex*>(nullptr),
        static_cast<vorn_doublecomplex*>(nullptr)))>;
    auto x = [](T* p) { return reinterpret_cast<C*>(p); };
    if constexpr (is_complex<T>)
      in_precision<T>(CGGESX, ZGGESX, CGGESX, ZGGESX)(
          "V", "V", "S", above_complex<C>, &sense, &n, x(a.data()), &lda, x(b.data()), &ldb, &sdim,
          x(alpha.data()), x(beta.data()), x(vsl.data()), &ldv, x(vsr.data()), &ldv, rconde.data(),
          rcondv.data(), x(work.data()), &lwork, rwork.data(), iwork.data(), &liwork, bwork.data(), &info, 1,
          1, 1, 1);
    else
      in_precision<T>(SGGESX, DGGESX, SGGESX, DGGESX)(
          "V", "V", "S", above_real<R>, &sense, &n, a.data(), &lda, b.data(), &ldb, &sdim, alpha.data(),
          alphai.data(), beta.data(), vsl.data(), &ldv, vsr.data(), &ldv, rconde.data(), rcondv.data(),
          work.data(), &lwork, iwork.data(), &liwork, bwork.data(), &info, 1, 1, 1, 1);
  }
};

TYPED_TEST(TgsenWorkspace, SortedSchurFormNeedsNoMoreThanTheLeastWork) {
  using T = TypeParam;
  using R = RealOf<T>;
  Random random;
  for (Index n : {2, 5, 12, 20})
    for (Index selected = 1; selected < n; ++selected)
      for (char sense : {'E', 'V', 'B'}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " selected " << selected << " " << sense);
        const Dense<T> a(n, n, [&](Index i, Index j) {
          return i < j ? random.uniform<T>() : i == j ? T(R(i + 1)) : T(0);
        });
        const Dense<T> b(n, n, [&](Index i, Index j) {
          return i < j ? random.uniform<T>() : i == j ? T(1) : T(0);
        });
        const Index least = is_complex<T> ? max(2 * n, 2 * selected * (n - selected))
                                          : max(max(8 * n, 6 * n + 16), 2 * selected * (n - selected));
        const Sorted<T> expected(sense, selected, 4 * n * n + 64, a, b);
        ASSERT_EQ(expected.info, 0);
        ASSERT_EQ(expected.sdim, selected);
        std::optional<Sorted<T>> sorted;
        EXPECT_EQ(reported([&] { sorted.emplace(sense, selected, least, a, b); }), Report{});
        if (!sorted) {
          ADD_FAILURE() << "no result";
          continue;
        }
        const Sorted<T>& got = *sorted;
        EXPECT_EQ(got.info, 0);
        EXPECT_EQ(got.sdim, selected);
        for (auto part : {&Sorted<T>::a, &Sorted<T>::b, &Sorted<T>::alpha, &Sorted<T>::alphai,
                          &Sorted<T>::beta, &Sorted<T>::vsl, &Sorted<T>::vsr})
          EXPECT_TRUE(same_bits(got.*part, expected.*part));
        EXPECT_TRUE(same_bits(got.rconde, expected.rconde));
        EXPECT_TRUE(same_bits(got.rcondv, expected.rcondv));
      }
}

}  // namespace
}  // namespace vorn::test
