// What the entries of the real transforms check alike, and the names under which they report.
#pragma once

#include <string>

#include "fft/real/plan.h"
#include "fft/sizes.h"
#include "frame/errors.h"
#include "frame/simd.h"

namespace vorn::fft::real {

template <Real T, Direction D>
inline constexpr const char* family_name = D == Direction::forward ? (is_single<T> ? "SCFFT" : "DZFFT")
                                                                   : (is_single<T> ? "CSFFT" : "ZDFFT");

/// Reports under the name of the family followed by `form`, which is a blank for the plain one.
template <Real T, Direction D>
[[gnu::noinline, gnu::cold]] void report_form(const char* form, Index position, Index& info) {
  info = -position;
  report(std::string(family_name<T, D>) + form, position);
}

/// A bad length counts as argument 2, wherever it stands.
inline constexpr Index length_position = 2;

/// Sets INFO; false, after a report, if MODE or the length is illegal. Inlined, so that the legal call, which
/// every repeated one is, pays only the comparisons.
template <Real T, Direction D>
VORN_INLINE bool accepts(const char* form, Index mode, Index length, Index& info) {
  bool is_mode = (0 <= mode && mode <= 2) || mode == plan_by_timing;
  info = 0;
  Index bad = first_illegal({{1, !is_mode}, {length_position, length < 1}});
  if (bad) [[unlikely]]
    report_form<T, D>(form, bad, info);
  return bad == 0;
}

/// The reals of COMM that docs/real_transforms.md gives as enough for a sequence of n in place, or with
/// `complex_storage` in the forms that keep half of the spectrum as complex numbers: `too_large` where they
/// do not fit.
template <Real T, Direction D>
constexpr Size comm_reals(Index n, bool complex_storage) {
  if (complex_storage && D == Direction::forward) return Size(4) * n + 100;
  return Size(3) * n + (is_single<T> ? 68 : 66);
}

/// The same for the forms of `rank` dimensions, the first of l reals and the others m and n (n is 1 in two).
template <Real T>
constexpr Size comm_reals(Index rank, Index l, Index m, Index n) {
  Size per_length = is_single<T> ? 10 : 6;
  if (rank == 2) return Size(4) * l + per_length * m + 172;
  return Size(4) * l + per_length * (Size(m) + n) + 372;
}

/// The plan of a legal MODE; or nothing, after a report in the name of the plain form.
template <Real T, Direction D>
std::optional<Plan<T, D>> checked_plan(Index mode, Index n, T* comm, Index& info) {
  auto plan = Plan<T, D>::for_mode(mode, n, comm);
  if (!plan) report_form<T, D>(" ", length_position, info);
  return plan;
}

}  // namespace vorn::fft::real
