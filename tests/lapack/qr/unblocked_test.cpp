// The unblocked QR of a real panel and the triangular factor of its reflectors, which call the kernels of the
// library's products themselves where those would take the matrix whole.
#include "blas/blas.h"
#include "f77/orthogonal.h"
#include "f77/reflectors.h"
#include "lapack/precision.h"
#include "lapack/qr/column_steps.h"
#include "lapack/qr/panel.h"
#include "lapack/qr/reflector.h"
#include "lapack/qr/reflectors.h"
#include "support/oracles.h"
#include "support/settings.h"

extern "C" {
decltype(vorn::f77::sgeqr2_) reference_sgeqr2_;
decltype(vorn::f77::dgeqr2_) reference_dgeqr2_;
decltype(vorn::f77::slarft_) reference_slarft_;
decltype(vorn::f77::dlarft_) reference_dlarft_;
decltype(vorn::f77::sgelq2_) reference_sgelq2_;
decltype(vorn::f77::dgelq2_) reference_dgelq2_;
decltype(vorn::f77::sgeql2_) reference_sgeql2_;
decltype(vorn::f77::dgeql2_) reference_dgeql2_;
decltype(vorn::f77::sgerq2_) reference_sgerq2_;
decltype(vorn::f77::dgerq2_) reference_dgerq2_;
decltype(vorn::f77::sorgl2_) reference_sorgl2_;
decltype(vorn::f77::dorgl2_) reference_dorgl2_;
decltype(vorn::f77::sorml2_) reference_sorml2_;
decltype(vorn::f77::dorml2_) reference_dorml2_;
decltype(vorn::f77::sorm2l_) reference_sorm2l_;
decltype(vorn::f77::dorm2l_) reference_dorm2l_;
decltype(vorn::f77::sormr2_) reference_sormr2_;
decltype(vorn::f77::dormr2_) reference_dormr2_;
decltype(vorn::f77::slarf_) reference_slarf_;
decltype(vorn::f77::dlarf_) reference_dlarf_;
decltype(vorn::f77::clarf_) reference_clarf_;
decltype(vorn::f77::zlarf_) reference_zlarf_;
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
template <Scalar T>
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
/// cache line and one real past it; on every instruction set.
TYPED_TEST(Unblocked, FactorsAndFormsTAsTheReferenceRoutinesOnOurProducts) {
  using T = TypeParam;
  for (auto [m, n] :
       {std::pair<Index, Index>{1, 1}, {5, 4}, {8, 8}, {9, 3}, {17, 12}, {40, 31}, {64, 64}, {80, 60}})
    for (const Dense<T>& given : panels<T>(m, n))
      on_each_processor({1, 3}, [&, m = m, n = n] {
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
          EXPECT_TRUE(
              same_bits(Matrix<const T>{tau.data(), k, 1}, Matrix<const T>{expected_tau.data(), k, 1}));
          EXPECT_TRUE(same_bits(triangle(Uplo::upper, t, 0), triangle(Uplo::upper, expected_t, 0)));
        }
      });
}

/// The LQ, QL and RQ factorisations and LQ's generation, whose reflectors the library generates and applies
/// itself: wide, square and tall, up to the largest matrix whose products are made by their kernels directly
/// and past it, with rows to spare.
TYPED_TEST(Unblocked, FactorsByRowsAndBackwardsAsTheReferenceRoutinesOnOurProducts) {
  using T = TypeParam;
  using Factor = void(const Index*, const Index*, T*, const Index*, T*, T*, Index*);
  using Multiply = void(const char*, const char*, const Index*, const Index*, const Index*, const T*,
                        const Index*, const T*, T*, const Index*, T*, Index*, std::size_t, std::size_t);
  struct Routine {
    const char* name;
    Factor *ours, *reference;
    Multiply *our_multiply, *reference_multiply;
    bool columns;  // whether the reflectors lie along columns, and so have as many elements as A has rows
  };
  const Routine routines[] = {
      {"GELQ2", of_precision<T>(f77::sgelq2_, f77::dgelq2_),
       of_precision<T>(reference_sgelq2_, reference_dgelq2_), of_precision<T>(f77::sorml2_, f77::dorml2_),
       of_precision<T>(reference_sorml2_, reference_dorml2_), false},
      {"GEQL2", of_precision<T>(f77::sgeql2_, f77::dgeql2_),
       of_precision<T>(reference_sgeql2_, reference_dgeql2_), of_precision<T>(f77::sorm2l_, f77::dorm2l_),
       of_precision<T>(reference_sorm2l_, reference_dorm2l_), true},
      {"GERQ2", of_precision<T>(f77::sgerq2_, f77::dgerq2_),
       of_precision<T>(reference_sgerq2_, reference_dgerq2_), of_precision<T>(f77::sormr2_, f77::dormr2_),
       of_precision<T>(reference_sormr2_, reference_dormr2_), false}};
  for (auto [m, n] : {std::pair<Index, Index>{1, 1},
                      {1, 6},
                      {6, 1},
                      {5, 4},
                      {4, 5},
                      {9, 3},
                      {3, 9},
                      {17, 12},
                      {12, 17},
                      {64, 64},
                      {80, 60},
                      {60, 80}})
    for (Index spare : {Index{0}, Index{3}})
      for (const Dense<T>& given : panels<T>(m, n))
        for (const Routine& routine : routines) {
          SCOPED_TRACE(testing::Message()
                       << routine.name << " " << m << " by " << n << ", " << spare << " spare");
          const Index k = min(m, n), lda = m + spare;
          Dense<T> ours(lda, n, T(0));
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < m; ++i) ours(i, j) = given(i, j);
          Dense<T> expected = ours;
          std::vector<T> tau(k), expected_tau(k), work(max(m, n));
          Index info = -1, expected_info = -1;
          routine.ours(&m, &n, ours.data(), &lda, tau.data(), work.data(), &info);
          routine.reference(&m, &n, expected.data(), &lda, expected_tau.data(), work.data(), &expected_info);
          EXPECT_EQ(info, expected_info);
          EXPECT_TRUE(same_bits(ours, expected));
          EXPECT_TRUE(
              same_bits(Matrix<const T>{tau.data(), k, 1}, Matrix<const T>{expected_tau.data(), k, 1}));
          // Q and its transpose from either side, on two lines of C, as the reference applies them.
          const Index length = routine.columns ? m : n;
          const T* reflectors = routine.columns                             ? &ours(0, n - k)
                                : std::string_view(routine.name) == "GERQ2" ? &ours(m - k, 0)
                                                                            : ours.data();
          for (char side : {'L', 'R'})
            for (char trans : {'N', 'T'}) {
              const Index rows = side == 'L' ? length : 2, cols = side == 'L' ? 2 : length;
              const std::vector<Dense<T>> lines = panels<T>(rows, cols);
              Dense<T> product = lines[std::size_t(m + n) % lines.size()], expected_product = product;
              routine.our_multiply(&side, &trans, &rows, &cols, &k, reflectors, &lda, tau.data(),
                                   product.data(), &rows, work.data(), &info, 1, 1);
              routine.reference_multiply(&side, &trans, &rows, &cols, &k, reflectors, &lda, tau.data(),
                                         expected_product.data(), &rows, work.data(), &expected_info, 1, 1);
              EXPECT_EQ(info, expected_info);
              EXPECT_TRUE(same_bits(product, expected_product)) << side << trans;
            }
          if (std::string_view(routine.name) != "GELQ2") continue;
          // The rows of Q from those reflectors, for every count of them.
          for (Index reflectors : {Index{0}, k / 2, k}) {
            Dense<T> q = ours, expected_q = ours;
            f77::orgl2(k, n, reflectors, q.data(), lda, tau.data(), work.data(), info);
            of_precision<T>(reference_sorgl2_, reference_dorgl2_)(
                &k, &n, &reflectors, expected_q.data(), &lda, tau.data(), work.data(), &expected_info);
            EXPECT_EQ(info, expected_info);
            EXPECT_TRUE(same_bits(q, expected_q)) << reflectors << " reflectors";
          }
        }
}

/// A single reflector from either side, along a vector with any increment: a negative one starts at the far
/// end, and of a vector that ends in zeros the reference keeps the elements that the product would read.
template <class T>
class Reflector : public testing::Test {};
TYPED_TEST_SUITE(Reflector, Scalars);

/// On every instruction set.
TYPED_TEST(Reflector, IsAppliedAsTheReferenceRoutineOnOurProducts) {
  using T = TypeParam;
  for (auto [m, n] : {std::pair<Index, Index>{0, 3}, {3, 0}, {1, 1}, {5, 4}, {4, 9}, {33, 17}, {80, 70}})
    for (Index inc : {Index{1}, Index{2}, Index{-1}, Index{-3}})
      for (char side : {'L', 'R'})
        for (const Dense<T>& given : panels<T>(m + 1, n + 1))
          on_each_processor({1, 3}, [&, m = m, n = n] {
            SCOPED_TRACE(testing::Message() << side << " " << m << " by " << n << ", increment " << inc);
            const Index length = side == 'L' ? m : n, ldc = m + 1,
                        reach = 1 + max(length - 1, 0) * std::abs(inc);
            std::vector<T> v(static_cast<std::size_t>(reach));
            for (Index i = 0; i < reach; ++i) v[std::size_t(i)] = given(i % (m + 1), n - i % (n + 1));
            if (length > 2) v[0] = v[std::size_t(reach - 1)] = 0;
            Dense<T> ours = given, expected = given;
            std::vector<T> work(max(m, n) + 1);
            T tau = 1.25;
            if constexpr (is_complex<T>) tau.im = -0.5;
            f77::larf(side, m, n, v.data(), inc, tau, ours.data(), ldc, work.data());
            lapack::in_precision<T>(reference_slarf_, reference_dlarf_, reference_clarf_, reference_zlarf_)(
                &side, &m, &n, v.data(), &inc, &tau, expected.data(), &ldc, work.data(), 1);
            EXPECT_TRUE(same_bits(ours, expected));
          });
}

/// A real reflector that reaches every row and column of C is its matrix-vector product and rank-one update
/// through the library's entries, bit for bit, on every instruction set: from both sides, with v contiguous
/// and strided, C with rows to spare, and sizes that leave every width of panel and of row block.
TYPED_TEST(Reflector, IsTheLibrarysProductAndUpdate) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    Random random(7);
    for (auto [m, n] : {std::pair<Index, Index>{3, 5}, {9, 9}, {17, 12}, {21, 40}, {64, 63}})
      for (Index inc : {Index{1}, Index{2}})
        for (Side side : {Side::left, Side::right})
          on_each_processor({1, 3}, [&, m = m, n = n] {
            SCOPED_TRACE(testing::Message()
                         << letter(side) << " " << m << " by " << n << ", increment " << inc);
            const Index length = side == Side::left ? m : n;
            const Dense<T> given(m + 2, n, [&](Index, Index) { return random.uniform<T>(); });
            std::vector<T> v(std::size_t(length * inc), T(1)), work(std::size_t(max(m, n)));
            for (T& x : v) x = random.uniform<T>();
            const Vector<const T> u{v.data(), length, inc};
            const T tau = 1.25;
            Dense<T> ours = given, expected = given;
            lapack::qr::apply_reflector<T>(side, v.data(), inc, tau, ours({0, m}, all), work.data());
            std::vector<T> w(std::size_t(side == Side::left ? n : m));
            const Vector<T> product{w.data(), Index(w.size())};
            const Matrix<T> c = expected({0, m}, all);
            if (side == Side::left) {
              blas::gemv<T>(1, transposed(c), u, 0, product);
              blas::geru<T>(-tau, u, product, c);
            } else {
              blas::gemv<T>(1, c, u, 0, product);
              blas::geru<T>(-tau, product, u, c);
            }
            EXPECT_TRUE(same_bits(ours, expected));
          });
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

/// Each column of T from the steps that skip the entries, against the library's xGEMV and xTRMV: every count
/// of columns and of rows below them, with other numbers below the diagonal of T, on every instruction set.
TYPED_TEST(Unblocked, FormsEachColumnOfTWithTheBitsOfTheLibrarysProducts) {
  using T = TypeParam;
  for (auto [m, k] : {std::pair<Index, Index>{9, 9}, {40, 33}, {64, 64}})
    for (const Dense<T>& v : panels<T>(m, k))
      on_each_processor({1, 3}, [&] {
        lapack::qr::with_steps<T>(v, [&](const auto& steps) {
          const lapack::qr::CalledSteps<T> called{v};
          for (T beta : {T(0), T(1)})
            for (Index i = 1; i < k; ++i)
              for (Index first : {i, i + 1, m - 1}) {
                SCOPED_TRACE(testing::Message() << m << " by " << k << ", column " << i << " from row "
                                                << first << ", beta " << beta);
                const Range rows{min(first, m), m};
                Dense<T> t = v, expected = v;
                steps.product(T(-0.75), rows, i, beta, t.col(i)({0, i}));
                called.product(T(-0.75), rows, i, beta, expected.col(i)({0, i}));
                EXPECT_TRUE(same_bits(Matrix<const T>(t), expected));
                steps.upper_times(t({0, i}, {0, i}), t.col(i)({0, i}));
                called.upper_times(expected({0, i}, {0, i}), expected.col(i)({0, i}));
                EXPECT_TRUE(same_bits(Matrix<const T>(t), expected));
              }
        });
      });
}

}  // namespace
}  // namespace vorn::test
