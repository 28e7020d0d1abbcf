// Solvers that are the reference's but for calls where an array has nothing in it, and which the reference
// reads or writes all the same:
// - the real xGTSV with no right-hand sides still divides a first column of B by the factor. It is given a
//   column of zeros of its own in place of B, so that DL, D, DU and INFO come out as with any other count.
// - DSPOSV with no right-hand sides still takes the norm of A, in N elements of WORK, where the caller has
//   none. Its copy calls the function below in place of DLANSY, which then takes them from memory of its own;
//   the norm only bounds the refinement of the columns, so if there is no memory for it, there is no norm.
// Every other bit is the reference's.
#include <utility>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/norms.h"
#include "frame/errors.h"
#include "frame/workspace.h"
#include "lapack/precision.h"
#include "lapack/solve/entries.h"

extern "C" {
decltype(vorn::f77::sgtsv_) empty_reference_sgtsv;
decltype(vorn::f77::dgtsv_) empty_reference_dgtsv;
decltype(vorn::f77::dsposv_) empty_reference_dsposv;
}

namespace vorn::lapack {
namespace {

/// Whether the DSPOSV that runs on this thread has no right-hand sides.
thread_local bool without_columns = false;

/// Makes the copies of DSPOSV that run while it lives take the norm of A in memory of their own if B has no
/// columns.
class Columns {
 public:
  explicit Columns(Index nrhs) : outer_(std::exchange(without_columns, nrhs == 0)) {}
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;
  ~Columns() { without_columns = outer_; }

 private:
  bool outer_;
};

}  // namespace

template <Real T>
void entry::real_gtsv(Index n, Index nrhs, T* dl, T* d, T* du, T* b, Index ldb, Index& info) {
  auto gtsv = in_precision<T>(empty_reference_sgtsv, empty_reference_dgtsv, empty_reference_sgtsv,
                              empty_reference_dgtsv);
  if (nrhs == 0 && n > 0 && ldb >= n) {
    Workspace<T> column(n);
    if (!column) return report<T>("GTSV", 6, info);
    for (Index i = 0; i < n; ++i) column[i] = T(0);
    return gtsv(&n, &nrhs, dl, d, du, column.data(), &ldb, &info);
  }
  gtsv(&n, &nrhs, dl, d, du, b, &ldb, &info);
}

void entry::dsposv(char uplo, Index n, Index nrhs, double* a, Index lda, const double* b, Index ldb,
                   double* x, Index ldx, double* work, float* swork, Index& iter, Index& info) {
  const Columns columns(nrhs);
  empty_reference_dsposv(&uplo, &n, &nrhs, a, &lda, b, &ldb, x, &ldx, work, swork, &iter, &info, 1);
}

VORN_INSTANTIATE_REAL(entry::real_gtsv);

// What the driver's copy calls.
extern "C" double empty_dlansy(const char* norm, const char* uplo, const Index* n, const double* a,
                               const Index* lda, double* work, std::size_t, std::size_t) {
  if (!without_columns) return f77::lansy(*norm, *uplo, *n, a, *lda, work);
  Workspace<double> own(max(*n, Index{1}));
  return own ? f77::lansy(*norm, *uplo, *n, a, *lda, own.data()) : 0;
}

}  // namespace vorn::lapack
