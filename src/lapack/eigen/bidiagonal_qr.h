// The QR iteration of Demmel and Kahan, which finds the singular values of a bidiagonal matrix to high
// relative accuracy.
#pragma once

#include "lapack/eigen/diagonals.h"
#include "lapack/eigen/sink.h"

namespace vorn::lapack {

/// The tracks of a sweep: the rotations that act on B from the left, for U and C, and from the right, for VT.
inline constexpr Index left_track = 0, right_track = 1, bidiagonal_tracks = 2;

/// Whether each singular value is found to within roundoffs of itself, or only of the largest. The second
/// takes fewer sweeps, all with a shift where one can be used. xBDSQR takes the first.
enum class Accuracy { relative, absolute };

/// Makes a lower bidiagonal matrix upper by a forward sweep of rotations from the left.
template <Real R>
void make_upper(Diagonals<R> b, Rotation<R>* rotations);

/// Makes an upper bidiagonal matrix diagonal. False if it reaches the limit of 6n² steps first.
template <Real R>
bool bidiagonal_qr(Diagonals<R> b, RotationSink<R>& sink, Accuracy accuracy = Accuracy::relative);

}  // namespace vorn::lapack
