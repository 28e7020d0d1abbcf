// xGERFS and xGBRFS.
#include "f77/general.h"
#include "frame/checked.h"
#include "frame/errors.h"
#include "lapack/refine/entries.h"
#include "lapack/refine/stored_system.h"

namespace vorn::lapack::entry {

template <Scalar T>
void gerfs(char trans, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
           const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr, T* work,
           SecondWork<T>* second_work, Index& info) {
  auto op = option<Op>(trans);
  Index rows = max(1, n);
  // `ipiv` counts as position 8, so `ldb` is 10 here and not 9 as in porfs.
  if (Index bad = first_illegal({{1, !legal(op)},
                                 {2, n < 0},
                                 {3, nrhs < 0},
                                 {5, lda < rows},
                                 {7, ldaf < rows},
                                 {10, ldb < rows},
                                 {12, ldx < rows}}))
    return report<T>("GERFS", bad, info);
  info = 0;
  // The vector is passed as a matrix of one column with leading dimension n. This is valid because
  // refine returns before any solve when n is 0. `status` is not read: getrs uses it only for
  // illegal arguments.
  auto solve = [=](Op how, T* v) {
    Index status;
    f77::getrs(letter(how), n, 1, af, ldaf, ipiv, v, n, status);
  };
  refine<T>(StoredSystem(general_full(a, n, lda), op, solve),
            {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

template <Scalar T>
void gbrfs(char trans, Index n, Index kl, Index ku, Index nrhs, const T* ab, Index ldab, const T* afb,
           Index ldafb, const Index* ipiv, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr,
           RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  auto op = option<Op>(trans);
  // With kl = 2 and ku = 1, `ldab` must be at least 4 and `ldafb` at least 6. The sums are formed
  // in Size and not in Index, as nothing here limits kl and ku from above.
  if (Index bad = first_illegal({{1, !legal(op)},
                                 {2, n < 0},
                                 {3, kl < 0},
                                 {4, ku < 0},
                                 {5, nrhs < 0},
                                 {7, Size(ldab) <= Size(kl) + ku},
                                 {9, Size(ldafb) <= Size(kl) * 2 + ku},
                                 {12, ldb < max(1, n)},
                                 {14, ldx < max(1, n)}}))
    return report<T>("GBRFS", bad, info);
  info = 0;
  auto solve = [=](Op how, T* v) {
    Index status;
    f77::gbtrs(letter(how), n, kl, ku, 1, afb, ldafb, ipiv, v, n, status);
  };
  // The estimator gets `op` itself, so for complex elements a transposed system is estimated with
  // transposed solves, not with adjoint ones. For real elements the two are the same.
  refine<T>(StoredSystem(general_band(ab, n, kl, ku, ldab), op, /*estimated_op=*/op, solve),
            {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

VORN_INSTANTIATE(gerfs);
VORN_INSTANTIATE(gbrfs);

}  // namespace vorn::lapack::entry
