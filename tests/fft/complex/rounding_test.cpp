// The bits of the results: each algorithm against scalar models, and arrays against their lines.
#include <functional>
#include <optional>

#include "calls.h"
#include "model.h"

namespace vorn::test {
namespace {

using enum fft::Algorithm;
using fft::Factors;

/// One stage of a model. The scale is 1 for all but the last.
template <Scalar T>
struct ModelStage {
  using Legs = std::vector<T>;

  // For a butterfly that takes the scale itself, where the multiplication is part of its own
  // arithmetic and so of its rounding.
  ModelStage(Index r, Legs (*with_scale)(Legs, RealOf<T>)) : radix(r), butterfly(with_scale) {}
  // Wraps a butterfly that knows no scale. By default the scale multiplies its outputs; with
  // `scales_inputs` it multiplies the inputs before the butterfly runs. The two orders round
  // differently, so a test must name the right one. At scale 1 the multiplication changes no
  // value, and they agree.
  ModelStage(Index r, Legs (*plain)(Legs), bool scales_inputs = false) : radix(r) {
    // Captures by value, since the stored function outlives the constructor's parameters.
    butterfly = [=](Legs x, RealOf<T> scale) {
      if (!scales_inputs) x = plain(x);
      for (T& z : x) z *= scale;
      return scales_inputs ? plain(x) : x;
    };
  }

  Index radix;
  std::function<Legs(Legs, RealOf<T>)> butterfly;
};

// Gives the flag a name in the lists of stages below. Inside the constructor above, the parameter
// of the same name is the one meant.
constexpr bool scales_inputs = true;

/// The twiddles and the roots of the primes come from the table in COMM.
template <Scalar T>
std::vector<T> forward_by_model(std::vector<T> x, const std::vector<ModelStage<T>>& stages, RealOf<T> scale,
                                CommArray<T>& comm, fft::Algorithm algorithm, const Factors& factors) {
  // `l` is the product of the radices of the stages already done, so it is 1 at the first stage
  // and n / r at the last.
  Index n = std::ssize(x), l = 1;
  const RealOf<T>* table = table_in(comm, n);
  // The stages that the library makes of the factors, which need not be the factors themselves:
  // {32, 64} is expected to run as 4, 8, 8, 8.
  std::vector<fft::Stage> planned = stages_of<T>(n, {algorithm, factors});
  EXPECT_EQ(planned.size(), stages.size());
  // A wrong number of stages is reported above without ending the function, so the loop stops at
  // the shorter list rather than index past its end.
  for (Index j = 0; j < std::ssize(stages) && j < std::ssize(planned); ++j) {
    const auto& [r, butterfly] = stages[j];
    const fft::Stage& stage = planned[j];
    EXPECT_EQ(stage.radix, r);
    // The roots are shared state, refilled for each stage and left empty unless the stage is
    // direct. They must be in place before the first butterfly of the stage runs.
    Models<T>::table_roots.clear();
    for (Index s = 1; stage.direct && s < r; ++s)
      Models<T>::table_roots.push_back(twiddle_in<T>(table, algorithm, stage, s, 0));
    // The outputs land in another order than the inputs, so a stage reads from a copy while it
    // overwrites x.
    std::vector<T> in = x, legs(r);
    for (Index i = 0; i < n / r; ++i) {
      for (Index t = 0; t < r; ++t) legs[t] = in[i + t * n / r];
      // l * r reaches n at the last stage, so the scale is applied once.
      legs = butterfly(legs, l * r == n ? scale : 1);
      // Butterfly i belongs to group k and writes its legs l apart, which leaves the result in
      // normal order with no separate reordering. With n = 12 and radices 3 and 4, butterfly 2 of
      // the first stage has k = 2 and writes 6, 7, 8; butterfly 2 of the second has l = 3, k = 0
      // and writes 2, 5, 8, 11. Twiddles of group 0 are 1 and are not looked up: in a direct stage
      // that place in the table yields the roots read above.
      for (Index s = 0, k = i / l; s < r; ++s)
        x[i % l + l * (s + r * k)] =
            legs[s] * (s == 0 || k == 0 ? T(1) : twiddle_in<T>(table, algorithm, stage, s, k));
    }
    l *= r;
  }
  Models<T>::table_roots.clear();
  return x;
}

/// Runs backward with a scale, and forward without; then the model may have another last stage.
template <Scalar T>
void expect_model(fft::Algorithm algorithm, const Factors& factors, std::vector<ModelStage<T>> stages,
                  std::optional<ModelStage<T>> last_unscaled = {}) {
  Index n = product_of(factors), info;
  CommArray<T> comm = planned<T>(algorithm, factors);
  // The scaled run must come first, because the unscaled one may replace the last stage for good.
  // 0.3 has no exact binary form, so multiplying by it rounds and shows where the scale was
  // applied.
  for (auto [sign, scale] : {std::pair<int, RealOf<T>>{1, 0.3}, {-1, 1}}) {
    if (scale == 1 && last_unscaled) stages.back() = *last_unscaled;
    // The model knows the forward direction alone. For a backward call its input is conjugated
    // here, and the library's result is conjugated again before the two are compared.
    auto conjugate = [backward = sign > 0](T z) { return conj_if(backward, z); };
    Guarded<T> x = rounded<T>(random_sequence<T>(n));
    std::vector<T> input(n);
    std::ranges::transform(x, input.begin(), conjugate);
    // Runs in place, so the model's input had to be copied out of x beforehand.
    f77::fft1dx(sign, scale, true, n, x.data(), 1, x.data(), 1, comm.elements(), info);
    EXPECT_TRUE(std::ranges::equal(x, forward_by_model(input, stages, scale, comm, algorithm, factors), {},
                                   conjugate))
        << "algorithm " << Index(algorithm) << ", length " << n << ", scale " << scale;
  }
}

VORN_TYPED_SUITE(ComplexRounding, Complexes);

TYPED_TEST(ComplexRounding, OfWhatBothPrecisionsShare) {
  using T = TypeParam;
  using M = Models<T>;
  // Each line gives the algorithm, the factors to plan with, and the stages expected of them in
  // the order they run, each with the butterfly whose rounding it must reproduce.
  expect_model<T>(one_butterfly, {3}, {{3, M::paired, scales_inputs}});
  expect_model<T>(one_butterfly, {5}, {{5, M::by_matrix, scales_inputs}});
  expect_model<T>(one_butterfly, {11}, {{11, M::paired}});
  expect_model<T>(one_butterfly, {13}, {{13, M::template thirteen<false>}});
  expect_model<T>(one_butterfly, {16}, {{16, M::sixteen}});
  expect_model<T>(general, {16, 2, 16}, {{16, M::sixteen}, {2, M::two}, {16, M::sixteen}});
  expect_model<T>(general, {32, 64}, {{4, M::four}, {8, M::eight}, {8, M::eight}, {8, M::eight}});
  expect_model<T>(general, {7, 3, 19}, {{7, M::paired}, {3, M::three_chained}, {19, M::paired_and_scaled}});
  expect_model<T>(mixed_radix, {7, 11, 7}, {{7, M::paired}, {11, M::paired}, {7, M::paired}});
  // The 16 is expected as two stages of 4 here, whereas the general algorithm above keeps it
  // whole.
  expect_model<T>(mixed_radix, {3, 16, 3}, {{3, M::paired}, {4, M::four}, {4, M::four}, {3, M::paired}});
  // A count and a value, not a list of two stages: the vector holds three equal stages of radix 5.
  expect_model<T>(mixed_radix, {5, 5, 5}, {3, {5, M::five_products_first}});
  expect_model<T>(mixed_radix, {2, 40}, {{2, M::two}, {5, M::five_products_first}, {8, M::eight}});
}

TEST(ComplexRoundings, InSinglePrecision) {
  using T = Complex32;
  using M = Models<T>;
  // One radix can need a different model in each position: first, middle and last.
  expect_model<T>(general, {5, 5, 5},
                  {{5, M::five_alternating}, {5, M::paired}, {5, M::by_matrix, scales_inputs}});
  expect_model<T>(general, {3, 4, 3}, {{3, M::three_chained}, {4, M::four}, {3, M::by_matrix}});
  expect_model<T>(general, {19}, {{19, M::paired, scales_inputs}});
  expect_model<T>(power_of_two, {2, 128}, {{2, M::two}, {4, M::four}, {4, M::four}, {8, M::eight}});
  expect_model<T>(mixed_radix, {19}, {{19, M::paired, scales_inputs}});
  expect_model<T>(mixed_radix, {3, 5, 19}, {{3, M::paired}, {5, M::five_products_first}, {19, M::paired}});
  // The last argument replaces the final stage in the forward run, whose scale is 1; the backward
  // run, scaled by 0.3, keeps `thirteen<true>` throughout.
  expect_model<T>(mixed_radix, {13, 13, 13}, {3, {13, M::thirteen<true>}}, {{13, M::thirteen<false>}});
}

TEST(ComplexRoundings, InDoublePrecision) {
  using T = Complex64;
  using M = Models<T>;
  expect_model<T>(by_rows, {5, 5, 5},
                  {{5, M::five_chained}, {5, M::paired}, {5, M::by_matrix, scales_inputs}});
  expect_model<T>(by_rows, {3, 3, 3}, {{3, M::by_matrix}, {3, M::by_matrix}, {3, M::three_scaled}});
  expect_model<T>(by_rows, {8, 8, 8}, {{8, M::eight_rotations_first}, {8, M::eight}, {8, M::eight}});
  expect_model<T>(by_rows, {8, 7}, {{8, M::eight}, {7, M::paired_and_scaled}});
  // The butterfly depends on more than radix and position: a leading 16 is chained before another
  // 16, but not in {16, 2, 4} below.
  expect_model<T>(by_rows, {16, 16}, {{16, M::sixteen_chained}, {16, M::sixteen}});
  expect_model<T>(by_rows, {16, 2, 4}, {{16, M::sixteen}, {2, M::two}, {4, M::four}});
  // The same factors as in the first case of this test, but under another algorithm the first and
  // last stages round differently.
  expect_model<T>(general, {5, 5, 5},
                  {{5, M::five_alternating}, {5, M::paired}, {5, M::five_products_first}});
  expect_model<T>(general, {3, 3}, {2, {3, M::three_chained}});
  expect_model<T>(mixed_radix, {19}, {{19, M::paired_and_scaled}});
  expect_model<T>(mixed_radix, {3, 5, 8}, {{3, M::paired}, {5, M::five_chained}, {8, M::eight}});
  expect_model<T>(mixed_radix, {13, 13}, {2, {13, M::thirteen<false>}});
  expect_model<T>(mixed_radix, {4, 2, 13},
                  {{4, M::four}, {2, M::two}, {13, M::thirteen<false>, scales_inputs}});
}

/// Conjugation commutes exactly with every operation of a transform, so a backward call gives the conjugate
/// of the forward call on the conjugates, bit for bit but for the signs of NaN.
TYPED_TEST(ComplexRounding, BackwardIsTheConjugateOfForwardOnTheConjugates) {
  using T = TypeParam;
  using R = RealOf<T>;
  const R odd[] = {std::numeric_limits<R>::quiet_NaN(), std::numeric_limits<R>::infinity(),
                   -std::numeric_limits<R>::infinity(), R(-0.0), R(0)};
  // Arrays of one butterfly along each axis, of several stages, of direct stages, and many sequences.
  struct Case {
    Index m, n;
    bool multiple;
  };
  for (auto [m, n, multiple] : {Case{8, 8, false},
                                {16, 16, false},
                                {4, 8, false},
                                {12, 12, false},
                                {5, 5, false},
                                {3, 7, false},
                                {11, 13, false},
                                {64, 64, false},
                                {8, 12, true},
                                {16, 5, true},
                                {2, 9, true}})
    for (R scale : {R(1), R(0.3)}) {
      Index size = m * n, info;
      Guarded<T> x = rounded<T>(random_sequence<T>(size));
      // Every fifth element gets one of the odd values in turn, in its real part if i is even and
      // its imaginary part if odd: element 0 gets NaN in `re`, element 5 infinity in `im`, element
      // 10 minus infinity in `re`.
      for (Index i = 0; i < size; i += 5) (i % 2 == 0 ? x[i].re : x[i].im) = odd[i / 5 % std::size(odd)];
      // Sums that cancel exactly are +0 whatever the signs of their terms, so a conjugation of their
      // operands is not a conjugation of their result: signed zeros round a single 1 show it.
      Guarded<T> zeros(size);
      // The first four elements already show all four pairs of signs: (-0, -0), (+0, +0), (+0, -0)
      // and (-0, +0).
      for (Index i = 0; i < size; ++i) zeros[i] = {R(i % 3 == 0 ? -0.0 : 0.0), R(i % 2 == 0 ? -0.0 : 0.0)};
      zeros[size / 3].re = 1;
      CommArray<T> comm(comm_size<T>(m * n));
      auto call = [&](Index mode, T* from, T* to) {
        if (multiple) {
          f77::fft1mx(mode, scale, false, n, m, from, 1, m, to, 1, m, comm.elements(), info);
        } else {
          f77::fft2dx(mode, scale, true, false, m, n, from, 1, m, to, 1, m, comm.elements(), info);
        }
        // A failure here leaves the lambda, not the test, so the comparisons after it still run.
        ASSERT_EQ(info, 0);
      };
      Guarded<T> y(size);
      // Mode 0 prepares COMM, which both directions and both inputs then use; it must precede
      // them.
      call(0, x.data(), y.data());
      for (const Guarded<T>* input : {&x, &zeros}) {
        Guarded<T> conjugates(size);
        std::ranges::transform(*input, conjugates.begin(), [](T z) { return conj_if(true, z); });
        on_each_processor({1, 3}, [&] {
          on_threads({1, 3}, [&] {
            // The calls take pointers to mutable data, so each run works from its own copy of the
            // input.
            Guarded<T> backward(size), forward(size), from = *input;
            call(1, from.data(), backward.data());
            call(-1, conjugates.data(), forward.data());
            Index wrong = 0;
            for (Index i = 0; i < size; ++i)
              wrong +=
                  !same_bits(backward[i].re, forward[i].re) || !same_bits(backward[i].im, -forward[i].im);
            EXPECT_EQ(wrong, 0) << m << (multiple ? " points, sequences " : "×") << n << ", scale " << scale
                                << (input == &zeros ? ", signed zeros" : "");
          });
        });
      }
    }
}

/// Transforms a contiguous array one line at a time, axis by axis, with the scale along one of them.
template <Scalar T>
Guarded<T> line_by_line(Guarded<T> x, std::array<Index, 3> lengths, RealOf<T> scale, Index scaled) {
  // `stride` is the distance between neighbours along the current axis, the product of the lengths
  // before it. The increment multiplies it by the length just finished and then moves to the next
  // axis.
  for (Index axis = 0, stride = 1, info; axis < 3; stride *= lengths[axis++]) {
    Index n = lengths[axis];
    CommArray<T> comm(comm_size<T>(n));
    Guarded<T> line(n);
    f77::fft1d(0, n, line.data(), comm.elements(), info);
    for (Index j = 0; j < x.size() / n; ++j) {
      Vector<T> place(&x[j % stride + j / stride * stride * n], n, stride);
      for (Index i = 0; i < n; ++i) line[i] = place[i];
      f77::fft1dx(-1, axis == scaled ? scale : 1, true, n, line.data(), 1, line.data(), 1, comm.elements(),
                  info);
      for (Index i = 0; i < n; ++i) place[i] = line[i];
    }
  }
  return x;
}

TYPED_TEST(ComplexRounding, OfAnArrayIsThatOfItsLines) {
  using T = TypeParam;
  constexpr RealOf<T> scale = 0.3;
  struct Case {
    Index l, m, n;
    Index scaled_in_double;  ///< in normal order; otherwise it is always the last axis
  };
  // Neighbouring shapes differ in one length and yet move the scale: 32×10×32 has it on the first
  // axis in double precision, but with 33 at either end it goes to the last.
  for (Case shape : {Case{100, 100, 1, 1},
                     {12, 1000, 1, 1},
                     {40, 40, 6, 0},
                     {32, 10, 32, 0},
                     {33, 10, 32, 2},
                     {32, 10, 33, 2},
                     {2048, 2, 3, 0},
                     {2047, 2, 3, 2}}) {
    auto [l, m, n, scaled_in_double] = shape;
    // An array with n = 1 has two axes that matter, so its last one is axis 1.
    Index size = l * m * n, last = n > 1 ? 2 : 1, info;
    const Guarded<T> input = rounded<T>(random_sequence<T>(size));
    CommArray<T> comm(8 * (l + m + n) + 2 * size + 206);
    for (bool normal : {true, false}) {
      auto expected =
          line_by_line(input, {l, m, n}, scale, normal && !is_single<T> ? scaled_in_double : last);
      on_threads({1, 3}, [&, l = l, m = m, n = n] {
        for (bool in_place : {true, false}) {
          Guarded<T> x = input, y(size);
          // Mode 0 prepares COMM with the same arguments as the transform that follows it.
          for (Index mode : {0, -1})
            f77::fft3dx(mode, scale, normal, in_place, l, m, n, x.data(), y.data(), comm.elements(), info);
          Index wrong = 0;
          // Without normal order the result has its axes reversed: element (a, b, c) lies at c + n
          // * (b + m * a). For 2×3×4, i = 9 is (1, 1, 1) and is found at 1 + 4 * (1 + 3) = 17.
          for (Index i = 0; i < size; ++i)
            wrong +=
                (in_place ? x : y)[normal ? i : i / (l * m) + n * (i / l % m + m * (i % l))] != expected[i];
          EXPECT_EQ(wrong, 0) << l << "×" << m << "×" << n << ", normal " << normal << ", in place "
                              << in_place;
        }
      });
    }
  }
}

}  // namespace
}  // namespace vorn::test
