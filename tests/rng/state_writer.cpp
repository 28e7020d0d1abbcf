// Writes to its standard output, as raw words, the STATE of the Twister from seed 1 that the finished library
// makes ready in this program.
#include <vorn.h>

#include <cstdio>

int main() {
  vorn_int seed = 1, lseed = 1, state[633], lstate = 633, info;
  drandinitialize(3, 0, &seed, &lseed, state, &lstate, &info);
  return info != 0 || std::fwrite(state, sizeof state, 1, stdout) != 1;
}
