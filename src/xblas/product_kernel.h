// The kernel of the extra-precise products.
#pragma once

#include "frame/isa.h"
#include "xblas/product.h"

namespace vorn::xblas {

/// How an element of y is made from its row sums, H over x and T over the tail of x. The products differ in
/// the steps that they leave out for special values of alpha and beta, which shows in rounding and in NaNs.
struct Formula {
  enum class Sums {
    unused,      ///< A and x are not read
    unscaled,    ///< H + T
    scale_each,  ///< alpha·H + alpha·T
    scale_both,  ///< alpha·(H + T)
  } sums;
  bool adds_y;  ///< whether y is read, and beta·y added last
};

template <Scalar T, class Isa>
void product_kernel(const RowView<T>& a, const Update<T>& update, Formula formula);

}  // namespace vorn::xblas
