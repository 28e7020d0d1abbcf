// The packed transforms of one sequence and of many: their values, and their bits.
#include <functional>
#include <thread>

#include "calls.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(RealSequence, Families);

/// The transform by a plan of these factors, which the public routine reads from COMM.
template <class F, Real T>
Guarded<T> by_factors(const Factors& factors, Guarded<T> x) {
  Guarded<T> comm = packed_comm<T>(x.size());
  typename F::Plan(x.size(), factors, comm.data());
  EXPECT_EQ(F::fft(1, x.size(), x.data(), comm.data()), 0);
  return x;
}

/// The recurrence of the tables loses a little with each cell of a row.
template <Real T>
double tolerance_for(Index n) {
  return tolerance + std::sqrt(n) / 4;
}

template <class F>
std::vector<Index> radices() {
  std::vector<Index> all{2, 3, 4, 5, 6, 7, 9, 11, 16, 64};
  if (F::forward) all.insert(all.end(), {8, 512});
  return all;
}

TYPED_TEST(RealSequence, MatchesTheDefinition) {
  using T = TypeParam::T;
  std::vector<Index> lengths{144, 216, 256, 343, 360, 512, 625, 729, 1000, 1001, 1024, 1025};
  for (Index n = 1; n <= 130; ++n) lengths.push_back(n);
  for (Index n : lengths) {
    Guarded<T> x = random_array<T>(n), result = x, comm = packed_comm<T>(n);
    ASSERT_EQ(TypeParam::fft(2, n, result.data(), comm.data()), 0);
    EXPECT_LT(packed_error<TypeParam>(x, result), tolerance_for<T>(n)) << n;
  }
}

TYPED_TEST(RealSequence, EveryPairOfRadicesMatchesTheDefinition) {
  using T = TypeParam::T;
  for (Index first : radices<TypeParam>())
    for (Index second : radices<TypeParam>()) {
      Index n = first * second;
      if (n > 1536) continue;
      Guarded<T> x = random_array<T>(n);
      EXPECT_LT(packed_error<TypeParam>(x, by_factors<TypeParam>({first, second}, x)), tolerance_for<T>(n))
          << first << " by " << second;
    }
}

// Columns of 1, 2 and 4 have vectors across the harmonics; 15 need a vector of each width.
TYPED_TEST(RealSequence, EveryShapeOfPassIsRightWithTheSameBitsAtBothWidths) {
  using T = TypeParam::T;
  for (Index radix : radices<TypeParam>())
    for (const Factors& before : {Factors{}, {2}, {4}, {5, 3}, {19}})
      for (const Factors& after : {Factors{}, {2}, {3, 7}, {6, 6}}) {
        Factors factors = before;
        factors.push(radix);
        factors.append(after);
        Index n = product_of(factors);
        if (n > 40000) continue;
        SCOPED_TRACE(testing::PrintToString(std::vector(factors.begin(), factors.end())));

        Guarded<T> x = random_array<T>(n), result = by_factors<TypeParam>(factors, x);
        on_each_processor({1, 3}, [&] { EXPECT_TRUE(identical(by_factors<TypeParam>(factors, x), result)); });
        Guarded<T> by_primes = by_factors<TypeParam>(fft::prime_factors(n), x);
        EXPECT_LT(relative_error(Matrix<T>(result.data(), n, 1, n), Matrix<T>(by_primes.data(), n, 1, n)),
                  tolerance_for<T>(n));
      }
}

// The default plans of the short lengths run their passes in one function, with the bits of the passes run
// one by one, NaN and infinities among the inputs, at both widths; alone, and side by side in the lanes of
// a vector, where the lengths of a single pass run in one function too.
TYPED_TEST(RealSequence, OnePassPlansGiveTheBitsOfTheirPasses) {
  using T = TypeParam::T;
  constexpr Direction D = TypeParam::direction;
  std::vector<fft::real::OnePassDesign> designs(std::begin(fft::real::one_pass_designs_of<T, D>),
                                                std::end(fft::real::one_pass_designs_of<T, D>));
  for (Index n : {3, 4, 5, 6, 8})
    if (fft::real::default_factors<T, D>(n).size() == 1) designs.push_back({n, {n}});
  for (const fft::real::OnePassDesign& design : designs) {
    Index n = design.n;
    Factors radices;
    for (Index radix : design.radices)
      if (radix != 0) radices.push(radix);
    ASSERT_EQ((fft::real::default_factors<T, D>(n)), radices) << n;
    bool single = radices.size() == 1;
    Guarded<T> comm = packed_comm<T>(n), x = random_array<T>(n);
    x[1] = std::numeric_limits<T>::quiet_NaN();
    x[n / 2 + 1] = -std::numeric_limits<T>::infinity();
    x[n - 1] = T(-0.0);
    typename TypeParam::Plan plan(n, radices, comm.data());
    for (Index table_class : {1, 3})
      on_each_processor({table_class}, [&] {
        fft::real::Passes<T, D, fft::real::kept_passes> whole, alone;
        std::vector<T> y(x.begin(), x.end()), z = y, work(n);
        if (!single) {
          ASSERT_TRUE(plan.make_passes(whole));
          ASSERT_TRUE(whole.in_one_pass()) << n;
          alone = whole;
          alone.forgo_one_pass();
          whole.run(y.data(), work.data());
          alone.run(z.data(), work.data());
          for (Index i = 0; i < n; ++i)
            ASSERT_TRUE(same_bits(y[i], z[i])) << n << ": real " << i << ", " << y[i] << " against " << z[i];
        }
        if (n > fft::real::longest_side_by_side) return;
        ASSERT_TRUE(plan.make_passes_side_by_side(whole));
        ASSERT_TRUE(whole.in_one_pass()) << n << " side by side";
        alone = whole;
        alone.forgo_one_pass();
        Index lanes = whole.lanes(), reals = n * lanes;
        Guarded<T> rows = random_array<T>(reals);
        for (Index k = 0; k < n; ++k) rows[k * lanes + k % lanes] = x[k];
        y.assign(rows.begin(), rows.end()), z = y, work.resize(reals);
        whole.run(y.data(), work.data());
        alone.run(z.data(), work.data());
        for (Index i = 0; i < reals; ++i)
          ASSERT_TRUE(same_bits(y[i], z[i]))
              << n << " side by side: real " << i << ", " << y[i] << " against " << z[i];
      });
  }
}

/// NaN, infinities and signed zeros in some of the reals.
template <Real T>
void put_specials(T* x, Index reals) {
  const T specials[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                        -std::numeric_limits<T>::infinity(), T(-0.0), T(0.0)};
  for (Index i = 0; i < reals; i += 5) x[i] = specials[i / 5 % std::size(specials)];
}

// One sequence with its spectrum as complex numbers gives the bits of the packed form: forward, harmonic k is
// (x[k], x[n-k]) of the packed transform, and the input stays as it was; backward, it is the packed transform
// of the conjugate, packed. With lengths whose first pass sums an odd radix directly, whose passes run in one
// function or one by one, at both widths, in MODE 2 and again in MODE 1.
TYPED_TEST(RealSequence, TheComplexFormHasTheBitsOfThePackedForm) {
  using T = TypeParam::T;
  std::vector<Index> lengths{98, 128, 256, 343, 360, 1000, 1024};
  for (Index n = 1; n <= 72; ++n) lengths.push_back(n);
  on_each_processor({1, 3}, [&] {
    for (Index n : lengths) {
      Index half = n / 2 + 1;
      Guarded<T> comm = unwritten<T>(4 * n + 100), packed = random_array<T>(n),
                 packed_plan = packed_comm<T>(n);
      Guarded<Complex<T>> spectrum = random_array<Complex<T>>(half);
      put_specials(packed.data(), n);
      put_specials(&spectrum[0].re, 2 * half);
      Guarded<T> reals = packed;
      Guarded<Complex<T>> spectrum_in = spectrum;
      if constexpr (TypeParam::forward) {
        ASSERT_EQ(TypeParam::fft(2, n, packed.data(), packed_plan.data()), 0);
        for (Index k = 0; k < half; ++k)
          spectrum[k] = {packed[k], k == 0 || 2 * k == n ? T(0) : packed[n - k]};
      } else {
        reals[0] = spectrum[0].re;
        for (Index k = 1; 2 * k < n; ++k) reals[k] = spectrum[k].re, reals[n - k] = 0 - spectrum[k].im;
        if (n % 2 == 0) reals[n / 2] = spectrum[n / 2].re;
        packed = reals;
        ASSERT_EQ(TypeParam::fft(2, n, packed.data(), packed_plan.data()), 0);
      }
      for (Index mode : {2, 1}) {
        if constexpr (TypeParam::forward) {
          Guarded<T> x = reals;
          Guarded<Complex<T>> y(half, nan<Complex<T>>, sizeof(T));
          ASSERT_EQ(TypeParam::fft1d(mode, n, x.data(), y.data(), comm.data()), 0);
          ASSERT_TRUE(same_bits(Matrix<const Complex<T>>(y.data(), half, 1, half),
                                Matrix<const Complex<T>>(spectrum.data(), half, 1, half)))
              << n << " in mode " << mode;
          ASSERT_TRUE(identical(x, reals)) << n;
        } else {
          Guarded<T> y(n, nan<T>, sizeof(T));
          ASSERT_EQ(TypeParam::fft1d(mode, n, spectrum_in.data(), y.data(), comm.data()), 0);
          ASSERT_TRUE(same_bits(Matrix<const T>(y.data(), n, 1, n), Matrix<const T>(packed.data(), n, 1, n)))
              << n << " in mode " << mode;
        }
      }
    }
  });
}

// Where the composite comes last the length is a power of 4, so it does not matter when the scale is applied.
TYPED_TEST(RealSequence, ACompositePassHasTheBitsOfItsStages) {
  using T = TypeParam::T;
  constexpr bool forward = TypeParam::forward;
  std::vector<std::pair<Index, Factors>> composites{
      {16, {4, 4}}, {64, forward && !is_single<T> ? Factors{8, 8} : Factors{4, 4, 4}}};
  if (forward) composites.push_back({512, {8, 8, 8}});

  for (auto [radix, stages] : composites) {
    Factors two_blocks_and_a_bit = fft::prime_factors(2 * 4096 / radix + 2);
    Factors even_out = radix == 512 ? Factors{2} : Factors{4};
    std::pair<Factors, Factors> places[] = {{{}, {2}},      {{17}, {2}},
                                            {{4, 5}, {5}},  {two_blocks_and_a_bit, {4}},
                                            {even_out, {}}, {{4, 4, 4, 4, even_out[0]}, {}}};
    for (auto [before, after] : places) {
      Factors whole = before, apart = before;
      whole.push(radix), whole.append(after);
      apart.append(stages), apart.append(after);
      Guarded<T> x = random_array<T>(product_of(whole));
      EXPECT_TRUE(identical(by_factors<TypeParam>(whole, x), by_factors<TypeParam>(apart, x)))
          << radix << " in " << x.size();
    }
  }
}

// With only two inputs set, the first output is their sum. Backward, the real harmonics count half.
TYPED_TEST(RealSequence, EachRadixScalesItsInputsOrItsOutputs) {
  using T = TypeParam::T;
  constexpr bool forward = TypeParam::forward;
  Random random;
  for (Index n : {2, 3, 5, 6, 7, 8, 11, 23}) {
    if (n == 8 && !forward) continue;
    T weight = forward ? 1 : 2, scale = n == 2 ? T(weight / std::sqrt(2.0)) : weight / std::sqrt(T(n));
    bool scales_inputs = n == 2 || (forward && n < 6);
    for (int trial = 0; trial < 20; ++trial) {
      Guarded<T> x(n);
      x[0] = random.uniform<T>(), x[1] = random.uniform<T>();
      T a = x[0] / weight, b = n == 2 ? x[1] / weight : x[1];
      EXPECT_EQ(by_factors<TypeParam>({n}, x)[0], scales_inputs ? scale * a + scale * b : scale * (a + b))
          << n;
    }
  }
}

// An impulse at position `shift` has the spectrum exp(-2πi·shift·k/n)/√n, whose backward transform is an
// impulse at n - shift.
TYPED_TEST(RealSequence, LongSequencesTransformAShiftedImpulse) {
  using T = TypeParam::T;
  constexpr Index shift = 4099;
  for (Index n : {1 << 13, 1 << 14, 1 << 15, 1 << 16, 1 << 17, 3 << 17, 1 << 20}) {
    Guarded<T> impulse(n), spectrum(n), comm = packed_comm<T>(n);
    impulse[TypeParam::forward ? shift : n - shift] = 1;
    constexpr Index run = 64;
    std::vector<Exact> near;
    near.reserve(run);
    for (Index k = 0; k < run; ++k) near.push_back(root(-1, shift * k, n) / std::sqrt(1.0L * n));
    for (Index first = 0; 2 * first <= n; first += run) {
      Exact far = root(-1, shift * first, n);
      for (Index k = first; k < first + run && 2 * k <= n; ++k) {
        Exact z = far * near[k - first];
        spectrum[(n - k) % n] = T(z.im), spectrum[k] = T(z.re);
      }
    }
    // One of the two is transformed into the other.
    T* x = (TypeParam::forward ? impulse : spectrum).data();
    ASSERT_EQ(TypeParam::fft(2, n, x, comm.data()), 0);
    EXPECT_LT(relative_error(Matrix<T>(impulse.data(), n, 1, n), Matrix<T>(spectrum.data(), n, 1, n)),
              tolerance_for<T>(n))
        << n;
  }
}

TYPED_TEST(RealSequence, ManySequencesHaveTheBitsOfOneOnAnyThreadsAndWithoutMemory) {
  using T = TypeParam::T;
  // 6^6 · 5 is too long for a thread to keep, and takes more passes than it keeps of a plan.
  for (auto [count, n] : {std::pair<Index, Index>{1, 12}, {5, 1}, {2, 40000}, {601, 231}, {2, 233280}}) {
    Guarded<T> x = random_array<T>(count * n), expected = x, comm = packed_comm<T>(n);
    for (Index i = 0; i < count; ++i) TypeParam::fft(2, n, &expected[i * n], comm.data());
    auto check = [&, count = count, n = n] {
      Guarded<T> result = x, fresh = packed_comm<T>(n);
      EXPECT_EQ(TypeParam::fftm(count, n, result.data(), fresh.data()), 0);
      EXPECT_TRUE(identical(result, expected)) << count << " of " << n;
      result = x;  // again, with the plan that the thread keeps of COMM
      EXPECT_EQ(TypeParam::fftm(count, n, result.data(), fresh.data()), 0);
      EXPECT_TRUE(identical(result, expected)) << count << " of " << n << " again";
      EXPECT_TRUE(n == 1 ||
                  TypeParam::fft(1, n, result.data(), fresh.data()) == 0);  // a length of 1 has no plan
    };
    on_threads({1, 3, 8}, check);
    ScopedMemoryLimit none;
    on_threads({3}, check);
  }
}

TYPED_TEST(RealSequence, OnlyLargeBatchesTakeThreadsOrMemory) {
  using T = TypeParam::T;
  ScopedThreads threads(3);
  Index n = 1 << 15;
  Guarded<T> x(2 * n), comm = packed_comm<T>(n);
  TypeParam::fftm(4, 256, x.data(), comm.data());  // the thread keeps its plan from here on
  Footprint small = footprint([&] {
    TypeParam::fft(2, n, x.data(), comm.data());
    TypeParam::fftm(4, 256, x.data(), comm.data());
  });
  EXPECT_EQ(small.regions + small.heap_blocks, 0);
  EXPECT_EQ(footprint([&] { TypeParam::fftm(2, n, x.data(), comm.data()); }).regions, 1);
}

TYPED_TEST(RealSequence, ABatchTooSmallToShareUsesTheWorkAreaOfComm) {
  using T = TypeParam::T;
  ScopedThreads threads(3);
  Index n = 4096;
  Guarded<T> x = random_array<T>(2 * n), comm = packed_comm<T>(n);
  Guarded<T> one_by_one = x;
  for (Index i = 0; i < 2; ++i) TypeParam::fftm(1, n, one_by_one.data() + i * n, comm.data());
  Footprint batch = footprint([&] { EXPECT_EQ(TypeParam::fftm(2, n, x.data(), comm.data()), 0); });
  EXPECT_EQ(batch.regions + batch.heap_blocks, 0);
  EXPECT_TRUE(identical(x, one_by_one));
}

// The plan of many sequences is written at every call, unless the thread keeps it and COMM holds every word
// of it as written: COMM then ends as a call that writes it leaves it, whatever was written into it between
// calls. A thread that keeps no plan, a new one, writes it; its COMM, given the same words, must end alike.
TYPED_TEST(RealSequence, ManySequencesLeaveCommAsIfTheirPlanWereWrittenAtEachCall) {
  using T = TypeParam::T;
  using Other = Family<std::conditional_t<is_single<T>, double, float>, Direction::forward>;
  using U = Other::T;
  for (auto [count, n] : {std::pair<Index, Index>{1, 64}, {3, 1000}, {2, 4096}}) {
    Index list = 2 * n;
    Guarded<T> x = random_array<T>(count * n), expected = x, fresh = packed_comm<T>(n);
    for (Index i = 0; i < count; ++i) TypeParam::fft(2, n, &expected[i * n], fresh.data());
    // The other precision's plans need room for 4 + 10 · 100 + 172 reals of theirs.
    // One real off a line, on a place where the other precision's reals are aligned too.
    Guarded<T> comm(3 * n + 68 + 1176 * Index(sizeof(U)) / Index(sizeof(T)), nan<T>, 8);
    auto writers = std::to_array<std::pair<const char*, std::function<void(T*)>>>({
        {"nothing", [](T*) {}},
        {"a cosine", [n = n](T* c) { c[n / 2 + 3] = T(0.5); }},
        {"a sine", [n = n](T* c) { c[n + n / 3] += 1; }},
        {"a marker", [n = n](T* c) { c[n - 1] = T(n) + T(0.25); }},
        {"the list", [list](T* c) { c[list + 1] = 2; }},
        {"the record", [list](T* c) { c[list + 64] += 1; }},
        {"a plan of n/4 on another thread",
         [n = n](T* c) { std::thread([&] { TypeParam::fft(0, n / 4, static_cast<T*>(nullptr), c); }).join(); }},
        {"the plan of n of the other direction",
         [n = n](T* c) { TypeParam::Other::fft(0, n, static_cast<T*>(nullptr), c); }},
        {"1 by 100 in the other precision",
         [](T* c) {
           Other::fft2d(0, 1, 100, static_cast<U*>(nullptr), static_cast<Complex<U>*>(nullptr),
                        reinterpret_cast<U*>(c));
         }},
    });
    for (auto& [what, write] : writers) {
      std::string change = std::to_string(count) + " of " + std::to_string(n) + " after " + what;
      Guarded<T> result = x, fresh_result = x;
      TypeParam::fftm(count, n, Guarded<T>(x).data(), comm.data());
      write(comm.data());
      Guarded<T> written = comm;
      std::thread([&] { TypeParam::fftm(count, n, fresh_result.data(), written.data()); }).join();
      EXPECT_EQ(TypeParam::fftm(count, n, result.data(), comm.data()), 0) << change;
      EXPECT_TRUE(identical(result, expected)) << change;
      EXPECT_TRUE(identical(fresh_result, expected)) << change;
      EXPECT_TRUE(identical(comm, written)) << change;
    }
  }
}

// Forward and backward with a COMM each, over more COMMs than a thread keeps, give the bits of a fresh plan.
TYPED_TEST(RealSequence, ManySequencesOnCommsInTurnGiveTheBitsOfEachAlone) {
  using T = TypeParam::T;
  using Backward = TypeParam::Other;
  std::vector<Index> lengths{64, 1000, 30, 64, 4096, 60, 100, 64, 128};
  std::vector<Guarded<T>> forward, backward;
  for (Index n : lengths) forward.push_back(packed_comm<T>(n)), backward.push_back(packed_comm<T>(n));
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      Index n = lengths[i];
      Guarded<T> x = random_array<T>(2 * n), there = x, expected = x, fresh = packed_comm<T>(n);
      for (Index k = 0; k < 2; ++k) TypeParam::fft(2, n, &expected[k * n], fresh.data());
      EXPECT_EQ(TypeParam::fftm(2, n, there.data(), forward[i].data()), 0);
      EXPECT_TRUE(identical(there, expected)) << n << " in round " << round;
      for (Index k = 0; k < 2; ++k) Backward::fft(2, n, &expected[k * n], fresh.data());
      EXPECT_EQ(Backward::fftm(2, n, there.data(), backward[i].data()), 0);
      EXPECT_TRUE(identical(there, expected)) << n << " backward in round " << round;
    }
}

}  // namespace
}  // namespace vorn::test
