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

/// The least length of an array of a divide-and-conquer eigenvalue driver: 1 at order 1 or less, else
/// `vectors` or `values` as JOBZ asks for eigenvectors or not.
constexpr Size by_jobz(char jobz, Size n, Size vectors, Size values) {
  return n <= 1 ? 1 : is(jobz, "V") ? vectors : values;
}

/// An integer argument as the caller gave it, where a formula must tell a negative one from 0.
constexpr Index as_given(Index value) { return value; }

// How many logicals of SELECT a routine reads. Each of these routines checks the arguments below before it
// looks at SELECT, and reads none of it if one is illegal; the face then copies none, since the caller's
// array may be shorter than N claims. The complex xTREVC, xTRSEN and xTRSNA read SELECT first.

/// The complex xTREVC and xTRSNA, which read SELECT before they check anything, and only for HOWMNY "S".
constexpr Size selected_first(char howmny, Size n) { return is(howmny, "S") ? n : 0; }

/// The real xTREVC.
constexpr Size trevc_selected(char side, char howmny, Size n, Size ldt, Size ldvl, Size ldvr) {
  const bool left = is(side, "LB"), right = is(side, "RB");
  const bool legal = (left || right) && is(howmny, "ABS") && ldt >= max(1, n) && ldvl >= 1 &&
                     (!left || ldvl >= n) && ldvr >= 1 && (!right || ldvr >= n);
  return legal && is(howmny, "S") ? n : 0;
}

constexpr Size tgevc_selected(char side, char howmny, Size n, Size lds, Size ldp) {
  const bool legal = is(side, "LRB") && is(howmny, "ABS") && lds >= max(1, n) && ldp >= max(1, n);
  return legal && is(howmny, "S") ? n : 0;
}

/// The real xTRSNA.
constexpr Size trsna_selected(char job, char howmny, Size n, Size ldt, Size ldvl, Size ldvr) {
  const bool vectors = is(job, "EB");
  const bool legal = is(job, "EVB") && is(howmny, "AS") && ldt >= max(1, n) && ldvl >= 1 &&
                     (!vectors || ldvl >= n) && ldvr >= 1 && (!vectors || ldvr >= n);
  return legal && is(howmny, "S") ? n : 0;
}

/// VL and VR are checked only where they are read: a JOB of "V" leaves LDVL and LDVR free, even 0.
constexpr Size tgsna_selected(char job, char howmny, Size n, Size lda, Size ldb, Size ldvl, Size ldvr) {
  const bool vectors = is(job, "EB");
  const bool legal = is(job, "EVB") && is(howmny, "AS") && lda >= max(1, n) && ldb >= max(1, n) &&
                     (!vectors || (ldvl >= n && ldvr >= n));
  return legal && is(howmny, "S") ? n : 0;
}

/// The real xTRSEN.
constexpr Size trsen_selected(char job, char compq, Size n, Size ldt, Size ldq) {
  const bool legal =
      is(job, "NEVB") && is(compq, "NV") && ldt >= max(1, n) && ldq >= 1 && (!is(compq, "V") || ldq >= n);
  return legal ? n : 0;
}

constexpr Size tgsen_selected(Index ijob, bool wantq, bool wantz, Size n, Size lda, Size ldb, Size ldq,
                              Size ldz) {
  const bool legal = ijob >= 0 && ijob <= 5 && lda >= max(1, n) && ldb >= max(1, n) && ldq >= 1 &&
                     (!wantq || ldq >= n) && ldz >= 1 && (!wantz || ldz >= n);
  return legal ? n : 0;
}

/// xHSEIN.
constexpr Size hsein_selected(char side, char eigsrc, char initv, Size n, Size ldh, Size ldvl, Size ldvr) {
  const bool left = is(side, "LB"), right = is(side, "RB");
  const bool legal = (left || right) && is(eigsrc, "QN") && is(initv, "NU") && ldh >= max(1, n) &&
                     ldvl >= 1 && (!left || ldvl >= n) && ldvr >= 1 && (!right || ldvr >= n);
  return legal ? n : 0;
}

Size lalsd_lrwork(Size smlsiz, Size n, Size nrhs);
Size gesdd_lrwork(char jobz, Size m, Size n);

template <Scalar T>
Size gelsd_liwork(Size m, Size n);
template <Scalar T>
Size gelsd_lrwork(Size m, Size n, Size nrhs);
template <Real T>
Size geesx_lwork(char jobvs, char sense, Size n);

}  // namespace vorn::capi
