// The QR factorisation of one panel, on one thread.
#pragma once

#include "frame/plans.h"
#include "frame/views.h"
#include "lapack/qr/plans.h"

namespace vorn::lapack::qr {

/// A matrix no wider than it is tall, and where its factorisation goes.
template <Scalar T>
struct Panel {
  Matrix<T> a;
  Vector<T> tau;
  Matrix<T> t;  ///< the triangular factor of all its reflectors
  Matrix<T> r;  ///< holds R while the vectors in `a` are explicit

  /// The columns `block`, from the diagonal down.
  Panel part(Range block) const {
    return {a(Range{block.first, a.rows()}, block), tau(block), t(block, block), r(block, block)};
  }
};

/// A = Q·R a column at a time, by the reference routine. `work` has an element for each column.
template <Scalar T>
void reference_geqr2(Matrix<T> a, Vector<T> tau, T* work);

/// Leaves A and tau as that does, and forms T, or without `t_wanted` may leave T unformed. `work` has room
/// for T, or for as many of its columns as the widest block inside the panel has.
template <Scalar T>
void factor_panel(const GeqrfMethod<T>& method, const GeqrfPlan& plan, const Panel<T>& p, T* work,
                  bool t_wanted = true);

}  // namespace vorn::lapack::qr
