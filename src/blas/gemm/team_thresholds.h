// Whether a team pays, outside the multiply: in the symmetric, Hermitian and triangular routines of level 3,
// and in the factorisations and their solves. The multiply's own answer is `TeamPays` in tuning.h, a value of
// each engine's rows, and these differ from it in what they weigh a team against:
// - The multiply divides every product above its thread threshold into a grid, and asks only who makes the
//   blocks: a team, or the calling thread in turn. The cost of waking a team then decides, and so it has one
//   value where the threads sleep between regions and another where they spin.
// - The routines here ask whether the whole call takes a team at all; below their value it runs on the
//   calling thread (the complex level-3 routines still in the shares that fix their rounding). Their values
//   weigh the cost of waking threads that sleep, about 50 us for 8, and were not measured apart for threads
//   that spin.
// Each counts the multiply-adds of the whole call, as the real arithmetic that one thread would do: a complex
// multiply-add is four real ones, so the complex values are a quarter of the real.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas {

/// From this many multiply-adds of elements on, a symmetric, Hermitian or triangular routine of level 3 takes
/// a team. Waking and joining a team of 8 costs about 50 us; a real triangular product or solve of order 100
/// takes one thread about as long.
template <Scalar T>
inline constexpr Index level3_team_multiply_adds = is_complex<T> ? (Index{1} << 19) / 4 : Index{1} << 19;

/// From this many multiply-adds of elements on, a factorisation or a solve takes all the threads.
template <Scalar T>
inline constexpr double factor_team_multiply_adds = is_complex<T> ? 100'000 : 400'000;

}  // namespace vorn::blas
