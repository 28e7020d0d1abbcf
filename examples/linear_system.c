// Solves a system of three equations.

#include <math.h>
#include <stdio.h>
#include <vorn.h>

int main(void) {
  double a[] = {2, 4, -2, /**/ 1, -6, 7, /**/ 1, 0, 2};  // column by column
  double b[] = {7, -8, 18};
  vorn_int pivots[3], info;

  dgesv(3, 1, a, 3, pivots, b, 3, &info);

  printf("linear system: x = (%g, %g, %g)\n", b[0], b[1], b[2]);
  return info == 0 && fabs(b[0] - 1) + fabs(b[1] - 2) + fabs(b[2] - 3) < 1e-14 ? 0 : 1;
}
