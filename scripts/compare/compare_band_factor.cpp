// Runs the band LU factorisation xGBTRF of two builds of the library on the same inputs and compares every
// bit of the factors, the pivots and INFO.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_band_factor.cpp -ldl -o compare_band_factor
//     OMP_NUM_THREADS=3 ./compare_band_factor OLD/libvorn.so NEW/libvorn.so
//
// All four precisions; orders and bandwidths from 0 to those whose factorisation takes a team and runs by
// panels with look-ahead; square, tall and wide; the least LDAB and one with rows to spare, whose padding
// must stay as it was. Each case takes the three inputs in turn, with a diagonal raised or not, so that some
// pivots are singular. Prints each difference; the exit code is 1 if a result differs.
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Gbtrf = void(const I*, const I*, const I*, const I*, void*, const I*, I*, I*);

template <class R>
void compare(Library (&libraries)[2], const char* name, int reals, Tally& tally) {
  Gbtrf* gbtrf[2] = {libraries[0].find<Gbtrf>(name), libraries[1].find<Gbtrf>(name)};
  const I orders[] = {0, 1, 2, 7, 20, 33, 100, 300};
  const I widths[] = {0, 1, 3, 17, 45, 70, 180};
  unsigned seed = 1;
  for (I m : orders)
    for (I n : orders)
      for (I kl : widths)
        for (I ku : widths) {
          if ((m != n && (m > 100 || n > 100)) || (m == 300 && kl + ku < 40)) continue;
          for (I spare : {I{0}, I{3}})
            for (Input kind : inputs)
              for (bool raised : {false, true}) {
                I ldab = 2 * kl + ku + 1 + spare;
                std::size_t count = std::size_t(ldab * std::max<I>(n, 1)) * reals;
                std::vector<R> a = input_of<R>(kind, count, ++seed);
                if (raised)
                  for (I j = 0; j < n; ++j) a[std::size_t((kl + ku) + j * ldab) * reals] += R(4);
                std::vector<R> results[2] = {a, a};
                std::vector<I> pivots[2] = {std::vector<I>(std::max<I>(std::min(m, n), 1), -7),
                                            std::vector<I>(std::max<I>(std::min(m, n), 1), -7)};
                I info[2];
                for (int b = 0; b < 2; ++b)
                  gbtrf[b](&m, &n, &kl, &ku, results[b].data(), &ldab, pivots[b].data(), &info[b]);
                std::string what = std::string(name) + " m " + std::to_string(m) + " n " + std::to_string(n) +
                                   " kl " + std::to_string(kl) + " ku " + std::to_string(ku) + " ldab " +
                                   std::to_string(ldab) + ", " + name_of(kind) + (raised ? ", raised" : "");
                tally.results(results[0].data(), results[1].data(), count, info[0], info[1], what);
                tally.results(pivots[0].data(), pivots[1].data(), pivots[0].size(), 0, 0, what + ", pivots");
              }
        }
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "");
  Tally tally;
  compare<float>(libraries, "SGBTRF", 1, tally);
  compare<double>(libraries, "DGBTRF", 1, tally);
  compare<float>(libraries, "CGBTRF", 2, tally);
  compare<double>(libraries, "ZGBTRF", 2, tally);
  return tally.report(false);
}
