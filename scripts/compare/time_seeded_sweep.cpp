// Times a seeded random draw of calls, as a new user would make them, in this build of the library against a
// second build (the last release, or an older head built in a worktree of its own) and, for the BLAS and
// LAPACK calls, a yardstick library with the same gfortran entries, turn about in one process on one thread.
//
//     OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 taskset -c 12 build/scripts/time_seeded_sweep
//         NEW/libvorn.so SECOND/libvorn.so [YARD.so] [seed=N] [calls=N] [rounds=N] [only=TEXT]
//
// The draw (2,400 calls unless `calls` says otherwise, from a seed that the program prints unless `seed`
// gives it) changes with the seed: the four precisions; GEMM with every pair of operations, M, N and K from 1
// to 128 with one or two of them often from 1 to 8, alpha 1, 2 or -1, beta 0, 0.5 or 1, and leading
// dimensions tight or 3 longer; GEMV; TRSM and TRMM of orders to 64 on either side; SYRK and HERK; GETRF,
// POTRF and GEQRF of orders to 100; 2-D and 3-D transforms whose call makes its plan, and 1-D transforms from
// a plan that was kept, forward, backward or the two in turn; and draws from the random laws of 1, 4 and
// 10,000 variates, the discrete uniform over wide ranges among them. `only` keeps the calls whose names hold
// TEXT. Each call's data is made afresh for each library from the call's own seed, and the factorisations and
// triangular calls start each call from the same data, whose copy is timed with them.
//
// A first pass times every call in `rounds` rounds (3 unless given), each round timing the libraries in an
// order that turns, by the best of short batches; the median over the rounds is kept. Every call that runs
// below 0.95 of the second build's speed is timed again, longer and in 9 rounds, and those that stay below
// are printed. Last come the geometric means of each family (a precision and a routine), over the call's
// times after the second pass: the second build's time over this one's and the yardstick's over this one's,
// so that above 1 this build is faster.
#include <omp.h>

#include <complex>
#include <functional>
#include <memory>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

template <class T>
using Gemv = void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*, const Int*,
                  const T*, T*, const Int*, Length);
template <class T>
using Geqrf = void(const Int*, const Int*, T*, const Int*, T*, T*, const Int*, Int*);
using Fft2d = void(Int, Int, Int, void*, void*, Int*);
using Fft3d = void(Int, Int, Int, Int, void*, void*, Int*);
template <class R>
using Fft1dx = void(Int, R, Int, Int, void*, Int, void*, Int, void*, Int*);
using Initialize = void(Int, Int, const Int*, Int*, Int*, Int*, Int*);

/// A call of one library, which returns its INFO (0 where it has none).
using Call = std::function<Int()>;

struct Case {
  std::string family, name;
  bool yardstick;  ///< whether the yardstick has the routine
  /// The call of a library, with data of its own made from the case's seed.
  std::function<Call(const Library&)> prepare;
};

/// The draw's engine, and the shapes it is biased to.
struct Draw {
  std::mt19937_64 engine;

  Int between(Int low, Int high) { return low + Int(engine() % std::uint64_t(high - low + 1)); }
  template <class X>
  X pick(std::initializer_list<X> values) {
    return values.begin()[between(0, Int(values.size()) - 1)];
  }
  /// From 1 to `most`, logarithmically uniform, so that each octave is drawn about as often.
  Int order(Int most) {
    double u = std::uniform_real_distribution<double>(0, std::log(double(most) + 1))(engine);
    return std::clamp<Int>(Int(std::exp(u)), 1, most);
  }
  /// Dimensions from 1 to `most`: in four draws of ten one of them is thin (1 to 8), in two of ten two are.
  template <std::size_t N>
  std::array<Int, N> thin_biased(Int most) {
    std::array<Int, N> d;
    for (Int& x : d) x = order(most);
    Int kind = between(0, 9), thin = kind < 4 ? 1 : kind < 6 ? 2 : 0;
    for (Int t = 0, first = between(0, Int(N) - 1); t < thin && t < Int(N); ++t)
      d[(first + t) % N] = between(1, 8);
    return d;
  }
};

template <class T>
std::vector<T> values(std::size_t count, unsigned long seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<T> v(std::max<std::size_t>(count, 1));
  for (T& x : v) {
    if constexpr (is_complex<T>)
      x = T(Real<T>(uniform(engine)), Real<T>(uniform(engine)));
    else
      x = T(uniform(engine));
  }
  return v;
}

template <class T>
std::string symbol(const std::string& stem) {
  return std::string(1, prefix<T>) + stem;
}

template <class X>
std::string number(X x) {
  if constexpr (std::is_integral_v<X>) return std::to_string(x);
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(x));
  return text;
}

template <class T>
Case gemm(Draw& d) {
  const char ta = is_complex<T> ? d.pick({'N', 'T', 'C'}) : d.pick({'N', 'T'}),
             tb = is_complex<T> ? d.pick({'N', 'T', 'C'}) : d.pick({'N', 'T'});
  const auto [m, n, k] = d.thin_biased<3>(128);
  const double alpha = d.pick({1.0, 2.0, -1.0}), beta = d.pick({0.0, 0.5, 1.0});
  const Int pad = d.pick({0, 3}), lda = (ta == 'N' ? m : k) + pad, ldb = (tb == 'N' ? k : n) + pad,
            ldc = m + pad;
  const unsigned long seed = d.engine();
  std::string name = symbol<T>("gemm ") + ta + tb + " " + std::to_string(m) + "x" + std::to_string(n) + "x" +
                     std::to_string(k) + " a" + number(alpha) + " b" + number(beta) + (pad ? " ld+3" : "");
  return {symbol<T>("gemm"), name, true, [=](const Library& l) -> Call {
            auto a = std::make_shared<std::vector<T>>(values<T>(lda * (ta == 'N' ? k : m), seed));
            auto b = std::make_shared<std::vector<T>>(values<T>(ldb * (tb == 'N' ? n : k), seed + 1));
            auto c = std::make_shared<std::vector<T>>(values<T>(ldc * n, seed + 2));
            auto* f = l.find<Gemm<T>>(symbol<T>("gemm_"));
            return [=] {
              const T al(alpha), be(beta);
              f(&ta, &tb, &m, &n, &k, &al, a->data(), &lda, b->data(), &ldb, &be, c->data(), &ldc, 1, 1);
              return Int{0};
            };
          }};
}

template <class T>
Case gemv(Draw& d) {
  const char t = is_complex<T> ? d.pick({'N', 'T', 'C'}) : d.pick({'N', 'T'});
  const auto [m, n] = d.thin_biased<2>(128);
  const double alpha = d.pick({1.0, 2.0, -1.0}), beta = d.pick({0.0, 0.5, 1.0});
  const Int pad = d.pick({0, 3}), lda = m + pad, inc = d.pick({1, 1, 1, 2});
  const unsigned long seed = d.engine();
  std::string name = symbol<T>("gemv ") + t + " " + std::to_string(m) + "x" + std::to_string(n) + " a" +
                     number(alpha) + " b" + number(beta) + (pad ? " ld+3" : "") + (inc > 1 ? " inc2" : "");
  return {symbol<T>("gemv"), name, true, [=](const Library& l) -> Call {
            auto a = std::make_shared<std::vector<T>>(values<T>(lda * n, seed));
            auto x = std::make_shared<std::vector<T>>(values<T>(inc * std::max(m, n), seed + 1));
            auto y = std::make_shared<std::vector<T>>(values<T>(inc * std::max(m, n), seed + 2));
            auto* f = l.find<Gemv<T>>(symbol<T>("gemv_"));
            return [=] {
              const T al(alpha), be(beta);
              f(&t, &m, &n, &al, a->data(), &lda, x->data(), &inc, &be, y->data(), &inc, 1);
              return Int{0};
            };
          }};
}

/// TRSM or TRMM; B is put back before each call, so that repeated products and solves stay in range.
template <class T>
Case triangular(Draw& d, const std::string& routine) {
  const char side = d.pick({'L', 'R'}), uplo = d.pick({'U', 'L'}),
             trans = is_complex<T> ? d.pick({'N', 'T', 'C'}) : d.pick({'N', 'T'}), diag = d.pick({'N', 'U'});
  const auto [m, n] = d.thin_biased<2>(64);
  const double alpha = d.pick({1.0, 2.0, -1.0});
  const Int order = side == 'L' ? m : n, pad = d.pick({0, 3}), lda = order + pad, ldb = m + pad;
  const unsigned long seed = d.engine();
  std::string name = symbol<T>(routine + " ") + side + uplo + trans + diag + " " + std::to_string(m) + "x" +
                     std::to_string(n) + " a" + number(alpha) + (pad ? " ld+3" : "");
  return {symbol<T>(routine), name, true, [=](const Library& l) -> Call {
            auto a = std::make_shared<std::vector<T>>(values<T>(lda * order, seed));
            for (Int i = 0; i < order; ++i) (*a)[i + i * lda] += T(Real<T>(order + 1));
            auto kept = std::make_shared<std::vector<T>>(values<T>(ldb * n, seed + 1));
            auto b = std::make_shared<std::vector<T>>(*kept);
            auto* f = l.find<Triangular<T>>(symbol<T>(routine + "_"));
            return [=] {
              const T al(alpha);
              std::copy(kept->begin(), kept->end(), b->begin());
              f(&side, &uplo, &trans, &diag, &m, &n, &al, a->data(), &lda, b->data(), &ldb, 1, 1, 1, 1);
              return Int{0};
            };
          }};
}

/// SYRK of the four precisions, or HERK of the complex ones.
template <class T>
Case rank_k(Draw& d, bool hermitian) {
  const char uplo = d.pick({'U', 'L'}), trans = d.pick({'N', hermitian ? 'C' : 'T'});
  const auto [n, k] = d.thin_biased<2>(128);
  const double alpha = d.pick({1.0, 2.0, -1.0}), beta = d.pick({0.0, 0.5, 1.0});
  const Int pad = d.pick({0, 3}), lda = (trans == 'N' ? n : k) + pad, ldc = n + pad;
  const unsigned long seed = d.engine();
  const std::string routine = hermitian ? "herk" : "syrk";
  std::string name = symbol<T>(routine + " ") + uplo + trans + " " + std::to_string(n) + "x" +
                     std::to_string(k) + " a" + number(alpha) + " b" + number(beta) + (pad ? " ld+3" : "");
  return {symbol<T>(routine), name, true, [=](const Library& l) -> Call {
            auto a = std::make_shared<std::vector<T>>(values<T>(lda * (trans == 'N' ? k : n), seed));
            auto c = std::make_shared<std::vector<T>>(values<T>(ldc * n, seed + 1));
            if (hermitian) {
              for (Int i = 0; i < n; ++i) (*c)[i + i * ldc] = T(std::real((*c)[i + i * ldc]));
              auto* f = l.find<Rank<T, Real<T>>>(symbol<T>("herk_"));
              return [=] {
                const Real<T> al(alpha), be(beta);
                f(&uplo, &trans, &n, &k, &al, a->data(), &lda, &be, c->data(), &ldc, 1, 1);
                return Int{0};
              };
            }
            auto* f = l.find<Rank<T, T>>(symbol<T>("syrk_"));
            return [=] {
              const T al(alpha), be(beta);
              f(&uplo, &trans, &n, &k, &al, a->data(), &lda, &be, c->data(), &ldc, 1, 1);
              return Int{0};
            };
          }};
}

/// GETRF, POTRF or GEQRF of a matrix that is put back before each call.
template <class T>
Case factor(Draw& d, const std::string& routine) {
  Int m = d.order(100), n = routine == "potrf" ? m : d.pick({m, m, d.order(100)});
  const char uplo = d.pick({'U', 'L'});
  const Int pad = d.pick({0, 3}), lda = m + pad;
  const unsigned long seed = d.engine();
  std::string name = symbol<T>(routine + " ") + (routine == "potrf" ? std::string(1, uplo) + " " : "") +
                     std::to_string(m) + "x" + std::to_string(n) + (pad ? " ld+3" : "");
  return {symbol<T>(routine), name, true, [=](const Library& l) -> Call {
            auto kept = std::make_shared<std::vector<T>>(values<T>(lda * n, seed));
            if (routine == "potrf")  // Hermitian, and positive definite by its diagonal
              for (Int j = 0; j < n; ++j) {
                for (Int i = 0; i < j; ++i) {
                  if constexpr (is_complex<T>)
                    (*kept)[j + i * lda] = std::conj((*kept)[i + j * lda]);
                  else
                    (*kept)[j + i * lda] = (*kept)[i + j * lda];
                }
                (*kept)[j + j * lda] = T(Real<T>(2 * n + 1));
              }
            auto a = std::make_shared<std::vector<T>>(*kept);
            auto pivots = std::make_shared<std::vector<Int>>(std::max<Int>(std::min(m, n), 1));
            auto tau = std::make_shared<std::vector<T>>(std::max<Int>(std::min(m, n), 1));
            if (routine == "getrf") {
              auto* f = l.find<Getrf<T>>(symbol<T>("getrf_"));
              return [=] {
                Int info;
                std::copy(kept->begin(), kept->end(), a->begin());
                f(&m, &n, a->data(), &lda, pivots->data(), &info);
                return info;
              };
            }
            if (routine == "potrf") {
              auto* f = l.find<Potrf<T>>(symbol<T>("potrf_"));
              return [=] {
                Int info;
                std::copy(kept->begin(), kept->end(), a->begin());
                f(&uplo, &n, a->data(), &lda, &info, 1);
                return info;
              };
            }
            auto* f = l.find<Geqrf<T>>(symbol<T>("geqrf_"));
            T size;
            Int query = -1, info;
            f(&m, &n, a->data(), &lda, tau->data(), &size, &query, &info);
            auto lwork = std::make_shared<Int>(std::max<Int>(Int(std::real(size)), 1));
            auto work = std::make_shared<std::vector<T>>(*lwork);
            return [=] {
              Int info;
              std::copy(kept->begin(), kept->end(), a->begin());
              f(&m, &n, a->data(), &lda, tau->data(), work->data(), lwork.get(), &info);
              return info;
            };
          }};
}

/// A transform of 2 or 3 dimensions in place, which plans in the call, or one of a single sequence into
/// another from the plan that a first call kept; forward, backward, or the two in turn. The unitary scale of
/// the first keeps repeated calls in range.
template <class R>
Case transform(Draw& d, int dimensions) {
  using C = std::complex<R>;
  const Int way = d.pick({-1, 1, 0});
  const std::string stem = dimensions == 1 ? "fft1dx" : dimensions == 2 ? "fft2d" : "fft3d";
  std::array<Int, 3> lengths = {1, 1, 1};
  if (dimensions == 1) lengths[0] = d.between(2, 4096);
  for (int i = 0; i < dimensions && dimensions > 1; ++i) lengths[i] = d.between(2, dimensions == 2 ? 64 : 16);
  const unsigned long seed = d.engine();
  const Int points = lengths[0] * lengths[1] * lengths[2];
  std::string name = symbol<C>(stem) +
                     (way < 0   ? " forward "
                      : way > 0 ? " backward "
                                : " in turn ") +
                     std::to_string(lengths[0]);
  for (int i = 1; i < dimensions; ++i) name += "x" + std::to_string(lengths[i]);
  const std::string family = symbol<C>(stem) + (dimensions == 1 ? " kept plan" : "");
  return {family, name, false, [=](const Library& l) -> Call {
            auto x = std::make_shared<std::vector<C>>(values<C>(points, seed));
            auto y = std::make_shared<std::vector<C>>(points);
            auto comm = std::make_shared<std::vector<C>>(5 * (lengths[0] + lengths[1] + lengths[2]) + 200);
            auto calls = std::make_shared<Int>(0);
            auto mode = [=] { return way != 0 ? way : ++*calls % 2 == 1 ? Int{-1} : Int{1}; };
            if (dimensions == 1) {
              auto* f = l.find<Fft1dx<R>>(symbol<C>(stem));
              Int info;
              f(0, R(1), 0, points, x->data(), 1, y->data(), 1, comm->data(), &info);
              if (info != 0) return [=] { return info; };
              return [=] {
                Int info;
                f(mode(), R(1), 0, points, x->data(), 1, y->data(), 1, comm->data(), &info);
                return info;
              };
            }
            if (dimensions == 2) {
              auto* f = l.find<Fft2d>(symbol<C>(stem));
              return [=] {
                Int info;
                f(mode(), lengths[0], lengths[1], x->data(), comm->data(), &info);
                return info;
              };
            }
            auto* f = l.find<Fft3d>(symbol<C>(stem));
            return [=] {
              Int info;
              f(mode(), lengths[0], lengths[1], lengths[2], x->data(), comm->data(), &info);
              return info;
            };
          }};
}

/// `n` variates of a law from a generator of its own; V is the type of a variate.
template <class R, class V, class... P>
Case law(Draw& d, const std::string& stem, Int n, P... parameters) {
  const Int generator = d.pick({1, 3, 4});
  std::string name = symbol<R>(stem) + " " + std::to_string(n);
  ((name += " " + number(parameters)), ...);
  name += " generator " + std::to_string(generator);
  const unsigned long seed = d.engine() % 1000000 + 1;
  return {symbol<R>(stem), name, false, [=](const Library& l) -> Call {
            auto state = std::make_shared<std::vector<Int>>(633);
            auto x = std::make_shared<std::vector<V>>(n);
            Int first = Int(seed), lseed = 1, lstate = 633, info;
            l.find<Initialize>(symbol<R>("randinitialize"))(generator, 0, &first, &lseed, state->data(),
                                                            &lstate, &info);
            if (info != 0) return [=] { return info; };
            auto* f = l.find<void(Int, P..., Int*, V*, Int*)>(symbol<R>(stem));
            return [=] {
              Int info;
              f(n, parameters..., state->data(), x->data(), &info);
              return info;
            };
          }};
}

template <class R>
Case random_law(Draw& d) {
  const Int n = d.pick({1, 4, 10000});
  switch (d.between(0, 6)) {
    case 0: return law<R, R>(d, "randuniform", n, R(-1), R(d.pick({1, 2, 1000})));
    case 1: return law<R, R>(d, "randgaussian", n, R(0), R(d.pick({1, 4})));
    case 2: return law<R, R>(d, "randexponential", n, R(d.pick({1, 3})));
    case 3: return law<R, R>(d, "randgamma", n, R(d.pick({0.5, 2.5, 9.0})), R(1));
    case 4: return law<R, Int>(d, "randpoisson", n, R(d.pick({0.5, 10.0, 1e6})));
    case 5: return law<R, Int>(d, "randbinomial", n, Int(d.pick({10, 1000, 100000000})), R(0.3));
    default: {
      // Ranges from a few integers to nearly all of them, some from 0 and some about it.
      const Int bits = d.between(1, 61), reach = Int{1} << bits;
      return d.pick({0, 1}) ? law<R, Int>(d, "randdiscreteuniform", n, Int{0}, reach - 1)
                            : law<R, Int>(d, "randdiscreteuniform", n, -reach, reach);
    }
  }
}

/// One call of the draw, of one of the four precisions where the routine has them.
template <class T>
Case one_of(Draw& d, int family) {
  using R = Real<T>;
  switch (family) {
    case 0: return gemm<T>(d);
    case 1: return gemv<T>(d);
    case 2: return triangular<T>(d, "trsm");
    case 3: return triangular<T>(d, "trmm");
    case 4: return rank_k<T>(d, is_complex<T> && d.pick({0, 1}));
    case 5: return factor<T>(d, d.pick({"getrf", "potrf", "geqrf"}));
    case 6: return is_complex<T> ? transform<R>(d, int(d.between(1, 3))) : random_law<R>(d);
    default: return random_law<R>(d);
  }
}

std::vector<Case> draw(unsigned long seed, Int calls) {
  Draw d{std::mt19937_64(seed)};
  // Half of the calls are products, as in the programs that call the library most.
  const int weights[] = {50, 8, 7, 7, 6, 8, 7, 7};
  std::vector<Case> cases;
  for (Int i = 0; i < calls; ++i) {
    int family = 0;
    for (Int w = d.between(0, 99); w >= weights[family];) w -= weights[family++];
    switch (d.between(0, 3)) {
      case 0: cases.push_back(one_of<float>(d, family)); break;
      case 1: cases.push_back(one_of<double>(d, family)); break;
      case 2: cases.push_back(one_of<std::complex<float>>(d, family)); break;
      default: cases.push_back(one_of<std::complex<double>>(d, family));
    }
  }
  return cases;
}

/// The medians of the libraries' times of a case over `rounds` rounds, each round timing the libraries in an
/// order that turns, or an empty list if a call failed.
std::vector<double> times_of(const Case& c, const std::vector<Library>& libraries, int rounds,
                             double budget) {
  std::vector<Call> calls;
  for (std::size_t b = 0; b < libraries.size(); ++b) {
    if (b == 2 && !c.yardstick) break;
    calls.push_back(c.prepare(libraries[b]));
    if (Int info = calls.back()(); info != 0) {
      std::fprintf(stderr, "%s: INFO %ld in library %zu\n", c.name.c_str(), long(info), b + 1);
      return {};
    }
  }
  std::vector<std::vector<double>> times(calls.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < calls.size(); ++k) {
      std::size_t b = (k + std::size_t(round)) % calls.size();
      times[b].push_back(best_of_batches(calls[b], budget));
    }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

std::string option(int argc, char** argv, const std::string& key, const std::string& otherwise) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(key + "=", 0) == 0) return argv[i] + key.size() + 1;
  return otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i)
    if (std::strchr(argv[i], '/') && !std::strchr(argv[i], '=')) paths.push_back(argv[i]);
  if (paths.size() < 2 || paths.size() > 3)
    return std::fprintf(stderr,
                        "usage: %s NEW/libvorn.so SECOND/libvorn.so [YARD.so] [seed=N] [calls=N] [rounds=N] "
                        "[only=TEXT]\n",
                        argv[0]),
           2;
  setenv("OPENBLAS_NUM_THREADS", "1", 0);
  omp_set_num_threads(1);
  std::vector<Library> libraries;
  for (std::size_t b = 0; b < paths.size(); ++b) {
    libraries.push_back({dlopen(paths[b].c_str(), RTLD_NOW | RTLD_LOCAL | (b == 2 ? RTLD_DEEPBIND : 0))});
    if (!libraries.back().handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  }
  if (libraries[0].handle == libraries[1].handle)
    return std::fprintf(stderr, "%s and %s are the same build: copy one\n", paths[0].c_str(),
                        paths[1].c_str()),
           2;
  const unsigned long seed = std::stoul(option(argc, argv, "seed", std::to_string(std::random_device{}())));
  const Int calls = std::stoll(option(argc, argv, "calls", "2400"));
  const int rounds = std::max(1, std::stoi(option(argc, argv, "rounds", "3")));
  const std::string only = option(argc, argv, "only", "");
  std::printf("seed=%lu calls=%ld: %s against %s%s%s\n", seed, long(calls), paths[0].c_str(),
              paths[1].c_str(), paths.size() > 2 ? " and " : "", paths.size() > 2 ? paths[2].c_str() : "");

  struct Timed {
    const Case* c;
    std::vector<double> seconds;
  };
  std::vector<Case> cases = draw(seed, calls);
  std::vector<Timed> timed;
  for (const Case& c : cases)
    if (c.name.find(only) != std::string::npos)
      if (auto t = times_of(c, libraries, rounds, 0.002); !t.empty()) timed.push_back({&c, t});

  const auto ratio = [](const Timed& t, std::size_t b) { return t.seconds[b] / t.seconds[0]; };
  long again = 0, below = 0;
  std::printf("\nbelow 0.95 of the second build after a second pass (second/this, yardstick/this):\n");
  for (Timed& t : timed) {
    if (ratio(t, 1) >= 0.95) continue;
    ++again;
    if (auto longer = times_of(*t.c, libraries, 9, 0.01); !longer.empty()) t.seconds = longer;
    if (ratio(t, 1) >= 0.95) continue;
    ++below;
    std::printf("  %-44s %5.2f", t.c->name.c_str(), ratio(t, 1));
    if (t.seconds.size() > 2) std::printf("  %5.2f", ratio(t, 2));
    std::printf("  %9.3f us\n", t.seconds[0] * 1e6);
    std::fflush(stdout);
  }
  std::printf("%ld of %zu calls timed again, %ld stay below\n", again, timed.size(), below);

  struct Means {
    long count = 0, yard = 0;
    double second = 0, yardstick = 0, least = 1e9;
  };
  std::map<std::string, Means> families;
  Means all;
  for (const Timed& t : timed)
    for (Means* m : {&families[t.c->family], &all}) {
      ++m->count;
      m->second += std::log(ratio(t, 1));
      m->least = std::min(m->least, ratio(t, 1));
      if (t.seconds.size() > 2) ++m->yard, m->yardstick += std::log(ratio(t, 2));
    }
  std::printf("\n%-20s %6s %8s %8s %10s\n", "family", "calls", "second", "least", "yardstick");
  const auto print = [](const std::string& name, const Means& m) {
    std::printf("%-20s %6ld %8.2f %8.2f", name.c_str(), m.count, std::exp(m.second / double(m.count)),
                m.least);
    if (m.yard > 0) std::printf(" %10.2f", std::exp(m.yardstick / double(m.yard)));
    std::printf("\n");
  };
  for (const auto& [name, m] : families) print(name, m);
  if (all.count > 0) print("every call", all);
}
