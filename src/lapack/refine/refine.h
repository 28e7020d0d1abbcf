// Iterative refinement in working precision, and the error bounds of its result.
#pragma once

#include "frame/views.h"

namespace vorn::lapack {

/// The second work array of a refinement routine: IWORK for real elements, RWORK for complex.
template <Scalar T>
using SecondWork = std::conditional_t<is_complex<T>, RealOf<T>, Index>;

/// The vectors of length n in which one column is refined.
template <Scalar T>
struct Scratch {
  T* r;          ///< the residual; later the vector that the estimator works on
  RealOf<T>* d;  ///< |op(A)|·|x| + |b|; later the weights of the forward bound
  T* v;          ///< the estimator's own
  Index* signs;  ///< the estimator's own, for real elements only

  /// The vectors that WORK holds.
  static constexpr Index in_work = is_complex<T> ? 2 : 3;

  /// As LAPACK lays them out. A system that needs no estimator may have arrays without room for its vectors.
  static Scratch in(T* work, SecondWork<T>* second, Index n) {
    if constexpr (is_complex<T>) {
      return {work, second, work + n, nullptr};
    } else {
      return {work + n, work, work + 2 * n, second};
    }
  }
};

/// What becomes of a row whose |op(A)|·|x| + |b| is tiny.
enum class TinyRows {
  skip_zeros,  ///< only an exact zero is special, and is left out of the backward error
  guard,       ///< a multiple of the safe minimum is added to both sides of its ratio, and to its weight
};

/// op(A)·x = b, as refinement sees it. Several threads use one system at once.
template <Scalar T>
class System {
 public:
  struct Traits {
    Index n;
    Index row_terms;  ///< the most terms in a row of op(A)·x - b: the multiple of eps in the weights
    TinyRows tiny_rows;
    Op op;            ///< of the corrections
    Op estimated_op;  ///< whose inverse the forward bound measures; it may differ from `op` by a conjugation
  };
  const Traits traits;

  /// r = b - op(A)·x, or its negative if x is only to be bounded, and d = |op(A)|·|x| + |b|.
  virtual void residual(const T* b, const T* x, T* r, RealOf<T>* d) const = 0;

  /// v = how(A)⁻¹·v
  virtual void solve(Op how, T* v) const = 0;

  /// ‖ |op(A)⁻¹|·w ‖∞ for the weights w in `scratch.d`; by default, an estimate from a few solves.
  virtual RealOf<T> error_norm(Scratch<T> scratch) const;

  /// ‖x‖∞; by default, elements count as `abs1`.
  virtual RealOf<T> solution_norm(const T* x) const;

 protected:
  explicit System(const Traits& what) : traits(what) {}
  ~System() = default;
};

/// The usual `estimated_op`: the transpose and the adjoint have inverses of the same norm.
constexpr Op adjoint_if_transposed(Op op) { return op == Op::none ? op : Op::adjoint; }

/// The arguments with which every refinement routine ends. X is const for those that only bound errors.
template <class X>
struct Solutions {
  using T = std::remove_const_t<X>;

  Index count;
  const T* b;
  Index ldb;
  X* x;
  Index ldx;
  RealOf<T>*ferr, *berr;
  T* work;
  SecondWork<T>* second_work;
};

/// Refines each column of X, unless X is const, and stores its forward and backward errors.
/// Columns are shared among threads; without memory for their scratch vectors, one thread does them all.
template <class X>
void refine(const System<std::remove_const_t<X>>& system, const Solutions<X>& solutions);

}  // namespace vorn::lapack
