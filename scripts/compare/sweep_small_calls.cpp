// Sweeps small calls of many shapes, drawn from a seed, through two builds of the library and another BLAS
// with 64-bit integers, turn about on one thread, and prints for each family of calls the geometric means of
// the old build's time over the new one's and of the other library's over the new one's; then the calls that
// stay below a floor, 0.95 of the old build's speed, when they are timed again.
//
//     cmake --build build --target script_sweep_small_calls
//     taskset -c 14 build/scripts/sweep_small_calls OLD/libvorn.so build/libvorn.so OTHER.so 1
//
// The fourth argument seeds the draw: the same seed draws the same calls on the same data. A fifth, a number,
// multiplies the calls of each family (1 draws 10,280 and takes three to five minutes on one core); names
// after it keep only those families, such as sgemm, ztrsm, zfft2d or dranddiscreteuniform. FLOOR=0.9 sets the
// floor, and CHANGED=sranddiscreteuniform,dranddiscreteuniform names families whose results may differ
// between the builds, as where a sampler changed on purpose: their results are tallied apart and fail
// nothing. EVERY=1 prints each call's ratios as it is timed, for medians and the least against the other
// library. ONCE=1 makes each call once in the new build, neither timed nor compared, and prints each
// family's name and each call before it runs, for a profile of the code that the calls run; ONCE=N begins at
// each family's N-th call, past one that a profiler cannot run. ACCEPTED names, in the same way, families
// whose loss of speed against the old build a document gives reasons for: their slow calls are listed apart
// and fail nothing. OpenBLAS runs the kernels that bench/openblas_kernels.h holds it to, which the first line
// printed names.
//
// Calls are drawn as a new user might make them. Orders run from 1 to 128, half the time evenly and half the
// time evenly over their logarithm, so that short ones come often; every transpose, side, triangle and
// diagonal; alpha 1, -1, 2 or 0.5 and beta 0, 1, 0.5 or -1, or a complex one of each; leading dimensions that
// fit, or 1 to 3 more, or 64, 128 or 256; GEMV's vectors by 1, now and then by 2; POTRF of orders up to 100.
// The transforms plan inside each call (xFFT2D, xFFT3D, xFFT2DX of modes ±2), plan alone (xFFT1D of mode 0)
// or repeat a plan (xFFT1DX and xFFT3DX on a planned COMM), with lengths of 1 to 64 (up to 16 in three
// dimensions, 4096 in one), half of them products of 2, 3 and 5. The random numbers draw 1 to 1,000 variates
// a call from generators 1 to 4, discrete uniforms over ranges of 1 to 2^31 integers. The other library has
// only the BLAS and POTRF; its column is blank for the rest.
//
// The libraries work on the same arrays, so that where those lie weighs alike on each, and each on a COMM or
// STATE of its own; the old build runs from a fresh copy of its file. Before a call is timed it runs once in
// both builds from the same data, and a result that differs is reported as the comparison programs report it.
// A triangular call restores B before each call, so that repeated solves stay in range: its times include
// that copy. A round times every library once, in an order that turns from round to round, each by the best
// of batches of calls over a millisecond, taken again where the probe of timing.h found the core shared; a
// ratio is the medians' over 3 rounds. A call below the floor is timed twice more at 9 rounds, beside a
// second copy of the new build loaded at another address, and is listed if it stays below both times: apart
// where the copy's time differs from the new build's by as much as the floor, for then the place of the code
// may be all that the call shows. Swept against a copy of itself, a build had no call below 0.95 but 13 of
// 2,814 by the place of the code, all of them but one shorter than a microsecond. Exits with 1 if a result
// differs or a call stays below the floor but for the place of the code.
#include <omp.h>

#include <complex>
#include <functional>
#include <memory>

#include "draws.h"
#include "level3_faces.h"
#include "two_builds.h"

namespace {

/// A call ready to repeat in one library; what puts its output back where it started, and that output.
struct Run {
  std::function<void()> call, reset = [] {};
  std::function<std::vector<double>()> result = [] { return std::vector<double>{}; };
};

/// What makes a call ready in each library on the same arrays, so that where they lie weighs alike on each.
using Setup = std::function<Run(const Library&)>;

/// A call that the sweep drew: how it reads, and what makes its arrays when it is timed.
struct Case {
  std::string text;
  bool blas = true;  ///< whether the other library has it
  std::function<Setup()> make;
};

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, x == std::floor(x) ? "%.1f" : "%g", x);
  return text;
}

template <class T>
std::string scalar(T x) {
  if constexpr (is_complex<T>)
    return x.imag() == 0 ? number(x.real()) : "(" + number(x.real()) + "," + number(x.imag()) + ")";
  else
    return number(x);
}

std::string upper(std::string name) {
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string quoted(char c) { return std::string("'") + c + "'"; }

/// `count` elements from `seed`, random in [-1, 1] with some -0 among them.
template <class T>
std::shared_ptr<std::vector<T>> values(Int count, unsigned seed) {
  auto reals =
      input_of<Real<T>>(Input::random, std::size_t(std::max<Int>(count, 1)) * (is_complex<T> ? 2 : 1), seed);
  auto v = std::make_shared<std::vector<T>>(reals.size() / (is_complex<T> ? 2 : 1));
  std::memcpy(static_cast<void*>(v->data()), reals.data(), reals.size() * sizeof(Real<T>));
  return v;
}

template <class T>
std::vector<double> widened(const std::vector<T>& v) {
  const Real<T>* reals = reinterpret_cast<const Real<T>*>(v.data());
  return std::vector<double>(reals, reals + v.size() * (is_complex<T> ? 2 : 1));
}

template <class T>
T alpha_of(Draw& draw) {
  const T among[] = {T(1), T(1), T(-1), T(2), T(0.5)};
  if constexpr (is_complex<T>)
    if (draw.next() % 6 == 0) return T(0.6, 0.8);
  return draw.pick(among);
}

template <class T>
T beta_of(Draw& draw) {
  const T among[] = {T(0), T(0), T(1), T(0.5), T(-1)};
  if constexpr (is_complex<T>)
    if (draw.next() % 6 == 0) return T(0.6, -0.8);
  return draw.pick(among);
}

template <class T>
char transpose_of(Draw& draw) {
  return is_complex<T> ? draw.pick({'N', 'T', 'C'}) : draw.pick({'N', 'T'});
}

/// A call as a program writes it: the groups of arguments, each joined by commas, joined by ", ".
std::string spelled(const std::string& name, std::initializer_list<std::string> groups) {
  std::string text = upper(name) + "(";
  for (const std::string& group : groups) text += (text.back() == '(' ? "" : ", ") + group;
  return text + ")";
}

std::string together(std::initializer_list<Int> numbers) {
  std::string text;
  for (Int x : numbers) text += (text.empty() ? "" : ",") + std::to_string(x);
  return text;
}

std::string matrix(const char* name, Int ld) { return std::string(name) + "," + std::to_string(ld); }

/// The setup of a call whose output starts as `first`, and again at every call if `restored`, where it else
/// goes on from one call to the next; `bind` gives a library's call on that output.
template <class T, class Bind>
Setup on_output(const std::shared_ptr<std::vector<T>>& first, bool restored, const Bind& bind) {
  auto out = std::make_shared<std::vector<T>>(*first);
  return [=](const Library& library) {
    auto call = bind(library);
    return Run{[=] {
                 if (restored) std::copy(first->begin(), first->end(), out->begin());
                 call(out->data());
               },
               [=] { std::copy(first->begin(), first->end(), out->begin()); }, [=] { return widened(*out); }};
  };
}

template <class T>
Case gemm(Draw& draw, unsigned seed) {
  const char ta = transpose_of<T>(draw), tb = transpose_of<T>(draw);
  const Int m = draw.order(128), n = draw.order(128), k = draw.order(128);
  const T alpha = alpha_of<T>(draw), beta = beta_of<T>(draw);
  const Int lda = draw.leading(ta == 'N' ? m : k), ldb = draw.leading(tb == 'N' ? k : n),
            ldc = draw.leading(m);
  const std::string name = std::string(1, prefix<T>) + "gemm_";
  return {spelled(name.substr(0, 5), {quoted(ta) + "," + quoted(tb), together({m, n, k}), scalar(alpha),
                                      matrix("A", lda), matrix("B", ldb), scalar(beta), matrix("C", ldc)}),
          true, [=] {
            auto a = values<T>(lda * (ta == 'N' ? k : m), seed),
                 b = values<T>(ldb * (tb == 'N' ? n : k), seed + 1);
            return on_output(values<T>(ldc * n, seed + 2), false, [=](const Library& library) {
              auto f = library.find<Gemm<T>>(name);
              return [=](T* out) {
                f(&ta, &tb, &m, &n, &k, &alpha, a->data(), &lda, b->data(), &ldb, &beta, out, &ldc, 1, 1);
              };
            });
          }};
}

/// TRSM or TRMM, on a triangle whose diagonal lies in [1, 2] in size and whose other elements are small
/// enough that a solve with a unit diagonal stays in range.
template <class T>
Case triangular(Draw& draw, unsigned seed, const std::string& routine) {
  const char side = draw.pick({'L', 'R'}), uplo = draw.pick({'U', 'L'}), trans = transpose_of<T>(draw),
             diag = draw.pick({'N', 'U'});
  const Int m = draw.order(128), n = draw.order(128), order = side == 'L' ? m : n;
  const T alpha = alpha_of<T>(draw);
  const Int lda = draw.leading(order), ldb = draw.leading(m);
  const std::string name = std::string(1, prefix<T>) + routine;
  return {spelled(name, {quoted(side) + "," + quoted(uplo) + "," + quoted(trans) + "," + quoted(diag),
                         together({m, n}), scalar(alpha), matrix("A", lda), matrix("B", ldb)}),
          true, [=] {
            auto a = values<T>(lda * order, seed);
            for (Int j = 0; j < order; ++j)
              for (Int i = 0; i < order; ++i) {
                T& x = (*a)[i + j * lda];
                x = i == j ? (std::real(x) < 0 ? T(-1) : T(1)) + x : x / T(Real<T>(order));
              }
            return on_output(values<T>(ldb * n, seed + 1), true, [=](const Library& library) {
              auto f = library.find<Triangular<T>>(name + "_");
              return [=](T* out) {
                f(&side, &uplo, &trans, &diag, &m, &n, &alpha, a->data(), &lda, out, &ldb, 1, 1, 1, 1);
              };
            });
          }};
}

/// SYRK of a real matrix, or HERK of a complex one, with real alpha and beta.
template <class T>
Case rank_k(Draw& draw, unsigned seed) {
  using S = Real<T>;
  const char uplo = draw.pick({'U', 'L'}),
             trans = is_complex<T> ? draw.pick({'N', 'C'}) : transpose_of<T>(draw);
  const Int n = draw.order(128), k = draw.order(128);
  const S alpha = alpha_of<S>(draw), beta = beta_of<S>(draw);
  const Int lda = draw.leading(trans == 'N' ? n : k), ldc = draw.leading(n);
  const std::string name = std::string(1, prefix<T>) + (is_complex<T> ? "herk" : "syrk");
  return {spelled(name, {quoted(uplo) + "," + quoted(trans), together({n, k}), scalar(alpha),
                         matrix("A", lda), scalar(beta), matrix("C", ldc)}),
          true, [=] {
            auto a = values<T>(lda * (trans == 'N' ? k : n), seed), c = values<T>(ldc * n, seed + 1);
            if constexpr (is_complex<T>)
              for (Int j = 0; j < n; ++j) (*c)[j + j * ldc].imag(0);
            return on_output(c, false, [=](const Library& library) {
              auto f = library.find<Rank<T, S>>(name + "_");
              return
                  [=](T* out) { f(&uplo, &trans, &n, &k, &alpha, a->data(), &lda, &beta, out, &ldc, 1, 1); };
            });
          }};
}

/// SYMM, or HEMM where `routine` is "hemm".
template <class T>
Case symm(Draw& draw, unsigned seed, const std::string& routine = "symm") {
  const char side = draw.pick({'L', 'R'}), uplo = draw.pick({'U', 'L'});
  const Int m = draw.order(128), n = draw.order(128), order = side == 'L' ? m : n;
  const T alpha = alpha_of<T>(draw), beta = beta_of<T>(draw);
  const Int lda = draw.leading(order), ldb = draw.leading(m), ldc = draw.leading(m);
  const std::string name = std::string(1, prefix<T>) + routine;
  return {spelled(name, {quoted(side) + "," + quoted(uplo), together({m, n}), scalar(alpha), matrix("A", lda),
                         matrix("B", ldb), scalar(beta), matrix("C", ldc)}),
          true, [=] {
            auto a = values<T>(lda * order, seed), b = values<T>(ldb * n, seed + 1);
            return on_output(values<T>(ldc * n, seed + 2), false, [=](const Library& library) {
              auto f = library.find<Symm<T>>(name + "_");
              return [=](T* out) {
                f(&side, &uplo, &m, &n, &alpha, a->data(), &lda, b->data(), &ldb, &beta, out, &ldc, 1, 1);
              };
            });
          }};
}

/// POTRF of a matrix whose diagonal is its order plus one, so that it is positive definite; A is put back
/// before each call, and that copy is timed with it.
template <class T>
Case potrf(Draw& draw, unsigned seed) {
  const char uplo = draw.pick({'U', 'L'});
  const Int n = draw.order(100), lda = draw.leading(n);
  const std::string name = std::string(1, prefix<T>) + "potrf";
  return {spelled(name, {quoted(uplo), together({n}), matrix("A", lda), "INFO"}), true, [=] {
            auto a = values<T>(lda * n, seed);
            for (Int j = 0; j < n; ++j) (*a)[j + j * lda] = T(Real<T>(n + 1));
            return on_output(a, true, [=](const Library& library) {
              auto f = library.find<Potrf<T>>(name + "_");
              return [=](T* out) {
                Int info;
                f(&uplo, &n, out, &lda, &info, 1);
              };
            });
          }};
}

template <class T>
using Gemv = void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*, const Int*,
                  const T*, T*, const Int*, Length);

/// GEMV with vectors of stride 1, or now and then 2.
template <class T>
Case gemv(Draw& draw, unsigned seed) {
  const char trans = transpose_of<T>(draw);
  const Int m = draw.order(128), n = draw.order(128), lda = draw.leading(m), incx = draw.pick({1, 1, 1, 2}),
            incy = draw.pick({1, 1, 1, 2});
  const T alpha = alpha_of<T>(draw), beta = beta_of<T>(draw);
  const Int xs = trans == 'N' ? n : m, ys = trans == 'N' ? m : n;
  const std::string name = std::string(1, prefix<T>) + "gemv";
  return {spelled(name, {quoted(trans), together({m, n}), scalar(alpha), matrix("A", lda), matrix("X", incx),
                         scalar(beta), matrix("Y", incy)}),
          true, [=] {
            auto a = values<T>(lda * n, seed), x = values<T>(xs * incx, seed + 1);
            return on_output(values<T>(ys * incy, seed + 2), false, [=](const Library& library) {
              auto f = library.find<Gemv<T>>(name + "_");
              return [=](T* out) {
                f(&trans, &m, &n, &alpha, a->data(), &lda, x->data(), &incx, &beta, out, &incy, 1);
              };
            });
          }};
}

using I = std::int64_t;
using Plain2 = void(const I*, const I*, const I*, void*, void*, I*);
using Plain3 = void(const I*, const I*, const I*, const I*, void*, void*, I*);
using Plain1 = void(const I*, const I*, void*, void*, I*);
template <class R>
using Array3 = void(const I*, const R*, const I*, const I*, const I*, const I*, const I*, void*, void*, void*,
                    I*);

/// Complex elements enough for the COMM of any transform of these lengths.
I comm_size(I l, I m, I n) { return 5 * l * m * n + 5 * (l + m + n) + 200; }

/// A transform of `points` complex elements of precision R, X and Y shared by the libraries and a COMM for
/// each, that `plan` plans if given; `make` gives a library's call on them, and `in_place` says whether its
/// result is X or Y.
template <class R>
Case transform(const std::string& text, I points, I comm, bool in_place,
               const std::function<void(const Library&, R*, R*, R*)>& plan,
               const std::function<std::function<void()>(const Library&, R*, R*, R*)>& make, unsigned seed) {
  return {text, false, [=] {
            auto kept =
                std::make_shared<std::vector<R>>(input_of<R>(Input::random, std::size_t(2 * points), seed));
            auto x = std::make_shared<std::vector<R>>(*kept),
                 y = std::make_shared<std::vector<R>>(2 * points);
            return Setup([=](const Library& library) {
              auto c = std::make_shared<std::vector<R>>(2 * comm);
              if (plan) plan(library, x->data(), y->data(), c->data());
              auto call = make(library, x->data(), y->data(), c->data());
              return Run{[=] { (void)c, call(); },
                         [=] {
                           std::copy(kept->begin(), kept->end(), x->begin());
                           std::fill(y->begin(), y->end(), R(0));
                         },
                         [=] {
                           const std::vector<R>& out = in_place ? *x : *y;
                           return std::vector<double>(out.begin(), out.end());
                         }};
            });
          }};
}

template <class R>
std::string fft_name(const char* stem) {
  return std::string(sizeof(R) == 4 ? "C" : "Z") + stem;
}

/// The scale that a call in place takes, to keep its values in range, or one of three out of place.
template <class R>
R scale_of(Draw& draw, bool in_place, I points) {
  const R unitary = R(1) / std::sqrt(R(points));
  return in_place ? unitary : draw.pick({R(1), R(1) / R(points), unitary});
}

std::string logical(bool x) { return x ? "T" : "F"; }

/// xFFT2D or xFFT3D, which plan inside each call.
template <class R>
Case plain(Draw& draw, unsigned seed, bool three) {
  const I mode = draw.pick({I(-1), I(1)}), l = three ? draw.length(16) : 1, m = draw.length(three ? 16 : 64),
          n = draw.length(three ? 16 : 64);
  const std::string name = fft_name<R>(three ? "FFT3D" : "FFT2D");
  const std::string text = three ? spelled(name, {together({mode}), together({l, m, n}), "X", "COMM", "INFO"})
                                 : spelled(name, {together({mode}), together({m, n}), "X", "COMM", "INFO"});
  return transform<R>(
      text, l * m * n, comm_size(l, m, n), true, nullptr,
      [=](const Library& library, R* x, R*, R* comm) -> std::function<void()> {
        if (three) {
          auto f = library.find<Plain3>(name);
          return [=] {
            I info;
            f(&mode, &l, &m, &n, x, comm, &info);
          };
        }
        auto f = library.find<Plain2>(name);
        return [=] {
          I info;
          f(&mode, &m, &n, x, comm, &info);
        };
      },
      seed);
}

/// xFFT2DX of modes ±2, which plans, keeps the plan and transforms at each call.
template <class R>
Case plane(Draw& draw, unsigned seed) {
  const I mode = draw.pick({I(-2), I(2)}), m = draw.length(64), n = draw.length(64);
  const bool ltrans = draw.next() % 2, in_place = draw.next() % 2;
  const R scale = scale_of<R>(draw, in_place, m * n);
  const I incy2 = ltrans ? m : n;
  const std::string name = fft_name<R>("FFT2DX");
  const std::string text =
      spelled(name, {together({mode}), number(scale), logical(ltrans), logical(in_place), together({m, n}),
                     "X," + together({1, m}), "Y," + together({1, incy2}), "COMM", "INFO"});
  return transform<R>(
      text, m * n, comm_size(1, m, n), in_place, nullptr,
      [=](const Library& library, R* x, R* y, R* comm) -> std::function<void()> {
        auto f = library.find<Plane<R>>(name);
        return [=] {
          const I one = 1, lt = ltrans ? -1 : 0, ip = in_place ? -1 : 0;
          I info;
          f(&mode, &scale, &lt, &ip, &m, &n, x, &one, &m, y, &one, &incy2, comm, &info);
        };
      },
      seed);
}

/// xFFT1D of mode 0, which only plans.
template <class R>
Case planning(Draw& draw, unsigned seed) {
  const I n = draw.length(4096);
  const std::string name = fft_name<R>("FFT1D");
  const std::string text = spelled(name, {"0", together({n}), "X", "COMM", "INFO"});
  return transform<R>(
      text, n, comm_size(1, 1, n), true, nullptr,
      [=](const Library& library, R* x, R*, R* comm) -> std::function<void()> {
        auto f = library.find<Plain1>(name);
        return [=] {
          const I zero = 0;
          I info;
          f(&zero, &n, x, comm, &info);
        };
      },
      seed);
}

/// xFFT1DX of modes ±1 on a COMM planned first.
template <class R>
Case planned(Draw& draw, unsigned seed) {
  const I mode = draw.pick({I(-1), I(1)}), n = draw.length(4096);
  const bool in_place = draw.next() % 2;
  const R scale = scale_of<R>(draw, in_place, n);
  const std::string name = fft_name<R>("FFT1DX");
  const std::string text = spelled(name, {together({mode}), number(scale), logical(in_place), together({n}),
                                          "X,1", "Y,1", "COMM", "INFO"});
  auto call = [=](OneD<R>* f, I with, R* x, R* y, R* comm) {
    const I one = 1, ip = in_place ? -1 : 0;
    I info;
    f(&with, &scale, &ip, &n, x, &one, y, &one, comm, &info);
  };
  return transform<R>(
      text, n, comm_size(1, 1, n), in_place,
      [=](const Library& library, R* x, R* y, R* comm) { call(library.find<OneD<R>>(name), 0, x, y, comm); },
      [=](const Library& library, R* x, R* y, R* comm) -> std::function<void()> {
        auto f = library.find<OneD<R>>(name);
        return [=] { call(f, mode, x, y, comm); };
      },
      seed);
}

/// xFFT3DX of modes ±1 on a COMM planned first; in normal order it plans inside each call all the same.
template <class R>
Case array3(Draw& draw, unsigned seed) {
  const I mode = draw.pick({I(-1), I(1)}), l = draw.length(16), m = draw.length(16), n = draw.length(16);
  const bool ltrans = draw.next() % 2, in_place = draw.next() % 2;
  const R scale = scale_of<R>(draw, in_place, l * m * n);
  const std::string name = fft_name<R>("FFT3DX");
  const std::string text = spelled(name, {together({mode}), number(scale), logical(ltrans), logical(in_place),
                                          together({l, m, n}), "X", "Y", "COMM", "INFO"});
  auto call = [=](Array3<R>* f, I with, R* x, R* y, R* comm) {
    const I lt = ltrans ? -1 : 0, ip = in_place ? -1 : 0;
    I info;
    f(&with, &scale, &lt, &ip, &l, &m, &n, x, y, comm, &info);
  };
  return transform<R>(
      text, l * m * n, comm_size(l, m, n), in_place,
      [=](const Library& library, R* x, R* y, R* comm) {
        call(library.find<Array3<R>>(name), 0, x, y, comm);
      },
      [=](const Library& library, R* x, R* y, R* comm) -> std::function<void()> {
        auto f = library.find<Array3<R>>(name);
        return [=] { call(f, mode, x, y, comm); };
      },
      seed);
}

using Initialize = void(const I*, const I*, const I*, const I*, I*, const I*, I*);

/// `count` variates a call of xRANDname from a generator of 1 to 4 made ready in each library alike; V is the
/// type of a variate and P those of the parameters.
template <class R, class V, class P>
Case variates(Draw& draw, const std::string& law, P first, P second) {
  const I generator = draw.between(1, 4), subid = generator == 2 ? draw.between(1, 273) : 0,
          seed = draw.between(1, 1 << 30), count = draw.order(1000);
  const std::string name = std::string(sizeof(R) == 4 ? "S" : "D") + "RAND" + law;
  auto shown = [](P x) { return std::is_integral_v<P> ? std::to_string(x) : number(double(x)); };
  const std::string text =
      spelled(name, {together({count}), shown(first), shown(second), "STATE", "X", "INFO"}) +
      " from generator " + std::to_string(generator);
  return {text, false, [=] {
            auto x = std::make_shared<std::vector<V>>(count);
            return Setup([=](const Library& library) {
              auto state = std::make_shared<std::vector<I>>(633);
              const I lseed = 1, lstate = 633;
              I info;
              library.find<Initialize>(name.substr(0, 1) + "RANDINITIALIZE")(
                  &generator, &subid, &seed, &lseed, state->data(), &lstate, &info);
              auto f = library.find<void(const I*, const P*, const P*, I*, V*, I*)>(name);
              return Run{[=] {
                           I info;
                           f(&count, &first, &second, state->data(), x->data(), &info);
                         },
                         [] {}, [=] { return std::vector<double>(x->begin(), x->end()); }};
            });
          }};
}

template <class R>
Case discrete_uniform(Draw& draw) {
  const I width = I(std::exp(draw.real(0, std::log(2147483648.0)))), a = draw.between(-width, width);
  return variates<R, I>(draw, "DISCRETEUNIFORM", a, a + width - 1);
}

/// A family of calls, and how many of them a sweep draws at a factor of 1.
struct Family {
  std::string name;
  int calls;
  std::function<Case(Draw&, unsigned)> make;
};

template <class T>
void blas_families(std::vector<Family>& families) {
  const std::string p(1, char(std::toupper(prefix<T>)));
  families.push_back({p + "GEMM", 900, gemm<T>});
  for (std::string routine : {"trsm", "trmm"})
    families.push_back({upper(p + routine), 250,
                        [routine](Draw& draw, unsigned seed) { return triangular<T>(draw, seed, routine); }});
  families.push_back({p + (is_complex<T> ? "HERK" : "SYRK"), 200, rank_k<T>});
  families.push_back({p + "SYMM", 150, [](Draw& draw, unsigned seed) { return symm<T>(draw, seed); }});
  if constexpr (is_complex<T>)
    families.push_back(
        {p + "HEMM", 150, [](Draw& draw, unsigned seed) { return symm<T>(draw, seed, "hemm"); }});
  families.push_back({p + "GEMV", 200, gemv<T>});
  families.push_back({p + "POTRF", 150, potrf<T>});
}

template <class R>
void transform_families(std::vector<Family>& families) {
  families.push_back({fft_name<R>("FFT2D"), 100, [](Draw& d, unsigned s) { return plain<R>(d, s, false); }});
  families.push_back({fft_name<R>("FFT3D"), 60, [](Draw& d, unsigned s) { return plain<R>(d, s, true); }});
  families.push_back({fft_name<R>("FFT2DX"), 100, plane<R>});
  families.push_back({fft_name<R>("FFT1D"), 60, planning<R>});
  families.push_back({fft_name<R>("FFT1DX"), 100, planned<R>});
  families.push_back({fft_name<R>("FFT3DX"), 60, array3<R>});
}

template <class R>
void random_families(std::vector<Family>& families) {
  const std::string p = sizeof(R) == 4 ? "S" : "D";
  families.push_back(
      {p + "RANDDISCRETEUNIFORM", 150, [](Draw& d, unsigned) { return discrete_uniform<R>(d); }});
  families.push_back({p + "RANDUNIFORM", 80, [](Draw& d, unsigned) {
                        R a = R(d.pick({-1, 0, 10})), b = a + R(d.pick({1, 2, 1000}));
                        return variates<R, R>(d, "UNIFORM", a, b);
                      }});
  families.push_back({p + "RANDGAUSSIAN", 80, [](Draw& d, unsigned) {
                        return variates<R, R>(d, "GAUSSIAN", R(d.pick({0, 1, -3})), R(d.pick({1, 4})));
                      }});
}

/// The best seconds of `call()` over batches for about `budget` seconds, taken again, up to twice, where the
/// probe of timing.h finds the core shared with another hardware thread.
double best_on_own_core(const std::function<void()>& call, double budget) {
  double seconds = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double before = shared_core_probe();
    seconds = best_of_batches(call, budget);
    if (on_own_core(before, shared_core_probe())) break;
  }
  return seconds;
}

/// The medians over `rounds` rounds of the time of a call in the old build over the new one's, in the other
/// library over the new one's where it has the call, and in a copy of the new build where it was timed, and
/// the new build's time.
struct Ratios {
  double old_over_new, other_over_new, copy_over_new, seconds;
};

Ratios timed(const Case& c, const Library (&libraries)[4], int rounds, double budget, Tally* tally,
             bool with_copy = false) {
  std::vector<std::size_t> timed = {0, 1};
  if (c.blas) timed.push_back(2);
  if (with_copy) timed.push_back(3);
  const std::size_t count = timed.size();
  const Setup setup = c.make();
  std::vector<Run> runs(count);
  for (std::size_t b = 0; b < count; ++b) runs[b] = setup(libraries[timed[b]]);
  if (tally) {
    std::vector<double> results[2];
    for (int b = 0; b < 2; ++b) runs[b].reset(), runs[b].call(), results[b] = runs[b].result();
    if (!results[0].empty())
      tally->results(results[0].data(), results[1].data(), results[0].size(), 0, 0, c.text);
  }
  std::vector<double> times[4];
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t b = (k + std::size_t(round)) % count;
      times[b].push_back(best_on_own_core(runs[b].call, budget));
    }
  double median[4] = {NAN, NAN, NAN, NAN};
  for (std::size_t b = 0; b < count; ++b) {
    std::sort(times[b].begin(), times[b].end());
    median[timed[b]] = times[b][times[b].size() / 2];
  }
  return {median[0] / median[1], median[2] / median[1], median[3] / median[1], median[1]};
}

/// A call that stayed below the floor.
struct Slow {
  std::size_t family;
  const Case* call;
  Ratios ratios;
};

/// Lists calls by family, the slowest first.
void show(std::vector<Slow>& calls) {
  if (calls.empty()) return;
  std::printf("%8s %10s %9s %10s  %s\n", "old/new", "other/new", "copy/new", "new us", "call");
  std::stable_sort(calls.begin(), calls.end(), [](const Slow& a, const Slow& b) {
    return a.family != b.family ? a.family < b.family : a.ratios.old_over_new < b.ratios.old_over_new;
  });
  for (const Slow& s : calls) {
    std::printf("%8.3f ", s.ratios.old_over_new);
    if (s.call->blas)
      std::printf("%10.3f", s.ratios.other_over_new);
    else
      std::printf("%10s", "");
    std::printf(" %9.3f %10.3f  %s\n", s.ratios.copy_over_new, 1e6 * s.ratios.seconds, s.call->text.c_str());
  }
}

/// Makes a family's calls once each in `library`, from the `first`-th on, each printed before it runs, so
/// that a profiler's run that one of them ends can begin again past it.
void make_once(const std::string& family, const std::vector<Case>& calls, const Library& library,
               long first) {
  std::printf("family %s\n", family.c_str());
  for (std::size_t at = std::size_t(first - 1); at < calls.size(); ++at) {
    std::printf("%s\n", calls[at].text.c_str()), std::fflush(stdout);
    Run run = calls[at].make()(library);
    run.reset(), run.call();
  }
}

bool same_letters(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

/// Whether the words of `list`, one character apart and in capitals, hold `name`.
bool listed(const std::string& list, const std::string& name) {
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find_first_of(", ", at);
    if (end == std::string::npos) end = list.size();
    if (list.compare(at, end - at, name) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    return std::fprintf(stderr,
                        "usage: %s OLD/libvorn.so NEW/libvorn.so OTHER.so SEED [FACTOR] [FAMILY]...\n",
                        argv[0]),
           2;
  // The other library reads its count of threads when it is opened.
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  Library libraries[4];
  // The old build runs from a fresh copy of its file, as the new one mostly does: the same bytes run up to a
  // tenth faster or slower from a file that has lain in memory for long than from any copy of it.
  if (!open_old_new_other(libraries, argv) || !open_copy(libraries[0], argv[1]) ||
      !open_copy(libraries[3], argv[2]))
    return 2;
  const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  int first_name = 5;
  double factor = 1;
  if (argc > 5 && std::isdigit(static_cast<unsigned char>(argv[5][0])))
    factor = std::atof(argv[5]), first_name = 6;
  const double floor = std::getenv("FLOOR") ? std::atof(std::getenv("FLOOR")) : 0.95;
  const bool every = std::getenv("EVERY") != nullptr;
  const long once = std::getenv("ONCE") ? std::atol(std::getenv("ONCE")) : 0;

  std::vector<Family> families;
  blas_families<float>(families);
  blas_families<double>(families);
  blas_families<std::complex<float>>(families);
  blas_families<std::complex<double>>(families);
  transform_families<float>(families);
  transform_families<double>(families);
  random_families<float>(families);
  random_families<double>(families);
  if (argc > first_name)
    std::erase_if(families, [&](const Family& f) {
      return std::none_of(argv + first_name, argv + argc,
                          [&](const char* name) { return same_letters(name, f.name); });
    });
  if (families.empty()) return std::fprintf(stderr, "no such family\n"), 2;

  // Each family draws from its own stream, so that leaving some out does not change the others' calls.
  std::vector<std::vector<Case>> cases(families.size());
  std::size_t all = 0;
  for (std::size_t f = 0; f < families.size(); ++f) {
    Draw draw(seed * 1000003 + std::hash<std::string>{}(families[f].name));
    const int calls = std::max(1, int(std::lround(families[f].calls * factor)));
    for (int i = 0; i < calls; ++i) cases[f].push_back(families[f].make(draw, unsigned(draw.next())));
    all += cases[f].size();
  }
  std::printf(
      "seed %llu: %zu calls on one thread; a ratio is a time over the new build's, above 1 where the new "
      "build is faster\n\n",
      static_cast<unsigned long long>(seed), all);
  std::printf("%-20s %6s %9s %8s %10s %8s %6s %7s\n", "family", "calls", "old/new", "least", "other/new",
              "least", "below", "differ");

  // Results that a change may alter, such as the variates of a law whose sampler changed, are tallied apart
  // for the families that CHANGED names (CHANGED=sranddiscreteuniform,dranddiscreteuniform), and fail
  // nothing.
  const std::string changed = upper(std::getenv("CHANGED") ? std::getenv("CHANGED") : "");
  const std::string accepted = upper(std::getenv("ACCEPTED") ? std::getenv("ACCEPTED") : "");
  Tally tally, tally_changed;
  std::vector<Slow> slow, by_place, slow_accepted;
  for (std::size_t f = 0; f < families.size(); ++f) {
    double log_old = 0, log_other = 0, least_old = INFINITY, least_other = INFINITY;
    int below = 0;
    const bool may_change = listed(changed, families[f].name);
    Tally& results = may_change ? tally_changed : tally;
    const long differed = results.differ;
    if (once > 0) {
      make_once(families[f].name, cases[f], libraries[1], once);
      continue;
    }
    for (const Case& c : cases[f]) {
      Ratios r = timed(c, libraries, 3, 1e-3, &results);
      // A call below the floor is timed again twice at more rounds, on arrays made anew and beside the copy
      // of the new build, and stays on the list if it stays below both times; the better of the two stands.
      // Where the copy's time differs from the new build's by as much as the floor, the place of the code
      // may be all that the call shows.
      double copy_apart = 0;
      for (int again = 0; again < 2 && r.old_over_new < floor; ++again) {
        Ratios retimed = timed(c, libraries, 9, 1.5e-3, nullptr, true);
        copy_apart = std::max(copy_apart, std::abs(std::log(retimed.copy_over_new)));
        r = again == 0 || retimed.old_over_new > r.old_over_new ? retimed : r;
        if (again == 1 && r.old_over_new < floor) {
          if (copy_apart < -std::log(floor))
            ++below, (listed(accepted, families[f].name) ? slow_accepted : slow).push_back({f, &c, r});
          else
            by_place.push_back({f, &c, r});
        }
      }
      if (every)
        std::printf("  %8.3f %10.3f %10.3f  %s\n", r.old_over_new, r.other_over_new, 1e6 * r.seconds,
                    c.text.c_str());
      log_old += std::log(r.old_over_new), least_old = std::min(least_old, r.old_over_new);
      if (c.blas)
        log_other += std::log(r.other_over_new), least_other = std::min(least_other, r.other_over_new);
    }
    const double n = double(cases[f].size());
    std::printf("%-20s %6zu %9.3f %8.3f", families[f].name.c_str(), cases[f].size(), std::exp(log_old / n),
                least_old);
    if (cases[f].front().blas)
      std::printf(" %10.3f %8.3f", std::exp(log_other / n), least_other);
    else
      std::printf(" %10s %8s", "", "");
    std::printf(" %6d %7ld\n", below, results.differ - differed);
    std::fflush(stdout);
  }

  std::printf("\n%zu calls stay below %.2f of the old build's speed in two timings more of 9 rounds each:\n",
              slow.size(), floor);
  show(slow);
  std::printf("\n%zu more stay below it, but a copy of the new build differs from it by as much:\n",
              by_place.size());
  show(by_place);
  if (!accepted.empty()) {
    std::printf("\n%zu more stay below it in the families that ACCEPTED names:\n", slow_accepted.size());
    show(slow_accepted);
  }
  std::printf("\nresults of the old and new builds: ");
  const int differ = tally.report(false);
  if (tally_changed.cases > 0) {
    std::printf("and in the families that CHANGED names: ");
    tally_changed.report(false);
  }
  return differ != 0 || !slow.empty();
}
