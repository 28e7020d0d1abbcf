// The unblocked QR of a real panel and the triangular factor of its reflectors, which call the kernels of the
// library's products themselves where those would take the matrix whole.
#include "blas/blas.h"
#include "f77/orthogonal.h"
#include "f77/reflectors.h"
#include "lapack/qr/panel.h"
#include "lapack/qr/reflectors.h"
#include "support/oracles.h"
#include "support/settings.h"

extern "C" {
decltype(vorn::f77::sgeqr2_) reference_sgeqr2_;
decltype(vorn::f77::dgeqr2_) reference_dgeqr2_;
decltype(vorn::f77::slarft_) reference_slarft_;
decltype(vorn::f77::dlarft_) reference_dlarft_;
}

namespace vorn::test {
namespace {

template <class T>
class Unblocked : public testing::Test {};
using Reals = testing::Types<float, double>;
TYPED_TEST_SUITE(Unblocked, Reals);

template <Real T>
auto& of_precision(auto& s, auto& d) {
  if constexpr (std::same_as<T, float>) {
    return s;
  } else {
    return d;
  }
}

/// Random elements, with some columns of zeros; the same with an infinity and a NaN; and signed zeros
/// around a single one.
template <Real T>
std::vector<Dense<T>> panels(Index m, Index n) {
  Random random(m + 3 * n);
  Dense<T> plain(m, n, [&](Index, Index j) { return j % 5 == 3 ? T(0) : random.uniform<T>(); });
  Dense<T> nonfinite = plain, zeros(m, n, [&](Index i, Index j) { return (i + j) % 2 ? T(0) : T(-0.0); });
  nonfinite(m / 2, n / 2) = T(INFINITY);
  nonfinite(m - 1, n - 1) = T(NAN);
  zeros(m / 2, n / 2) = 1;
  return {plain, nonfinite, zeros};
}

/// Up to the largest matrix whose products are made by their kernels directly, and past it; the panel on a
/// cache line and one real past it.
TYPED_TEST(Unblocked, FactorsAndFormsTAsTheReferenceRoutinesOnOurProducts) {
  using T = TypeParam;
  for (auto [m, n] :
       {std::pair<Index, Index>{1, 1}, {5, 4}, {8, 8}, {9, 3}, {17, 12}, {40, 31}, {64, 64}, {80, 60}})
    for (const Dense<T>& given : panels<T>(m, n))
      for (Index offset : {Index{0}, Index{sizeof(T)}}) {
        SCOPED_TRACE(testing::Message() << m << " by " << n << " at offset " << offset);
        const Index k = min(m, n);
        Guarded<T> placed(m * n, T{}, offset);
        const Matrix<T> a{placed.data(), m, n, m};
        Dense<T> expected = given, t(k, k, T(0)), expected_t(k, k, T(0));
        for (Index j = 0; j < n; ++j)
          for (Index i = 0; i < m; ++i) a(i, j) = given(i, j);
        std::vector<T> tau(k), expected_tau(k), work(n);
        lapack::qr::reference_geqr2<T>(a, {tau.data(), k}, work.data());
        lapack::qr::reference_larft<T>(a(all, {0, k}), {tau.data(), k}, t);

        Index info = -1, lda = expected.ld(), ldt = expected_t.ld();
        of_precision<T>(reference_sgeqr2_, reference_dgeqr2_)(&m, &n, expected.data(), &lda,
                                                              expected_tau.data(), work.data(), &info);
        of_precision<T>(reference_slarft_, reference_dlarft_)(
            "F", "C", &m, &k, expected.data(), &lda, expected_tau.data(), expected_t.data(), &ldt, 1, 1);
        EXPECT_TRUE(same_bits(Matrix<const T>(a), expected));
        EXPECT_TRUE(same_bits(Matrix<const T>{tau.data(), k, 1}, Matrix<const T>{expected_tau.data(), k, 1}));
        EXPECT_TRUE(same_bits(triangle(Uplo::upper, t, 0), triangle(Uplo::upper, expected_t, 0)));
      }
}

/// The triangular products of the block reflectors sum a few right-hand sides, or small triangles with a few
/// more, themselves; the bits must be those of the library's TRMM, by which they go for more and for wider
/// triangles.
TYPED_TEST(Unblocked, MultipliesByATriangleWithTheBitsOfTheLibrarysProduct) {
  using T = TypeParam;
  for (Index n : {1, 3, 4, 6, 8, 17, 32, 33})
    for (Index count : {1, 2, 4, 5, 8, 21})
      for (Side side : {Side::left, Side::right})
        for (Uplo uplo : {Uplo::upper, Uplo::lower})
          for (Op op : {Op::none, Op::transpose})
            for (Diag diag : {Diag::unit, Diag::non_unit})
              for (T alpha : {T(1), T(-1), T(0.7)}) {
                const std::vector<Dense<T>> inputs = panels<T>(n, n + count);
                const Dense<T>& given = inputs[(n + count) % inputs.size()];
                SCOPED_TRACE(testing::Message() << "order " << n << ", " << count << " lines, side "
                                                << int(side) << ", uplo " << int(uplo) << ", op " << int(op)
                                                << ", diag " << int(diag) << ", alpha " << alpha);
                const Dense<T> a(n, n, [&](Index i, Index j) { return given(i, j); });
                auto lines = [&](Index i, Index j) {
                  return side == Side::left ? given(i, n + j) : given(j, n + i);
                };
                Dense<T> b = side == Side::left ? Dense<T>(n, count, lines) : Dense<T>(count, n, lines);
                Dense<T> expected = b;
                blas::trmm<T>(side, uplo, diag, alpha, {a, op}, expected);
                lapack::qr::triangular_times<T>(side, uplo, diag, alpha, {a, op}, b);
                EXPECT_TRUE(same_bits(Matrix<const T>(b), expected));
              }
}

}  // namespace
}  // namespace vorn::test
