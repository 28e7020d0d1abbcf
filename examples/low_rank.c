// Finds from a singular value decomposition that the table of sin(i + j) has rank 2, and rebuilds it from two
// terms.

#include <math.h>
#include <stdio.h>
#include <vorn.h>

enum { m = 60, n = 40 };

int main(void) {
  static double a[m * n], s[n], u[m * n], vt[n * n];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a[i + j * m] = sin(i + j);

  vorn_int info;
  dgesvd('S', 'S', m, n, a, m, s, u, m, vt, n, &info);  // the C entry finds its own workspace
  if (info != 0) return 1;

  int rank = 0;
  for (; rank < n && s[rank] > 1e-12 * s[0]; ++rank) dscal(m, s[rank], &u[rank * m], 1);
  dgemm('N', 'N', m, n, rank, 1, u, m, vt, n, 0, a, m);

  double squares = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) squares += pow(a[i + j * m] - sin(i + j), 2);

  printf("low rank: %d terms rebuild the table to %.1e\n", rank, sqrt(squares));
  return rank == 2 && sqrt(squares) < 1e-12 ? 0 : 1;
}
