// xTRRFS, xTPRFS and xTBRFS, which bound the errors of a solution and leave it as it is.
#include "frame/errors.h"
#include "lapack/refine/entries.h"
#include "lapack/refine/stored_system.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

// The solutions are taken as const T, so x can be read here but not corrected.
template <Scalar T>
void bound_errors(const Stored<T>& a, Op op, const Solutions<const T>& solutions) {
  // A triangle is its own factor, so the solver is a plain triangular solve with `a`. The lambda
  // holds `a` by reference, which is enough because the system is a temporary that lives until
  // `refine` returns.
  refine(StoredSystem(a, op, [&](Op how, T* v) { solve_vector(a, how, v); }), solutions);
}

}  // namespace

namespace entry {

// Each pair in the check is an argument's position, counted from 1, and the condition that makes
// it illegal. The arrays at 6, 8 and 10 have no check of their own.
template <Scalar T>
void trrfs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* a, Index lda,
           const T* b, Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  auto diag = option<Diag>(diag_letter);
  // A leading dimension must be at least 1 even for an empty matrix: n = 0 with lda = 0 is
  // reported as argument 7.
  Index rows = max(1, n);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, !legal(op)},
                                 {3, !legal(diag)},
                                 {4, n < 0},
                                 {5, nrhs < 0},
                                 {7, lda < rows},
                                 {9, ldb < rows},
                                 {11, ldx < rows}}))
    return report<T>("TRRFS", bad, info);
  // Set only once the arguments have passed; an early return leaves FERR and BERR unwritten.
  info = 0;
  bound_errors(full_triangle(triangular(diag), uplo, a, n, lda), op,
               {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

// A packed triangle has no leading dimension, so those of B and X are arguments 8 and 10 here, not
// 9 and 11.
template <Scalar T>
void tprfs(char uplo_letter, char trans, char diag_letter, Index n, Index nrhs, const T* ap, const T* b,
           Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  auto diag = option<Diag>(diag_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, !legal(op)},
                                 {3, !legal(diag)},
                                 {4, n < 0},
                                 {5, nrhs < 0},
                                 {8, ldb < max(1, n)},
                                 {10, ldx < max(1, n)}}))
    return report<T>("TPRFS", bad, info);
  info = 0;
  bound_errors(packed_triangle(triangular(diag), uplo, ap, n), op,
               {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

// The band needs kd + 1 rows of storage whatever the order is: with kd = 2, ldab = 2 is refused
// and ldab = 3 passes. As kd comes before nrhs, every later position moves up by one.
template <Scalar T>
void tbrfs(char uplo_letter, char trans, char diag_letter, Index n, Index kd, Index nrhs, const T* ab,
           Index ldab, const T* b, Index ldb, const T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr,
           T* work, SecondWork<T>* second_work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  auto diag = option<Diag>(diag_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, !legal(op)},
                                 {3, !legal(diag)},
                                 {4, n < 0},
                                 {5, kd < 0},
                                 {6, nrhs < 0},
                                 {8, ldab <= kd},
                                 {10, ldb < max(1, n)},
                                 {12, ldx < max(1, n)}}))
    return report<T>("TBRFS", bad, info);
  // From here the three entries differ only in how they describe the storage; the bounds come from
  // the same `bound_errors`.
  info = 0;
  bound_errors(band_triangle(triangular(diag), uplo, ab, n, kd, ldab), op,
               {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

// The bodies are in this source file, so other sources can link only with the types instantiated
// here.
VORN_INSTANTIATE(trrfs);
VORN_INSTANTIATE(tprfs);
VORN_INSTANTIATE(tbrfs);

}  // namespace entry
}  // namespace vorn::lapack
