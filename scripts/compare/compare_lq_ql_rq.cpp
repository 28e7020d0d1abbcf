// Runs the LQ, QL and RQ factorisations (xGELQF, xGEQLF, xGERQF and their unblocked xGELQ2, xGEQL2, xGERQ2),
// the generation of their factors (xORGLQ, xORGQL, xORGRQ; xUNG.. for complex data) and their application
// (xORMLQ, xORMQL, xORMRQ; xUNM..) from both sides, with and without the adjoint, and the single reflector
// routines xLARF and, in real precisions, xLARFG, of two builds of the library on the same inputs, and
// compares every bit of what they write, INFO and WORK(1).
//
//     g++ -std=c++20 -O2 scripts/compare/compare_lq_ql_rq.cpp -ldl -o compare_lq_ql_rq
//     OMP_NUM_THREADS=3 ./compare_lq_ql_rq OLD/libvorn.so NEW/libvorn.so
//
// All four precisions; shapes from 0 to past the first blocked panel; the least LDA and one with rows to
// spare; random inputs also scaled down to a few times the least normal number; xLARF and xLARFG with
// increments of 1, more than 1 and negative. Prints each difference; the exit code is 1 if a result differs.
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Factor = void(const I*, const I*, void*, const I*, void*, void*, const I*, I*);
using Unblocked = void(const I*, const I*, void*, const I*, void*, void*, I*);
using Generate = void(const I*, const I*, const I*, void*, const I*, const void*, void*, const I*, I*);
using Multiply = void(const char*, const char*, const I*, const I*, const I*, const void*, const I*,
                      const void*, void*, const I*, void*, const I*, I*, std::size_t, std::size_t);
using Larf = void(const char*, const I*, const I*, const void*, const I*, const void*, void*, const I*, void*,
                  std::size_t);
using Larfg = void(const I*, void*, void*, const I*, void*);

/// Where each of the three factorisations keeps its k reflectors in a p by q matrix, and how long they are.
struct Family {
  const char* stem;  // GELQF's "LQ"
  bool rows;         // the reflectors lie along rows
  bool trailing;     // the reflectors are the last k rows or columns
};
constexpr Family families[] = {{"LQ", true, false}, {"QL", false, true}, {"RQ", true, true}};

template <class R>
void compare_factorisations(Library (&libraries)[2], char letter, int reals, Tally& tally) {
  const std::string p(1, letter);
  const I sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 33, 56, 57, 64, 65, 100, 130};
  unsigned seed = 1;
  for (const Family& family : families) {
    const std::string stem = family.stem, factor = "GE" + stem + "F", unblocked_name = "GE" + stem + "2";
    Factor* geqxf[2] = {libraries[0].find<Factor>(p + factor), libraries[1].find<Factor>(p + factor)};
    Unblocked* geqx2[2] = {libraries[0].find<Unblocked>(p + unblocked_name),
                           libraries[1].find<Unblocked>(p + unblocked_name)};
    const std::string generate = (reals == 1 ? "ORG" : "UNG") + stem,
                      multiply = (reals == 1 ? "ORM" : "UNM") + stem;
    Generate* orgxx[2] = {libraries[0].find<Generate>(p + generate),
                          libraries[1].find<Generate>(p + generate)};
    Multiply* ormxx[2] = {libraries[0].find<Multiply>(p + multiply),
                          libraries[1].find<Multiply>(p + multiply)};
    for (I m : sizes)
      for (I n : sizes)
        for (I spare : {I{0}, I{3}})
          for (Input kind : inputs)
            for (bool tiny : {false, true}) {
              if ((m > 64 && n > 64 && spare > 0) || (tiny && kind != Input::random)) continue;
              const I lda = std::max<I>(m, 1) + spare, k = std::min(m, n),
                      lwork = 300 * std::max<I>({m, n, 1});
              const std::size_t count = std::size_t(lda * std::max<I>(n, 1)) * reals;
              std::vector<R> a = input_of<R>(kind, count, ++seed);
              if (tiny)
                for (R& x : a) x *= 16 * std::numeric_limits<R>::min();
              const std::string what = p + " m " + std::to_string(m) + " n " + std::to_string(n) + " lda " +
                                       std::to_string(lda) + ", " + name_of(kind) + (tiny ? ", tiny" : "");
              std::vector<R> results[2] = {a, a}, taus[2], works[2];
              I info[2];
              for (bool blocked : {false, true}) {
                for (int b = 0; b < 2; ++b) {
                  results[b] = a;
                  taus[b].assign(std::size_t(std::max<I>(k, 1)) * reals, R(-7));
                  works[b].assign(std::size_t(lwork) * reals, R(0));
                  if (blocked)
                    geqxf[b](&m, &n, results[b].data(), &lda, taus[b].data(), works[b].data(), &lwork,
                             &info[b]);
                  else
                    geqx2[b](&m, &n, results[b].data(), &lda, taus[b].data(), works[b].data(), &info[b]);
                }
                const std::string name = (blocked ? factor : unblocked_name) + " " + what;
                tally.results(results[0].data(), results[1].data(), count, info[0], info[1], name);
                tally.results(taus[0].data(), taus[1].data(), taus[0].size(), 0, 0, name + ", tau");
                if (blocked) tally.results(works[0].data(), works[1].data(), reals, 0, 0, name + ", work");
              }
              // The reflectors of the factorisation, as the generation and the application take them.
              const I length = family.rows ? n : m;
              const I offset = !family.trailing ? 0 : family.rows ? m - k : (n - k) * lda;
              if (family.rows ? m <= n : n <= m) {
                std::vector<R> q[2] = {results[0], results[1]};
                for (int b = 0; b < 2; ++b)
                  orgxx[b](&m, &n, &k, q[b].data(), &lda, taus[b].data(), works[b].data(), &lwork, &info[b]);
                tally.results(q[0].data(), q[1].data(), count, info[0], info[1],
                              std::string(generate).append(" ").append(what));
              }
              for (char side : {'L', 'R'})
                for (char trans : {'N', reals == 1 ? 'T' : 'C'})
                  for (I nrhs : {I{1}, I{2}, I{5}}) {
                    const I rows = side == 'L' ? length : nrhs, cols = side == 'L' ? nrhs : length;
                    const I ldc = std::max<I>(rows, 1);
                    const I lda_m = family.rows ? std::max<I>(k, 1) : std::max<I>(length, 1);
                    if (lda < lda_m) continue;
                    std::vector<R> c =
                        input_of<R>(kind, std::size_t(ldc * std::max<I>(cols, 1)) * reals, ++seed);
                    std::vector<R> products[2] = {c, c};
                    for (int b = 0; b < 2; ++b)
                      ormxx[b](&side, &trans, &rows, &cols, &k, results[b].data() + offset * reals, &lda,
                               taus[b].data(), products[b].data(), &ldc, works[b].data(), &lwork, &info[b], 1,
                               1);
                    tally.results(products[0].data(), products[1].data(), products[0].size(), info[0],
                                  info[1],
                                  std::string(multiply)
                                      .append({' ', side, trans, ' '})
                                      .append(what)
                                      .append(", nrhs ")
                                      .append(std::to_string(nrhs)));
                  }
            }
  }
}

template <class R>
void compare_reflectors(Library (&libraries)[2], char letter, int reals, Tally& tally) {
  const std::string p(1, letter);
  Larf* larf[2] = {libraries[0].find<Larf>(p + "LARF"), libraries[1].find<Larf>(p + "LARF")};
  Larfg* larfg[2] = {libraries[0].find<Larfg>(p + "LARFG"), libraries[1].find<Larfg>(p + "LARFG")};
  const I sizes[] = {0, 1, 2, 3, 5, 8, 17, 40, 70};
  unsigned seed = 7;
  for (I m : sizes)
    for (I n : sizes)
      for (I incv : {I{1}, I{2}, I{-1}, I{-3}})
        for (Input kind : inputs)
          for (char side : {'L', 'R'})
            for (int scale : {0, 1}) {
              const I length = side == 'L' ? m : n, ldc = std::max<I>(m, 1) + (incv == 2 ? 2 : 0);
              const I abs_inc = incv < 0 ? -incv : incv;
              std::vector<R> v =
                  input_of<R>(kind, std::size_t(std::max<I>(1, 1 + (length - 1) * abs_inc)) * reals, ++seed);
              // Trailing zeros, which the routine skips.
              if (kind == Input::random && length > 2 && seed % 3 == 0)
                std::fill_n(&v[std::size_t(incv > 0 ? (length - 1) * abs_inc : 0) * reals], reals, R(0));
              std::vector<R> c = input_of<R>(kind, std::size_t(ldc * std::max<I>(n, 1)) * reals, ++seed);
              if (scale)
                for (R& x : c) x *= 16 * std::numeric_limits<R>::min();
              const bool none = kind == Input::zeros && scale;
              const R tau[2] = {none ? R(0) : R(1.25), none || reals == 1 ? R(0) : R(-0.5)};
              std::vector<R> results[2] = {c, c};
              for (int b = 0; b < 2; ++b) {
                std::vector<R> work(std::size_t(std::max<I>({m, n, 1})) * reals, R(-3));
                larf[b](&side, &m, &n, v.data(), &incv, tau, results[b].data(), &ldc, work.data(), 1);
              }
              tally.results(results[0].data(), results[1].data(), results[0].size(), 0, 0,
                            p + "LARF " + side + " m " + std::to_string(m) + " n " + std::to_string(n) +
                                " incv " + std::to_string(incv) + ", " + name_of(kind) +
                                (scale ? ", tiny" : ""));
            }
  // The complex reflectors are generated by the reference routine.
  if (reals == 2) return;
  for (I n : sizes)
    for (I incx : {I{1}, I{2}, I{-1}})
      for (Input kind : inputs)
        for (bool tiny : {false, true}) {
          const I abs_inc = incx < 0 ? -incx : incx;
          std::vector<R> x =
              input_of<R>(kind, std::size_t(std::max<I>(1, 1 + (n - 2) * abs_inc)) + 1, ++seed);
          if (tiny)
            for (R& e : x) e *= 16 * std::numeric_limits<R>::min();
          std::vector<R> results[2] = {x, x};
          R alpha[2] = {x.back(), x.back()}, tau[2] = {-5, -5};
          for (int b = 0; b < 2; ++b) larfg[b](&n, &alpha[b], results[b].data(), &incx, &tau[b]);
          const std::string what = p + "LARFG n " + std::to_string(n) + " incx " + std::to_string(incx) +
                                   ", " + name_of(kind) + (tiny ? ", tiny" : "");
          tally.results(results[0].data(), results[1].data(), results[0].size(), 0, 0, what);
          tally.results(alpha, alpha + 1, 1, 0, 0, what + ", alpha");
          tally.results(tau, tau + 1, 1, 0, 0, what + ", tau");
        }
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "");
  Tally tally;
  compare_reflectors<float>(libraries, 'S', 1, tally);
  compare_reflectors<double>(libraries, 'D', 1, tally);
  compare_reflectors<float>(libraries, 'C', 2, tally);
  compare_reflectors<double>(libraries, 'Z', 2, tally);
  compare_factorisations<float>(libraries, 'S', 1, tally);
  compare_factorisations<double>(libraries, 'D', 1, tally);
  compare_factorisations<float>(libraries, 'C', 2, tally);
  compare_factorisations<double>(libraries, 'Z', 2, tally);
  return tally.report(false);
}
