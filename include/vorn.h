/* Vorn: BLAS, LAPACK, Fourier transforms and random numbers, for C99 and C++.
 *
 * Nearly every routine has two entries:
 *
 *   dgetri(n, a, lda, ipiv, &info)
 *       takes input scalars by value and supplies the LAPACK workspace itself. The complex alpha and beta of
 *       the dense BLAS go by address.
 *   DGETRI(&n, a, &lda, ipiv, work, &lwork, &info)
 *       takes everything by address, followed by the length of each character argument. A complex or
 *       character result is stored through an extra first argument.
 *
 * Matrices are stored by columns, and indices start at 1. An illegal argument is reported through XERBLA by
 * its position in the upper-case list; so is a workspace array for which there is no memory.
 */
#ifndef VORN_H
#define VORN_H

#include <stddef.h>
#include <stdint.h>

typedef int64_t vorn_int;

/* The library writes -1 for true and 0 for false, and reads only the lowest bit. */
typedef int64_t vorn_logical;

/* These have the layout of C's complex types and of std::complex, so arrays of those may be cast. */
typedef struct vorn_complex {
  float real, imag;
} vorn_complex;

typedef struct vorn_doublecomplex {
  double real, imag;
} vorn_doublecomplex;

#ifdef __cplusplus
extern "C" {
#endif

#include "vorn_prototypes.h"

#ifdef __cplusplus
}
#endif

#endif
