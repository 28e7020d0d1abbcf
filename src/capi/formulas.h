// What a workspace formula may call, and the formulas that are too long to stand in their rows.
#pragma once

#include <bit>
#include <string_view>

#include "capi/size.h"
#include "frame/options.h"

namespace vorn::capi {

/// Whether an option is one of these capital letters, in either case.
constexpr bool is(char option, std::string_view letters) {
  return letters.find(upper_case(option)) != std::string_view::npos;
}

/// The smallest k with 2^k >= n.
constexpr Size lg(Size n) { return static_cast<Index>(std::bit_width<std::uint64_t>(count(n) - 1)); }

/// A bound on the depth of xLALSD's tree of subproblems, whose leaves have order `smlsiz`.
constexpr Size lalsd_levels(Size n, Size smlsiz) { return lg(n / (smlsiz + 1) + 1) + 1; }

Size lalsd_lrwork(Size smlsiz, Size n, Size nrhs);
Size gesdd_lrwork(char jobz, Size m, Size n);

template <Scalar T>
Size gelsd_liwork(Size m, Size n);
template <Scalar T>
Size gelsd_lrwork(Size m, Size n, Size nrhs);
template <Real T>
Size geesx_lwork(char jobvs, char sense, Size n);

}  // namespace vorn::capi
