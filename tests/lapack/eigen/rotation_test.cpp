/*
 * Checks that rotations recorded in batches act on a matrix as they would one at a time.
 * make_sweeps() writes each rotation into the sink and at once applies it to a plain model, so
 * after run() the batched target and its model can be compared. The last test only constructs a
 * batch, at orders too large to count.
 */
#include "lapack/checks.h"
#include "lapack/eigen/batch.h"
#include "support/child.h"

namespace vorn::test {
namespace {

using namespace lapack;

VORN_TYPED_SUITE(Rotations, Scalars);

/// Records random sweeps, in runs of one direction, and rotates the columns of `models` one pair at a time.
template <Scalar T, Scalar S>
void make_sweeps(Index n, RotationSink<S>& sink, std::span<Dense<T>> models) {
  Random random;
  for (Index k = 0; k < 230; ++k) {
    const Index centre = n / 2 + Index(random.whole<double>(int(n / 2) - 2)), reach = k < 30 ? 1 + k / 3 : k;
    // A half-open range clipped to the matrix. With n = 300, centre 150 and k = 60 it is [90,
    // 210), which takes 119 rotations; at each seventh sweep it ends just past the centre.
    const Range entries{max(0, centre - reach), min(n, centre + (k % 7 == 0 ? 1 : reach))};
    // The direction changes every 19 sweeps, and k = 3 puts a single backward sweep inside the
    // first forward run.
    const bool forward = k / 19 % 2 == 0 && k % 50 != 3;
    Matrix<Rotation<S>> slots = sink.record({entries, forward ? Direction::forward : Direction::backward});
    for (Index track = 0; track < std::ssize(models); ++track)
      for (Index i = 0; i + 1 < entries.size(); ++i) {
        // The factor keeps the root real: a complex s with both parts at 0.7 still has a squared
        // modulus of only 0.98.
        const S s = random.uniform<S>() * RealOf<S>(0.7);
        const RealOf<S> c = std::sqrt(1 - real(s * conj(s)));
        slots(i, track) = {c, s};
        // For entries [4, 8) a forward sweep pairs 4-5, 5-6, 6-7, and a backward one 7-6, 6-5,
        // 5-4. The slots are filled in that order.
        const Index j = forward ? entries.first + i : entries.end - 1 - i;
        T *x = &models[track](0, j), *y = &models[track](0, forward ? j + 1 : j - 1);
        // The pair holds both new values before either is stored, so y is computed from the old x.
        for (Index row = 0; row < models[track].rows(); ++row)
          std::tie(x[row], y[row]) = std::pair(c * x[row] + s * y[row], c * y[row] - conj(s) * x[row]);
      }
  }
}

TYPED_TEST(Rotations, BatchesGiveTheBitsOfOneRotationAtATime) {
  using T = TypeParam;
  constexpr Index n = 300;
  with_every_batch(n, [] {
    Random random;
    Dense<T> rows = random_matrix<T>(37, n, random), columns = random_matrix<T>(n, 11, random);
    // The second model is the transpose of its target, because make_sweeps() rotates columns only.
    // The rotations here are real, so no conjugation is needed.
    Dense<T> models[] = {rows, {11, n, transposed<T>(columns)}};
    const Vectors<T> targets[] = {{rows, Side::right, 0}, {columns, Side::left, 1}};
    BatchedRotations<T> batched(n, targets);
    ASSERT_TRUE(batched);
    batched.run([&](RotationSink<RealOf<T>>& sink) { make_sweeps<T>(n, sink, models); });
    EXPECT_TRUE(same_bits(rows, models[0]));
    EXPECT_TRUE(same_bits(Dense<T>(11, n, transposed<T>(columns)), models[1]));
  });
}

TYPED_TEST(Rotations, AnIdentityIsSparedOnlyRotationsOfZeros) {
  using T = TypeParam;
  constexpr Index n = 150;
  with_every_batch(n, [] {
    Dense<T> q = identity<T>(n), model = q;
    const Vectors<T> rows{q, Side::right};
    BatchedRotations<T, T> batched(n, {&rows, 1}, Start::identity);
    ASSERT_TRUE(batched);
    batched.run([&](RotationSink<T>& sink) { make_sweeps<T>(n, sink, {&model, 1}); });
    // Compares values and not bits, since passing over a pair of zeros may leave another sign of
    // zero than computing it.
    EXPECT_TRUE(same_values(q, model));
  });
}

/// An order whose panels and batches cannot be counted leaves the batch unready, as memory that cannot be had
/// does: the counts wrapped, and the grain of a thread was divided by 0.
TYPED_TEST(Rotations, OrdersPastTheRangeAreNotReady) {
  using T = TypeParam;
  // For example, (2^61 + 1) * 8 is 2^64 + 8, of which 64 bits keep only 8.
  for (Index n : {std::numeric_limits<Index>::max(), Index{1} << 62, (Index{1} << 61) + 1}) {
    EXPECT_EQ(limited_child([n] {
                Dense<T> rows(3, 4, [](Index, Index) { return T(1); });
                const Vectors<T> targets[] = {{rows, Side::right}};
                return BatchedRotations<T>(n, targets) ? 1 : 0;
              }),
              0)
        << "n = " << n;
  }
}

}  // namespace
}  // namespace vorn::test
