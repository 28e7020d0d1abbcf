// The sweeps of sequences side by side, listed once and run on later arrays, give the bits of the transform
// that walks its stages at each call, and contiguous ones the bits of each sequence alone.
#include <random>

#include "calls.h"
#include "fft/complex/plan.h"
#include "fft/complex/transform.h"

namespace vorn::test {
namespace {

/// Random reals with NaN, infinities and -0 among them.
template <class R>
std::vector<R> reals(Index count, std::mt19937_64& random) {
  const R odd[] = {std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::infinity(),
                   -std::numeric_limits<R>::infinity(), R(-0.0)};
  std::uniform_real_distribution<R> uniform(-1, 1);
  std::vector<R> x(count);
  for (R& e : x) e = random() % 47 == 0 ? odd[random() % 4] : uniform(random);
  return x;
}

/// Sequences as the axes of an array lay them out: element i of sequence j at i·element + j·sequence.
struct Layout {
  Index count, element, sequence;
  bool in_place;
};

template <Scalar T>
void check_listed_sweeps() {
  using R = RealOf<T>;
  std::mt19937_64 random(5);
  Index listed = 0;
  for (Index n : {4, 6, 8, 12, 16, 20, 32, 48, 60, 64, 100, 128, 243, 256})
    for (Layout layout : {Layout{1, 3, 1, false},
                          {8, 8, 1, false},
                          {8, 8, 1, true},
                          {5, 6, 1, true},
                          {3, 1, n + 2, false},
                          {4, 32, 2, false}}) {
      std::vector<R> table(fft::table_size<T>(n).value());
      fft::Plan<T> plan = fft::default_plan<T>(n, table.data());
      auto [count, element, sequence, in_place] = layout;
      Index reals_used = 2 * ((n - 1) * element + (count - 1) * sequence + 1);
      for (auto direction : {fft::Direction::forward, fft::Direction::backward})
        for (R scale : {R(1), R(1) / 3})
          on_each_processor({1, 3}, [&] {
            SCOPED_TRACE(testing::Message() << "n " << n << ", " << count << " sequences, elements "
                                            << element << " apart, sequences " << sequence
                                            << (in_place ? ", in place" : "") << ", scale " << scale);
            fft::Transform<T> transform(plan, direction, scale);
            fft::ListedSweeps<T> sweeps;
            if (!transform.list({nullptr, element, sequence}, {nullptr, element, sequence}, count, sweeps))
              return;
            ++listed;
            std::vector<R> input = reals<R>(reals_used, random);
            std::vector<R> walked = input, by_list = input;
            std::vector<R> walked_out(reals_used, R(7)), listed_out(reals_used, R(7));
            std::vector<T> scratch(transform.scratch_size(count)),
                more_scratch(transform.scratch_size(count));
            auto* x = reinterpret_cast<T*>(walked.data());
            T* y = in_place ? x : reinterpret_cast<T*>(walked_out.data());
            transform.run({x, element, sequence}, {y, element, sequence}, count, scratch.data());
            auto* lx = reinterpret_cast<T*>(by_list.data());
            T* ly = in_place ? lx : reinterpret_cast<T*>(listed_out.data());
            fft::run_listed<T>(sweeps, lx, ly, more_scratch.data(),
                               more_scratch.data() + transform.direct_scratch_at(count));
            // Contiguous sequences side by side, each a butterfly, load and store whole squares of legs:
            // each has the bits that it has alone.
            std::vector<R> alone = input, alone_out(reals_used, R(7));
            auto* ax = reinterpret_cast<T*>(alone.data());
            T* ay = in_place ? ax : reinterpret_cast<T*>(alone_out.data());
            std::vector<T> one_scratch(transform.scratch_size());
            if (element == 1)
              for (Index j = 0; j < count; ++j)
                transform.run(ax + j * sequence, ay + j * sequence, one_scratch.data(), 1);
            for (Index i = 0; i < reals_used && element == 1; ++i) {
              const std::vector<R>& got = in_place ? walked : walked_out;
              const std::vector<R>& expected = in_place ? alone : alone_out;
              ASSERT_TRUE(same_bits(got[i], expected[i]) || (std::isnan(got[i]) && std::isnan(expected[i])))
                  << "against each sequence alone, real " << i;
            }
            for (Index i = 0; i < reals_used; ++i) {
              ASSERT_TRUE(same_bits(walked[i], by_list[i]) ||
                          (std::isnan(walked[i]) && std::isnan(by_list[i])))
                  << "input or in-place result, real " << i;
              ASSERT_TRUE(same_bits(walked_out[i], listed_out[i]) ||
                          (std::isnan(walked_out[i]) && std::isnan(listed_out[i])))
                  << "result, real " << i;
            }
          });
    }
  // Most of these run by sweeps; the rest run a codelet on each sequence, which lists nothing.
  EXPECT_GT(listed, 100);
}

TEST(StridedSweeps, GiveTheBitsOfTheWalkAndOfEachSequenceAloneInSinglePrecision) {
  check_listed_sweeps<Complex32>();
}
TEST(StridedSweeps, GiveTheBitsOfTheWalkAndOfEachSequenceAloneInDoublePrecision) {
  check_listed_sweeps<Complex64>();
}

}  // namespace
}  // namespace vorn::test
