// Times a seeded random draw of small calls, as a new user would make them, in this build, a second build and
// another library, turn about in one process, and prints the cases where this build stays below 0.95 of the
// second and each family's geometric mean.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare -fopenmp scripts/compare/time_sweep.cpp -ldl -o time_sweep
//     OMP_NUM_THREADS=1 taskset -c 10 ./time_sweep NEW/libvorn.so OLD/libvorn.so OTHER.so [seed=N] [calls=N]
//         [rounds=N] [only=TEXT]
//
// The draw changes with the seed (1 by default) and holds at least `calls` calls (2,000 by default): GEMM of
// the four precisions with every pair of operations, M, N and K from 1 to 128 with one in three of them
// below nine, alpha 1, 2 or -1, beta 0, 0.5 or 1 and each leading dimension tight or three more; GEMV; TRSM
// and TRMM on both sides to order 64; SYRK and HERK; GETRF, POTRF and GEQRF to order 100; 2-D and 3-D
// transforms that plan in the call and 1-D ones on a kept plan; and random laws at N = 1, 4 and 10,000, the
// discrete uniform over wide ranges among them. Each round times every case in the three libraries, the
// order turning from round to round, by the best of batches of calls; a case prints the median over the
// rounds. The other library has no transforms and no random laws: those families compare the builds alone.
// Every case below 0.95 of the second build is timed again over three times as many rounds, and those that
// stay below are listed; `only` keeps the cases whose names hold TEXT. Calls that change their operands in
// place (the triangular calls and the factorisations) restore them first, in every library alike.
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

/// A call, which returns its INFO (0 for the routines without one).
using Call = std::function<Int()>;

struct Case {
  std::string family, name;
  bool ours_only = false;
  /// Makes what a library's calls need, and returns the call.
  std::function<Call(const Library&)> prepare;
};

using Draw = std::mt19937_64;

Int below(Draw& draw, Int n) { return Int(draw() % std::uint64_t(n)); }

/// From 1 to `most`, one in three of them below nine: thin shapes are common in the callers' loops.
Int size(Draw& draw, Int most) {
  return below(draw, 3) == 0 ? 1 + below(draw, std::min<Int>(8, most)) : 1 + below(draw, most);
}

template <class T>
T pick(Draw& draw, std::initializer_list<T> values) {
  return values.begin()[below(draw, Int(values.size()))];
}

/// `count` values in [-1, 1], with room for at least one.
template <class T>
std::shared_ptr<std::vector<T>> values(Int count, std::uint64_t seed) {
  Draw engine(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  auto v = std::make_shared<std::vector<T>>(std::max<Int>(count, 1));
  for (T& x : *v) {
    if constexpr (is_complex<T>) {
      x = T(Real<T>(uniform(engine)), Real<T>(uniform(engine)));
    } else {
      x = T(uniform(engine));
    }
  }
  return v;
}

/// A matrix of order n in `a` with leading dimension `ld` whose diagonal is `diagonal`: triangular solves and
/// factorisations stay in range.
template <class T>
void strengthen(std::vector<T>& a, Int n, Int ld, Real<T> diagonal) {
  for (Int i = 0; i < n; ++i) a[i + i * ld] = T(diagonal);
}

template <class T>
std::string symbol(const std::string& routine) {
  return std::string(1, prefix<T>) + routine + "_";
}

std::string shape(std::initializer_list<Int> sizes) {
  std::string text;
  for (Int s : sizes) text += (text.empty() ? "" : "x") + std::to_string(s);
  return text;
}

std::string scalars(double alpha, double beta) {
  char text[40];
  std::snprintf(text, sizeof text, " a=%g b=%g", alpha, beta);
  return text;
}

template <class T>
Case gemm_case(Draw& draw) {
  const char* ops = is_complex<T> ? "NTC" : "NT";
  const Int count = is_complex<T> ? 3 : 2;
  char ta = ops[below(draw, count)], tb = ops[below(draw, count)];
  Int m = size(draw, 128), n = size(draw, 128), k = size(draw, 128);
  Int lda = (ta == 'N' ? m : k) + pick<Int>(draw, {0, 3}),
      ldb = (tb == 'N' ? k : n) + pick<Int>(draw, {0, 3}), ldc = m + pick<Int>(draw, {0, 3});
  double alpha = pick(draw, {1.0, 2.0, -1.0}), beta = pick(draw, {0.0, 0.5, 1.0});
  std::string name = std::string(1, prefix<T>) + "gemm " + ta + tb + " " + shape({m, n, k}) + " ld " +
                     shape({lda, ldb, ldc}) + scalars(alpha, beta);
  return {std::string(1, prefix<T>) + "gemm", name, false, [=](const Library& l) -> Call {
            auto a = values<T>(lda * (ta == 'N' ? k : m), 1), b = values<T>(ldb * (tb == 'N' ? n : k), 2),
                 c = values<T>(ldc * n, 3);
            auto* f = l.find<Gemm<T>>(symbol<T>("gemm"));
            return [=] {
              const T al(alpha), be(beta);
              f(&ta, &tb, &m, &n, &k, &al, a->data(), &lda, b->data(), &ldb, &be, c->data(), &ldc, 1, 1);
              return Int{0};
            };
          }};
}

template <class T>
using Gemv = void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*, const Int*,
                  const T*, T*, const Int*, Length);

template <class T>
Case gemv_case(Draw& draw) {
  char t = (is_complex<T> ? "NTC" : "NT")[below(draw, is_complex<T> ? 3 : 2)];
  Int m = size(draw, 128), n = size(draw, 128), lda = m + pick<Int>(draw, {0, 3});
  double alpha = pick(draw, {1.0, 2.0, -1.0}), beta = pick(draw, {0.0, 0.5, 1.0});
  std::string name = std::string(1, prefix<T>) + "gemv " + t + " " + shape({m, n}) + " ld " +
                     std::to_string(lda) + scalars(alpha, beta);
  return {std::string(1, prefix<T>) + "gemv", name, false, [=](const Library& l) -> Call {
            auto a = values<T>(lda * n, 1), x = values<T>(std::max(m, n), 2),
                 y = values<T>(std::max(m, n), 3);
            auto* f = l.find<Gemv<T>>(symbol<T>("gemv"));
            return [=] {
              const T al(alpha), be(beta);
              const Int one = 1;
              f(&t, &m, &n, &al, a->data(), &lda, x->data(), &one, &be, y->data(), &one, 1);
              return Int{0};
            };
          }};
}

/// TRSM or TRMM; B is restored before every call.
template <class T>
Case triangular_case(Draw& draw, const std::string& routine) {
  char side = pick(draw, {'L', 'R'}), uplo = pick(draw, {'U', 'L'}), diag = pick(draw, {'N', 'U'});
  char t = (is_complex<T> ? "NTC" : "NT")[below(draw, is_complex<T> ? 3 : 2)];
  Int m = size(draw, 64), n = size(draw, 64), order = side == 'L' ? m : n;
  Int lda = order + pick<Int>(draw, {0, 3}), ldb = m + pick<Int>(draw, {0, 3});
  double alpha = pick(draw, {1.0, 2.0, -1.0});
  std::string name = std::string(1, prefix<T>) + routine + " " + side + uplo + t + diag + " " +
                     shape({m, n}) + " ld " + shape({lda, ldb}) + scalars(alpha, 0);
  return {std::string(1, prefix<T>) + routine, name, false, [=](const Library& l) -> Call {
            auto a = values<T>(lda * order, 1), b = values<T>(ldb * n, 2);
            strengthen(*a, order, lda, Real<T>(order + 1));
            auto kept = std::make_shared<std::vector<T>>(*b);
            auto* f = l.find<Triangular<T>>(symbol<T>(routine));
            return [=] {
              const T al(alpha);
              std::copy(kept->begin(), kept->end(), b->begin());
              f(&side, &uplo, &t, &diag, &m, &n, &al, a->data(), &lda, b->data(), &ldb, 1, 1, 1, 1);
              return Int{0};
            };
          }};
}

/// SYRK, or HERK with its real scalars.
template <class T, class S>
Case rank_case(Draw& draw, const std::string& routine) {
  char uplo = pick(draw, {'U', 'L'}), t = pick(draw, {'N', routine == "herk" ? 'C' : 'T'});
  Int n = size(draw, 128), k = size(draw, 128);
  Int lda = (t == 'N' ? n : k) + pick<Int>(draw, {0, 3}), ldc = n + pick<Int>(draw, {0, 3});
  double alpha = pick(draw, {1.0, 2.0, -1.0}), beta = pick(draw, {0.0, 0.5, 1.0});
  std::string name = std::string(1, prefix<T>) + routine + " " + uplo + t + " " + shape({n, k}) + " ld " +
                     shape({lda, ldc}) + scalars(alpha, beta);
  return {std::string(1, prefix<T>) + routine, name, false, [=](const Library& l) -> Call {
            auto a = values<T>(lda * (t == 'N' ? k : n), 1), c = values<T>(ldc * n, 3);
            auto* f = l.find<Rank<T, S>>(symbol<T>(routine));
            return [=] {
              const S al(alpha), be(beta);
              f(&uplo, &t, &n, &k, &al, a->data(), &lda, &be, c->data(), &ldc, 1, 1);
              return Int{0};
            };
          }};
}

template <class T>
using Geqrf = void(const Int*, const Int*, T*, const Int*, T*, T*, const Int*, Int*);

/// GETRF, POTRF or GEQRF of up to order 100; A is restored before every call.
template <class T>
Case factor_case(Draw& draw, const std::string& routine) {
  Int n = 1 + below(draw, 100), m = routine == "potrf" ? n : 1 + below(draw, 100);
  Int lda = m + pick<Int>(draw, {0, 3});
  char uplo = pick(draw, {'U', 'L'});
  std::string name = std::string(1, prefix<T>) + routine + " " +
                     (routine == "potrf" ? std::string(1, uplo) + " " : "") + shape({m, n}) + " ld " +
                     std::to_string(lda);
  return {
      std::string(1, prefix<T>) + routine, name, false, [=](const Library& l) -> Call {
        auto a = values<T>(lda * n, 1);
        if (routine == "potrf") {
          // A Hermitian matrix whose diagonal outweighs the rest of its row.
          for (Int j = 0; j < n; ++j)
            for (Int i = 0; i < j; ++i) {
              if constexpr (is_complex<T>) {
                (*a)[j + i * lda] = std::conj((*a)[i + j * lda]);
              } else {
                (*a)[j + i * lda] = (*a)[i + j * lda];
              }
            }
          strengthen(*a, n, lda, Real<T>(n + 1));
        }
        auto kept = std::make_shared<std::vector<T>>(*a);
        auto pivots = std::make_shared<std::vector<Int>>(std::max<Int>(1, std::min(m, n)));
        auto tau = values<T>(std::min(m, n), 4);
        Int lwork = -1, info;
        T query;
        if (routine == "geqrf")
          l.find<Geqrf<T>>(symbol<T>(routine))(&m, &n, a->data(), &lda, tau->data(), &query, &lwork, &info);
        auto work = values<T>(Int(std::real(query)) + 1, 5);
        lwork = Int(work->size());
        void* f = l.find(symbol<T>(routine));
        return [=] {
          Int out;
          std::copy(kept->begin(), kept->end(), a->begin());
          if (routine == "getrf")
            reinterpret_cast<Getrf<T>*>(f)(&m, &n, a->data(), &lda, pivots->data(), &out);
          if (routine == "potrf") reinterpret_cast<Potrf<T>*>(f)(&uplo, &n, a->data(), &lda, &out, 1);
          if (routine == "geqrf")
            reinterpret_cast<Geqrf<T>*>(f)(&m, &n, a->data(), &lda, tau->data(), work->data(), &lwork, &out);
          return out;
        };
      }};
}

/// A complex transform of the C face: 2-D and 3-D plan in the call, 1-D takes a plan kept in COMM. The
/// transforms without a scale keep the size of their data, so repeated calls stay in range.
template <class R>
Case transform_case(Draw& draw, int dimensions) {
  using C = std::complex<R>;
  const std::string p(1, sizeof(R) == 4 ? 'c' : 'z');
  Int mode = pick<Int>(draw, {-1, 1});
  Int l = dimensions == 3 ? 1 + below(draw, 16) : 1,
      m = dimensions >= 2 ? 1 + below(draw, dimensions == 3 ? 16 : 64) : 1,
      n = 1 + below(draw, dimensions == 1   ? 1024
                          : dimensions == 3 ? 16
                                            : 64);
  std::string routine = p + (dimensions == 1 ? "fft1dx" : dimensions == 2 ? "fft2d" : "fft3d");
  std::string name = routine + (mode < 0 ? " forward " : " backward ") +
                     (dimensions == 1   ? shape({n})
                      : dimensions == 2 ? shape({m, n})
                                        : shape({l, m, n}));
  return {routine, name, true, [=](const Library& library) -> Call {
            Int points = l * m * n;
            auto x = values<C>(points, 6), y = values<C>(points, 7),
                 comm = values<C>(5 * points + 5 * (l + m + n) + 200, 8);
            void* f = library.find(routine);
            if (dimensions == 1) {
              using OneDx = void(Int, R, Int, Int, C*, Int, C*, Int, C*, Int*);
              auto* one = reinterpret_cast<OneDx*>(f);
              Int info;
              one(0, R(1), 1, n, x->data(), 1, y->data(), 1, comm->data(), &info);
              const R scale = R(1) / std::sqrt(R(n));
              return [=] {
                Int out;
                one(mode, scale, 1, n, x->data(), 1, y->data(), 1, comm->data(), &out);
                return out;
              };
            }
            if (dimensions == 2)
              return [=] {
                Int out;
                reinterpret_cast<void (*)(Int, Int, Int, C*, C*, Int*)>(f)(mode, m, n, x->data(),
                                                                           comm->data(), &out);
                return out;
              };
            return [=] {
              Int out;
              reinterpret_cast<void (*)(Int, Int, Int, Int, C*, C*, Int*)>(f)(mode, l, m, n, x->data(),
                                                                              comm->data(), &out);
              return out;
            };
          }};
}

/// `n` variates of a law of the C face from a Twister of its own; V is the type of a variate.
template <class R, class V, class... P>
Case law_case(const std::string& law, Int n, P... parameters) {
  const std::string routine = std::string(1, sizeof(R) == 4 ? 's' : 'd') + "rand" + law;
  std::string name = routine + " " + std::to_string(n);
  ((name += " " + std::to_string(parameters)), ...);
  return {routine, name, true, [=](const Library& l) -> Call {
            auto state = std::make_shared<std::vector<Int>>(633);
            auto x = std::make_shared<std::vector<V>>(n);
            Int seed = 1, lseed = 1, lstate = 633, info;
            using Initialize = void(Int, Int, const Int*, Int*, Int*, Int*, Int*);
            l.find<Initialize>(routine.substr(0, 1) + "randinitialize")(3, 0, &seed, &lseed, state->data(),
                                                                        &lstate, &info);
            auto* f = l.find<void(Int, P..., Int*, V*, Int*)>(routine);
            return [=] {
              Int out;
              f(n, parameters..., state->data(), x->data(), &out);
              return out;
            };
          }};
}

template <class R>
Case random_case(Draw& draw) {
  Int n = pick<Int>(draw, {1, 4, 10000});
  switch (below(draw, 8)) {
    case 0: return law_case<R, R>("uniform", n, R(-1), R(2));
    case 1: return law_case<R, R>("gaussian", n, R(0), R(1));
    case 2: return law_case<R, R>("exponential", n, R(1));
    case 3: return law_case<R, R>("gamma", n, R(pick(draw, {0.5, 2.5})), R(1));
    case 4: return law_case<R, Int>("poisson", n, R(pick(draw, {10.0, 1e6})));
    case 5: return law_case<R, Int>("binomial", n, pick<Int>(draw, {100, 100'000'000}), R(0.3));
    default: {
      // Ranges of every width, up to nearly all 64-bit integers.
      Int low = -(Int{1} << below(draw, 62)), high = Int{1} << below(draw, 62);
      return law_case<R, Int>("discreteuniform", n, low, high);
    }
  }
}

template <class T>
void draw_precision(Draw& draw, std::vector<Case>& cases, Int calls) {
  // Of every 40 calls of a precision: 20 products, 3 GEMV, 2 TRSM, 2 TRMM, 2 SYRK, 1 HERK, 1 of each
  // factorisation, 3 transforms and 4 laws.
  for (Int i = 0; i < calls; ++i) {
    Int slot = i % 40;
    if (slot < 20) {
      cases.push_back(gemm_case<T>(draw));
    } else if (slot < 23) {
      cases.push_back(gemv_case<T>(draw));
    } else if (slot < 25) {
      cases.push_back(triangular_case<T>(draw, "trsm"));
    } else if (slot < 27) {
      cases.push_back(triangular_case<T>(draw, "trmm"));
    } else if (slot < 29) {
      cases.push_back(rank_case<T, T>(draw, "syrk"));
    } else if (slot == 29) {
      if constexpr (is_complex<T>) {
        cases.push_back(rank_case<T, Real<T>>(draw, "herk"));
      } else {
        cases.push_back(rank_case<T, T>(draw, "syrk"));
      }
    } else if (slot < 33) {
      cases.push_back(factor_case<T>(draw, slot == 30 ? "getrf" : slot == 31 ? "potrf" : "geqrf"));
    } else if (slot < 36) {
      if constexpr (is_complex<T>) {
        cases.push_back(transform_case<Real<T>>(draw, int(slot - 32)));
      } else {
        cases.push_back(gemm_case<T>(draw));
      }
    } else {
      cases.push_back(random_case<Real<T>>(draw));
    }
  }
}

/// Median seconds of each library's call over `rounds` rounds, the order turning from round to round, and
/// the INFO of each library's first call.
struct Timed {
  std::vector<double> seconds;
  std::vector<Int> info;
};

Timed time_case(const std::vector<Library>& libraries, const Case& c, int rounds) {
  std::size_t count = c.ours_only ? 2 : libraries.size();
  std::vector<Call> calls;
  Timed timed;
  for (std::size_t b = 0; b < count; ++b) {
    calls.push_back(c.prepare(libraries[b]));
    timed.info.push_back(calls.back()());
  }
  std::vector<std::vector<double>> times(count);
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t b = (i + std::size_t(round)) % count;
      times[b].push_back(best_of_batches(calls[b], 0.002));
    }
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    timed.seconds.push_back(t[t.size() / 2]);
  }
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !std::strchr(argv[1], '/') || !std::strchr(argv[2], '/') || !std::strchr(argv[3], '/'))
    return std::fprintf(
               stderr,
               "usage: %s NEW/libvorn.so OLD/libvorn.so OTHER.so [seed=N] [calls=N] [rounds=N] [only=TEXT]\n",
               argv[0]),
           2;
  std::uint64_t seed = 1;
  Int calls = 2000;
  int rounds = 5;
  std::string only;
  for (int i = 4; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("seed=", 0) == 0) seed = std::stoull(word.substr(5));
    if (word.rfind("calls=", 0) == 0) calls = std::stoll(word.substr(6));
    if (word.rfind("rounds=", 0) == 0) rounds = std::max(1, std::stoi(word.substr(7)));
    if (word.rfind("only=", 0) == 0) only = word.substr(5);
  }
  std::vector<Library> libraries;
  for (int b = 0; b < 3; ++b) {
    void* handle = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back({handle});
  }
  // The loader hands back the library it has already, so one file named twice would be timed against itself.
  if (libraries[0].handle == libraries[1].handle)
    return std::fprintf(stderr, "%s and %s are the same build: copy one\n", argv[1], argv[2]), 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Draw draw(seed);
  std::vector<Case> cases;
  const Int each = (calls + 3) / 4;
  draw_precision<float>(draw, cases, each);
  draw_precision<double>(draw, cases, each);
  draw_precision<std::complex<float>>(draw, cases, each);
  draw_precision<std::complex<double>>(draw, cases, each);
  std::erase_if(cases, [&](const Case& c) { return c.name.find(only) == std::string::npos; });
  std::printf(
      "seed %llu: %zu calls, %d rounds; ratios are the second build's time and the other library's over "
      "this build's\n",
      static_cast<unsigned long long>(seed), cases.size(), rounds);

  struct Mean {
    double old_logs = 0, other_logs = 0;
    long count = 0, others = 0;
  };
  std::map<std::string, Mean> families;
  std::vector<std::string> below;
  long refused = 0;
  for (const Case& c : cases) {
    Timed timed = time_case(libraries, c, rounds);
    // A case below 0.95 of the second build is timed again, over more rounds, before it counts as slower.
    if (timed.seconds[1] / timed.seconds[0] < 0.95) timed = time_case(libraries, c, 3 * rounds);
    const std::vector<double>& t = timed.seconds;
    Mean& mean = families[c.family];
    mean.old_logs += std::log(t[1] / t[0]);
    ++mean.count;
    if (t.size() > 2) mean.other_logs += std::log(t[2] / t[0]), ++mean.others;
    // A call that a library refuses takes no time: it is shown, as the ratio says nothing of speed.
    std::string infos;
    for (Int info : timed.info) infos += " " + std::to_string(info);
    bool refusal = std::ranges::any_of(timed.info, [](Int info) { return info != 0; });
    if (refusal) ++refused, std::printf("INFO%s: %s\n", infos.c_str(), c.name.c_str());
    if (t[1] / t[0] < 0.95) {
      char line[300];
      std::snprintf(line, sizeof line, "%-60s %9.2f us %9.2f us  %.2f", c.name.c_str(), 1e6 * t[0],
                    1e6 * t[1], t[1] / t[0]);
      below.push_back(line + (t.size() > 2 ? "  other " + std::to_string(t[2] / t[0]).substr(0, 4) : "") +
                      (refusal ? "  INFO" + infos : ""));
    }
  }
  if (refused > 0) std::printf("%ld calls had a nonzero INFO in some library\n", refused);
  std::printf("\n%zu below 0.95 of the second build (this, second, ratio):\n", below.size());
  for (const std::string& line : below) std::printf("%s\n", line.c_str());
  std::printf("\n%-24s %6s %8s %8s\n", "family", "calls", "second", "other");
  for (const auto& [family, mean] : families) {
    std::printf("%-24s %6ld %8.3f", family.c_str(), mean.count, std::exp(mean.old_logs / double(mean.count)));
    if (mean.others > 0) std::printf(" %8.3f", std::exp(mean.other_logs / double(mean.others)));
    std::printf("\n");
  }
}
