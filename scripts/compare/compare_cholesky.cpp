// Runs the Cholesky factorisations xPOTRF and xPOTF2 and the solve xPOTRS of two builds of the library on the
// same inputs and compares every bit of the factors, the solutions and INFO.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_cholesky.cpp -ldl -o compare_cholesky
//     OMP_NUM_THREADS=3 ./compare_cholesky OLD/libvorn.so NEW/libvorn.so
//
// All four precisions, both triangles, orders from 0 past the first blocked one, the least LDA and one with
// rows to spare, on a 16-byte boundary and one element past it. Each case takes the four inputs in turn,
// with the diagonal raised by the order or not, so that some factorisations fail part way. Prints each
// difference; the exit code is 1 if a result differs.
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Factor = void(const char*, const I*, void*, const I*, I*, std::size_t);
using Solve = void(const char*, const I*, const I*, const void*, const I*, void*, const I*, I*, std::size_t);

template <class R>
void compare(Library (&libraries)[2], char letter, int reals, Tally& tally) {
  const std::string p(1, letter);
  Factor* potrf[2] = {libraries[0].find<Factor>(p + "POTRF"), libraries[1].find<Factor>(p + "POTRF")};
  Factor* potf2[2] = {libraries[0].find<Factor>(p + "POTF2"), libraries[1].find<Factor>(p + "POTF2")};
  Solve* potrs[2] = {libraries[0].find<Solve>(p + "POTRS"), libraries[1].find<Solve>(p + "POTRS")};
  const I orders[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 16, 24, 31, 32, 48, 64, 65, 100, 129, 200, 300};
  unsigned seed = 1;
  for (I n : orders)
    for (char uplo : {'U', 'L'})
      for (I spare : {I{0}, I{3}})
        for (int shift : {0, 1})
          for (Input kind : inputs_with_subnormals)
            for (bool raised : {false, true}) {
              I lda = std::max<I>(n, 1) + spare, nrhs = 3, ldb = lda;
              std::size_t count = std::size_t(lda * std::max<I>(n, 1)) * reals;
              std::vector<R> a = input_of<R>(kind, count, ++seed);
              std::vector<R> b = input_of<R>(Input::random, std::size_t(ldb * nrhs) * reals, ++seed);
              if (raised)
                for (I j = 0; j < n; ++j) a[std::size_t(j + j * lda) * reals] += R(n);
              std::string what = p + " " + uplo + " n " + std::to_string(n) + " lda " + std::to_string(lda) +
                                 (shift ? ", shifted" : "") + ", " + name_of(kind) +
                                 (raised ? ", raised" : "");
              for (Factor** factor : {potrf, potf2}) {
                // A shifted matrix starts one element past a 16-byte boundary, and so does every column when
                // LDA is even.
                std::vector<R> results[2], solutions[2] = {b, b};
                I info[2], solved[2];
                for (int k = 0; k < 2; ++k) {
                  results[k].assign(std::size_t(shift) * reals, R(0));
                  results[k].insert(results[k].end(), a.begin(), a.end());
                  R* f = results[k].data() + shift * reals;
                  factor[k](&uplo, &n, f, &lda, &info[k], 1);
                  potrs[k](&uplo, &n, &nrhs, f, &lda, solutions[k].data(), &ldb, &solved[k], 1);
                }
                std::string which = (factor == potrf ? "POTRF " : "POTF2 ") + what;
                tally.results(results[0].data(), results[1].data(), results[0].size(), info[0], info[1],
                              which);
                tally.results(solutions[0].data(), solutions[1].data(), solutions[0].size(), solved[0],
                              solved[1], which + ", POTRS");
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
