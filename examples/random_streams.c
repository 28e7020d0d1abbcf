// Estimates pi from random points, with one stream for each share of the work. Each stream skips ahead to its
// own part of one sequence, so the count is that of a single stream, on any number of threads.

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <vorn.h>

enum { mrg32k3a = 4, state_length = 61, shares = 8, points_each = 250000, points_at_once = 1000 };

// How many of the next points of the unit square lie in the unit circle.
static long hits(vorn_int* state, long points) {
  double xy[2 * points_at_once];
  vorn_int info;
  long inside = 0;
  for (long done = 0; done < points; done += points_at_once) {
    dranduniform(2 * points_at_once, 0, 1, state, xy, &info);
    for (int i = 0; i < points_at_once; ++i) inside += hypot(xy[2 * i], xy[2 * i + 1]) <= 1;
  }
  return inside;
}

int main(void) {
  vorn_int state[state_length], seed = 2024, lseed = 1, lstate = state_length, info;
  drandinitialize(mrg32k3a, 0, &seed, &lseed, state, &lstate, &info);

  long parallel = 0;
#pragma omp parallel for reduction(+ : parallel) private(info)
  for (int share = 0; share < shares; ++share) {
    vorn_int stream[state_length];
    memcpy(stream, state, sizeof stream);
    drandskipahead(2L * points_each * share, stream, &info);
    parallel += hits(stream, points_each);
  }
  long serial = hits(state, shares * points_each);

  double pi = 4.0 * parallel / (shares * points_each);
  printf("random streams: pi is about %.3f; %ld hits in %d streams, %ld in one\n", pi, parallel, shares,
         serial);
  return parallel == serial && fabs(pi - acos(-1)) < 0.005 ? 0 : 1;
}
