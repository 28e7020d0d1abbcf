// The complex transforms against the peak, and their gain from threads.
#include "complex_fft.h"
#include "fftw.h"

#include <thread>

#include "fft/complex/transform.h"

namespace vorn::bench {
namespace {

/// Planned forward transforms in place, of two or three dimensions.
template <Scalar T>
Subject array(Index l, Index m, Index n, int threads) {
  std::string shape = std::to_string(l) + "x" + std::to_string(m) + "x" + std::to_string(n);
  return {named<T>("fft3dy/" + shape), threads, [=] {
            Index size = l * m * n, lcomm = 4 * (l + m + n) + 150;
            Array<T> x = random_array<T>(size), comm = zeros<T>(lcomm);
            auto call = [=](Index mode) {
              Index info;
              f77::fft3dy(mode, 1 / std::sqrt(size), true, l, m, n, x.get(), 1, l, l * m, x.get(), 1, l,
                          l * m, comm.get(), lcomm, info);
            };
            call(0);
            return Job{fft_operations(size), [=] { call(-1); }};
          }};
}

std::string direction_name(Index direction) { return direction < 0 ? "forward" : "backward"; }

/// `count` contiguous sequences of n from x into y, as a caller of the X forms transforms them: one sequence
/// through xFFT1DX, several through xFFT1MX.
template <Scalar T>
void transform(Index mode, RealOf<T> scale, Index n, Index count, T* x, T* y, T* comm) {
  Index info;
  if (count == 1) {
    f77::fft1dx(mode, scale, false, n, x, 1, y, 1, comm, info);
  } else {
    f77::fft1mx(mode, scale, false, count, n, x, 1, n, y, 1, n, comm, info);
  }
}

template <Scalar T>
Array<T> sequences_comm(Index n) {
  return zeros<T>(10 * n + 100);
}

std::string shape_of(Index n, Index count) {
  return (count == 1 ? "" : std::to_string(count) + "x") + std::to_string(n);
}

std::string form_of(Index n, Index count) {
  return (count == 1 ? "fft1dx/" : "fft1mx/") + shape_of(n, count);
}

/// Planned transforms of `count` contiguous sequences, out of place, each call in the same direction.
template <Scalar T>
Subject sequences(Index n, Index count, Index direction, RealOf<T> scale = 1) {
  std::string scaled = scale == 1 ? "" : "/scaled";
  return {named<T>(form_of(n, count) + "/" + direction_name(direction) + scaled), 1, [=] {
            Array<T> x = random_array<T>(n * count), y = zeros<T>(n * count), comm = sequences_comm<T>(n);
            transform<T>(0, scale, n, count, x.get(), y.get(), comm.get());
            return Job{fft_operations(n, count),
                       [=] { transform<T>(direction, scale, n, count, x.get(), y.get(), comm.get()); }};
          }};
}

/// Forward from x into y and then backward from y into z, on one COMM: the transforms of a filter or a
/// convolution.
template <Scalar T>
Subject forward_backward(Index n, Index count) {
  return {named<T>(form_of(n, count) + "/forward,backward"), 1, [=] {
            Index size = n * count;
            Array<T> x = random_array<T>(size), y = zeros<T>(size), z = zeros<T>(size),
                     comm = sequences_comm<T>(n);
            transform<T>(0, 1, n, count, x.get(), y.get(), comm.get());
            return Job{fft_operations(n, 2 * count), [=] {
                         transform<T>(-1, 1, n, count, x.get(), y.get(), comm.get());
                         transform<T>(1, 1, n, count, y.get(), z.get(), comm.get());
                       }};
          }};
}

constexpr Index plans_in_turn = 4;

/// Forward transforms of n from x into y by `plans_in_turn` COMMs in turn, each with arrays of its own: a
/// program that keeps a few plans and uses them by turns.
template <Scalar T>
Subject several_plans(Index n, Index plans_in_turn = bench::plans_in_turn) {
  return {named<T>(form_of(n, 1) + "/forward/" + std::to_string(plans_in_turn) + "-comms"), 1, [=] {
            Array<T> x = random_array<T>(plans_in_turn * n), y = zeros<T>(plans_in_turn * n);
            std::vector<Array<T>> comms;
            for (Index plan = 0; plan < plans_in_turn; ++plan) {
              comms.push_back(sequences_comm<T>(n));
              transform<T>(0, 1, n, 1, x.get() + plan * n, y.get() + plan * n, comms.back().get());
            }
            return Job{fft_operations(n, plans_in_turn), [=] {
                         for (Index plan = 0; plan < plans_in_turn; ++plan)
                           transform<T>(-1, 1, n, 1, x.get() + plan * n, y.get() + plan * n,
                                        comms[plan].get());
                       }};
          }};
}

/// A convolution of two sequences of n: both forward, their product, and backward, on one COMM.
template <Scalar T>
Subject convolution(Index n) {
  return {named<T>("fft1dx/" + std::to_string(n) + "/convolution"), 1, [=] {
            Array<T> x = random_array<T>(n), h = random_array<T>(n, 2), fx = zeros<T>(n), fh = zeros<T>(n),
                     y = zeros<T>(n), comm = sequences_comm<T>(n);
            transform<T>(0, 1, n, 1, x.get(), fx.get(), comm.get());
            return Job{fft_operations(n, 3), [=] {
                         transform<T>(-1, 1, n, 1, x.get(), fx.get(), comm.get());
                         transform<T>(-1, 1, n, 1, h.get(), fh.get(), comm.get());
                         for (Index i = 0; i < n; ++i) fx[i] *= fh[i];
                         transform<T>(1, RealOf<T>(1) / RealOf<T>(n), n, 1, fx.get(), y.get(), comm.get());
                       }};
          }};
}

/// Forward transforms of two lengths in turn, each on its COMM.
template <Scalar T>
Subject alternating(Index m, Index n) {
  return {named<T>("fft1dx/" + std::to_string(m) + "," + std::to_string(n) + "/forward/alternating"), 1, [=] {
            Array<T> x = random_array<T>(m + n), y = zeros<T>(m + n), first = sequences_comm<T>(m),
                     second = sequences_comm<T>(n);
            transform<T>(0, 1, m, 1, x.get(), y.get(), first.get());
            transform<T>(0, 1, n, 1, x.get() + m, y.get() + m, second.get());
            return Job{operations(fft_operations(m).amount + fft_operations(n).amount), [=] {
                         transform<T>(-1, 1, m, 1, x.get(), y.get(), first.get());
                         transform<T>(-1, 1, n, 1, x.get() + m, y.get() + m, second.get());
                       }};
          }};
}

/// One sequence of n whose elements lie `stride` apart, forward from x into y.
template <Scalar T>
Subject strided(Index n, Index stride) {
  return {named<T>("fft1dx/" + std::to_string(n) + "/forward/stride-" + std::to_string(stride)), 1, [=] {
            Array<T> x = random_array<T>(n * stride), y = zeros<T>(n * stride), comm = sequences_comm<T>(n);
            auto call = [=](Index mode) {
              Index info;
              f77::fft1dx(mode, 1, false, n, x.get(), stride, y.get(), stride, comm.get(), info);
            };
            call(0);
            return Job{fft_operations(n), [=] { call(-1); }};
          }};
}

/// The first forward call of a new thread on a COMM planned already, with the making of the thread.
template <Scalar T>
Subject first_call(Index n) {
  return {named<T>("fft1dx/" + std::to_string(n) + "/forward/first-call"), 1, [=] {
            Array<T> x = random_array<T>(n), y = zeros<T>(n), comm = sequences_comm<T>(n);
            transform<T>(0, 1, n, 1, x.get(), y.get(), comm.get());
            return Job{fft_operations(n), [=] {
                         std::thread([&] { transform<T>(-1, 1, n, 1, x.get(), y.get(), comm.get()); }).join();
                       }};
          }};
}

/// The two-dimensional transform of m by n from x into y, unscaled, in normal order.
template <Scalar T>
void transform_plane(Index mode, Index m, Index n, T* x, T* y, T* comm) {
  Index info;
  f77::fft2dx(mode, 1, true, false, m, n, x, 1, m, y, 1, m, comm, info);
}

template <Scalar T>
Array<T> plane_comm(Index m, Index n) {
  return zeros<T>(m * n + 10 * (m + n) + 300);
}

std::string plane_shape(Index m, Index n) { return std::to_string(m) + "x" + std::to_string(n); }

/// A planned two-dimensional transform, out of place, each call in the same direction.
template <Scalar T>
Subject plane(Index m, Index n, Index direction) {
  return {named<T>("fft2dx/" + plane_shape(m, n) + "/" + direction_name(direction)), 1, [=] {
            Array<T> x = random_array<T>(m * n), y = zeros<T>(m * n), comm = plane_comm<T>(m, n);
            transform_plane<T>(0, m, n, x.get(), y.get(), comm.get());
            return Job{fft_operations(m * n),
                       [=] { transform_plane<T>(direction, m, n, x.get(), y.get(), comm.get()); }};
          }};
}

/// Forward from x into y and then backward from y into z, on one COMM.
template <Scalar T>
Subject plane_forward_backward(Index m, Index n) {
  return {named<T>("fft2dx/" + plane_shape(m, n) + "/forward,backward"), 1, [=] {
            Array<T> x = random_array<T>(m * n), y = zeros<T>(m * n), z = zeros<T>(m * n),
                     comm = plane_comm<T>(m, n);
            transform_plane<T>(0, m, n, x.get(), y.get(), comm.get());
            return Job{fft_operations(m * n, 2), [=] {
                         transform_plane<T>(-1, m, n, x.get(), y.get(), comm.get());
                         transform_plane<T>(1, m, n, y.get(), z.get(), comm.get());
                       }};
          }};
}

/// The default plan of n with its table, and its transform in each direction, made once for a subject.
template <Scalar T>
struct MadeTransforms {
  using Made = fft::Transform<T>;
  std::vector<RealOf<T>> table;
  std::unique_ptr<Made> forward, backward;

  explicit MadeTransforms(Index n) : table(fft::table_size<T>(n).value()) {
    // A short length has no table, and is one butterfly.
    fft::Plan<T> plan = fft::default_plan<T>(n, table.data());
    forward = std::make_unique<Made>(plan, fft::Direction::forward, 1);
    backward = std::make_unique<Made>(plan, fft::Direction::backward, 1);
  }
};

/// Forward from x into y and back into z by the transforms of n alone, with no call before them: what the
/// butterflies of `forward_backward` cost.
template <Scalar T>
Subject butterflies_forward_backward(Index n) {
  return {named<T>("fft1dx/" + std::to_string(n) + "/forward,backward/butterflies"), 1, [=] {
            auto made = std::make_shared<MadeTransforms<T>>(n);
            Array<T> x = random_array<T>(n), y = zeros<T>(n), z = zeros<T>(n),
                     scratch = zeros<T>(made->forward->scratch_size() + 1);
            return Job{fft_operations(n, 2), [=] {
                         made->forward->run(x.get(), y.get(), scratch.get(), 1);
                         made->backward->run(y.get(), z.get(), scratch.get(), 1);
                       }};
          }};
}

/// An array of n by n forward from x into y and back into z by the transforms of n alone, with no call
/// before them: the sequences along the first axis from one array into the other, then those along the
/// second in place, as the passes of `plane_forward_backward` run them.
template <Scalar T>
Subject butterflies_plane_forward_backward(Index n) {
  return {named<T>("fft2dx/" + plane_shape(n, n) + "/forward,backward/butterflies"), 1, [=] {
            auto made = std::make_shared<MadeTransforms<T>>(n);
            Array<T> x = random_array<T>(n * n), y = zeros<T>(n * n), z = zeros<T>(n * n),
                     scratch = zeros<T>(made->forward->scratch_size(n) + 1);
            auto both = [=](const fft::Transform<T>& made, const T* from, T* to) {
              made.run({from, 1, n}, {to, 1, n}, n, scratch.get());
              made.run({to, n, 1}, {to, n, 1}, n, scratch.get());
            };
            return Job{fft_operations(n * n, 2), [=] {
                         both(*made->forward, x.get(), y.get());
                         both(*made->backward, y.get(), z.get());
                       }};
          }};
}

/// The repeated forward and backward calls of one plan, each timed alone.
Subject repeated(const Subject& forward, const Subject& backward) {
  return each_alone(forward.name.substr(0, forward.name.rfind('/') + 1) + "forward+backward",
                    {forward, backward});
}

#if VORN_BENCH_FFTW
/// Forward and backward by FFTW's forward plan and its backward plan, in turn.
template <Scalar T>
Subject fftw_forward_backward(Index n, Index count) {
  return {fftw::named<T>((count == 1 ? "dft_1d/" : "many_dft/") + shape_of(n, count) + "/forward,backward"),
          1, [=] {
            Index size = n * count;
            Array<T> x = zeros<T>(size), y = zeros<T>(size), z = zeros<T>(size);
            auto forward = fftw::sequences(n, count, x, y, -1);
            auto backward = fftw::sequences(n, count, y, z, 1);
            std::copy_n(random_array<T>(size).get(), size, x.get());
            return Job{fft_operations(n, 2 * count), [=] {
                         forward();
                         backward();
                       }};
          }};
}

/// Forward by `count` forward plans of FFTW's in turn.
template <Scalar T>
Subject fftw_plans_in_turn(Index n, Index count) {
  return {fftw::named<T>("dft_1d/" + shape_of(n, 1) + "/forward/" + std::to_string(count) + "-plans"), 1,
          [=] {
            Array<T> x = zeros<T>(count * n), y = zeros<T>(count * n);
            std::vector<fftw::Plan<RealOf<T>>> plans;
            for (Index plan = 0; plan < count; ++plan)
              plans.push_back(fftw::sequences(n, 1, x, y, -1, plan * n));
            std::copy_n(random_array<T>(count * n).get(), count * n, x.get());
            return Job{fft_operations(n, count), [=] {
                         for (const auto& plan : plans) plan();
                       }};
          }};
}

/// A convolution by FFTW's plans: both forward, their product, and backward.
template <Scalar T>
Subject fftw_convolution(Index n) {
  return {fftw::named<T>("dft_1d/" + std::to_string(n) + "/convolution"), 1, [=] {
            Array<T> x = zeros<T>(n), h = zeros<T>(n), fx = zeros<T>(n), fh = zeros<T>(n), y = zeros<T>(n);
            auto of_x = fftw::sequences(n, 1, x, fx, -1), of_h = fftw::sequences(n, 1, h, fh, -1);
            auto back = fftw::sequences(n, 1, fx, y, 1);
            std::copy_n(random_array<T>(n).get(), n, x.get());
            std::copy_n(random_array<T>(n, 2).get(), n, h.get());
            return Job{fft_operations(n, 3), [=] {
                         of_x();
                         of_h();
                         RealOf<T> scale = RealOf<T>(1) / RealOf<T>(n);
                         for (Index i = 0; i < n; ++i) fx[i] *= fh[i] * scale;
                         back();
                       }};
          }};
}

/// Forward by FFTW's plans of two lengths in turn.
template <Scalar T>
Subject fftw_alternating(Index m, Index n) {
  return {fftw::named<T>("dft_1d/" + std::to_string(m) + "," + std::to_string(n) + "/forward/alternating"), 1,
          [=] {
            Array<T> x = zeros<T>(m + n), y = zeros<T>(m + n);
            auto first = fftw::sequences(m, 1, x, y, -1), second = fftw::sequences(n, 1, x, y, -1, m);
            std::copy_n(random_array<T>(m + n).get(), m + n, x.get());
            return Job{operations(fft_operations(m).amount + fft_operations(n).amount), [=] {
                         first();
                         second();
                       }};
          }};
}

/// One sequence whose elements lie `stride` apart by FFTW's plan.
template <Scalar T>
Subject fftw_strided(Index n, Index stride) {
  return {fftw::named<T>("dft_1d/" + std::to_string(n) + "/forward/stride-" + std::to_string(stride)), 1,
          [=] {
            Array<T> x = zeros<T>(n * stride), y = zeros<T>(n * stride);
            auto plan = fftw::strided(n, stride, x, y, -1);
            std::copy_n(random_array<T>(n * stride).get(), n * stride, x.get());
            return Job{fft_operations(n), [=] { plan(); }};
          }};
}

/// FFTW's plan run by a new thread.
template <Scalar T>
Subject fftw_first_call(Index n) {
  return {fftw::named<T>("dft_1d/" + std::to_string(n) + "/forward/first-call"), 1, [=] {
            Array<T> x = zeros<T>(n), y = zeros<T>(n);
            auto plan = fftw::sequences(n, 1, x, y, -1);
            std::copy_n(random_array<T>(n).get(), n, x.get());
            return Job{fft_operations(n), [=] { std::thread([&] { plan(); }).join(); }};
          }};
}

/// Planned forward transforms of `count` sequences by FFTW.
template <Scalar T>
Subject fftw_sequences(Index n, Index count) {
  return {fftw::named<T>((count == 1 ? "dft_1d/" : "many_dft/") + shape_of(n, count) + "/forward"), 1, [=] {
            Array<T> x = zeros<T>(n * count), y = zeros<T>(n * count);
            auto plan = fftw::sequences(n, count, x, y, -1);
            std::copy_n(random_array<T>(n * count).get(), n * count, x.get());
            return Job{fft_operations(n, count), [=] { plan(); }};
          }};
}

/// An array forward and backward by FFTW's two-dimensional plans, in turn.
template <Scalar T>
Subject fftw_plane_forward_backward(Index m, Index n) {
  return {fftw::named<T>("dft_2d/" + plane_shape(m, n) + "/forward,backward"), 1, [=] {
            Array<T> x = zeros<T>(m * n), y = zeros<T>(m * n), z = zeros<T>(m * n);
            auto forward = fftw::plane(m, n, x, y, -1);
            auto backward = fftw::plane(m, n, y, z, 1);
            std::copy_n(random_array<T>(m * n).get(), m * n, x.get());
            return Job{fft_operations(m * n, 2), [=] {
                         forward();
                         backward();
                       }};
          }};
}
#endif

/// Shares of the one-thread peak of the same precision that short and medium transforms should reach.
struct ShortTarget {
  Index n;
  double single_share, double_share;
};

// 4096 in double precision is to run no slower than it did before its shorter neighbours got faster.
constexpr ShortTarget short_targets[] = {{16, 0.14, 0.42},  {64, 0.43, 0.60},   {128, 0.56, 0.68},
                                         {256, 0.67, 0.67}, {1024, 0.60, 0.64}, {4096, 0.55, 0.47}};

const ComplexPrecisions cases([]<Scalar T> {
  constexpr double of_double_share = is_single<T> ? 0.75 : 1;
  for (auto [n, share] :
       {std::pair{64, 0.25}, {1000, 0.30}, {1024, 0.35}, {4096, 0.35}, {65536, 0.25}, {1 << 20, 0.10}})
    compare(complex_sequence<T>(n), peak<T>(1), of_double_share * share);
  compare(array<T>(1024, 1024, 1, 8), array<T>(1024, 1024, 1, 1), 4);
  compare(array<T>(128, 128, 128, 8), array<T>(128, 128, 128, 1), 4);

  // Short and medium lengths, where the cost of a call shows beside its arithmetic.
  for (ShortTarget target : short_targets) {
    compare(sequences<T>(target.n, 1, -1), peak<T>(1),
            is_single<T> ? target.single_share : target.double_share);
    compare(sequences<T>(target.n, 1, 1), sequences<T>(target.n, 1, -1), 0.9);
    compare(sequences<T>(target.n, 1, -1, 0.5), sequences<T>(target.n, 1, -1), 0.9);
  }
  std::optional<double> many_share = is_single<T> ? no_target : std::optional(0.57);
  compare(sequences<T>(1024, 64, -1), peak<T>(1), many_share);
  compare(sequences<T>(1024, 64, 1), sequences<T>(1024, 64, -1), 0.9);
  compare(sequences<T>(1024, 64, -1), sequences<T>(1024, 1, -1), 0.9);
  for (auto [n, share] : {std::pair{64, 0.50}, {256, 0.37}}) {
    compare(plane<T>(n, n, -1), peak<T>(1), is_single<T> ? no_target : std::optional(share));
    compare(plane<T>(n, n, 1), plane<T>(n, n, -1), 0.9);
  }

  // As programs call them: forward and backward on one plan, several plans in turn, four sequences at once,
  // small arrays. Each pattern against the repeated calls of its plans, and against FFTW's plans used alike
  // where the bench has FFTW.
  for (Index n : in_turn.lengths) {
    Subject there_and_back = forward_backward<T>(n, 1), several = several_plans<T>(n);
    compare(there_and_back, repeated(sequences<T>(n, 1, -1), sequences<T>(n, 1, 1)), in_turn.of_repeated);
    compare(several, sequences<T>(n, 1, -1), in_turn.of_repeated);
#if VORN_BENCH_FFTW
    compare_in(in_turn.group, in_turn.mean_of_fftw, there_and_back, fftw_forward_backward<T>(n, 1),
               in_turn.of_fftw);
    compare_in(in_turn.group, in_turn.mean_of_fftw, several, fftw_plans_in_turn<T>(n, plans_in_turn),
               in_turn.of_fftw);
#endif
  }
  for (Index n : in_turn.many_lengths) {
    constexpr Index count = in_turn.many;
    Subject there_and_back = forward_backward<T>(n, count);
    compare(there_and_back, repeated(sequences<T>(n, count, -1), sequences<T>(n, count, 1)),
            in_turn.of_repeated);
    for (Index direction : {-1, 1})
      compare(sequences<T>(n, count, direction), sequences<T>(n, 1, direction), in_turn.many_of_single);
#if VORN_BENCH_FFTW
    compare(there_and_back, fftw_forward_backward<T>(n, count), no_target);
#endif
  }
  for (Index n : in_turn.convolution_lengths) {
    Subject convolved = convolution<T>(n);
    compare(convolved, repeated(sequences<T>(n, 1, -1), sequences<T>(n, 1, 1)), no_target);
#if VORN_BENCH_FFTW
    compare_in(in_turn.group, in_turn.mean_of_fftw, convolved, fftw_convolution<T>(n), in_turn.of_fftw);
#endif
  }
  for (const auto& [m, n] : in_turn.alternating) {
    Subject both = alternating<T>(m, n);
    compare(both, repeated(sequences<T>(m, 1, -1), sequences<T>(n, 1, -1)), in_turn.of_repeated);
#if VORN_BENCH_FFTW
    compare_in(in_turn.group, in_turn.mean_of_fftw, both, fftw_alternating<T>(m, n), in_turn.of_fftw);
#endif
  }
  for (Index n : in_turn.comms_lengths)
    for (Index comms : in_turn.comms) {
      Subject several = several_plans<T>(n, comms);
      if (comms > 8) compare(several, several_plans<T>(n, 8), in_turn.comms_of_eight);
#if VORN_BENCH_FFTW
      compare_in(in_turn.group, in_turn.mean_of_fftw, several, fftw_plans_in_turn<T>(n, comms),
                 in_turn.of_fftw);
#endif
    }
  for (Index n : in_turn.strided_lengths) {
    Subject apart = strided<T>(n, 2);
    compare(apart, sequences<T>(n, 1, -1), in_turn.of_repeated);
#if VORN_BENCH_FFTW
    compare_in(in_turn.group, in_turn.mean_of_fftw, apart, fftw_strided<T>(n, 2), in_turn.of_fftw);
#endif
  }
  for (Index count : in_turn.counts) {
    Subject many = sequences<T>(64, count, -1);
    if (count > 1) compare(many, sequences<T>(64, 1, -1), in_turn.many_of_single);
#if VORN_BENCH_FFTW
    compare_in(in_turn.group, in_turn.mean_of_fftw, many, fftw_sequences<T>(64, count), in_turn.of_fftw);
#endif
  }
#if VORN_BENCH_FFTW
  compare(first_call<T>(64), fftw_first_call<T>(64), no_target);
#endif
  for (Index n : in_turn.plane_lengths) {
    Subject there_and_back = plane_forward_backward<T>(n, n);
    compare(there_and_back, repeated(plane<T>(n, n, -1), plane<T>(n, n, 1)), in_turn.of_repeated);
#if VORN_BENCH_FFTW
    compare(there_and_back, fftw_plane_forward_backward<T>(n, n), in_turn.plane_of_fftw);
#endif
  }
  // The calls beside their butterflies alone, and the butterflies alone against FFTW's whole calls: which of
  // the two a gap to FFTW lies in. Turn about, as the call's cost is a small difference.
  for (Index n : {32, 64}) {
    Subject butterflies = butterflies_forward_backward<T>(n);
    compare_turn_about(forward_backward<T>(n, 1), butterflies, no_target);
#if VORN_BENCH_FFTW
    compare_turn_about(butterflies, fftw_forward_backward<T>(n, 1), no_target);
#endif
  }
  {
    Subject butterflies = butterflies_plane_forward_backward<T>(32);
    compare_turn_about(plane_forward_backward<T>(32, 32), butterflies, no_target);
#if VORN_BENCH_FFTW
    compare_turn_about(butterflies, fftw_plane_forward_backward<T>(32, 32), no_target);
#endif
  }
});

}  // namespace
}  // namespace vorn::bench
