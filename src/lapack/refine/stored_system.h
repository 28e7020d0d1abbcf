// Systems whose matrix is in full, band or packed storage.
#pragma once

#include "lapack/refine/refine.h"
#include "lapack/storage.h"

namespace vorn::lapack {

/// r -= op(A)·x, for a general, symmetric or Hermitian matrix.
template <Scalar T>
void subtract_product(const Stored<T>& a, Op op, const T* x, T* r);

/// `System::residual` for a stored matrix. A triangle, which is only ever bounded, gives op(A)·x - b.
template <Scalar T>
void stored_residual(const Stored<T>& a, Op op, const T* b, const T* x, T* r, RealOf<T>* d);

/// One more than the most elements in a row. A band triangle counts its whole width, even beyond the order.
template <Scalar T>
constexpr Index row_terms(const Stored<T>& a) {
  if (a.mirrored()) return min(a.n, 2 * a.bandwidth() + 1) + 1;
  if (a.layout == Layout::band && a.structure != Structure::general) return a.bandwidth() + 2;
  return min(a.n, a.bandwidth() + 1) + 1;
}

/// A stored matrix, and a function `solve(how, v)` that knows its factors.
template <Scalar T, class Solve>
class StoredSystem final : public System<T> {
 public:
  StoredSystem(const Stored<T>& a, Op op, Op estimated_op, Solve solve)
      : System<T>({a.n, row_terms(a), TinyRows::skip_zeros, op, estimated_op}), a_(a), solve_(solve) {}
  StoredSystem(const Stored<T>& a, Op op, Solve solve)
      : StoredSystem(a, op, adjoint_if_transposed(op), solve) {}

  void residual(const T* b, const T* x, T* r, RealOf<T>* d) const override {
    stored_residual(a_, this->traits.op, b, x, r, d);
  }
  void solve(Op how, T* v) const override { solve_(how, v); }

 private:
  Stored<T> a_;
  Solve solve_;
};

}  // namespace vorn::lapack
