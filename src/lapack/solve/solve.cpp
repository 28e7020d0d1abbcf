#include "lapack/solve/solve.h"

#include "blas/blas.h"
#include "f77/blas2.h"
#include "frame/isa.h"
#include "frame/threads.h"
#include "lapack/solve/four_columns.h"

namespace vorn::lapack {
namespace {

/// The multiply-adds that make a thread worth waking.
constexpr Index work_for_a_thread = 20'000;

template <Task Job, Scalar T>
void apply_singly(const Stored<T>& a, Op op, Matrix<T> b) {
  for (Index j = 0; j < b.cols(); ++j)
    Job == Task::solve ? solve_vector(a, op, &b(0, j)) : multiply_vector(a, op, &b(0, j));
}

/// Whole groups of columns go to the kernel, and the rest to level 2.
template <Task Job, Scalar T>
void apply_to_share(const Stored<T>& a, Op op, Matrix<T> b) {
  Index grouped = round_down(b.cols(), group_width);
  if (grouped > 0)
    with_unfused_isa([&]<class Isa>(Isa) { apply_to_groups<T, Job, Isa>(a, op, b(all, {0, grouped})); });
  apply_singly<Job>(a, op, b(all, {grouped, b.cols()}));
}

/// The shares decide which columns form groups, and so how they round. A small problem is therefore cut into
/// the same shares as a large one, and only runs them on fewer threads.
template <Task Job, Scalar T>
void apply(const Stored<T>& a, Op op, Matrix<T> b) {
  if (b.empty()) return;
  if (b.cols() == 1) return apply_singly<Job>(a, op, b);
  Index shares = min(ompaaz(), b.cols()), work = sweep_cost(a) * b.cols();
  bool forms_groups = b.cols() > shares * (group_width - 1);
  if (work <= work_for_a_thread && !forms_groups) return apply_singly<Job>(a, op, b);
  parallel_shares(threads_for_work(work, work_for_a_thread), shares, [&](Range mine) {
    for (Index share = mine.first; share < mine.end; ++share)
      apply_to_share<Job>(a, op, b(all, thread_partition(shares, share, {0, b.cols()})));
  });
}

}  // namespace

template <Scalar T>
void solve_vector(const Stored<T>& a, Op op, T* x) {
  char uplo = letter(a.uplo), trans = letter(op), diag = letter(a.diag());
  switch (a.layout) {
    case Layout::full: return blas::trsv<T>(a.uplo, a.diag(), {a.matrix(), op}, {x, a.n});
    case Layout::band: return f77::tbsv(uplo, trans, diag, a.n, a.bandwidth(), a.data, a.ld, x, 1);
    case Layout::packed: return f77::tpsv(uplo, trans, diag, a.n, a.data, x, 1);
  }
}

template <Scalar T>
void multiply_vector(const Stored<T>& a, Op op, T* x) {
  char uplo = letter(a.uplo), trans = letter(op), diag = letter(a.diag());
  switch (a.layout) {
    case Layout::full: return blas::trmv<T>(a.uplo, a.diag(), {a.matrix(), op}, {x, a.n});
    case Layout::band: return f77::tbmv(uplo, trans, diag, a.n, a.bandwidth(), a.data, a.ld, x, 1);
    case Layout::packed: return f77::tpmv(uplo, trans, diag, a.n, a.data, x, 1);
  }
}

template <Scalar T>
void solve_columns(const Stored<T>& a, Op op, Matrix<T> b) {
  apply<Task::solve>(a, op, b);
}

template <Scalar T>
void multiply_columns(const Stored<T>& a, Op op, Matrix<T> b) {
  apply<Task::multiply>(a, op, b);
}

VORN_INSTANTIATE(solve_vector);
VORN_INSTANTIATE(multiply_vector);
VORN_INSTANTIATE(solve_columns);
VORN_INSTANTIATE(multiply_columns);

}  // namespace vorn::lapack
