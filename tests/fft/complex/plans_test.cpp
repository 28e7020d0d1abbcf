// Default lists, the layout of COMM, sequences of modes, and the timing routines.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "calls.h"
#include "fft/complex/admission.h"
#include "fft/complex/kept_plan.h"
#include "fft/per_thread.h"
#include "fft/roots.h"

namespace vorn::test {
namespace {

using fft::Algorithm;
using fft::Factors;

struct Listed {
  Index algorithm;
  Factors factors;
};

template <Scalar T>
void expect_defaults(std::initializer_list<Listed> cases) {
  for (auto [algorithm, factors] : cases) {
    fft::Recipe recipe = fft::default_recipe<T>(product_of(factors));
    EXPECT_EQ(Index(recipe.algorithm), algorithm) << product_of(factors);
    EXPECT_EQ(recipe.factors, factors);
  }
}

TEST(ComplexPlans, DefaultListsInSinglePrecision) {
  expect_defaults<Complex32>({{2, {17}},
                              {2, {2, 17}},
                              {5, {4, 17}},
                              {2, {4, 8, 17}},
                              {2, {17, 17}},
                              {5, {5, 3, 17}},
                              {2, {4, 7, 17}},
                              {5, {4, 8, 4, 8}},
                              {4, {4, 4, 4, 4, 64, 16, 32}},
                              {5, {11, 7}},
                              {5, {4, 4, 7}},
                              {5, {4, 8, 7}},
                              {5, {2, 7}},
                              {5, {3, 3, 3, 9, 27, 27, 27}},
                              {5, {5, 5, 125, 25, 125}},
                              {5, {3, 5, 2}},
                              {5, {3, 13, 2}},
                              {5, {3, 15}},
                              {5, {4, 5, 36, 125}},
                              {5, {4, 5, 3, 11, 7}},
                              {5, {4, 8, 8, 8, 5, 8}},
                              {5, {4, 4, 4, 64, 32, 32, 5, 8}},
                              {5, {8, 8, 4, 3, 3, 3, 7, 11}},
                              {5, {8, 8, 8, 16, 5, 3}},
                              {5, {4, 4, 8, 8, 8, 8, 8, 8, 4, 4, 3}}});
}

TEST(ComplexPlans, DefaultListsInDoublePrecision) {
  expect_defaults<Complex64>({{5, {3, 2}},
                              {5, {3, 8}},
                              {1, {4, 8}},
                              {5, {4, 3, 5}},
                              {5, {3, 8, 5}},
                              {5, {5, 3, 2, 7}},
                              {1, {3, 5, 8, 7}},
                              {5, {3, 7, 8, 11}},
                              {5, {4, 5, 5, 17}},
                              {5, {8, 4, 4, 32}},
                              {5, {3, 3, 9, 9, 27, 3, 27, 3}},
                              {5, {5, 5, 5, 125, 5, 5, 5, 5}},
                              {5, {17}},
                              {1, {2, 3, 17}},
                              {5, {4, 2, 5, 5, 17}},
                              {1, {17, 17}},
                              {1, {4, 8, 17}},
                              {2, {32, 32, 32, 17}},
                              {5, {4, 4, 4, 3}},
                              {5, {8, 8, 8, 8, 8, 4, 8}},
                              {2, {4, 4, 64, 32, 64, 8}},
                              {5, {8, 8, 8, 64, 64, 32}},
                              {5, {8, 4, 8, 8, 8, 8, 8, 8, 17}}});
}

VORN_TYPED_SUITE(ComplexPlan, Complexes);

TYPED_TEST(ComplexPlan, DefaultListsMultiplyToTheLength) {
  for (Index odd = 1; odd < 400; odd += 2)
    for (Index n = odd; n < Index{1} << 34; n *= 2)
      ASSERT_TRUE(fft::is_short(n) || fft::multiply_to(fft::default_recipe<TypeParam>(n).factors, n)) << n;
}

/// Expects `values` from position `first` of COMM on, counted from 1.
template <class R>
void expect_at(const Guarded<R>& comm, Index first, std::initializer_list<long double> values) {
  for (long double value : values) EXPECT_EQ(comm[first++ - 1], R(value)) << "before position " << first;
}

// A row of twiddles comes from the sine and cosine of its angle, by a recurrence in the precision of the
// plan.
TEST(ComplexPlans, CommHoldsTheDocumentedLayout) {
  Index info;
  CommArray<Complex32> single(647, 0);
  f77::fft1d(0, 64, single.elements(), single.elements(), info);
  float angle = 0 - 6.2831855f / 64, s = std::sin(angle), c = std::cos(angle), t = s + s;
  expect_at(single, 1, {4});
  expect_at(single, 5, {1, c, 1 - 0.5f * (t * t), c - (t * t) * c});
  expect_at(single, 13, {0, s, t * c, t * (0.5f + (1 - 0.5f * (t * t)))});
  expect_at(single, 645, {2, 8, 8});

  CommArray<Complex64> twice(42, 1);
  f77::fft1d(0, 6, twice.elements(), twice.elements(), info);
  double unit = 6.283185307179586 / 6;
  expect_at(twice, 1, {5});
  expect_at(twice, 4,
            {1, std::cos(-unit), 0, std::sin(-unit), 1, std::cos(-2 * unit), 0, std::sin(-2 * unit)});
  expect_at(twice, 20, {1, 0, 6, 6});
  expect_at(twice, 40, {2, 3, 2});

  CommArray<Complex64> plane(200, 1);
  Complex64* none = nullptr;
  f77::fft2dx(0, 1, true, true, 4, 12, none, 1, 4, none, 1, 4, plane.elements(), info);
  expect_at(plane, 1, {0, 5, 4});
  expect_at(plane, 4 + 48 + 64, {2, 4, 3});
}

// In single precision the general algorithm takes each twiddle from its own sine and cosine; the roots of an
// odd factor that is not the last come from angles that add up its step.
TEST(ComplexPlans, SingleGeneralTablesTakeASineForEachTwiddle) {
  auto expect_sines = [](const float* place, float angle) {
    EXPECT_EQ(place[0], std::cos(angle));
    EXPECT_EQ(place[1], std::sin(angle));
  };
  CommArray<Complex32> last_seven = planned<Complex32>(Algorithm::general, {2, 7});
  const float* table = table_in(last_seven, 14);
  float unit = 6.2831855f / 14, row = 0 - unit, root = 0 - unit * 2;
  for (Index k = 0; k < 7; ++k) expect_sines(table + 2 * k, float(k) * row);
  for (Index s = 1; s < 7; ++s) expect_sines(table + 12 + 2 * s, float(s - 1) * root + root);
  expect_at(last_seven, table - last_seven.data() + 27, {14, 14});

  CommArray<Complex32> first_seven = planned<Complex32>(Algorithm::general, {7, 2});
  table = table_in(first_seven, 14);
  row = 0, root = 0;
  for (Index s = 1; s < 7; ++s) {
    row -= unit, root += 2 * unit;
    EXPECT_EQ(table[4 * s - 4], std::cos(root));
    EXPECT_EQ(table[4 * s - 3], 0 - std::sin(root));
    expect_sines(table + 4 * s - 2, row);
  }
}

// The roots of a last prime add up no angles, so they keep to their recipe at any radix: in single precision
// a sine for each, in double one run of the recurrence from a single sine.
TYPED_TEST(ComplexPlan, TheRootsOfALastPrimeKeepToTheirRecipe) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index p = 1201;
  CommArray<T> comm = planned<T>(Algorithm::general, {2, p});
  const R* roots = table_in(comm, 2 * p) + 2 * p;
  R unit = R(6.283185307179586) / R(2 * p) * R(2), angle = 0 - unit;
  std::vector<Complex<R>> run = chained_row(p - 2, angle, angle);
  for (Index s = 1; s < p; ++s) {
    Complex<R> expected =
        is_single<T> ? Complex<R>(std::cos(R(s - 1) * angle + angle), std::sin(R(s - 1) * angle + angle))
                     : run[s - 1];
    ASSERT_EQ(Complex<R>(roots[2 * s - 2], roots[2 * s - 1]), expected) << s;
  }
}

// A row keeps the words of its recipe unless one of them strays past the bound of the tables, and then takes
// the rounded roots. In the first stage of 4·m, far longer rows than the recurrence usually serves, row 1
// strays (154 units in single precision, 142 in double) and rows 2 and 3 keep it (70 and 51, 119 and 69).
TYPED_TEST(ComplexPlan, ARowKeepsItsRecipeUnlessItStraysPastTheBound) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index m = is_single<T> ? 12800 : 65536, n = 4 * m;
  Algorithm algorithm = is_single<T> ? Algorithm::mixed_radix : Algorithm::general;
  CommArray<T> comm = planned<T>(algorithm, {4, m});
  const R* table = table_in(comm, n);
  fft::Stage first = stages_of<T>(n, {algorithm, {4, m}})[0];
  R unit = R(6.283185307179586) / R(n), angle = 0;
  for (Index s = 1; s < 4; ++s) {
    angle -= unit;
    std::vector<Complex<R>> recipe = chained_row(m - 1, R(0), angle), rounded = {recipe[0]};
    fft::rounded_roots<R>(n, s, 1, m - 1, [&](Complex<R> z) { rounded.push_back(z); });
    const std::vector<Complex<R>>& expected = s == 1 ? rounded : recipe;
    for (Index k = 0; k < m; ++k)
      ASSERT_EQ(twiddle_in<T>(table, algorithm, first, s, k), expected[k]) << s << ", " << k;
  }
}

// The roots of an odd factor before the last add up their angles, and so do its rows; but for 83 before 89
// they stay within 79 units in single precision and 97 in double, and keep their recipe.
TYPED_TEST(ComplexPlan, AnOddFactorBeforeTheLastKeepsItsRecipeWithinTheBound) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index p = 83, m = 89, n = p * m;
  CommArray<T> comm = planned<T>(Algorithm::general, {p, m});
  const R* table = table_in(comm, n);
  fft::Stage first = stages_of<T>(n, {Algorithm::general, {p, m}})[0];
  R unit = R(6.283185307179586) / R(n), row = 0, root = 0;
  for (Index s = 1; s < p; ++s) {
    row -= unit, root += R(m) * unit;
    ASSERT_EQ(twiddle_in<T>(table, Algorithm::general, first, s, 0), T(std::cos(root), 0 - std::sin(root)))
        << s;
    std::vector<Complex<R>> run = chained_row(m - 2, row, row);
    for (Index k = 1; k < m; ++k) {
      R angle = R(k - 1) * row + row;
      T expected = is_single<T> ? T(std::cos(angle), std::sin(angle)) : run[k - 1];
      ASSERT_EQ(twiddle_in<T>(table, Algorithm::general, first, s, k), expected) << s << ", " << k;
    }
  }
}

// The first algorithm has no pass of 32 and runs it in two stages, which take the double tables' layout of
// a 32: 3 rows of 8·m twiddles, then 7 rows of m; the same words as in the second algorithm's table.
TEST(ComplexPlans, AThirtyTwoByRowsIsLaidOutAsFourThenEight) {
  using R = double;
  constexpr Index m = 7, n = 32 * m;
  CommArray<Complex64> by_rows = planned<Complex64>(Algorithm::by_rows, {32, m});
  CommArray<Complex64> general = planned<Complex64>(Algorithm::general, {32, m});
  const R *table = table_in(by_rows, n), *documented = table_in(general, n);
  Index position = 0;
  for (auto [radix, columns] : {std::pair{4, 8 * m}, {8, m}})
    for (Index r = 1; r < radix; ++r)
      for (Index k = 0; k < columns; ++k, ++position) {
        Exact twiddle{table[2 * position], table[2 * position + 1]};
        ASSERT_LT(magnitude(twiddle - root(-1, r * k, radix * columns)), table_bound * unit_roundoff<R>)
            << r << ", " << k;
      }
  EXPECT_TRUE(identical(std::span(table, 2 * n), std::span(documented, 2 * n)));
}

TYPED_TEST(ComplexPlan, EverySequenceOfModesLeavesAUsablePlan) {
  using T = TypeParam;
  constexpr Index n = 96;
  auto input = random_sequence<T>(n), expected = direct_transform(input, 1, n);
  for (const std::vector<Index>& modes :
       {std::vector<Index>{0}, {100}, {-2}, {100, 2}, {2, 100}, {0, -1, -1}}) {
    CommArray<T> comm(comm_size<T>(n));
    Index info;
    for (Index mode : modes) {
      auto x = rounded<T>(input);
      f77::fft1d(mode, n, x.data(), comm.elements(), info);
      EXPECT_EQ(identical(x, rounded<T>(input)), fft::only_plans(mode));
    }
    ScopedMemoryLimit no_room_for_a_table(n * sizeof(T));
    auto x = rounded<T>(input);
    f77::fft1dx(1, 1, true, n, x.data(), 1, x.data(), 1, comm.elements(), info);
    EXPECT_LT(error_of(x, expected), tolerance) << testing::PrintToString(modes);
  }
}

TYPED_TEST(ComplexPlan, AForeignCommIsNeitherRunNorChanged) {
  using T = TypeParam;
  constexpr Index n = 60;
  auto input = random_sequence<T>(n);
  for (RealOf<T> filler : {NAN, 0.0f, 2.0f, 60.5f * 60, -1.0f, 1e30f}) {
    CommArray<T> comm(comm_size<T>(n));
    std::ranges::fill(comm, filler);
    auto x = rounded<T>(input);
    Index info;
    f77::fft1d(0, 12, x.data(), comm.elements(), info);
    auto before = comm;
    f77::fft1dx(-1, 1, true, n, x.data(), 1, x.data(), 1, comm.elements(), info);
    EXPECT_LT(error_of(x, direct_transform(input, -1, n)), tolerance) << filler;
    EXPECT_TRUE(identical(comm, before));
  }
}

// A COMM planned for some lengths and then for others holds the plan of the others only: a call with the
// first lengths transforms as it would without a plan, in every form, at every alignment of COMM, on the
// thread that kept what it prepared from the first plan and on a new one.
TYPED_TEST(ComplexPlan, ACommPlannedAgainServesOnlyItsLastLengths) {
  using T = TypeParam;
  struct Form {
    const char* name;
    std::function<void(Index mode, Index n, T* x, T* y, T* comm, Index reals)> call;
    bool planes;  ///< whose data are n × n
  };
  Index info;
  const Form forms[] = {
      {"1DX",
       [&](Index mode, Index n, T* x, T* y, T* comm, Index) {
         f77::fft1dx(mode, 1, false, n, x, 1, y, 1, comm, info);
       },
       false},
      {"1DX in place",
       [&](Index mode, Index n, T* x, T*, T* comm, Index) {
         f77::fft1dx(mode, 1, true, n, x, 1, x, 1, comm, info);
       },
       false},
      {"1D", [&](Index mode, Index n, T* x, T*, T* comm, Index) { f77::fft1d(mode, n, x, comm, info); },
       false},
      {"1MX",
       [&](Index mode, Index n, T* x, T* y, T* comm, Index) {
         f77::fft1mx(mode, 1, false, 3, n, x, 1, n, y, 1, n, comm, info);
       },
       false},
      {"1M", [&](Index mode, Index n, T* x, T*, T* comm, Index) { f77::fft1m(mode, 3, n, x, comm, info); },
       false},
      {"2DX",
       [&](Index mode, Index n, T* x, T* y, T* comm, Index) {
         f77::fft2dx(mode, 1, true, false, n, n, x, 1, n, y, 1, n, comm, info);
       },
       true},
      {"2DX in place",
       [&](Index mode, Index n, T* x, T*, T* comm, Index) {
         f77::fft2dx(mode, 1, true, true, n, n, x, 1, n, x, 1, n, comm, info);
       },
       true},
      {"3DX",
       [&](Index mode, Index n, T* x, T* y, T* comm, Index) {
         f77::fft3dx(mode, 1, true, false, n, 2, 3, x, y, comm, info);
       },
       false},
      {"3DY",
       [&](Index mode, Index n, T* x, T* y, T* comm, Index reals) {
         f77::fft3dy(mode, 1, false, n, 2, 3, x, 1, n, 2 * n, y, 1, n, 2 * n, comm, reals / 2, info);
       },
       false},
  };
  for (auto [n, other] : {std::pair<Index, Index>{256, 128}, {64, 32}, {100, 60}, {64, 128}, {60, 64}}) {
    Index most = std::max(n, other), reals = 8 * most * most + 64 * most + 1000,
          size = most * most + 6 * most;
    auto input = rounded<T>(random_sequence<T>(size));
    for (const Form& form : forms) {
      if (form.planes && n > 100 && other > 100 && !is_single<T>) continue;  // the single case is enough
      auto run = [&](Index mode, Index length, T* comm) {
        Guarded<T> x = input, y(size, nan<T>, sizeof(RealOf<T>));
        form.call(mode, length, x.data(), y.data(), comm, reals);
        EXPECT_EQ(info, 0);
        return form.name == std::string_view("1DX") || form.name == std::string_view("1MX") ||
                       form.name == std::string_view("2DX") || form.name == std::string_view("3DX") ||
                       form.name == std::string_view("3DY")
                   ? y
                   : x;
      };
      CommArray<T> fresh(reals);
      run(0, n, fresh.elements());
      Guarded<T> expected = run(-1, n, fresh.elements());
      for (Index offset = 0; offset < 16 / Index(sizeof(RealOf<T>)); ++offset) {
        std::string what = std::string(form.name) + " of " + std::to_string(n) + " after " +
                           std::to_string(other) + ", COMM " + std::to_string(offset) + " reals off";
        CommArray<T> comm(reals, offset);
        run(0, n, comm.elements());
        EXPECT_TRUE(identical(run(-1, n, comm.elements()), expected)) << what << ", before";
        run(0, other, comm.elements());
        EXPECT_TRUE(identical(run(-1, n, comm.elements()), expected)) << what;
        std::thread([&] {
          EXPECT_TRUE(identical(run(-1, n, comm.elements()), expected)) << what << ", new thread";
        }).join();
        // And once more, as the same plan.
        run(0, n, comm.elements());
        EXPECT_TRUE(identical(run(1, n, comm.elements()), run(1, n, fresh.elements()))) << what << ", again";
      }
    }
  }
}

/// A form that keeps its plan in COMM, called with up to three lengths.
template <Scalar T>
struct KeptForm {
  using Lengths = std::array<Index, 3>;
  const char* name;
  Index rank;
  bool into_y;
  std::function<void(Index mode, Lengths lengths, T* x, T* y, T* comm, Index reals, Index& info)> call;
};

template <Scalar T>
std::vector<KeptForm<T>> kept_forms() {
  using L = KeptForm<T>::Lengths;
  return {
      {"1D", 1, false,
       [](Index mode, L n, T* x, T*, T* comm, Index, Index& info) { f77::fft1d(mode, n[0], x, comm, info); }},
      {"1DX", 1, true,
       [](Index mode, L n, T* x, T* y, T* comm, Index, Index& info) {
         f77::fft1dx(mode, 1, false, n[0], x, 1, y, 1, comm, info);
       }},
      {"1M", 1, false,
       [](Index mode, L n, T* x, T*, T* comm, Index, Index& info) {
         f77::fft1m(mode, 2, n[0], x, comm, info);
       }},
      {"2DX", 2, false,
       [](Index mode, L n, T* x, T*, T* comm, Index, Index& info) {
         f77::fft2dx(mode, 1, true, true, n[0], n[1], x, 1, n[0], x, 1, n[0], comm, info);
       }},
      {"2DX transposed", 2, true,
       [](Index mode, L n, T* x, T* y, T* comm, Index, Index& info) {
         f77::fft2dx(mode, 1, false, false, n[0], n[1], x, 1, n[0], y, 1, n[1], comm, info);
       }},
      {"3DX transposed in place", 3, false,
       [](Index mode, L n, T* x, T*, T* comm, Index, Index& info) {
         f77::fft3dx(mode, 1, false, true, n[0], n[1], n[2], x, x, comm, info);
       }},
      {"3DX transposed", 3, true,
       [](Index mode, L n, T* x, T* y, T* comm, Index, Index& info) {
         f77::fft3dx(mode, 1, false, false, n[0], n[1], n[2], x, y, comm, info);
       }},
      {"3DY", 3, true,
       [](Index mode, L n, T* x, T* y, T* comm, Index reals, Index& info) {
         Index l = n[0], m = n[1];
         f77::fft3dy(mode, 1, false, l, m, n[2], x, 1, l, l * m, y, 1, l, l * m, comm, reals / 2, info);
       }},
  };
}

/// The words that a plan of `lengths` writes into `comm` beside its tables and lists: its record, from the
/// end of the header to the first table.
template <Scalar T>
std::pair<Index, Index> record_words_of(const RealOf<T>* comm, std::array<Index, 3> lengths) {
  Index rank = std::ranges::count_if(lengths, [](Index n) { return n > 1; });
  Index header = rank > 1 ? rank + 1 : is_single<T> ? 1 : 3, first = rank > 1 ? rank + 1 : 1;
  return {first, header + before_boundary(comm + header)};
}

/// Where the lists of a plan of `lengths` lie, from its first table on.
template <Scalar T>
Index lists_of(std::array<Index, 3> lengths) {
  Index rank = std::ranges::count_if(lengths, [](Index n) { return n > 1; }), tables = 0;
  for (Index n : lengths) tables += fft::table_size<T>(n).value();
  bool spare = rank == 1 || (rank == 3 && !is_single<T>);
  return tables + (spare ? 2 * lengths[0] * lengths[1] * lengths[2] : 0);
}

// Whoever plans a COMM again for other lengths, this build or one that writes the same plan without a
// record (leaving the record of the first, or none) or with the place of its lists for one, the COMM holds no
// plan of the first lengths unless all its words are left: a call with them gives the bits of their own plan,
// and where it has none writes nothing into COMM; and a call with the other lengths gives their bits. Each
// length of each form is planned again alone, with lengths that need no plan too, at every alignment of COMM,
// on the thread that kept the first plan and on a new one.
TYPED_TEST(ComplexPlan, ACommPlannedAgainByAnyWriterHoldsOnlyItsLastPlan) {
  using T = TypeParam;
  using R = RealOf<T>;
  using Lengths = KeptForm<T>::Lengths;
  enum class Writer { this_build, leaving_the_record, without_records, placing_its_lists };
  const Index others[] = {1, 2, 3, 6, 7, 10, 12, 24, 150};
  ScopedThreads threads(1);
  const std::vector<Lengths> bases[] = {{{10, 1, 1}, {64, 1, 1}, {100, 1, 1}, {5000, 1, 1}},
                                        {{10, 12, 1}, {6, 2, 1}, {14, 9, 1}},
                                        {{5, 10, 7}, {2, 2, 14}, {6, 4, 10}, {12, 9, 2}}};
  for (const KeptForm<T>& form : kept_forms<T>())
    for (Lengths base : bases[form.rank - 1])
      for (Index dimension = 0; dimension < form.rank; ++dimension)
        for (Index other : others) {
          if (other == base[dimension]) continue;
          Lengths changed = base;
          changed[dimension] = other;
          auto points = [](Lengths n) { return n[0] * n[1] * n[2]; };
          Index reals = 2 * 10 * (150 + 14 + 12) + 10 * points(changed) + 10 * points(base) + 600,
                size = 2 * std::max(points(changed), points(base));
          auto input = rounded<T>(random_sequence<T>(size));
          Index info = 0;
          auto run = [&](Lengths lengths, CommArray<T>& comm, Index mode = -1) {
            Guarded<T> x = input, y(size, nan<T>, sizeof(R));
            form.call(mode, lengths, x.data(), y.data(), comm.elements(), reals, info);
            EXPECT_EQ(info, 0);
            return form.into_y ? y : x;
          };
          for (Index offset = 0; offset < 16 / Index(sizeof(R)); ++offset) {
            CommArray<T> fresh(reals, offset);
            run(base, fresh, 0);
            Guarded<T> of_base = run(base, fresh);
            run(changed, fresh, 0);
            Guarded<T> of_changed = run(changed, fresh);
            for (Writer writer : {Writer::this_build, Writer::leaving_the_record, Writer::without_records,
                                  Writer::placing_its_lists}) {
              std::string what = std::string(form.name) + " of " + testing::PrintToString(base) + " after " +
                                 testing::PrintToString(changed) + ", COMM " + std::to_string(offset) +
                                 " reals off, writer " + std::to_string(int(writer));
              CommArray<T> comm(reals, offset), other_comm(reals, offset);
              run(base, comm, 0);
              ASSERT_TRUE(identical(run(base, comm), of_base)) << what;
              run(changed, other_comm, 0);
              // The words of both records; a writer without records leaves them, or clears them, and an
              // earlier one writes the place of its lists in its own.
              auto [first, end] = record_words_of<T>(comm.data(), changed);
              auto [base_first, base_end] = record_words_of<T>(comm.data(), base);
              for (Index i = 0; i < reals; ++i) {
                bool in_records = (first <= i && i < end) || (base_first <= i && i < base_end);
                if (writer == Writer::this_build || (!in_records && !std::isnan(other_comm[i])))
                  comm[i] = other_comm[i];
                if (writer == Writer::without_records && in_records) comm[i] = 0;
                if (writer == Writer::placing_its_lists && first <= i && i < end)
                  comm[i] = i == first ? 0 - (2 + R(lists_of<T>(changed))) : 0;
              }
              CommArray<T> before = comm;
              EXPECT_TRUE(identical(run(base, comm), of_base)) << what;
              std::thread([&] {
                EXPECT_TRUE(identical(run(base, comm), of_base)) << what << ", new thread";
              }).join();
              // Left standing over words that all are the first plan's, a record proves it whole, spare
              // stretch and all.
              if (writer != Writer::leaving_the_record) {
                EXPECT_TRUE(identical(comm, before)) << what;
              }
              EXPECT_TRUE(identical(run(changed, comm), of_changed)) << what;
            }
          }
        }
}

// Every layout that leaves room before its first table keeps the whole digest: three words in single
// precision, two in double; those that leave less keep the rest in the words of the rooms of the lists that
// no list reaches, the 64th on, from the last room back. Each of those words counts.
TYPED_TEST(ComplexPlan, ARecordKeepsTheWholeDigestAtEveryAlignment) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index whole = is_single<T> ? 3 : 2;
  for (std::vector<Index> lengths : {std::vector<Index>{64}, {36, 74}, {20, 6, 30}})
    for (Index offset = 0; offset < 16 / Index(sizeof(R)); ++offset) {
      CommArray<T> comm(40000, offset);
      fft::Comm<T> layout(comm.data(), lengths);
      Index rank = std::ssize(lengths),
            header = rank > 1       ? rank + 1
                     : is_single<T> ? 1
                                    : 3,
            tables = 0, elements = 1;
      for (Index d = 0; d < rank; ++d) {
        fft::Plan<T> plan{lengths[d], fft::default_recipe<T>(lengths[d]), nullptr};
        layout.write(d, plan);
        tables += fft::table_size<T>(lengths[d]).value(), elements *= lengths[d];
      }
      Index start = header + before_boundary(comm.data() + header), head = start - (rank > 1 ? rank + 1 : 1);
      std::string what = testing::PrintToString(lengths) + ", COMM " + std::to_string(offset) + " reals off";
      fft::Proof proof = layout.proof();
      EXPECT_EQ(proof, head == 0 ? fft::Proof::unrecorded : fft::Proof::recorded) << what;
      Index room = rank == 2 ? 64 : 66,
            lists = start + tables + (rank == 1 || (rank == 3 && !is_single<T>) ? 2 * elements : 0);
      Index counted = 0;
      for (Index list = 0; list < rank; ++list)
        for (Index word = 63; word < room; ++word) {
          R& cell = comm[lists + list * room + word];
          R kept = std::exchange(cell, R(7));
          counted += layout.proof() != proof;
          cell = kept;
        }
      EXPECT_EQ(counted, head == 0 ? 0 : std::max<Index>(whole - head, 0)) << what;
    }
}

// What a plan writes, its record among it, follows from its lengths alone, whatever COMM held before.
TYPED_TEST(ComplexPlan, APlansWordsDoNotDependOnWhatCommHeld) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (std::vector<Index> lengths : {std::vector<Index>{60}, {96}, {1000}, {128}, {36, 74}, {20, 6, 30}}) {
    Index rank = std::ssize(lengths), written = rank > 1 ? rank + 1 : 1;
    for (Index n : lengths) written += fft::table_size<T>(n).value();
    std::vector<Guarded<R>> words;
    for (R filler : {R(0), nan<R>, R(-3)}) {
      CommArray<T> comm(40000);
      std::ranges::fill(comm, filler);
      Index info;
      T* c = comm.elements();
      if (rank == 1) f77::fft1dx(0, 1, true, lengths[0], c, 1, c, 1, c, info);
      if (rank == 2)
        f77::fft2dx(0, 1, true, true, lengths[0], lengths[1], c, 1, lengths[0], c, 1, 1, c, info);
      if (rank == 3) f77::fft3dx(0, 1, true, true, lengths[0], lengths[1], lengths[2], c, c, c, info);
      words.emplace_back(written);
      std::copy_n(comm.data(), written, words.back().data());
    }
    EXPECT_TRUE(identical(words[0], words[1]) && identical(words[0], words[2]))
        << testing::PrintToString(lengths);
  }
}

// In single precision a record word holds 23 bits of the digest, and the layouts that leave one word before
// the first table keep the rest of the record in the rooms of the lists. After these plans of the second
// lengths, the first lengths must be transformed with a plan of their own. The plans of 22 × 102 and 1182
// leave a first word that matches the digest of the first lengths over what they wrote, and the first of
// them, taken, would give a wrong result.
TEST(ComplexPlans, APlanWhoseFirstRecordWordMatchesAnotherIsRefused) {
  using T = Complex32;
  using Lengths = std::array<Index, 2>;
  struct Case {
    const char* form;
    Lengths first, second;
    Index offset;  ///< of COMM from a multiple of 16 bytes, in reals
  };
  const Case cases[] = {{"2DX", {22, 102}, {95, 26}, 0},
                        {"2DX", {36, 74}, {37, 29}, 0},
                        {"1D", {1182, 1}, {107, 1}, 2},
                        {"1D", {272, 1}, {347, 1}, 2}};
  for (auto [form, first, second, offset] : cases) {
    Index size = first[0] * first[1],
          reals = 10 * (first[0] + first[1] + second[0] + second[1]) + 8 * size + 600;
    auto call = [&](Index mode, Lengths n, CommArray<T>& comm, Guarded<T>& x) {
      Index info = 99;
      if (first[1] > 1) {
        f77::fft2dx(mode, 1, true, true, n[0], n[1], x.data(), 1, n[0], x.data(), 1, n[0], comm.elements(),
                    info);
      } else {
        f77::fft1d(mode, n[0], x.data(), comm.elements(), info);
      }
      EXPECT_EQ(info, 0) << form;
    };
    Guarded<T> input = rounded<T>(random_sequence<T>(std::max(size, second[0] * second[1]))),
               expected = input, x = input, unused = input;
    CommArray<T> fresh(reals, offset), comm(reals, offset);
    call(0, first, fresh, unused);
    call(-1, first, fresh, expected);
    call(0, first, comm, unused);
    call(0, second, comm, unused);
    call(-1, first, comm, x);
    EXPECT_TRUE(identical(x, expected))
        << form << " of " << testing::PrintToString(first) << " after " << testing::PrintToString(second);
  }
}

// Every word of a table counts, however long: one changed between the words that a sample of a long table
// would take, as a list that another call writes there, leaves no plan, and the call plans for itself.
TYPED_TEST(ComplexPlan, AWordChangedAnywhereInALongTableIsSeen) {
  using T = TypeParam;
  constexpr Index n = 8192;
  Guarded<T> input = rounded<T>(random_sequence<T>(n)), expected = input;
  CommArray<T> comm(comm_size<T>(n));
  Index info = 0;
  f77::fft1d(0, n, expected.data(), comm.elements(), info);
  f77::fft1d(-1, n, expected.data(), comm.elements(), info);
  for (Index cell : {10001, 20003, 30005}) {
    CommArray<T> changed = comm;
    changed[cell] = changed[cell] / 2 + RealOf<T>(0.25);
    Guarded<T> x = input;
    f77::fft1d(-1, n, x.data(), changed.elements(), info);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(identical(x, expected)) << cell;
  }
}

/// A thread that runs the tasks it is given, one at a time, and lives on between them, keeping its plans.
class Worker {
 public:
  Worker() : thread_([this] { serve(); }) {}
  ~Worker() {
    run({});
    thread_.join();
  }

  /// Runs `task` on the thread and waits for it; an empty task ends the thread.
  void run(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    task_ = std::move(task);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pending_; });
  }

 private:
  void serve() {
    for (bool more = true; more;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return pending_; });
      more = bool(task_);
      if (more) task_();
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool pending_ = false;
  std::thread thread_;
};

/// Clears the record of a plan of one length, as the builds before records leave it.
template <Scalar T>
void clear_record(CommArray<T>& comm, Index n) {
  auto [first, end] = record_words_of<T>(comm.data(), {n, 1, 1});
  std::fill(comm.data() + first, comm.data() + end, RealOf<T>(0));
}

// Plans used in turn, more of them than a thread keeps, in both directions: each call gives the bits of the
// same call on a thread that keeps nothing. Among them are COMMs of one length with the same plan, whose
// transforms a slot keeps as it reads the next, two of one length with different plans, and plans that an
// earlier build wrote without a record.
TYPED_TEST(ComplexPlan, PlansUsedInTurnGiveTheBitsOfEachAlone) {
  using T = TypeParam;
  using Lengths = KeptForm<T>::Lengths;
  ScopedThreads threads(1);
  std::vector<KeptForm<T>> forms = kept_forms<T>();
  struct Case {
    const KeptForm<T>* form;
    Lengths lengths;
    CommArray<T> comm;
  };
  std::vector<Case> cases;
  Index reals = 12 * 64 * 20 + 600;
  for (const KeptForm<T>& form : forms)
    for (Lengths lengths :
         std::vector<Lengths>{{64, 1, 1}, {100, 1, 1}, {12, 20, 1}, {6, 4, 10}, {64, 1, 1}, {12, 20, 1}}) {
      if (std::ranges::count_if(lengths, [](Index n) { return n > 1; }) != form.rank) continue;
      Case& added = cases.emplace_back(&form, lengths, CommArray<T>(reals));
      Index info;
      Guarded<T> x(12 * 64 * 20), y = x;
      form.call(0, lengths, x.data(), y.data(), added.comm.elements(), reals, info);
    }
  for (auto [algorithm, factors] : {std::pair{Algorithm::general, Factors{4, 16}},
                                    {Algorithm::mixed_radix, {4, 16}},
                                    {Algorithm::mixed_radix, {2, 2, 16}}}) {
    Case& added = cases.emplace_back(&forms[1], Lengths{64, 1, 1}, CommArray<T>(reals));
    CommArray<T> made = planned<T>(algorithm, factors);
    std::copy_n(made.data(), comm_size<T>(64), added.comm.data());
  }
  clear_record(cases.back().comm, 64);
  clear_record(cases.front().comm, 64);
  ASSERT_GT(std::ssize(cases), fft::KeptComplexPlans<T>::ways);

  auto input = rounded<T>(random_sequence<T>(12 * 64 * 20));
  auto run = [&](Case& c, Index mode) {
    Guarded<T> x = input, y(input.size(), nan<T>, sizeof(RealOf<T>));
    Index info = -1;
    c.form->call(mode, c.lengths, x.data(), y.data(), c.comm.elements(), reals, info);
    EXPECT_EQ(info, 0);
    return c.form->into_y ? y : x;
  };
  std::vector<Guarded<T>> alone;
  for (Case& c : cases)
    for (Index mode : {-1, 1}) std::thread([&] { alone.push_back(run(c, mode)); }).join();
  for (int round = 0; round < 3; ++round)
    for (Index i = 0; i < std::ssize(cases); ++i)
      for (Index mode : {-1, 1}) {
        Case& c = cases[round == 1 ? std::ssize(cases) - 1 - i : i];
        EXPECT_TRUE(identical(run(c, mode), alone[2 * (&c - cases.data()) + (mode == 1)]))
            << c.form->name << " " << testing::PrintToString(c.lengths) << ", round " << round;
      }
}

// The passes that a kept plan keeps serve only calls of their shape: calls on one COMM that differ in the
// count of sequences, their strides, the place of the result, the scale, the direction or their arrays each
// give the bits of the same call on a thread that keeps nothing.
TYPED_TEST(ComplexPlan, KeptPassesServeOnlyCallsOfTheirShape) {
  using T = TypeParam;
  constexpr Index n = 64;
  struct Call {
    Index mode, count, inc;
    bool in_place;
    RealOf<T> scale;
  };
  const Call calls[] = {{-1, 3, 1, false, 1}, {-1, 5, 1, false, 1},  {-1, 5, 2, false, 1},
                        {-1, 5, 2, true, 1},  {-1, 5, 2, true, 0.5}, {1, 5, 2, true, 0.5},
                        {1, 3, 1, false, 1},  {-1, 3, 1, false, 1}};
  CommArray<T> comm(comm_size<T>(n));
  Index info;
  Guarded<T> data = rounded<T>(random_sequence<T>(2 * 5 * n + 8));
  f77::fft1mx(0, 1, false, 1, n, data.data(), 1, n, data.data(), 1, n, comm.elements(), info);
  auto run = [&](const Call& call, Index shift) {
    Guarded<T> x(data.size() + shift), y(data.size() + shift, nan<T>);
    std::copy(data.begin(), data.end(), x.begin() + shift);
    Index line = call.inc * n + 1;
    f77::fft1mx(call.mode, call.scale, call.in_place, call.count, n, x.data() + shift, call.inc, line,
                y.data() + shift, call.inc, line, comm.elements(), info);
    EXPECT_EQ(info, 0);
    Guarded<T> result(data.size());
    std::copy_n((call.in_place ? x : y).begin() + shift, data.size(), result.begin());
    return result;
  };
  for (int round = 0; round < 2; ++round)
    for (const Call& call : calls) {
      Guarded<T> alone(1);
      std::thread([&] { alone = run(call, 0); }).join();
      EXPECT_TRUE(identical(run(call, round + 1), alone))
          << call.mode << " " << call.count << " " << call.inc << " " << call.in_place << " " << call.scale;
    }
}

// A small array's call that repeats the last of its direction on the same arrays repeats what its passes
// ran there; any other call runs them anew. Each call, on one COMM and one pair of arrays that it fills
// afresh, gives the bits of the same call on a thread that keeps nothing, whatever came before it: in either
// order of the result, in place or not, square or not.
TYPED_TEST(ComplexPlan, ArraysRepeatedOnTheirArraysGiveTheBitsOfCallsAlone) {
  using T = TypeParam;
  struct Call {
    Index mode;
    bool ltrans, in_place, other_arrays;
    RealOf<T> scale;
  };
  const Call calls[] = {
      {-1, true, false, false, 1},  {-1, true, false, false, 1},  {-1, true, false, false, 0.5},
      {1, true, false, false, 0.5}, {1, true, false, false, 1},   {-1, true, true, false, 1},
      {-1, true, false, true, 1},   {-1, true, false, false, 1},  {1, true, true, false, 0.25},
      {-1, false, true, false, 1},  {-1, false, true, false, 1},  {-1, false, true, false, 0.5},
      {1, false, true, false, 1},   {1, false, true, true, 1},    {1, false, true, false, 1},
      {-1, false, false, false, 1}, {-1, false, false, false, 1}, {-1, true, true, false, 1}};
  for (auto [m, n] : {std::pair<Index, Index>{8, 8}, {4, 16}}) {
    Index size = m * n;
    CommArray<T> comm(comm_size<T>(m * n) + 20 * (m + n));
    Index info;
    Guarded<T> x(2 * size), y(2 * size);
    f77::fft2dx(0, 1, true, false, m, n, x.data(), 1, m, y.data(), 1, m, comm.elements(), info);
    auto run = [&](const Call& call, Guarded<T>& x, Guarded<T>& y, const Guarded<T>& data) {
      std::copy(data.begin(), data.end(), x.begin());
      std::fill(y.begin(), y.end(), nan<T>);
      T* from = x.data() + (call.other_arrays ? size : 0);
      T* to = y.data() + (call.other_arrays ? size : 0);
      f77::fft2dx(call.mode, call.scale, call.ltrans, call.in_place, m, n, from, 1, m, to, 1,
                  call.ltrans ? m : n, comm.elements(), info);
      EXPECT_EQ(info, 0);
      return Guarded<T>(call.in_place ? x : y);
    };
    Guarded<T> numbers = rounded<T>(random_sequence<T>(3 * size));
    for (int round = 0; round < 3; ++round)
      for (const Call& call : calls) {
        // New data at each call.
        Index start = (round * std::ssize(calls) + (&call - calls)) % size;
        Guarded<T> data(2 * size);
        std::copy_n(numbers.begin() + start, 2 * size, data.begin());
        Guarded<T> alone(1);
        std::thread([&] {
          Guarded<T> own_x(2 * size), own_y(2 * size);
          alone = run(call, own_x, own_y, data);
        }).join();
        EXPECT_TRUE(identical(run(call, x, y, data), alone))
            << m << "x" << n << ": " << call.mode << " " << call.ltrans << " " << call.in_place << " "
            << call.other_arrays << " " << call.scale;
      }
  }
}

// As many COMMs as a thread keeps, in turn and in either direction, are read once each: reading copies the
// table, the one block that the heap gives these calls, and an unrecorded table is checked there too. With
// one more, a plan read again takes the place, the object and the block of another.
TYPED_TEST(ComplexPlan, AThreadKeepsThePlansOfAsManyCommsAsItHasWays) {
  using T = TypeParam;
  constexpr Index n = 1000, ways = fft::KeptComplexPlans<T>::ways;
  ScopedThreads threads(1);
  std::vector<CommArray<T>> comms;
  Guarded<T> x = rounded<T>(random_sequence<T>(n));
  Index info;
  for (Index i = 0; i <= ways; ++i) {
    f77::fft1d(0, n, x.data(), comms.emplace_back(comm_size<T>(n)).elements(), info);
    if (i == 0) clear_record(comms[0], n);
  }
  auto in_turn = [&](Index count) {
    return footprint([&] {
      for (Index i = 0; i < count; ++i)
        for (Index mode : {-1, 1}) f77::fft1d(mode, n, x.data(), comms[i].elements(), info);
    });
  };
  // A plan too long to keep is read at each call, and drops none of those kept.
  constexpr Index long_n = 16384;
  CommArray<T> long_comm(comm_size<T>(long_n));
  Guarded<T> long_x(long_n, T(1));
  f77::fft1d(0, long_n, long_x.data(), long_comm.elements(), info);
  std::thread([&] {
    in_turn(ways);
    EXPECT_EQ(in_turn(ways).heap_blocks, 0);
    for (int call = 0; call < 2; ++call) f77::fft1d(-1, long_n, long_x.data(), long_comm.elements(), info);
    EXPECT_EQ(in_turn(ways).heap_blocks, 0);
    // With one more in turn, each is dropped just before it is asked for again; only the check of the
    // unrecorded table takes a block.
    in_turn(ways + 1);
    EXPECT_EQ(in_turn(ways + 1).heap_blocks, 1);
  }).join();
}

/// Calls made by a thread-local object's destructor: one made before a thread's first transform ends after
/// what the library keeps for the thread.
struct CallsAtThreadEnd {
  std::function<void()> calls;
  ~CallsAtThreadEnd() {
    if (calls) calls();
  }
};
thread_local CallsAtThreadEnd calls_at_thread_end;

// A transform called while its thread ends, after the thread has let go of the plans and scratch that it
// kept, reads its plan anew. The blocks that were let go are taken back and filled with NaN first, so that a
// call that still ran from them would be wrong, and one that still wrote into them would change them.
TYPED_TEST(ComplexPlan, ATransformCalledAsItsThreadEndsRunsRight) {
  using T = TypeParam;
  ScopedThreads threads(1);
  // Kept sequences, and the longest that run a codelet in the thread's scratch.
  const Index lengths[] = {100, 512, 1024};
  std::vector<CommArray<T>> comms;
  std::vector<Guarded<T>> inputs, wanted, late;
  Index info;
  for (Index n : lengths) {
    inputs.push_back(rounded<T>(random_sequence<T>(n)));
    Guarded<T> x = inputs.back();
    f77::fft1d(0, n, x.data(), comms.emplace_back(comm_size<T>(n)).elements(), info);
    x = inputs.back();
    std::thread([&] { f77::fft1d(-1, n, x.data(), comms.back().elements(), info); }).join();
    wanted.push_back(x);
  }
  auto transform_all = [&](std::vector<Guarded<T>>& into) {
    for (Index i = 0; i < std::ssize(lengths); ++i) {
      Guarded<T> x = inputs[i];
      Index late_info = -1;
      f77::fft1d(-1, lengths[i], x.data(), comms[i].elements(), late_info);
      EXPECT_EQ(late_info, 0);
      into.push_back(x);
    }
  };
  bool blocks_kept = true;
  std::thread([&] {
    calls_at_thread_end.calls = [&] {
      std::vector<std::pair<unsigned char*, std::size_t>> taken;
      for (int round = 0; round < 16; ++round)
        for (std::size_t bytes : {sizeof(fft::KeptComplexPlans<T>) + 64, std::size_t(1) << 12,
                                  std::size_t(fft::thread_scratch_bytes) + 64, std::size_t(1) << 15}) {
          auto* block = static_cast<unsigned char*>(std::malloc(bytes));
          std::memset(block, 0xff, bytes);
          taken.emplace_back(block, bytes);
        }
      transform_all(late);
      for (auto [block, bytes] : taken) {
        blocks_kept &= std::all_of(block, block + bytes, [](unsigned char c) { return c == 0xff; });
        std::free(block);
      }
    };
    std::vector<Guarded<T>> first;
    transform_all(first);
  }).join();
  EXPECT_TRUE(blocks_kept);
  ASSERT_EQ(late.size(), wanted.size());
  for (Index i = 0; i < std::ssize(lengths); ++i) EXPECT_TRUE(identical(late[i], wanted[i])) << lengths[i];
}

// A thread keeps a plan while another plans its COMM again: for another recipe of the length, for another
// length, or as a plan of the other precision. The thread then takes what COMM holds: the new plan, or a
// plan of its own lengths that is right, kept or made anew.
TYPED_TEST(ComplexPlan, AKeptPlanFollowsACommThatAnotherThreadPlansAgain) {
  using T = TypeParam;
  using Other = std::conditional_t<is_single<T>, Complex64, Complex32>;
  constexpr Index n = 64;
  Index reals = 4 * comm_size<T>(n), info;
  auto input = rounded<T>(random_sequence<T>(n));
  auto transform = [&](Index length, RealOf<T>* comm, Index mode) {
    Guarded<T> x = input, y(n);
    f77::fft1dx(mode, 1, false, length, x.data(), 1, y.data(), 1, reinterpret_cast<T*>(comm), info);
    EXPECT_EQ(info, 0);
    return y;
  };
  auto alone = [&](Index length, RealOf<T>* comm, Index mode) {
    Guarded<T> y(n);
    std::thread([&] { y = transform(length, comm, mode); }).join();
    return y;
  };
  // On a place where the other precision's reals are aligned too.
  const Index offset = 8 / Index(sizeof(RealOf<T>));
  CommArray<T> first = planned<T>(Algorithm::mixed_radix, {2, 2, 16}, offset), by_default(reals);
  f77::fft1d(0, n, input.data(), by_default.elements(), info);
  Worker worker;
  for (int writer = 0; writer < 3; ++writer)
    for (Index mode : {-1, 1}) {
      CommArray<T> comm(reals, offset);
      std::copy_n(first.data(), comm_size<T>(n), comm.data());
      Guarded<T> kept = alone(n, comm.data(), mode), now(n), of_other(n);
      worker.run([&] { EXPECT_TRUE(identical(transform(n, comm.data(), mode), kept)); });
      Index other = writer == 0 ? n : 48;
      if (writer == 2) {
        Guarded<Other> unused(n);
        f77::fft1d(0, n, unused.data(), reinterpret_cast<Other*>(comm.data()), info);
      } else {
        f77::fft1d(0, other, input.data(), comm.elements(), info);
      }
      std::vector<RealOf<T>> written(comm.begin(), comm.end());
      Guarded<T> refused = alone(n, by_default.data(), mode);
      Guarded<T> fresh = alone(n, comm.data(), mode);
      if (writer < 2) of_other = alone(other, comm.data(), mode);
      worker.run([&] {
        now = transform(n, comm.data(), mode);
        if (writer == 1) {
          EXPECT_TRUE(identical(transform(other, comm.data(), mode), of_other));
        }
      });
      std::string what = "writer " + std::to_string(writer) + ", mode " + std::to_string(mode);
      EXPECT_TRUE(identical(now, fresh) || identical(now, kept)) << what;
      if (writer == 0) {
        EXPECT_TRUE(identical(now, fresh) && !identical(now, kept)) << what;
      }
      EXPECT_TRUE(identical(now, kept) || identical(now, refused)) << what;
      EXPECT_TRUE(identical(written, comm)) << what;
    }
}

// A kept plan runs its own copies of the tables: twiddles that a writer changes between the words that the
// thread checks mislead no form. Read afresh, such a COMM holds no plan, and the call makes the default one,
// which these COMMs hold too.
TYPED_TEST(ComplexPlan, AKeptPlanRunsItsOwnTables) {
  using T = TypeParam;
  using R = RealOf<T>;
  using Lengths = KeptForm<T>::Lengths;
  ScopedThreads threads(1);
  const Lengths of_rank[] = {{100, 1, 1}, {12, 20, 1}, {6, 12, 10}};
  for (const KeptForm<T>& form : kept_forms<T>()) {
    Lengths lengths = of_rank[form.rank - 1];
    // Twice the points, for the two sequences of xFFT1M.
    Index points = 2 * lengths[0] * lengths[1] * lengths[2], reals = 6 * points + 600, info;
    auto input = rounded<T>(random_sequence<T>(points));
    CommArray<T> comm(reals);
    auto run = [&] {
      Guarded<T> x = input, y(points, nan<T>, sizeof(R));
      form.call(-1, lengths, x.data(), y.data(), comm.elements(), reals, info);
      EXPECT_EQ(info, 0);
      return form.into_y ? y : x;
    };
    std::thread([&] {
      form.call(0, lengths, input.data(), input.data(), comm.elements(), reals, info);
      Guarded<T> before = run();
      // Three twiddles of each table, which neither start it nor lie at a power of two.
      Index start =
          form.rank == 1 ? record_words_of<T>(comm.data(), lengths).second : Index(comm[form.rank]) - 1;
      for (Index dimension = 0, table = start; dimension < form.rank;
           table += fft::table_size<T>(lengths[dimension++]).value())
        for (Index cell : {5, 6, 7}) comm[table + cell] = R(1e30);
      EXPECT_TRUE(identical(run(), before)) << form.name;
    }).join();
  }
}

TYPED_TEST(ComplexPlan, TransposedBackwardFindsThePlanInEitherOrder) {
  using T = TypeParam;
  auto input = random_sequence<T>(6 * 2 * 100);
  auto expected = direct_transform(direct_transform(direct_transform(input, 1, 6), 1, 2, 6), 1, 100, 12);
  for (auto [l, n] : {std::pair{6, 100}, {100, 6}}) {
    CommArray<T> comm(4000);
    Guarded<T> x = rounded<T>(input), y = x;
    Index info;
    f77::fft3dx(0, 1, false, false, l, 2, n, x.data(), y.data(), comm.elements(), info);
    ScopedMemoryLimit no_room_for_a_table(200 * sizeof(T));
    f77::fft3dx(1, 1, false, false, 6, 2, 100, x.data(), y.data(), comm.elements(), info);
    EXPECT_LT(
        transform_error<T>([&](Index i) { return y[i / 12 + 100 * (i / 6 % 2) + 200 * (i % 6)]; }, expected),
        tolerance);
  }
}

TYPED_TEST(ComplexPlan, TransposedBackwardInTwoDimensionsTakesThePlanThatModeMinusTwoRecorded) {
  using T = TypeParam;
  constexpr Index m = 12, n = 100;
  auto input = random_sequence<T>(m * n);
  auto expected = direct_transform(direct_transform(input, 1, m), 1, n, m);
  CommArray<T> comm(4000);
  Guarded<T> x = rounded<T>(input), y = x;
  Index info;
  f77::fft2dx(-2, 1, true, true, m, n, y.data(), 1, m, y.data(), 1, m, comm.elements(), info);
  ScopedMemoryLimit no_room_for_a_table(200 * sizeof(T));
  EXPECT_EQ(reported([&] {
              f77::fft2dx(1, 1, false, false, m, n, x.data(), 1, m, y.data(), 1, n, comm.elements(), info);
            }),
            Report{});
  EXPECT_LT(transform_error<T>([&](Index i) { return y[i / m + n * (i % m)]; }, expected), tolerance);
}

// No double plan holds the numbers 3, 4 or 6 and above: a COMM that does, with its record or with none as an
// earlier build leaves it, holds no plan, and the call makes one in scratch.
TEST(ComplexPlans, ANumberThatNoDoublePlanHoldsIsNoPlan) {
  constexpr Index n = 60;
  auto input = random_sequence<Complex64>(n), expected = direct_transform(input, -1, n);
  for (bool recorded : {true, false})
    for (double number : {3.0, 4.0, 6.0, 1e6}) {
      CommArray<Complex64> comm(comm_size<Complex64>(n), 0);
      Guarded<Complex64> x = rounded<Complex64>(input);
      Index info;
      f77::fft1d(0, n, x.data(), comm.elements(), info);
      comm[0] = number;
      if (!recorded) comm[1] = comm[2] = 0;
      f77::fft1dx(-1, 1, true, n, x.data(), 1, x.data(), 1, comm.elements(), info);
      EXPECT_EQ(info, 0);
      EXPECT_LT(error_of(x, expected), tolerance) << number << (recorded ? "" : ", unrecorded");
    }
}

TEST(ComplexPlans, TheRulesAdmitTheseAlgorithms) {
  struct Case {
    Factors factors;
    std::string single, twice;
  };
  for (const auto& [factors, single, twice] : std::initializer_list<Case>{{{2, 4}, "0", "0"},
                                                                          {{4, 3}, "2", "125"},
                                                                          {{2, 3, 2}, "", ""},
                                                                          {{4, 4, 4}, "245", "125"},
                                                                          {{16, 4}, "2", "12"},
                                                                          {{4, 16}, "25", "125"},
                                                                          {{4, 4, 16}, "245", "125"},
                                                                          {{8, 4, 16}, "25", "15"},
                                                                          {{8, 3}, "25", "1"},
                                                                          {{3, 2}, "", "5"},
                                                                          {{17, 4}, "5", "1"},
                                                                          {{4, 17, 3}, "2", "12"},
                                                                          {{4, 128}, "5", "5"},
                                                                          {{5, 32}, "25", "5"},
                                                                          {{3, 3, 512}, "", ""},
                                                                          {{5, 13, 64, 3}, "2", "2"},
                                                                          {{7, 32}, "", ""},
                                                                          {{3, 5, 4, 8}, "25", "5"}}) {
    std::string admitted_single, admitted_double;
    for (Index number = 0; number <= 5; ++number) {
      if (fft::admits<Complex32>(Algorithm(number), product_of(factors), factors))
        admitted_single += char('0' + number);
      if (fft::admits<Complex64>(Algorithm(number), product_of(factors), factors))
        admitted_double += char('0' + number);
    }
    EXPECT_EQ(admitted_single, single) << testing::PrintToString(factors);
    EXPECT_EQ(admitted_double, twice) << testing::PrintToString(factors);
  }
}

TYPED_TEST(ComplexPlan, TheTimerChecksWhatItTimesAndRefusesTheRest) {
  for (auto [n, factors, timed] : {std::tuple{7, Factors{7}, true},
                                   {120, {6, 20}, true},
                                   {12, {2, 3, 2}, false},
                                   {12, {4, 4}, false},
                                   {12, {}, false}}) {
    Index flag = 1, algorithm = -1;
    double time = -10;
    f77::ffttime<TypeParam>(0, flag, n, factors.size(), factors.begin(), algorithm, time);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(time < 1e9, timed) << n;
    EXPECT_EQ(algorithm == 0, n == 7);
  }
}

/// What the timer prints, with `#` for each decimal that it has measured.
template <Scalar T>
std::string timer_report(Index verbosity, Index& flag, Index n, const Factors& factors, double time) {
  Index algorithm;
  std::string text =
      printed([&] { f77::ffttime<T>(verbosity, flag, n, factors.size(), factors.begin(), algorithm, time); });
  for (std::size_t i = 0; (i = text.find(" 0.", i)) != text.npos;)
    for (i += 3; std::isdigit(text[i]); ++i) text[i] = '#';
  return text;
}

TEST(ComplexPlans, TheTimerReportsEachAttempt) {
  Index flag = 0;
  EXPECT_EQ(timer_report<Complex32>(6, flag, 12, {4, 3}, -10),
            " \n"
            "  Timing results for VORN CFFT1D for N =           12\n"
            "  ===================================================\n\n"
            "     Time     IALG        NQ        Q                 \n"
            "   Not Timing               0        2      4      3\n"
            "    0.#######  2        2      4      3\n"
            "   Not Timing               4        2      4      3\n"
            "   Not Timing               5        2      4      3\n");
  flag = 2;
  EXPECT_EQ(timer_report<Complex64>(11, flag, 6, {3, 2}, -10),
            " \n"
            "  Timing results for VORN ZFFT1D for N =            6\n"
            "  ===================================================\n\n"
            "     Time       Error     IALG         NQ            Q\n"
            "       Trying               0        2      3      2\n"
            "   Not Timing               0        2      3      2\n"
            "       Trying               1        2      3      2\n"
            "   Not Timing               1        2      3      2\n"
            "       Trying               2        2      3      2\n"
            "   Not Timing               2        2      3      2\n"
            "       Trying               3        2      3      2\n"
            "   Not Timing               3        2      3      2\n"
            "       Trying               4        2      3      2\n"
            "   Not Timing               4        2      3      2\n"
            "       Trying               5        2      3      2\n"
            "    0.#######  0.#########  5        2      3      2\n");
}

TEST(ComplexPlans, TheTimerTimesNoListThatDoesNotMakeTheLength) {
  // Not even at a short length, whose plan has no factors: an empty list is refused, and nothing is printed
  // but the refusals that the verbosity asks for.
  Index flag = 1;
  EXPECT_EQ(timer_report<Complex32>(0, flag, 7, {}, -10), "");
  EXPECT_EQ(flag, 0);
  flag = 1;
  EXPECT_EQ(timer_report<Complex32>(6, flag, 7, {}, 1),
            "   Not Timing               0        0\n"
            "   Not Timing               2        0\n"
            "   Not Timing               4        0\n"
            "   Not Timing               5        0\n");
  EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace vorn::test
