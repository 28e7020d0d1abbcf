// A program built without position independence knows the library's routines by stubs of its own. It
// registers each exported generate routine through the entry of the other precision, which must refuse it,
// and through its own, which must give numbers. It prints the INFO of every step, a line for each generator.
#include <vorn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Initializer = void(const vorn_int*, const vorn_int*, const vorn_int*, vorn_int*, vorn_int*, vorn_int*,
                         vorn_int*);
using Single = void(const vorn_int*, vorn_int*, float*, vorn_int*);
using Double = void(const vorn_int*, vorn_int*, double*, vorn_int*);

struct Generator {
  vorn_int genid;
  Initializer* uini;
  Single* single;
  Double* twice;
};

const Generator generators[] = {{1, VORNRNGYB0INI, VORNSRNGYB0GND, VORNDRNGYB0GND},
                                {2, VORNRNGWH0INI, VORNSRNGWH0GND, VORNDRNGWH0GND},
                                {3, VORNRNGMT0INI, VORNSRNGMT0GND, VORNDRNGMT0GND}};

/// INFO of a draw of 100 numbers, or 100 if one was not written or lies outside [0, 1].
template <class R, class Draw>
long drawn(Draw draw, vorn_int* state) {
  constexpr vorn_int n = 100;
  R x[2 * n], zero = 0, one = 1;
  for (R& value : x) value = -7;
  vorn_int info = -99;
  draw(&n, &zero, &one, state, x, &info);
  for (vorn_int i = 0; i < 2 * n; ++i)
    if ((i < n) != (x[i] >= 0 && x[i] <= 1)) return 100;
  return long(info);
}

}  // namespace

int main() {
  setenv("VORNTESTING", "1", 1);
  vorn_int subid = 1, seed[4] = {1, 2, 3, 4}, lseed = 4, state[700], lstate = 700, info;
  for (const Generator& g : generators) {
    SRANDINITIALIZEUSER(g.uini, reinterpret_cast<Single*>(g.twice), &g.genid, &subid, seed, &lseed, state,
                        &lstate, &info);
    std::printf("%ld", long(info));
    DRANDINITIALIZEUSER(g.uini, reinterpret_cast<Double*>(g.single), &g.genid, &subid, seed, &lseed, state,
                        &lstate, &info);
    std::printf(" %ld", long(info));
    SRANDINITIALIZEUSER(g.uini, g.single, &g.genid, &subid, seed, &lseed, state, &lstate, &info);
    std::printf(" %ld %ld", long(info), drawn<float>(SRANDUNIFORM, state));
    DRANDINITIALIZEUSER(g.uini, g.twice, &g.genid, &subid, seed, &lseed, state, &lstate, &info);
    std::printf(" %ld %ld\n", long(info), drawn<double>(DRANDUNIFORM, state));
  }
  return 0;
}
