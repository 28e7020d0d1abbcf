// The frame's public routines. Strings are taken at their full length, and returned padded with blanks.
#pragma once

#include <limits>
#include <span>
#include <string_view>

#include "frame/options.h"
#include "frame/platform/platform.h"
#include "frame/scalar.h"
#include "frame/threads.h"
#include "frame/timer.h"

namespace vorn::frame::entry {

using vorn::lsame;

/// Prints a message and ends the program, unless VORNTESTING asks for a record or for silence.
void xerbla(std::string_view srname, Index info);

Index ilaenv(Index ispec, std::string_view name, std::string_view opts, Index n1, Index n2, Index n3,
             Index n4);
void ilaenvset(Index ispec, std::string_view name, std::string_view opts, Index n1, Index n2, Index n3,
               Index n4, Index nvalue, Index& info);

/// The machine's parameters by the first letter of CMACH, in either case; 0 for any other letter. The
/// relative precision is half the distance from 1 to the next number, as rounding to nearest makes it.
template <Real T>
T lamch(char cmach) {
  using Limits = std::numeric_limits<T>;
  const T eps = Limits::epsilon() * T(0.5), radix = T(Limits::radix);
  T sfmin = Limits::min();
  if (const T small = T(1) / Limits::max(); small >= sfmin) sfmin = small * (T(1) + eps);
  switch (upper_case(cmach)) {
    case 'E': return eps;
    case 'S': return sfmin;
    case 'B': return radix;
    case 'P': return eps * radix;
    case 'N': return T(Limits::digits);
    case 'R': return T(1);
    case 'M': return T(Limits::min_exponent);
    case 'U': return Limits::min();
    case 'L': return T(Limits::max_exponent);
    case 'O': return Limits::max();
    default: return T(0);
  }
}

void ilaver(Index& major, Index& minor, Index& patch);
void vornversion(Index& major, Index& minor, Index& patch, Index& build);
Index vorninfo();

void vorngetenv(std::string_view name, std::span<char> value);
Index vornputenv(std::string_view name, std::string_view value);

void vornlocation(std::string_view label, const void* x);
void vornlocationstring(std::string_view label, const void* x, std::span<char> string);

void vornsetnumthreads(Index n);
Index vorngetmaxthreads();
Index vorngetnumprocs();
inline Index vorngetnumthreads() { return ompaaz(); }

inline double dsecnd() { return wallclock(); }
inline float second() { return static_cast<float>(wallclock()); }

template <unsigned Exceptions>
void trap() {
  platform::set_traps(Exceptions, true);
}

template <unsigned Exceptions>
void nonstop() {
  platform::set_traps(Exceptions, false);
}

}  // namespace vorn::frame::entry
