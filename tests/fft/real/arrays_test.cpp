// The forms with a complex half spectrum, in one to three dimensions, and the errors of all forms.
#include "calls.h"
#include "fft/complex/comm.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(RealArrays, Families);

enum class Form { one, many, two, three };

/// A real array of l by m by n and its half spectrum, as the input and the expected result of a family.
template <class F, Real T = typename F::T>
struct Problem {
  using In = std::conditional_t<F::forward, T, Complex<T>>;
  using Out = std::conditional_t<F::forward, Complex<T>, T>;

  Problem(Form kind, Index first, Index second, Index third) : form(kind), l(first), m(second), n(third) {
    std::vector<Exact> reals = random_sequence<T>(l * m * n), full = direct_transform(reals, -1, l), half;
    bool is_array = form == Form::two || form == Form::three;
    if (is_array) full = direct_transform(direct_transform(full, -1, m, l), -1, n, l * m);
    for (Index i = 0; i < l * m * n; ++i)
      if (2 * (i % l) <= l) half.push_back(full[i] / std::sqrt(1.0L * (is_array ? l * m * n : l)));

    expected = F::forward ? half : reals;
    x = Guarded<In>(std::ssize(F::forward ? reals : half), In(0), sizeof(T));
    for (Index i = 0; i < x.size(); ++i) {
      if constexpr (F::forward) {
        x[i] = T(reals[i].re);
      } else {
        bool is_ignored = !is_array && 2 * (i % (l / 2 + 1)) % l == 0;
        x[i] = {T(half[i].re), is_ignored ? nan<T> : T(half[i].im)};
      }
    }
  }

  /// The least that the documentation allows.
  Guarded<T> comm() const {
    constexpr Index per_point = is_single<T> ? 10 : 6;
    if (form == Form::two) return unwritten<T>(4 * l + per_point * m + 172);
    if (form == Form::three) return unwritten<T>(4 * l + per_point * (m + n) + 372);
    return unwritten<T>(F::forward ? 4 * l + 100 : 3 * l + (is_single<T> ? 68 : 66));
  }

  Guarded<Out> blank_result() const { return Guarded<Out>(std::ssize(expected), nan<Out>, sizeof(T)); }

  Index call(Index mode, Guarded<Out>& y, Guarded<T>& plan) const {
    switch (form) {
      case Form::one: return F::fft1d(mode, l, x.data(), y.data(), plan.data());
      case Form::many: return F::fft1m(mode, m, l, x.data(), y.data(), plan.data());
      case Form::two: return F::fft2d(mode, l, m, x.data(), y.data(), plan.data());
      default: return F::fft3d(mode, l, m, n, x.data(), y.data(), plan.data());
    }
  }

  Form form;
  Index l, m, n;
  Guarded<In> x{0};
  std::vector<Exact> expected;
};

TYPED_TEST(RealArrays, MatchTheDefinitionAfterEveryWayOfPlanning) {
  using enum Form;
  using T = TypeParam::T;
  const Problem<TypeParam> problems[] = {
      {one, 1, 1, 1},    {one, 2, 1, 1},     {one, 15, 1, 1},   {one, 48, 1, 1},    {many, 1, 3, 1},
      {many, 9, 4, 1},   {many, 20, 3, 1},   {two, 1, 18, 1},   {two, 14, 1, 1},    {two, 6, 5, 1},
      {two, 9, 34, 1},   {two, 160, 120, 1}, {three, 1, 1, 1},  {three, 7, 4, 3},   {three, 1, 6, 9},
      {three, 8, 1, 18}, {three, 5, 12, 1},  {three, 4, 36, 6}, {three, 32, 24, 27}};
  ScopedThreads threads(3);
  for (const auto& problem : problems)
    for (Index mode : {0, 2, 100}) {
      SCOPED_TRACE(testing::Message() << problem.l << "x" << problem.m << "x" << problem.n << ", " << mode);
      auto input = problem.x;
      auto planned = problem.blank_result(), y = planned;
      Guarded<T> comm = problem.comm();
      printed([&] { EXPECT_EQ(problem.call(mode, planned, comm), 0); });
      EXPECT_EQ(problem.call(1, y, comm), 0);

      EXPECT_LT(transform_error<Complex<T>>([&](Index i) { return y[i]; }, problem.expected), tolerance);
      EXPECT_TRUE(identical(planned, mode == 2 ? y : problem.blank_result()));
      EXPECT_TRUE(identical(problem.x, input));
    }
}

// The repeated call runs from the plans that its thread keeps, which take the last of an odd number of rows
// of a short length apart from the others, on a COMM that the program cleared or left as it was (a short
// length writes nothing there): it has the bits of the call that planned.
TYPED_TEST(RealArrays, ARepeatedCallHasTheBitsOfThePlanningCall) {
  using T = TypeParam::T;
  const std::array<Index, 2> shapes[] = {{8, 8}, {16, 16}, {4, 5}, {12, 13}, {2, 3}, {6, 8}, {8, 32}};
  for (auto [l, m] : shapes)
    for (bool cleared : {true, false}) {
      SCOPED_TRACE(testing::Message() << l << "x" << m << (cleared ? ", cleared" : ""));
      Problem<TypeParam> problem(Form::two, l, m, 1);
      Guarded<T> comm = problem.comm();
      if (cleared) std::fill_n(comm.data(), comm.size(), T(0));
      auto planned = problem.blank_result();
      EXPECT_EQ(problem.call(2, planned, comm), 0);
      for (int repeat = 0; repeat < 2; ++repeat) {
        auto y = problem.blank_result();
        EXPECT_EQ(problem.call(1, y, comm), 0);
        EXPECT_TRUE(identical(y, planned));
      }
    }
}

// The rows of a short length run in passes that the plan of the columns keeps, for the last length that ran:
// arrays with other short second dimensions, in turn on one COMM, each have the bits of their own planning.
TYPED_TEST(RealArrays, ShortSecondDimensionsInTurnOnOneCommKeepTheirBits) {
  using T = TypeParam::T;
  const Index l = 8, lengths[] = {8, 5, 8, 16, 16, 5};
  std::vector<Problem<TypeParam>> problems;
  std::vector<Guarded<typename Problem<TypeParam>::Out>> planned;
  for (Index m : {5, 8, 16}) {
    const Problem<TypeParam>& problem = problems.emplace_back(Form::two, l, m, 1);
    Guarded<T> own = problem.comm();
    planned.push_back(problem.blank_result());
    EXPECT_EQ(problem.call(2, planned.back(), own), 0);
  }
  Guarded<T> comm = problems.back().comm();
  auto y = problems[0].blank_result();
  EXPECT_EQ(problems[0].call(0, y, comm), 0);
  for (Index m : lengths) {
    SCOPED_TRACE(testing::Message() << l << "x" << m);
    Index which = m == 5 ? 0 : m == 8 ? 1 : 2;
    y = problems[which].blank_result();
    EXPECT_EQ(problems[which].call(1, y, comm), 0);
    EXPECT_TRUE(identical(y, planned[which]));
  }
}

// Without a recorded plan the complex transforms would still be right, but would make one on the heap.
TYPED_TEST(RealArrays, PlanningWhileTransformingRecordsEveryDimension) {
  Problem<TypeParam> problem(Form::three, 2, 18, 20);
  auto y = problem.blank_result();
  auto planned = problem.comm(), transformed = planned;
  problem.call(0, y, planned);
  problem.call(2, y, transformed);
  Index complex_plans = 4 * problem.l + 100;
  std::fill_n(planned.data(), complex_plans, 0);
  std::fill_n(transformed.data(), complex_plans, 0);
  EXPECT_TRUE(identical(planned, transformed));
  EXPECT_FALSE(is_nan(planned[complex_plans]));
}

// An array planned again with one dimension changed holds no plan of the first shape unless the change left
// it whole, though in three dimensions the plan of the third lies where the second puts it: mode 1 refuses
// it, or gives the bits of a fresh plan, and ends no program. Each dimension is changed alone, to lengths
// that need no plan too, at every alignment of COMM.
TYPED_TEST(RealArrays, AnArrayPlannedAgainAlongOneDimensionHoldsOnlyItsLastShape) {
  using F = TypeParam;
  using T = F::T;
  using Shape = std::array<Index, 3>;
  const Shape bases[] = {{23, 22, 6}, {2, 7, 9}, {6, 5, 1}, {2048, 3, 1}, {12, 9, 1}};
  const Index others[] = {1, 2, 3, 7, 16, 22};
  for (Shape base : bases)
    for (Index dimension = 0; dimension < (base[2] > 1 ? 3 : 2); ++dimension)
      for (Index other : others) {
        if (other == base[dimension]) continue;
        Shape changed = base;
        changed[dimension] = other;
        auto most = [&](Index i) { return std::max(base[i], changed[i]); };
        Index size = 2 * (most(0) + 2) * most(1) * most(2),
              reals = 4 * most(0) + 10 * (most(1) + most(2)) + 372;
        Guarded<T> input = random_array<T>(size);
        auto call = [&](Index mode, Shape shape, Guarded<T>& comm, Guarded<T>& y) {
          Index info = 99;
          const auto* x =
              reinterpret_cast<const std::conditional_t<F::forward, T, Complex<T>>*>(input.data());
          auto* out = reinterpret_cast<std::conditional_t<F::forward, Complex<T>, T>*>(y.data());
          if (shape[2] == 1) {
            info = F::fft2d(mode, shape[0], shape[1], x, out, comm.data());
          } else {
            info = F::fft3d(mode, shape[0], shape[1], shape[2], x, out, comm.data());
          }
          return info;
        };
        for (Index offset = 0; offset < 16 / Index(sizeof(T)); ++offset) {
          std::string what = testing::PrintToString(base) + " after " + testing::PrintToString(changed) +
                             ", COMM " + std::to_string(offset) + " reals off";
          auto blank = [&] { return Guarded<T>(size, nan<T>, sizeof(T)); };
          auto comm_at = [&] { return Guarded<T>(reals, nan<T>, offset * sizeof(T)); };
          Guarded<T> fresh = comm_at(), of_base = blank(), of_changed = blank();
          call(0, base, fresh, of_base);
          ASSERT_EQ(call(1, base, fresh, of_base), 0) << what;
          fresh = comm_at();
          call(0, changed, fresh, of_changed);
          ASSERT_EQ(call(1, changed, fresh, of_changed), 0) << what;

          Guarded<T> comm = comm_at(), y = blank();
          call(0, base, comm, y);
          call(0, changed, comm, y);
          y = blank();
          Index info = 0;
          Report report = reported([&] { info = call(1, base, comm, y); });
          if (info == 0) {
            EXPECT_TRUE(identical(y, of_base)) << what;
          } else {
            EXPECT_EQ(info, -2) << what;
            EXPECT_EQ(report, (Report{F::name(" "), 2})) << what;
            EXPECT_TRUE(identical(y, blank())) << what;
          }
          y = blank();
          EXPECT_EQ(call(1, changed, comm, y), 0) << what;
          EXPECT_TRUE(identical(y, of_changed)) << what;
        }
      }
}

// An array of 2 by 4500 planned over one of 2 by 3600 by 6000 writes the list of its second length into the
// middle of the table of the other's third length, which then holds no plan.
TEST(RealArraysOfOnePrecision, AListWrittenIntoTheMiddleOfALongTableLeavesNoPlan) {
  constexpr Index l = 2, m = 3600, n = 6000;
  Guarded<float> comm = unwritten<float>(4 * l + 10 * (m + n) + 372);
  Scfft::fft3d(0, l, m, n, static_cast<float*>(nullptr), static_cast<Complex32*>(nullptr), comm.data());
  fft::Comm<Complex32> third(comm.data() + 4 * l + 100 + 10 * m + 200, {&n, 1});
  ASSERT_EQ(third.proof(), fft::Proof::recorded);
  Scfft::fft2d(0, l, 4500, static_cast<float*>(nullptr), static_cast<Complex32*>(nullptr), comm.data());
  EXPECT_EQ(third.proof(), fft::Proof::refuted);
}

TYPED_TEST(RealArrays, TheFirstIllegalArgumentIsReportedAndNothingIsWritten) {
  using F = TypeParam;
  using T = F::T;
  Problem<F> problem(Form::three, 4, 4, 4);
  auto result = problem.blank_result();
  Guarded<T> plan = problem.comm(), sequence = unwritten<T>(4);
  auto [x, y, in_place, comm] = std::tuple(problem.x.data(), result.data(), sequence.data(), plan.data());
  auto own = [](const char* form, Index position) { return Report{F::name(form), position}; };

  std::pair<Report, std::function<Index()>> cases[] = {
      {own(" ", 1), [&] { return F::fft(-1, 0, in_place, comm); }},
      {own(" ", 1), [&] { return F::fft(3, 4, in_place, comm); }},
      {own(" ", 2), [&] { return F::fft(2, 0, in_place, comm); }},
      {own("M", 1), [&] { return F::fftm(0, 0, in_place, comm); }},
      {own("M", 2), [&] { return F::fftm(1, 0, in_place, comm); }},
      {own("1D", 1), [&] { return F::fft1d(99, 4, x, y, comm); }},
      {own("1D", 2), [&] { return F::fft1d(0, -1, x, y, comm); }},
      {own(" ", 2), [&] { return F::fft1d(1, 4, x, y, comm); }},
      {own("1M", 1), [&] { return F::fft1m(-2, 2, 4, x, y, comm); }},
      {own("1M", 2), [&] { return F::fft1m(2, 0, 0, x, y, comm); }},
      {own(" ", 2), [&] { return F::fft1m(1, 2, 4, x, y, comm); }},
      {Report{}, [&] { return F::fft1m(1, 0, 4, x, y, comm); }},
      {Report{}, [&] { return F::fft1m(2, -1, 4, x, y, comm); }},
      {own("2D", 1), [&] { return F::fft2d(-1, 0, 0, x, y, comm); }},
      {own("2D", 2), [&] { return F::fft2d(2, 0, 0, x, y, comm); }},
      {own("1M", 2), [&] { return F::fft2d(2, 0, 6, x, y, comm); }},
      {own(" ", 2), [&] { return F::fft2d(1, 4, 4, x, y, comm); }},
      {own("3D", 1), [&] { return F::fft3d(101, 4, 4, 4, x, y, comm); }},
      {own("3D", 2), [&] { return F::fft3d(2, 4, 4, 0, x, y, comm); }},
      {own("1M", 2), [&] { return F::fft3d(2, -3, 0, 4, x, y, comm); }},
      {illegal<Complex<T>>("FFT1MX", 5), [&] { return F::fft3d(2, 4, 0, 4, x, y, comm); }},
      {own(" ", 2), [&] { return F::fft3d(1, 4, 4, 4, x, y, comm); }}};
  for (const auto& illegal_call : cases) {
    SCOPED_TRACE(&illegal_call - cases);
    Index info = 1;
    EXPECT_EQ(reported([&] { info = illegal_call.second(); }), illegal_call.first);
    EXPECT_EQ(info, -illegal_call.first.position);
    EXPECT_TRUE(identical(result, problem.blank_result()) && identical(plan, problem.comm()));
  }
}

TYPED_TEST(RealArrays, ALackOfMemoryIsReportedAgainstComm) {
  for (auto [form, name, n, position] : {std::tuple{Form::two, "2D", 1, 6}, {Form::three, "3D", 2, 7}}) {
    Problem<TypeParam> problem(form, 4, 60, n);
    auto y = problem.blank_result();
    auto comm = problem.comm();
    ScopedMemoryLimit none;
    Index info = 0;
    EXPECT_EQ(reported([&] { info = problem.call(2, y, comm); }), (Report{TypeParam::name(name), position}));
    EXPECT_EQ(info, -position);
  }
}

}  // namespace
}  // namespace vorn::test
