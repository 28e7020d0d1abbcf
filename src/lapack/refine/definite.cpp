// xPORFS, xPPRFS and xPBRFS.
#include "frame/errors.h"
#include "lapack/refine/entries.h"
#include "lapack/refine/stored_system.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

/// The Cholesky factor lies in `af` as A lies in its own array, but for the leading dimension.
template <Scalar T>
void refine_definite(const Stored<T>& a, const T* af, Index ldaf, const Solutions<T>& solutions) {
  // The copy keeps the triangle and shape of A, so the factor is read from the same side as A.
  // Only the structure must change: a triangular solve must not take the other triangle as a
  // mirror image.
  Stored<T> factor = a;
  factor.structure = Structure::triangular;
  factor.data = af;
  factor.ld = ldaf;
  // The requested Op is dropped because A is Hermitian: its inverse is its own adjoint, so the two
  // directions that error_norm asks for come to the same solve. Each call runs the triangular
  // solves in sequence on v, for a lower factor L first and then Lᴴ.
  auto solve = [&](Op, T* v) {
    for (Op op : cholesky_solves(a.uplo)) solve_vector(factor, op, v);
  };
  refine(StoredSystem(a, Op::none, solve), solutions);
}

}  // namespace

namespace entry {

template <Scalar T>
void porfs(char uplo_letter, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const T* b,
           Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
           Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  Index rows = max(1, n);
  // The numbers are positions in the argument list, with the unchecked arrays counted: `a` is 4,
  // so `lda` is 5. With n = 0 a leading dimension must still be at least 1.
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, n < 0},
                                 {3, nrhs < 0},
                                 {5, lda < rows},
                                 {7, ldaf < rows},
                                 {9, ldb < rows},
                                 {11, ldx < rows}}))
    return report<T>("PORFS", bad, info);
  info = 0;
  refine_definite(full_triangle(Structure::hermitian, uplo, a, n, lda), af, ldaf,
                  {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

template <Scalar T>
void pprfs(char uplo_letter, Index n, Index nrhs, const T* ap, const T* afp, const T* b, Index ldb, T* x,
           Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal(
          {{1, !legal(uplo)}, {2, n < 0}, {3, nrhs < 0}, {7, ldb < max(1, n)}, {9, ldx < max(1, n)}}))
    return report<T>("PPRFS", bad, info);
  info = 0;
  // Packed storage has no leading dimension, hence the 0 for the factor.
  refine_definite(packed_triangle(Structure::hermitian, uplo, ap, n), afp, 0,
                  {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

template <Scalar T>
void pbrfs(char uplo_letter, Index n, Index kd, Index nrhs, const T* ab, Index ldab, const T* afb,
           Index ldafb, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  // A band of kd off-diagonals takes kd + 1 rows, so kd = 2 needs `ldab` of at least 3. Comparing
  // with <= avoids forming kd + 1, which could overflow.
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, n < 0},
                                 {3, kd < 0},
                                 {4, nrhs < 0},
                                 {6, ldab <= kd},
                                 {8, ldafb <= kd},
                                 {10, ldb < max(1, n)},
                                 {12, ldx < max(1, n)}}))
    return report<T>("PBRFS", bad, info);
  info = 0;
  // Cholesky factorization causes no fill outside the band, so the factor can share kd with A.
  refine_definite(band_triangle(Structure::hermitian, uplo, ab, n, kd, ldab), afb, ldafb,
                  {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

VORN_INSTANTIATE(porfs);
VORN_INSTANTIATE(pprfs);
VORN_INSTANTIATE(pbrfs);

}  // namespace entry
}  // namespace vorn::lapack
