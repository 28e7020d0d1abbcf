// Runs the QR factorisation xGEQRF, the generation of its Q by xORGQR (xUNGQR) and its application by xORMQR
// (xUNMQR) of two builds of the library on the same inputs and compares every bit of A, TAU, Q, C, INFO and
// WORK(1).
//
//     g++ -std=c++20 -O2 scripts/compare/compare_qr.cpp -ldl -o compare_qr
//     OMP_NUM_THREADS=3 ./compare_qr OLD/libvorn.so NEW/libvorn.so
//
// All four precisions; square, tall and wide shapes from 0 to past the first blocked panel; the least LDA
// and one with rows to spare; Q and its adjoint from the left on 1, 2 and 5 columns; random inputs also
// scaled down to a few times the least normal number. Prints each difference; the exit code is 1 if a result
// differs.
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Geqrf = void(const I*, const I*, void*, const I*, void*, void*, const I*, I*);
using Orgqr = void(const I*, const I*, const I*, void*, const I*, const void*, void*, const I*, I*);
using Ormqr = void(const char*, const char*, const I*, const I*, const I*, const void*, const I*, const void*,
                   void*, const I*, void*, const I*, I*, std::size_t, std::size_t);

template <class R>
void compare(Library (&libraries)[2], char letter, int reals, Tally& tally) {
  const std::string p(1, letter), multiply = reals == 1 ? "ORMQR" : "UNMQR",
                                  generate = reals == 1 ? "ORGQR" : "UNGQR";
  Geqrf* geqrf[2] = {libraries[0].find<Geqrf>(p + "GEQRF"), libraries[1].find<Geqrf>(p + "GEQRF")};
  Orgqr* orgqr[2] = {libraries[0].find<Orgqr>(p + generate), libraries[1].find<Orgqr>(p + generate)};
  Ormqr* ormqr[2] = {libraries[0].find<Ormqr>(p + multiply), libraries[1].find<Ormqr>(p + multiply)};
  const I sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 32, 33, 40, 64, 65, 100, 200};
  const char adjoint = reals == 1 ? 'T' : 'C';
  unsigned seed = 1;
  for (I m : sizes)
    for (I n : sizes)
      for (I spare : {I{0}, I{3}})
        for (Input kind : inputs)
          for (bool tiny : {false, true}) {
            if ((m > 100 && n > 100 && spare > 0) || (tiny && kind != Input::random)) continue;
            I lda = std::max<I>(m, 1) + spare, k = std::min(m, n), lwork = 300 * std::max<I>(n, 1);
            std::size_t count = std::size_t(lda * std::max<I>(n, 1)) * reals;
            std::vector<R> a = input_of<R>(kind, count, ++seed);
            // So small that a reflector is scaled up before it is formed.
            if (tiny)
              for (R& x : a) x *= 16 * std::numeric_limits<R>::min();
            std::string what = p + " m " + std::to_string(m) + " n " + std::to_string(n) + " lda " +
                               std::to_string(lda) + ", " + name_of(kind) + (tiny ? ", tiny" : "");
            std::vector<R> results[2] = {a, a}, taus[2], works[2];
            I info[2];
            for (int b = 0; b < 2; ++b) {
              taus[b].assign(std::size_t(std::max<I>(k, 1)) * reals, R(-7));
              works[b].assign(std::size_t(lwork) * reals, R(0));
              geqrf[b](&m, &n, results[b].data(), &lda, taus[b].data(), works[b].data(), &lwork, &info[b]);
            }
            tally.results(results[0].data(), results[1].data(), count, info[0], info[1], "GEQRF " + what);
            tally.results(taus[0].data(), taus[1].data(), taus[0].size(), 0, 0, "GEQRF " + what + ", tau");
            tally.results(works[0].data(), works[1].data(), std::size_t(reals), 0, 0,
                          "GEQRF " + what + ", work");
            if (m >= n) {
              std::vector<R> q[2] = {results[0], results[1]};
              for (int b = 0; b < 2; ++b)
                orgqr[b](&m, &n, &k, q[b].data(), &lda, taus[b].data(), works[b].data(), &lwork, &info[b]);
              tally.results(q[0].data(), q[1].data(), count, info[0], info[1],
                            std::string(generate).append(" ").append(what));
            }
            // One or two columns of C, and more than the triangular products sum by themselves.
            for (I nrhs : {I{1}, I{2}, I{5}})
              for (char trans : {'N', adjoint}) {
                std::vector<R> c = input_of<R>(kind, std::size_t(lda * nrhs) * reals, ++seed);
                std::vector<R> products[2] = {c, c};
                for (int b = 0; b < 2; ++b)
                  ormqr[b]("L", &trans, &m, &nrhs, &k, results[b].data(), &lda, taus[b].data(),
                           products[b].data(), &lda, works[b].data(), &lwork, &info[b], 1, 1);
                tally.results(products[0].data(), products[1].data(), products[0].size(), info[0], info[1],
                              std::string(multiply)
                                  .append(1, ' ')
                                  .append(1, trans)
                                  .append(1, ' ')
                                  .append(what)
                                  .append(", nrhs ")
                                  .append(std::to_string(nrhs)));
              }
          }
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "");
  Tally tally;
  compare<float>(libraries, 'S', 1, tally);
  compare<double>(libraries, 'D', 1, tally);
  compare<float>(libraries, 'C', 2, tally);
  compare<double>(libraries, 'Z', 2, tally);
  return tally.report(false);
}
