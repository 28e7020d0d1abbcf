// The choices of the QR routines. The block sizes of xGEQRF are in frame/plans.h, where ILAENV finds them.
#pragma once

#include <algorithm>

#include "frame/options.h"
#include "frame/scalar.h"

namespace vorn::lapack::qr {

/// Whether blocks of reflectors go through our routines or through the reference xLARFT and xLARFB.
struct Kernels {
  bool own_larft = false;
  Index larft_nb = 8;  ///< the reflectors whose inner products our routine forms at once
  bool own_larfb = true;

  bool operator==(const Kernels&) const = default;
};

enum class PanelMethod { two_level, one_level, unblocked };

/// How the look-ahead factorisation treats a panel. xGEQRF takes the defaults.
template <Scalar T>
struct GeqrfMethod {
  PanelMethod panel = PanelMethod::two_level;
  Index one_level_nb = is_complex<T> ? 32 : 56;
  bool own_larfb = true;
};

struct OrgqrPlan {
  bool parallel;
  Index nb;
  Kernels kernels;
  Index work_factor;  ///< the block size of the serial path

  bool operator==(const OrgqrPlan&) const = default;

  /// The plan that `n` columns meet: no block, nor group of reflectors in one, is wider than they are.
  constexpr OrgqrPlan seen_by(Index n) const {
    OrgqrPlan seen = *this;
    seen.nb = min(nb, n);
    seen.kernels.larft_nb = min(kernels.larft_nb, seen.nb);
    return seen;
  }
};

template <Scalar T>
constexpr OrgqrPlan orgqr_plan(Index threads, Index n) {
  Index s = threads > 2 ? (n <= 500 ? 64 : 128) : (n <= 1000 ? 128 : 256);
  Index d = threads > 4 ? (n <= 2000 ? 32 : 64) : (n <= 1000 ? 64 : 128);
  Index z = threads > 2 && n <= 1200 ? 128 : 256;
  Kernels own{.own_larft = true, .larft_nb = min(d / 2, 32)};
  return by_precision<T, OrgqrPlan>({true, s, {}, 32}, {true, d, own, 64}, {false, 256, {}, 64},
                                    {false, z, {}, 64});
}

/// The plan for reflectors stored in the upper triangle.
struct OrgtrPlan {
  bool parallel;
  Index nb;

  bool operator==(const OrgtrPlan&) const = default;

  /// The plan that `n` columns meet.
  constexpr OrgtrPlan seen_by(Index n) const { return {parallel, std::clamp<Index>(n, 1, nb)}; }
};

template <Scalar T>
constexpr OrgtrPlan orgtr_plan(Index threads, Index n) {
  if constexpr (std::same_as<T, Complex64>) return {false, threads > 2 && n <= 1500 ? 128 : 256};
  return {true, orgqr_plan<T>(threads, n).nb};
}

struct OrmqrPlan {
  bool parallel;
  Index nb;
  Index chunk;                              ///< the most rows or columns of C that a thread updates at once
  static constexpr Index work_factor = 64;  ///< the block size of the serial path

  bool operator==(const OrmqrPlan&) const = default;
};

/// `n` is the number of columns of C, on either side.
template <Scalar T>
constexpr OrmqrPlan ormqr_plan(Index threads, Side side, Index n) {
  Index s = n > 1200 && (threads <= 2 || side == Side::right) ? 256 : 128;
  Index d = n > 1000 ? 128 : 64;
  return by_precision<T, OrmqrPlan>({true, s, s}, {true, d, d}, {true, 128, 512}, {false, 128, 512});
}

}  // namespace vorn::lapack::qr
