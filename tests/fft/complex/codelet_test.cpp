// The codelets, which run every stage of a plan in one function, give the bits of its stages run one by one.
#include <random>

#include "calls.h"
#include "fft/complex/admission.h"
#include "fft/complex/codelet_designs.h"
#include "fft/complex/short_passes.h"
#include "fft/complex/stages.h"
#include "fft/complex/transform.h"

namespace vorn::test {
namespace {

/// Bits that differ count only where both are NaN: IEEE arithmetic leaves their sign open.
template <class R>
testing::AssertionResult same_results(const std::vector<R>& got, const std::vector<R>& expected) {
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!same_bits(got[i], expected[i]))
      return testing::AssertionFailure() << "real " << i << ": " << got[i] << " against " << expected[i];
  return testing::AssertionSuccess();
}

/// Random reals; with `specials`, some of them NaN, infinite or -0.
template <class R>
std::vector<R> reals(Index count, bool specials, std::mt19937_64& random) {
  const R odd[] = {std::numeric_limits<R>::quiet_NaN(), -std::numeric_limits<R>::quiet_NaN(),
                   std::numeric_limits<R>::infinity(), -std::numeric_limits<R>::infinity(), R(-0.0)};
  std::uniform_real_distribution<R> uniform(-1, 1);
  std::vector<R> x(count);
  for (R& e : x) e = specials && random() % 61 == 0 ? odd[random() % 5] : uniform(random);
  return x;
}

/// The results of one sequence, or of several strided ones, by the codelet or by the stages.
template <Scalar T>
struct Run {
  using R = RealOf<T>;
  Index n, sequences, gap;  ///< between the sequences
  bool in_place;

  std::vector<R> operator()(fft::Transform<T>& transform, const std::vector<R>& input) const {
    std::vector<R> x = input, y(input.size(), std::numeric_limits<R>::quiet_NaN());
    T *from = reinterpret_cast<T*>(x.data()), *to = in_place ? from : reinterpret_cast<T*>(y.data());
    std::vector<T> scratch(transform.scratch_size(sequences) + transform.scratch_size());
    if (sequences == 1) {
      transform.run(from, to, scratch.data(), 1);
    } else {
      transform.run({from, 1, n + gap}, {to, 1, n + gap}, sequences, scratch.data());
    }
    return in_place ? x : y;
  }
};

/// The lists of factors that admission allows for a design's algorithm and whose plans run its stages: each
/// factor the product of neighbouring radices.
template <Scalar T>
std::vector<fft::Factors> lists_reaching(const fft::CodeletDesign& design) {
  std::vector<Index> radices;
  for (Index radix : design.radices)
    if (radix != 0) radices.push_back(radix);
  std::vector<fft::Factors> lists;
  for (unsigned ends = 0; ends < 1u << (radices.size() - 1); ++ends) {
    fft::Factors factors;
    Index product = 1;
    for (std::size_t s = 0; s < radices.size(); ++s) {
      product *= radices[s];
      if (s + 1 == radices.size() || (ends >> s & 1) != 0) factors.push(std::exchange(product, 1));
    }
    std::vector<Index> stages;
    fft::for_each_stage<T>(design.n, {design.algorithm, factors},
                           [&](const fft::Stage& stage) { stages.push_back(stage.radix); });
    if (stages == radices && fft::admits<T>(design.algorithm, design.n, factors)) lists.push_back(factors);
  }
  return lists;
}

/// Runs a plan by its one-pass function and by its stages, on both widths of vectors, and holds the bits
/// equal, in both directions, scaled and not, in place and not, with NaN and infinities among the inputs;
/// and the same function made for a scale of 1 and given the scale as it runs.
template <Scalar T>
void check_plan(const fft::Plan<T>& plan, const std::string& shown, std::mt19937_64& random) {
  using R = RealOf<T>;
  Index n = plan.length;
  for (auto direction : {fft::Direction::forward, fft::Direction::backward})
    for (R scale : {R(1), R(0.25), R(-3)})
      for (Run<T> run : {Run<T>{n, 1, 0, false}, {n, 1, 0, true}, {n, 3, 5, false}, {n, 2, 0, true}})
        for (bool specials : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "n " << n << " as " << shown
                       << (direction == fft::Direction::forward ? " forward" : " backward") << ", scale "
                       << scale << ", " << run.sequences << " sequences" << (run.in_place ? " in place" : "")
                       << (specials ? ", with NaN" : ""));
          std::vector<R> input = reals<R>(2 * (n + run.gap) * run.sequences, specials, random), wide;
          for (Index table_class : {1, 3})
            on_each_processor({table_class}, [&] {
              fft::Transform<T> by_codelet(plan, direction, scale), stages(plan, direction, scale);
              // A codelet whose buffers would not fit the stack runs only where it is given scratch.
              bool in_scratch = by_codelet.runner() != fft::Runner::codelet;
              by_codelet.take_codelet_in_scratch();
              stages.take_codelet_in_scratch();
              stages.forgo_codelet();
              ASSERT_EQ(by_codelet.runner(),
                        in_scratch ? fft::Runner::codelet_in_scratch : fft::Runner::codelet);
              ASSERT_NE(stages.runner(), fft::Runner::codelet);
              ASSERT_NE(stages.runner(), fft::Runner::codelet_in_scratch);
              std::vector<R> got = run(by_codelet, input);
              EXPECT_TRUE(same_results(got, run(stages, input)));
              if (run.sequences == 1 && !in_scratch) {
                // Made for a scale of 1, run at this one.
                fft::Transform<T> at_one(plan, direction, 1);
                ASSERT_TRUE(at_one.any_scale());
                std::vector<R> x = input, y(input.size(), std::numeric_limits<R>::quiet_NaN());
                T* from = reinterpret_cast<T*>(x.data());
                at_one.run(scale, from, run.in_place ? from : reinterpret_cast<T*>(y.data()));
                EXPECT_TRUE(same_results(run.in_place ? x : y, got)) << "at the scale of the run";
              }
              if (table_class == 1) wide = got;
              if (table_class == 3) {
                EXPECT_TRUE(same_results(got, wide)) << "at 128 bits against 256";
              }
            });
        }
}

template <Scalar T>
fft::Plan<T> plan_with(Index n, const fft::Recipe& recipe, std::vector<RealOf<T>>& table) {
  table.assign(fft::table_size<T>(n).value(), 0);
  fft::write_twiddles<T>(n, recipe, table.data());
  return {n, recipe, table.data()};
}

std::string shown(const fft::Factors& factors) {
  std::string text;
  for (Index factor : factors) text += (text.empty() ? "" : "·") + std::to_string(factor);
  return text;
}

template <Scalar T, std::size_t Count>
void check_designs(const fft::CodeletDesign (&designs)[Count]) {
  std::mt19937_64 random(11);
  for (const fft::CodeletDesign& design : designs) {
    std::vector<fft::Factors> lists = lists_reaching<T>(design);
    ASSERT_FALSE(lists.empty()) << "no plan reaches the design of " << design.n << " at "
                                << testing::PrintToString(design.radices.values);
    for (const fft::Factors& factors : lists) {
      std::vector<RealOf<T>> table;
      check_plan<T>(plan_with<T>(design.n, {design.algorithm, factors}, table), shown(factors), random);
    }
  }
}

/// Each one-pass design is the default plan of its length, which runs it.
template <Scalar T, std::size_t Count>
void check_short_passes(const fft::ShortPassDesign (&designs)[Count]) {
  std::mt19937_64 random(12);
  for (const fft::ShortPassDesign& design : designs) {
    fft::Factors factors;
    for (Index factor : design.factors)
      if (factor != 0) factors.push(factor);
    fft::Recipe recipe = fft::default_recipe<T>(design.n);
    ASSERT_EQ(recipe.algorithm, design.algorithm) << design.n;
    ASSERT_EQ(recipe.factors, factors) << design.n;
    std::vector<RealOf<T>> table;
    check_plan<T>(plan_with<T>(design.n, recipe, table), shown(factors), random);
  }
}

/// Every length up to 64 of the factors 2, 3 and 5 that has a plan runs its default plan in one pass.
template <Scalar T>
void check_one_pass_lengths() {
  for (Index n = 2; n <= 64; ++n) {
    Index rest = n;
    for (Index prime : {2, 3, 5}) fft::divide_out(rest, prime);
    if (rest != 1 || fft::is_short(n)) continue;
    std::vector<RealOf<T>> table(fft::table_size<T>(n).value());
    fft::Plan<T> plan = fft::default_plan<T>(n, table.data());
    for (auto direction : {fft::Direction::forward, fft::Direction::backward})
      for (RealOf<T> scale : {RealOf<T>(1), RealOf<T>(0.5)})
        EXPECT_EQ(fft::Transform<T>(plan, direction, scale).runner(), fft::Runner::codelet) << n;
  }
}

TEST(ShortPasses, RunEveryLengthOfTwosThreesAndFivesUpTo64InSinglePrecision) {
  check_one_pass_lengths<Complex32>();
}
TEST(ShortPasses, RunEveryLengthOfTwosThreesAndFivesUpTo64InDoublePrecision) {
  check_one_pass_lengths<Complex64>();
}

TEST(Codelets, GiveTheBitsOfTheStagesInSinglePrecision) {
  check_designs<Complex32>(fft::single_codelet_designs);
}
TEST(Codelets, GiveTheBitsOfTheStagesInDoublePrecision) {
  check_designs<Complex64>(fft::double_codelet_designs);
}

TEST(ShortPasses, GiveTheBitsOfTheStagesInSinglePrecision) {
  check_short_passes<Complex32>(fft::single_short_passes);
}
TEST(ShortPasses, GiveTheBitsOfTheStagesInDoublePrecision) {
  check_short_passes<Complex64>(fft::double_short_passes);
}

}  // namespace
}  // namespace vorn::test
