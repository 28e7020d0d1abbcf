// What a transform costs beside its arithmetic when programs call it as they do: a call of the multiple form
// beside its sequences, an array beside its two passes, a change of COMM, and the floor of the real forms.
// It loads one build, times one-thread calls on data that stays in the first-level cache, and prints the best
// time a call over the rounds, in nanoseconds:
// - xFFT1DX of short lengths, which run straight from the arrays, and of others, which run from the plan that
//   their thread keeps: what a planned call costs beside its butterflies;
// - xFFT1MX of 1, 2, 4, 8 and 16 contiguous sequences of n, against xFFT1DX of n, and the line through the
//   calls of 2 to 16: what a call costs before its first sequence, and what each sequence adds;
// - xFFT2DX of n by n from 8, against its passes as xFFT1MX calls (n contiguous sequences, then n sequences
//   n apart) and against 2n xFFT1DX calls of n;
// - forward xFFT1DX of n on one COMM and one pair of arrays, on one COMM over four pairs in turn, on 2, 4 and
//   8 COMMs in turn over one pair, and on four COMMs each with its pair: what a change of plan costs apart
//   from the data;
// - the packed real forms xFFT and the real 1-D and 2-D forms, forward, backward, and the pair each with its
//   COMM, at lengths from 4, against xFFT1DX of n/2; and the two passes of a forward real array apart: its
//   columns by n calls of the real 1-D form and by one call of the real multiple form, which runs them side
//   by side, and its rows of the half spectrum as one xFFT1MX call, and those rows but the last, which is
//   left without a partner in the vectors of the complex pass.
//
//     cmake --build build --target vorn script_transform_call_costs
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/transform_call_costs build/libvorn.so [ROUNDS]
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
/// xFFT1DX, xFFT1MX and xFFT2DX, by address.
template <class R>
using SequenceEntry = void(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*,
                           I*);
template <class R>
using SequencesEntry = void(const I*, const R*, const I*, const I*, const I*, void*, const I*, const I*,
                            void*, const I*, const I*, void*, I*);
template <class R>
using ArrayEntry = void(const I*, const R*, const I*, const I*, const I*, const I*, void*, const I*, const I*,
                        void*, const I*, const I*, void*, I*);
template <class R>
using Packed = void(const I*, const I*, R*, R*, I*);
template <class R>
using ToSpectrum = void(const I*, const I*, const R*, void*, R*, I*);
template <class R>
using FromSpectrum = void(const I*, const I*, const void*, R*, R*, I*);
template <class R>
using ToSpectra = void(const I*, const I*, const I*, const R*, void*, R*, I*);
template <class R>
using PlaneToSpectrum = void(const I*, const I*, const I*, const R*, void*, R*, I*);
template <class R>
using PlaneFromSpectrum = void(const I*, const I*, const I*, const void*, R*, R*, I*);

int rounds = 9;

/// Ends the program if a call was refused: its time would say nothing.
void check(I info, const char* what) {
  if (info != 0) std::fprintf(stderr, "%s refused with INFO %ld\n", what, long(info)), std::exit(1);
}

int figures = 0, only_shared = 0;

/// The best time a call of `call`, in batches of `batch` calls over about a hundredth of a second, best over
/// the rounds whose core the probe found unshared, or over all of them if it found none so.
double nanoseconds(int batch, const std::function<void()>& call) {
  double counted = INFINITY, taken = INFINITY;
  for (int round = 0; round < rounds; ++round) {
    double probe = shared_core_probe(), best = INFINITY;
    for (double start = now(); now() - start < 0.01;)
      best = std::min(best, seconds_of([&] {
                              for (int i = 0; i < batch; ++i) call();
                            }) / batch);
    if (on_own_core(probe, shared_core_probe())) counted = std::min(counted, best);
    taken = std::min(taken, best);
  }
  ++figures;
  only_shared += counted == INFINITY;
  return 1e9 * (counted == INFINITY ? taken : counted);
}

int batch_of(I points) { return int(std::max<I>(8, 20000 / points)); }

/// Random numbers enough for `count` complex elements, with room to spare.
template <class R>
std::vector<R> data(I count) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<R> uniform(-1, 1);
  std::vector<R> x(2 * count + 16);
  for (R& v : x) v = uniform(generator);
  return x;
}

template <class R>
std::vector<R> comm_for(I points, I lengths) {
  return std::vector<R>(20 * points + 20 * lengths + 400);
}

template <class R>
struct Complex {
  SequenceEntry<R>* one;
  SequencesEntry<R>* lines;
  ArrayEntry<R>* plane;
  const char* precision;

  explicit Complex(const Library& build) {
    bool single = sizeof(R) == 4;
    one = build.find<SequenceEntry<R>>(single ? "CFFT1DX" : "ZFFT1DX");
    lines = build.find<SequencesEntry<R>>(single ? "CFFT1MX" : "ZFFT1MX");
    plane = build.find<ArrayEntry<R>>(single ? "CFFT2DX" : "ZFFT2DX");
    precision = single ? "c" : "z";
  }

  void sequence(I mode, I n, R* x, R* y, R* comm) const {
    const I unit = 1, apart = 0;
    const R scale = 1;
    I info;
    one(&mode, &scale, &apart, &n, x, &unit, y, &unit, comm, &info);
    check(info, "xFFT1DX");
  }

  /// `count` sequences of n, each element `stride` from the last and each sequence `distance` from the last.
  void sequences(I mode, I count, I n, I stride, I distance, R* x, R* y, R* comm) const {
    const I apart = 0;
    const R scale = 1;
    I info;
    lines(&mode, &scale, &apart, &count, &n, x, &stride, &distance, y, &stride, &distance, comm, &info);
    check(info, "xFFT1MX");
  }

  void array(I mode, I m, I n, R* x, R* y, R* comm) const {
    const I unit = 1, normal = 1, apart = 0;
    const R scale = 1;
    I info;
    plane(&mode, &scale, &normal, &apart, &m, &n, x, &unit, &m, y, &unit, &m, comm, &info);
    check(info, "xFFT2DX");
  }
};

template <class R>
void one_sequence(const Complex<R>& f) {
  std::printf(
      "\n%s: xFFT1DX of n repeated: the short lengths run straight from the arrays, the others from the"
      " plan that their thread keeps (ns a call)\n ",
      f.precision);
  for (I n : {2, 4, 6, 8, 9, 10, 12, 16, 32, 64}) {
    auto x = data<R>(n), y = data<R>(n);
    auto comm = comm_for<R>(n, n);
    f.sequence(0, n, x.data(), y.data(), comm.data());
    std::printf(" %ld: %.1f", n,
                nanoseconds(batch_of(n), [&] { f.sequence(-1, n, x.data(), y.data(), comm.data()); }));
  }
  std::printf("\n");
}

template <class R>
void multiple_form(const Complex<R>& f) {
  std::printf("\n%s: xFFT1MX of k contiguous sequences of n, against xFFT1DX of n (ns a call)\n",
              f.precision);
  for (I n : {16, 64, 256}) {
    auto x = data<R>(16 * n), y = data<R>(16 * n);
    auto comm = comm_for<R>(n, n);
    f.sequence(0, n, x.data(), y.data(), comm.data());
    double single = nanoseconds(batch_of(n), [&] { f.sequence(-1, n, x.data(), y.data(), comm.data()); });
    std::printf("  n %4ld: xFFT1DX %7.1f; xFFT1MX", n, single);
    std::vector<double> ks, ts;
    for (I k : {1, 2, 4, 8, 16}) {
      auto many_comm = comm_for<R>(n, n);
      f.sequences(0, k, n, 1, n, x.data(), y.data(), many_comm.data());
      double t = nanoseconds(batch_of(k * n),
                             [&] { f.sequences(-1, k, n, 1, n, x.data(), y.data(), many_comm.data()); });
      std::printf(" %ld: %7.1f", k, t);
      if (k > 1) ks.push_back(double(k)), ts.push_back(t);
    }
    // The line through the calls of 2 to 16 sequences, by least squares.
    double mean_k = 0, mean_t = 0, kk = 0, kt = 0;
    for (std::size_t i = 0; i < ks.size(); ++i)
      mean_k += ks[i] / double(ks.size()), mean_t += ts[i] / double(ks.size());
    for (std::size_t i = 0; i < ks.size(); ++i)
      kk += (ks[i] - mean_k) * (ks[i] - mean_k), kt += (ks[i] - mean_k) * (ts[i] - mean_t);
    double slope = kt / kk, intercept = mean_t - slope * mean_k;
    std::printf(
        "\n          from 2 sequences on: a call %6.1f + a sequence %6.1f; 4 sequences take %.2f of 4 "
        "xFFT1DX\n",
        intercept, slope, ts[1] / (4 * single));
  }
}

template <class R>
void arrays(const Complex<R>& f) {
  std::printf("\n%s: xFFT2DX of n by n against its passes, and against 2n xFFT1DX of n (ns a call)\n",
              f.precision);
  for (I n : {8, 16, 32, 64}) {
    auto x = data<R>(n * n), y = data<R>(n * n), z = data<R>(n * n);
    auto plane_comm = comm_for<R>(n * n, 2 * n), rows_comm = comm_for<R>(n, n),
         columns_comm = comm_for<R>(n, n), one_comm = comm_for<R>(n, n);
    f.array(0, n, n, x.data(), y.data(), plane_comm.data());
    f.sequences(0, n, n, 1, n, x.data(), y.data(), rows_comm.data());
    f.sequences(0, n, n, n, 1, y.data(), z.data(), columns_comm.data());
    f.sequence(0, n, x.data(), y.data(), one_comm.data());
    int batch = batch_of(n * n);
    double whole = nanoseconds(batch, [&] { f.array(-1, n, n, x.data(), y.data(), plane_comm.data()); });
    double first =
        nanoseconds(batch, [&] { f.sequences(-1, n, n, 1, n, x.data(), y.data(), rows_comm.data()); });
    double second =
        nanoseconds(batch, [&] { f.sequences(-1, n, n, n, 1, y.data(), z.data(), columns_comm.data()); });
    double single = nanoseconds(batch_of(n), [&] { f.sequence(-1, n, x.data(), y.data(), one_comm.data()); });
    std::printf(
        "  %3ldx%-3ld: xFFT2DX %8.1f; contiguous pass %8.1f, strided pass %8.1f (sum %.2f of the array);"
        " 2n xFFT1DX %8.1f (%.2f of the array)\n",
        n, n, whole, first, second, (first + second) / whole, 2 * n * single, 2 * n * single / whole);
  }
}

template <class R>
void plans_in_turn(const Complex<R>& f) {
  std::printf("\n%s: forward xFFT1DX of n, plans and arrays in turn (ns a call)\n", f.precision);
  for (I n : {16, 32, 64, 128, 256}) {
    constexpr int four = 4, most = 8;  // a thread keeps the plans of 8 COMMs
    auto x = data<R>(four * n), y = data<R>(four * n);
    std::vector<std::vector<R>> comms(most, comm_for<R>(n, n));
    for (auto& comm : comms) f.sequence(0, n, x.data(), y.data(), comm.data());
    int batch = batch_of(n) / most * most;
    auto in_turn = [&](int plans, int pairs) {
      int i = 0;
      return nanoseconds(batch, [&] {
        I at = i % pairs * n * 2;
        f.sequence(-1, n, x.data() + at, y.data() + at, comms[i % plans].data());
        ++i;
      });
    };
    double alone = in_turn(1, 1), arrays = in_turn(1, four), two = in_turn(2, 1), plans = in_turn(four, 1),
           eight = in_turn(most, 1), both = in_turn(four, four);
    std::printf(
        "  n %4ld: one COMM %7.1f, over 4 pairs %7.1f; on one pair 2, 4 and 8 COMMs %7.1f %7.1f %7.1f;"
        " 4 COMMs each on its pair %7.1f, %.2f of one COMM over 4 pairs\n",
        n, alone, arrays, two, plans, eight, both, arrays / both);
  }
}

template <class R>
void real_forms(const Library& build) {
  bool single = sizeof(R) == 4;
  auto forward = build.find<Packed<R>>(single ? "SCFFT" : "DZFFT");
  auto backward = build.find<Packed<R>>(single ? "CSFFT" : "ZDFFT");
  auto to = build.find<ToSpectrum<R>>(single ? "SCFFT1D" : "DZFFT1D");
  auto from = build.find<FromSpectrum<R>>(single ? "CSFFT1D" : "ZDFFT1D");
  auto many_to = build.find<ToSpectra<R>>(single ? "SCFFT1M" : "DZFFT1M");
  auto plane_to = build.find<PlaneToSpectrum<R>>(single ? "SCFFT2D" : "DZFFT2D");
  auto plane_from = build.find<PlaneFromSpectrum<R>>(single ? "CSFFT2D" : "ZDFFT2D");
  Complex<R> f(build);
  const I plan = 0, run = 1;
  I info;
  std::printf(
      "\n%s: the real forms, forward, backward and the pair with a COMM each, against xFFT1DX of n/2"
      " (ns a call)\n",
      single ? "s" : "d");
  for (I n : {4, 8, 16, 32, 64, 128}) {
    auto x = data<R>(n), y = data<R>(n), z = data<R>(n);
    auto fc = comm_for<R>(n, n), bc = comm_for<R>(n, n), tc = comm_for<R>(n, n), uc = comm_for<R>(n, n),
         hc = comm_for<R>(n, n);
    forward(&plan, &n, x.data(), fc.data(), &info);
    backward(&plan, &n, x.data(), bc.data(), &info);
    to(&plan, &n, x.data(), y.data(), tc.data(), &info);
    from(&plan, &n, y.data(), z.data(), uc.data(), &info);
    check(info, "the real 1-D forms");
    I half = n / 2;
    f.sequence(0, half, x.data(), y.data(), hc.data());
    int batch = batch_of(n);
    double packed_forward = nanoseconds(batch, [&] { forward(&run, &n, x.data(), fc.data(), &info); });
    double packed_backward = nanoseconds(batch, [&] { backward(&run, &n, x.data(), bc.data(), &info); });
    double packed_pair = nanoseconds(batch, [&] {
      forward(&run, &n, x.data(), fc.data(), &info);
      backward(&run, &n, x.data(), bc.data(), &info);
    });
    double spectrum_forward = nanoseconds(batch, [&] { to(&run, &n, x.data(), y.data(), tc.data(), &info); });
    double spectrum_backward =
        nanoseconds(batch, [&] { from(&run, &n, y.data(), z.data(), uc.data(), &info); });
    double spectrum_pair = nanoseconds(batch, [&] {
      to(&run, &n, x.data(), y.data(), tc.data(), &info);
      from(&run, &n, y.data(), z.data(), uc.data(), &info);
    });
    double complex_half = nanoseconds(batch, [&] { f.sequence(-1, half, x.data(), y.data(), hc.data()); });
    std::printf(
        "  n %4ld: packed %6.1f %6.1f, pair %6.1f; 1-D %6.1f %6.1f, pair %6.1f; xFFT1DX of %ld %6.1f\n", n,
        packed_forward, packed_backward, packed_pair, spectrum_forward, spectrum_backward, spectrum_pair,
        half, complex_half);
  }
  std::printf(
      "  2-D forward, backward and the pair, against 3n/2 + 1 xFFT1DX of n/2 and n; and the forward passes\n"
      "  alone: n real 1-D calls of n, and the complex pass as xFFT1MX of n/2 + 1 sequences of n (ns a "
      "call)\n");
  for (I n : {8, 16, 32, 64}) {
    auto x = data<R>(n * n), y = data<R>(n * n), z = data<R>(n * n);
    auto tc = comm_for<R>(n * n, 2 * n), uc = comm_for<R>(n * n, 2 * n), hc = comm_for<R>(n, n),
         wc = comm_for<R>(n, n), lc = comm_for<R>(n, n), mc = comm_for<R>(n, n);
    plane_to(&plan, &n, &n, x.data(), y.data(), tc.data(), &info);
    plane_from(&plan, &n, &n, y.data(), z.data(), uc.data(), &info);
    check(info, "the real 2-D forms");
    I half = n / 2;
    f.sequence(0, half, x.data(), y.data(), hc.data());
    f.sequence(0, n, x.data(), y.data(), wc.data());
    int batch = batch_of(n * n);
    double there = nanoseconds(batch, [&] { plane_to(&run, &n, &n, x.data(), y.data(), tc.data(), &info); });
    double back = nanoseconds(batch, [&] { plane_from(&run, &n, &n, y.data(), z.data(), uc.data(), &info); });
    double pair = nanoseconds(batch, [&] {
      plane_to(&run, &n, &n, x.data(), y.data(), tc.data(), &info);
      plane_from(&run, &n, &n, y.data(), z.data(), uc.data(), &info);
    });
    double halves = nanoseconds(batch_of(n), [&] { f.sequence(-1, half, x.data(), y.data(), hc.data()); });
    double wholes = nanoseconds(batch_of(n), [&] { f.sequence(-1, n, x.data(), y.data(), wc.data()); });
    double sequences = double(n) * halves + double(half + 1) * wholes;
    // The passes of the forward array apart: its columns one real sequence at a time, then the complex
    // transforms along the rows of the half spectrum, as the array lays them out.
    to(&plan, &n, x.data(), y.data(), lc.data(), &info);
    f.sequences(0, half + 1, n, half + 1, 1, y.data(), z.data(), mc.data());
    check(info, "the real 1-D forms");
    double columns = nanoseconds(batch, [&] {
      for (I j = 0; j < n; ++j) to(&run, &n, x.data() + j * n, y.data() + j * (n + 2), lc.data(), &info);
    });
    double together =
        nanoseconds(batch, [&] { many_to(&run, &n, &n, x.data(), y.data(), lc.data(), &info); });
    double rows =
        nanoseconds(batch, [&] { f.sequences(-1, half + 1, n, half + 1, 1, y.data(), z.data(), mc.data()); });
    // The same rows but the last, which has no partner in the vectors of the complex pass.
    f.sequences(0, half, n, half + 1, 1, y.data(), z.data(), mc.data());
    double paired_rows =
        nanoseconds(batch, [&] { f.sequences(-1, half, n, half + 1, 1, y.data(), z.data(), mc.data()); });
    std::printf(
        "  %3ldx%-3ld: %8.1f %8.1f, pair %8.1f; xFFT1DX calls %8.1f (%.2f of one direction); columns %8.1f,"
        " as one real 1-M call %8.1f, rows %8.1f, but the last %8.1f (sum %.2f of forward)\n",
        n, n, there, back, pair, sequences, sequences / there, columns, together, rows, paired_rows,
        (together + rows) / there);
  }
}

template <class R>
void precision(const Library& build) {
  Complex<R> f(build);
  one_sequence(f);
  multiple_form(f);
  arrays(f);
  plans_in_turn(f);
  real_forms<R>(build);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) std::fprintf(stderr, "usage: %s BUILD/libvorn.so [ROUNDS]\n", argv[0]), std::exit(2);
  if (argc > 2) rounds = std::atoi(argv[2]);
  setenv("VORNTESTING", "LAPACK", 1);
  Library build{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)};
  if (!build.handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  std::printf("best of %d rounds; the probe reads %.2f (about 0.27 on a core of its own)\n", rounds,
              shared_core_probe());
  precision<double>(build);
  precision<float>(build);
  if (only_shared > 0)
    std::printf("\n%d of the %d figures were taken on a shared core only: run again on a core of its own\n",
                only_shared, figures);
}
