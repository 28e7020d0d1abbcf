/* A program, valid as C and as C++, that includes <vorn.h> beside the language's complex numbers and brings
 * its own xerbla_. */
#ifdef __cplusplus
#include <complex>
using namespace std;
#else
#include <complex.h>
#endif
#include <stdio.h>
#include <string.h>

#include <vorn.h>

static int reports;
static char report[64];

#ifdef __cplusplus
extern "C"
#endif
    void
    xerbla_(const char* name, const vorn_int* position, size_t length) {
  ++reports;
  snprintf(report, sizeof report, "%.*s:%d", (int)length, name, (int)*position);
}

static int failures;

static void expect_one_report(const char* expected) {
  if (reports != 1 || strcmp(report, expected) != 0) {
    printf("expected %s once, but had %d reports, the last %s\n", expected, reports, report);
    ++failures;
  }
  reports = 0;
}

int main(void) {
  double a[4] = {0}, w[2];
  vorn_int ipiv[2] = {1, 2}, info = 4;

  xerbla("five!", &info);
  expect_one_report("five!:4");
  xerbla_array("abcdefg", 5, &info);
  expect_one_report("abcde                           :4");
  dgemv('n', 2, 2, 1, a, 2, w, 0, 1, w, 1);
  expect_one_report("DGEMV :8");
  dgecon('1', -1, a, 1, 1, w, &info);
  expect_one_report("DGECON:2");
  dgetri(2, a, 1, ipiv, &info); /* found by the query, after which there is no second call */
  expect_one_report("DGETRI:3");
  dsyev('N', 'U', (vorn_int)1 << 40, a, (vorn_int)1 << 40, w, &info); /* no memory for the workspace */
  expect_one_report("DSYEV :7");
  return failures != 0 || info != -7;
}
