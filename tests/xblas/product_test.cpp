/*
 * Compares the extra-precise matrix-vector products, bit for bit, with a plain loop over
 * `ModelSum`. Each `Form` pairs op(A) written out in full with a closure that multiplies by the
 * same matrix in general, band or mirrored storage. `all_forms` builds them once, and
 * `expect_model_bits` computes the expected y from the full matrix before it runs the closure,
 * which overwrites y. The expected value follows the order of operations as well as the
 * mathematics, so a change in how a product groups its sums can fail here. The remaining tests
 * cover cancellation, NaN behind zero scalars, factors near overflow, and the exit on illegal
 * arguments.
 */
#include "xblas/product.h"

#include "support/layouts.h"
#include "support/oracles.h"
#include "support/settings.h"
#include "xblas/scalar_product.h"

namespace vorn::test {
namespace {

using namespace xblas;

/// One matrix in some storage: op(A) written out, and the product that takes it.
template <Scalar T>
struct Form {
  std::string name;
  Dense<T> full;
  // Decides in which order the expected result combines the two parts of x.
  bool mirrored;
  std::function<void(const Update<T>&)> multiply;
};

/// The array that holds `a` in that order.
template <Scalar T>
Dense<T> in_order(Index order, const Dense<T>& a) {
  // Row order of A is column order of its transpose: a 37 by 19 matrix is held as 19 by 37, and
  // its leading dimension spans a row.
  const Operand<T> stored(a, order == by_rows_code ? Op::transpose : Op::none);
  return {stored.rows(), stored.cols(), stored};
}

template <Scalar T>
Form<T> general_form(Index order, Op op, const Dense<T>& a) {
  Operand<T> op_a(a, op);
  return {"general " + std::to_string(order) + letter(op), Dense<T>(op_a.rows(), op_a.cols(), op_a), false,
          [=, stored = in_order(order, a)](const Update<T>& u) {
            // The sizes are those of A before op, while `full` has them after it.
            gemv_x<T>(order, code_of(op), a.rows(), a.cols(), stored.data(), stored.ld(), u);
          }};
}

template <Scalar T>
Form<T> band_form(Index order, Op op, const Dense<T>& a, Index kl, Index ku) {
  // Elements outside the band become zero, so that the model sums the same matrix as the band
  // array holds.
  Dense<T> band(a.rows(), a.cols(),
                [&](Index i, Index j) { return i - j <= kl && j - i <= ku ? a(i, j) : T(0); });
  // Transposing turns subdiagonals into superdiagonals, so the widths swap for the stored array,
  // though the call below still gives those of A.
  const Dense<T> ab = order == by_rows_code ? banded(in_order(order, a), ku, kl) : banded(a, kl, ku);
  return {"band " + std::to_string(order) + letter(op), general_form(order, op, band).full, false,
          [=](const Update<T>& u) {
            gbmv_x<T>(order, code_of(op), a.rows(), a.cols(), kl, ku, ab.data(), ab.ld(), u);
          }};
}

template <Scalar T>
Form<T> mirrored_form(Structure structure, Index order, Uplo uplo, const Dense<T>& a) {
  const bool hermitian = structure == Structure::hermitian;
  Dense<T> full = mirrored(Uplo::upper, a, hermitian);
  // `uplo` names a triangle of A, not of the array: in row order, the upper one lies in the
  // array's lower half.
  Dense<T> stored = in_order(order, triangle(uplo, full));
  // The diagonal of a Hermitian matrix counts as real, so a product that used these imaginary
  // parts would show NaN in y.
  if (hermitian) set_imaginary_diagonal(stored, NAN);
  return {(hermitian ? "Hermitian " : "symmetric ") + std::to_string(order) + letter(uplo), full, true,
          [=](const Update<T>& u) {
            symv_x<T>(structure, order, code_of(uplo), stored.rows(), stored.data(), stored.ld(), u);
          }};
}

template <Scalar T>
std::vector<Form<T>> all_forms(Random& random) {
  std::vector<Form<T>> forms;
  for (Index order : {by_columns_code, by_rows_code}) {
    for (Op op : every_op) {
      forms.push_back(general_form(order, op, random_matrix<T>(37, 19, random)));
      // With 19 columns and two subdiagonals, rows 21 to 36 of A have no element in the band.
      forms.push_back(band_form(order, op, random_matrix<T>(37, 19, random), 2, 1));  // some rows are empty
      forms.push_back(band_form(order, op, random_matrix<T>(35, 41, random), 20, 9));
    }
    for (Uplo uplo : both_triangles)
      for (Structure structure : {Structure::symmetric, Structure::hermitian})
        forms.push_back(mirrored_form(structure, order, uplo, random_matrix<T>(35, 35, random)));
  }
  return forms;
}

/// x runs backwards along the rows of its array, and y forwards. The old y nearly cancels the product, so
/// that the last bits of the sums show in the result.
template <Scalar T, class Part>
void expect_model_bits(const Form<T>& form, Precision precision, bool two_parts, T alpha, T beta) {
  using Sum = ModelSum<T, Part>;
  Random random;
  const Index m = form.full.rows(), n = form.full.cols();
  const Dense<T> x = random_matrix<T>(2, n, random);
  Dense<T> y(1, m), expected(1, m);
  for (Index i = 0; i < m; ++i) {
    auto sum_of = [&](Index part) {
      // The call passes the start of the array with a negative step, so element j of x lies at n -
      // 1 - j.
      return Sum::dot(
          n, [&](Index j) { return form.full(i, j); }, [&](Index j) { return x(part, n - 1 - j); });
    };
    Sum sum = sum_of(0) * alpha;
    // The grouping shows in the last bits: a mirrored product adds both sums before it multiplies
    // by alpha, while the others scale each sum first.
    if (two_parts) sum = form.mirrored ? (sum_of(0) + sum_of(1)) * alpha : sum + sum_of(1) * alpha;
    // Beta 0 leaves nothing to cancel with and can't be divided by, so y then starts as 1.
    y(0, i) = beta == T(0) ? T(1) : -sum.rounded() / beta;
    expected(0, i) = (sum + Sum::product(beta, y(0, i))).rounded();
  }
  form.multiply(
      {alpha, &x(0, 0), two_parts ? &x(1, 0) : nullptr, -x.ld(), beta, y.data(), y.ld(), precision});
  EXPECT_TRUE(same_values(y, expected)) << form.name << ", precision " << Index(precision) << ", two parts "
                                        << two_parts << ", alpha " << alpha;
}

VORN_TYPED_SUITE(ExtraProduct, Scalars);

TYPED_TEST(ExtraProduct, EveryStorageGivesTheBitsOfTheScalarLoop) {
  using T = TypeParam;
  Random random;
  const auto forms = all_forms<T>(random);
  const T some = scalar<T>(0.7, -1.3), other = scalar<T>(-1.1, 0.3);
  const std::pair<T, T> scalars[] = {{T(-1), T(1)}, {some, other}, {T(1), other}, {T(1), T(0)}, {some, T(0)}};
  on_each_processor({1}, [&] {
    for (const Form<T>& form : forms)
      for (auto [alpha, beta] : scalars)
        for (bool two_parts : {false, true}) {
          // The model's parts are never narrower than T, so for double even binary32 is expected
          // to sum in double.
          expect_model_bits<T, RealOf<T>>(form, Precision::binary32, two_parts, alpha, beta);
          expect_model_bits<T, double>(form, Precision::binary64, two_parts, alpha, beta);
          expect_model_bits<T, double>(form, Precision::indigenous, two_parts, alpha, beta);
          expect_model_bits<T, Wide>(form, Precision::extra, two_parts, alpha, beta);
        }
  });
}

TYPED_TEST(ExtraProduct, KeepsWhatNarrowerSumsCancel) {
  using T = TypeParam;
  auto sum = [](RealOf<T> small, Precision precision) {
    // The sum runs as 1 + small - 1. Next to 1, 2^-60 is lost in the 53 bits of a double, and
    // 2^-30 in the 24 of a float but not in a double.
    T row[] = {T(1), T(small), T(-1)}, ones[] = {T(1), T(1), T(1)}, y = T(7);
    gemv_x<T>(by_columns_code, no_trans_code, 1, 3, row, 1, {T(1), ones, nullptr, 1, T(0), &y, 1, precision});
    return y;
  };
  EXPECT_EQ(sum(0x1p-60, Precision::extra), T(0x1p-60));
  EXPECT_EQ(sum(0x1p-60, Precision::binary64), T(0));
  EXPECT_EQ(sum(0x1p-30, Precision::binary64), T(0x1p-30));
  EXPECT_EQ(sum(0x1p-30, Precision::binary32), T(is_single<T> ? 0 : 0x1p-30));
  // An unknown precision leaves y untouched here, whereas the Hermitian product in the death test
  // below ends the program.
  EXPECT_EQ(sum(0x1p-30, Precision{215}), T(7));
}

TYPED_TEST(ExtraProduct, ZeroScalarsHideTheirOperandsOnlyInSomeProducts) {
  using T = TypeParam;
  enum Family { general, band, symmetric };
  struct Case {
    Family family;
    bool two_parts;
    RealOf<T> alpha, beta;
    RealOf<T> expected;  ///< from A = 3, x = 1 and y = 5, with NaN behind each zero scalar
  };
  // In these cases a general product ignores what lies behind a zero scalar. A band product
  // ignores A only for alpha 0 with beta 1, so beta 2 gives NaN. A symmetric one with a single
  // part also gives 2·5 = 10 there, and ignores y for beta 0 when alpha is 1. Two parts double x:
  // 3·(1 + 1) = 6.
  const Case cases[] = {
      {general, false, 0, 0, 0},     {general, true, 0, 2, 10},    {general, false, 2, 0, 6},
      {general, true, 1, 0, 6},      {band, false, 0, 1, 5},       {band, false, 0, 2, NAN},
      {band, true, 1, 0, NAN},       {symmetric, false, 0, 2, 10}, {symmetric, false, 1, 0, 3},
      {symmetric, false, 2, 0, NAN}, {symmetric, true, 0, 1, 5},   {symmetric, true, 0, 2, NAN},
      {symmetric, true, 1, 0, NAN}};
  for (const Case& c : cases) {
    T a = c.alpha == 0 ? nan<T> : T(3), x = 1, y = c.beta == 0 ? nan<T> : T(5);
    const Update<T> update{c.alpha, &x, c.two_parts ? &x : nullptr, 1, c.beta, &y, 1, Precision::extra};
    if (c.family == general) gemv_x<T>(by_columns_code, no_trans_code, 1, 1, &a, 1, update);
    if (c.family == band) gbmv_x<T>(by_columns_code, no_trans_code, 1, 1, 0, 0, &a, 1, update);
    if (c.family == symmetric) symv_x<T>(Structure::symmetric, by_columns_code, upper_code, 1, &a, 1, update);
    // NaN is unequal to itself, so an expected NaN needs its own check.
    EXPECT_TRUE(std::isnan(c.expected) ? is_nan(y) : y == T(c.expected))
        << "case " << &c - cases << ": " << y;
  }
}

TEST(ExtraProduct, FactorsTooLargeToSplitStillGiveExactResiduals) {
  const double below_root = std::nextafter(0x1p512, 0);  // the square of its high half overflows
  // Splitting a factor multiplies it by 2^27 + 1, which overflows already for 1.4e300, at about
  // 1.9e308, although each product a·x is finite.
  const double a[] = {1.7e308, 1.4e300, 1e-300, -0.3, below_root},
               x[] = {0.9, 1e-300, 1.5e305, 1.1e308, below_root};
  on_each_processor({1}, [&] {
    double y[5];
    for (int i = 0; i < 5; ++i) y[i] = a[i] * x[i];
    gbmv_x<double>(by_columns_code, no_trans_code, 5, 5, 0, 0, a, 1,
                   {-1, x, nullptr, 1, 1, y, 1, Precision::extra});
    // y held the rounded product, so what remains is its rounding error, which fma finds without
    // splitting.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(y[i], std::fma(-a[i], x[i], a[i] * x[i])) << i;
  });
}

TEST(ExtraProductDeathTest, AnIllegalArgumentEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Complex64 z[4] = {};
  const Update<Complex64> one_part{1, z, nullptr, 1, 1, z, 1, Precision::extra};
  auto no_increment = one_part, no_precision = one_part;
  no_increment.x_tail = z;
  no_increment.incy = 0;
  no_precision.precision = Precision{215};
  // The exit status is the negated position in eight bits, so -7 is seen as 249. LDA is 1 where
  // two rows need 2.
  EXPECT_EXIT(gemv_x(by_columns_code, no_trans_code, 2, 2, z, 1, one_part), testing::ExitedWithCode(256 - 7),
              "^Error #-7 from routine BLAS_zgemv_x:\n"
              "  Parameter number 7 to routine BLAS_zgemv_x had the illegal value 1\n$");
  // A tail selects the routine with a 2 in its name and takes a place among the arguments, which
  // moves INCY from 14 to 15.
  EXPECT_EXIT(gbmv_x(by_columns_code, no_trans_code, 1, 1, 0, 0, z, 1, no_increment),
              testing::ExitedWithCode(256 - 15), "15 to routine BLAS_zgbmv2_x had the illegal value 0");
  // The precision is checked even at order 0, where there is nothing to compute.
  EXPECT_EXIT(symv_x(Structure::hermitian, by_columns_code, upper_code, 0, z, 1, no_precision),
              testing::ExitedWithCode(256 - 12), "12 to routine BLAS_zhemv had the illegal value 215");
  EXPECT_EXIT(symv_x(Structure::hermitian, by_rows_code, 7, 1, z, 1, one_part),
              testing::ExitedWithCode(256 - 2), "2 to routine BLAS_zhemv had the illegal value 7");
  EXPECT_EXIT(gbmv_x(100, 0, 1, 1, 0, 0, z, 1, one_part), testing::ExitedWithCode(256 - 1),
              "1 to routine BLAS_zgbmv_x had the illegal value 100");
  // A positive code becomes the exit status itself; in the next call, the given text replaces the
  // standard message.
  EXPECT_EXIT(blas_error("f", 3, 0), testing::ExitedWithCode(3),
              ":\n  Unknown error code 3 from routine f\n$");
  EXPECT_EXIT(blas_error("f", -3, 0, "why"), testing::ExitedWithCode(256 - 3), "routine f:\nwhy$");
}

}  // namespace
}  // namespace vorn::test
