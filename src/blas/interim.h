// Forwarding to the reference BLAS, for the routines that have no body of ours yet.
#pragma once

#include "blas/blas.h"

namespace vorn::interim {

using Routine = void();
// The asm labels bind each name to its Fortran symbol, so all four can be declared as void()
// whatever their real arguments; `call` supplies the signature.
#define VORN_INTERIM(s, d, c, z)                                                             \
  extern Routine z##_s asm(#s "_"), z##_d asm(#d "_"), z##_c asm(#c "_"), z##_z asm(#z "_"); \
  template <class T>                                                                         \
  constexpr Routine* z = by_precision<T>(&z##_s, &z##_d, &z##_c, &z##_z)

template <class T>
const void* address(const T& x) {
  return &x;
}
// Chosen over the overload above for pointers, so an array goes as its own address, not that of
// the pointer variable.
template <class T>
const void* address(T* const& x) {
  return x;
}

// Fortran takes arguments by address; the four trailing ones fill the hidden lengths of character
// arguments, passed by value.
template <class Result = void, class... Args>
Result call(Routine* routine, const Args&... args) {
  using Typed = Result(decltype(address(args))..., Index, Index, Index, Index);
  // The volatile read hides the target from the compiler, which then cannot match the call against
  // the void() declaration.
  Routine* volatile opaque = routine;
  return reinterpret_cast<Typed*>(opaque)(address(args)..., 1, 1, 1, 1);
}

// BLAS expects the lowest address even when the increment is negative: with 3 elements and
// increment -2, that is element 2. An empty vector has no last element to index, so it gives
// data().
template <class T>
T* base(Vector<T> x) {
  return x.inc() < 0 && x.size() > 0 ? &x[x.size() - 1] : x.data();
}

}  // namespace vorn::interim
