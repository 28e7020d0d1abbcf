// The frame's public routines. Strings are taken at their full length, and returned padded with blanks.
#pragma once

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
