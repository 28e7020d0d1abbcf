// What the complex transforms offer the rest of the library: a request that plans and runs.
#pragma once

#include "fft/complex/axes.h"
#include "fft/complex/comm.h"

namespace vorn::fft {

/// The arguments of an entry, once they are checked.
template <Scalar T>
struct Request {
  Index mode;  ///< negative to transform forward, and 1 or 2 backward
  RealOf<T> scale;
  Index rank;  ///< the first axes are transformed; one more may count sequences
  Arrays<T> arrays;
  RealOf<T>* comm;
  Index capacity = Comm<T>::unbounded;  ///< of COMM, in reals
  bool plans_anew = false;              ///< default plans made in scratch at each call; COMM is not read
  bool scale_first = false;             ///< along the first axis, not the last
};

/// The recipe of MODE 100 for axis `axis` of `calls`, whose first `rank` axes are transformed: the fastest
/// on arrays laid out as theirs, for that axis and for the ones after it of the same length, which it also
/// serves. False, with `recipe` untouched, if there is no memory to time them on.
template <Scalar T>
bool timed_recipe(Index n, const Arrays<T>& calls, Index rank, Index axis, Recipe& recipe);

/// Plans, transforms or does both, as the mode says. False, with no data written, if memory runs out.
template <Scalar T>
[[nodiscard]] bool serve(Request<T>&& request);

}  // namespace vorn::fft
