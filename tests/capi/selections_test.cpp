// The routines that take a SELECT give the same through each face as through their own entry, at the least
// leading dimensions that they accept; and each reads exactly as many logicals as its faces copy.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vorn.h>

#include <bit>

#include "capi/formulas.h"

#include "f77/generalised_eigen.h"
#include "f77/nonsymmetric_eigen.h"
#include "support/arrays.h"
#include "support/child.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

constexpr Index n = 4, ample = 2000;

/// The routine's own entry, which takes 1 and 0 for logicals; the upper-case face; the C face.
enum class Face { own, upper_case, c };

/// The precision's member of a family of functions.
template <Scalar T>
constexpr auto of_precision(auto s, auto d, auto c, auto z) {
  // The branches that are not chosen are discarded, so the four arguments may differ in type, and
  // `trsen` can give nullptr for the precisions that its branch does not cover.
  if constexpr (std::is_same_v<T, float>)
    return s;
  else if constexpr (std::is_same_v<T, double>)
    return d;
  else if constexpr (std::is_same_v<T, Complex32>)
    return c;
  else
    return z;
}

/// An array of ours as the faces declare it.
template <Scalar T>
auto* in_c(T* x) {
  // The pointer is reinterpreted and no element is converted, so both complex types must have the
  // same layout, and what a face writes lands directly in our array.
  if constexpr (std::is_same_v<T, Complex32>)
    return reinterpret_cast<vorn_complex*>(x);
  else if constexpr (std::is_same_v<T, Complex64>)
    return reinterpret_cast<vorn_doublecomplex*>(x);
  else
    return x;
}

/// Everything that a call leaves behind: the bits of each number, M, INFO and what SELECT holds.
struct Outcome {
  // Floats are widened to double, which is exact, and then taken as bits. A comparison by value
  // would take -0.0 for 0.0 and would never find a NaN equal to itself.
  std::vector<std::uint64_t> bits;
  // Truth values and not the logicals themselves, since the own entry holds 1 and 0 where the
  // faces hold -1 and 2.
  std::vector<bool> selected;
  Index m = -1, info = -1;

  bool operator==(const Outcome&) const = default;

  template <class T>
  void add(const Guarded<T>& array) {
    for (const T& x : array)
      if constexpr (std::is_same_v<T, Index>)
        bits.push_back(static_cast<std::uint64_t>(x));
      else if constexpr (is_complex<T>)
        bits.insert(bits.end(),
                    {std::bit_cast<std::uint64_t>(double{x.re}), std::bit_cast<std::uint64_t>(double{x.im})});
      else
        bits.push_back(std::bit_cast<std::uint64_t>(static_cast<double>(x)));
  }
};

// The bits are left out, so when two outcomes print alike and still differ, the difference lies in
// the numbers.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "M " << outcome.m << ", INFO " << outcome.info << ", SELECT";
  for (bool s : outcome.selected) out << ' ' << (s ? 'T' : 'F');
  return out;
}

/// One call's options and leading dimensions. The matrices of order N have leading dimension N.
struct Case {
  char first = 'N', second = 'N', third = 'N';  ///< SIDE, JOB or IJOB; HOWMNY, COMPQ or WANTQ; the rest
  Index ld1 = 1, ld2 = 1, ld3 = 1;              ///< those of VL and VR, or of Q and Z, and LDWORK
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.first << c.second << c.third << " ld " << c.ld1 << ' ' << c.ld2 << ' ' << c.ld3;
}

/// The least leading dimension of a matrix of order N that is referenced only if `referenced`.
Index least(bool referenced, Index otherwise = 1) { return referenced ? n : otherwise; }

/// What the calls share: a Schur form with a pair of complex eigenvalues in the middle (for real T), a
/// triangular matrix beside it, whole numbers in the rest, and a selection of the second eigenvalue alone.
template <Scalar T>
struct Problem {
  // Each call through a face builds its own Problem, because the routines overwrite their
  // arguments. The outcomes can agree only if a new Random starts the same sequence every time.
  Problem() {
    Random random;
    for (auto* x : {&vl, &vr, &q, &z}) std::ranges::generate(*x, [&] { return random.whole<T>(); });
    for (Index j = 0; j < n; ++j)
      for (Index i = 0; i < j; ++i) {
        a[i + j * n] = random.whole<T>();
        b[i + j * n] = random.whole<T>();
      }
    const T diagonal[] = {scalar<T>(1, 0), scalar<T>(2, 1), scalar<T>(2, -1), scalar<T>(-4, 0)};
    for (Index i = 0; i < n; ++i) {
      a[i + i * n] = diagonal[i];
      b[i + i * n] = scalar<T>(i + 2, 0);
      w[i] = diagonal[i];
      wr[i] = real(diagonal[i]);
    }
    if constexpr (!is_complex<T>) {
      a[2 + 1 * n] = -3;  // with a[1 + 2 * n], a standard 2-by-2 block with eigenvalues 2 ± i√3
      a[1 + 2 * n] = 1;
      // Where a has a 2-by-2 block, a real generalised Schur form needs the block of b to be
      // diagonal; TGEVC rejects any other.
      b[1 + 2 * n] = 0;
      // The block of a gives (λ - 2)² = -3. The member with the positive imaginary part comes
      // first, as LAPACK orders a conjugate pair in WR and WI.
      wi[1] = std::sqrt(T(3));
      wi[2] = -wi[1];
    }
  }

  /// SELECT in the logicals of a face.
  Guarded<Index> select(Face face) const {
    Guarded<Index> logicals(n, face == Face::own ? 0 : 2);  // only bit 0 of a caller's logical counts
    // For real T this is the first member of the conjugate pair, so selecting it selects both
    // eigenvalues; for complex T it selects one.
    logicals[1] = face == Face::own ? 1 : -1;
    return logicals;
  }

  Guarded<T> a{n * n}, b{n * n}, vl{n * n}, vr{n * n}, q{n * n}, z{n * n}, w{n};
  Guarded<RealOf<T>> wr{n}, wi{n};
  Guarded<T> work{ample};
  Guarded<RealOf<T>> rwork{ample};
  Guarded<Index> iwork{ample};
};

bool is_true(Index logical) { return (logical & 1) != 0; }

/// Calls `call` with RWORK where the complex routine takes it.
template <Scalar T>
void with_rwork(RealOf<T>* rwork, const auto& call) {
  // `call` is a generic lambda over a parameter pack. For real T the pack is empty and RWORK
  // vanishes from the arguments, so one argument list serves all precisions.
  if constexpr (is_complex<T>)
    call(rwork);
  else
    call();
}

// Called last, once a routine has returned. The fold adds the arrays from left to right, and the
// three faces of a routine share one call of this function, so their bits line up element for
// element.
template <class... Arrays>
Outcome outcome_of(Index m, Index info, const Guarded<Index>& select, const Arrays&... arrays) {
  Outcome outcome;
  outcome.m = m;
  outcome.info = info;
  (outcome.add(arrays), ...);
  for (Index s : select) outcome.selected.push_back(is_true(s));
  return outcome;
}

// Each routine through a face. The upper-case faces take the lengths of their character arguments last.

template <Scalar T>
Outcome trevc(Face face, Case c) {
  // The own entry takes M and INFO by reference and needs WORK; the upper-case face takes its
  // arguments by pointer, with the two character lengths by value at the end; the C face takes no
  // workspace. HOWMNY = 'B' multiplies the vectors into VL and VR, so their initial whole numbers
  // take part in the result.
  Problem<T> p;
  // Not const, because the real routine may move the choice of a conjugate pair to its first
  // member.
  auto select = p.select(face);
  Index m = -1, info = -1;
  const char side = c.first, howmny = c.second;
  const Index ldvl = c.ld1, ldvr = c.ld2;
  if (face == Face::own)
    with_rwork<T>(p.rwork.data(), [&](auto... rwork) {
      f77::trevc(side, howmny, select.data(), n, p.a.data(), n, p.vl.data(), ldvl, p.vr.data(), ldvr, n, m,
                 p.work.data(), rwork..., info);
    });
  else if (face == Face::upper_case)
    with_rwork<T>(p.rwork.data(), [&](auto... rwork) {
      of_precision<T>(STREVC, DTREVC, CTREVC, ZTREVC)(&side, &howmny, select.data(), &n, in_c(p.a.data()), &n,
                                                      in_c(p.vl.data()), &ldvl, in_c(p.vr.data()), &ldvr, &n,
                                                      &m, in_c(p.work.data()), rwork..., &info, 1, 1);
    });
  else
    of_precision<T>(strevc, dtrevc, ctrevc, ztrevc)(side, howmny, select.data(), n, in_c(p.a.data()), n,
                                                    in_c(p.vl.data()), ldvl, in_c(p.vr.data()), ldvr, n, &m,
                                                    &info);
  return outcome_of(m, info, select, p.a, p.vl, p.vr);
}

template <Scalar T>
Outcome tgevc(Face face, Case c) {
  Problem<T> p;
  const auto select = p.select(face);
  Index m = -1, info = -1;
  const char side = c.first, howmny = c.second;
  const Index ldvl = c.ld1, ldvr = c.ld2;
  if (face == Face::own)
    with_rwork<T>(p.rwork.data(), [&](auto... rwork) {
      f77::tgevc(side, howmny, select.data(), n, p.a.data(), n, p.b.data(), n, p.vl.data(), ldvl, p.vr.data(),
                 ldvr, n, m, p.work.data(), rwork..., info);
    });
  else if (face == Face::upper_case)
    with_rwork<T>(p.rwork.data(), [&](auto... rwork) {
      of_precision<T>(STGEVC, DTGEVC, CTGEVC, ZTGEVC)(
          &side, &howmny, select.data(), &n, in_c(p.a.data()), &n, in_c(p.b.data()), &n, in_c(p.vl.data()),
          &ldvl, in_c(p.vr.data()), &ldvr, &n, &m, in_c(p.work.data()), rwork..., &info, 1, 1);
    });
  else
    of_precision<T>(stgevc, dtgevc, ctgevc, ztgevc)(side, howmny, select.data(), n, in_c(p.a.data()), n,
                                                    in_c(p.b.data()), n, in_c(p.vl.data()), ldvl,
                                                    in_c(p.vr.data()), ldvr, n, &m, &info);
  return outcome_of(m, info, select, p.vl, p.vr);
}

// Estimates the condition of the eigenvalues in S and of the eigenvectors in SEP. VL and VR hold
// whole numbers here and not true eigenvectors, which is enough because only agreement between the
// faces is tested.
template <Scalar T>
Outcome trsna(Face face, Case c) {
  Problem<T> p;
  const auto select = p.select(face);
  Index m = -1, info = -1;
  const char job = c.first, howmny = c.second;
  const Index ldvl = c.ld1, ldvr = c.ld2, ldwork = c.ld3;
  Guarded<RealOf<T>> s(n), sep(n);
  // The real routine takes integers for workspace, the complex one reals.
  auto* iwork = [&] {
    // `if constexpr` in a lambda lets `iwork` have a different pointer type for each kind of T, so
    // that the calls below are written once.
    if constexpr (is_complex<T>)
      return p.rwork.data();
    else
      return p.iwork.data();
  }();
  if (face == Face::own)
    f77::trsna(job, howmny, select.data(), n, p.a.data(), n, p.vl.data(), ldvl, p.vr.data(), ldvr, s.data(),
               sep.data(), n, m, p.work.data(), ldwork, iwork, info);
  else if (face == Face::upper_case)
    of_precision<T>(STRSNA, DTRSNA, CTRSNA, ZTRSNA)(
        &job, &howmny, select.data(), &n, in_c(p.a.data()), &n, in_c(p.vl.data()), &ldvl, in_c(p.vr.data()),
        &ldvr, s.data(), sep.data(), &n, &m, in_c(p.work.data()), &ldwork, iwork, &info, 1, 1);
  else
    of_precision<T>(strsna, dtrsna, ctrsna, ztrsna)(job, howmny, select.data(), n, in_c(p.a.data()), n,
                                                    in_c(p.vl.data()), ldvl, in_c(p.vr.data()), ldvr,
                                                    s.data(), sep.data(), n, &m, &info);
  return outcome_of(m, info, select, s, sep);
}

template <Scalar T>
Outcome tgsna(Face face, Case c) {
  Problem<T> p;
  const auto select = p.select(face);
  Index m = -1, info = -1;
  const char job = c.first, howmny = c.second;
  const Index ldvl = c.ld1, ldvr = c.ld2;
  Guarded<RealOf<T>> s(n), dif(n);
  if (face == Face::own)
    f77::tgsna(job, howmny, select.data(), n, p.a.data(), n, p.b.data(), n, p.vl.data(), ldvl, p.vr.data(),
               ldvr, s.data(), dif.data(), n, m, p.work.data(), ample, p.iwork.data(), info);
  else if (face == Face::upper_case)
    of_precision<T>(STGSNA, DTGSNA, CTGSNA, ZTGSNA)(&job, &howmny, select.data(), &n, in_c(p.a.data()), &n,
                                                    in_c(p.b.data()), &n, in_c(p.vl.data()), &ldvl,
                                                    in_c(p.vr.data()), &ldvr, s.data(), dif.data(), &n, &m,
                                                    in_c(p.work.data()), &ample, p.iwork.data(), &info, 1, 1);
  else
    of_precision<T>(stgsna, dtgsna, ctgsna, ztgsna)(
        job, howmny, select.data(), n, in_c(p.a.data()), n, in_c(p.b.data()), n, in_c(p.vl.data()), ldvl,
        in_c(p.vr.data()), ldvr, s.data(), dif.data(), n, &m, &info);
  return outcome_of(m, info, select, s, dif);
}

// Moves the selected eigenvalue, or the pair, to the top of the Schur form in a, and updates Q
// when COMPQ is 'V'. The real routine has two eigenvalue arrays and an integer workspace, the
// complex one a single array and no such workspace, so the calls are written out for both.
template <Scalar T>
Outcome trsen(Face face, Case c) {
  Problem<T> p;
  const auto select = p.select(face);
  Index m = -1, info = -1;
  const char job = c.first, compq = c.second;
  const Index ldq = c.ld1;
  // An estimate that JOB does not ask for keeps its -1, so a face that wrote one uninvited would
  // differ from the own entry.
  RealOf<T> s = -1, sep = -1;
  if constexpr (is_complex<T>) {
    if (face == Face::own)
      f77::trsen(job, compq, select.data(), n, p.a.data(), n, p.q.data(), ldq, p.w.data(), m, s, sep,
                 p.work.data(), ample, info);
    else if (face == Face::upper_case)
      of_precision<T>(nullptr, nullptr, CTRSEN, ZTRSEN)(&job, &compq, select.data(), &n, in_c(p.a.data()), &n,
                                                        in_c(p.q.data()), &ldq, in_c(p.w.data()), &m, &s,
                                                        &sep, in_c(p.work.data()), &ample, &info, 1, 1);
    else
      of_precision<T>(nullptr, nullptr, ctrsen, ztrsen)(job, compq, select.data(), n, in_c(p.a.data()), n,
                                                        in_c(p.q.data()), ldq, in_c(p.w.data()), &m, &s, &sep,
                                                        &info);
  } else {
    if (face == Face::own)
      f77::trsen(job, compq, select.data(), n, p.a.data(), n, p.q.data(), ldq, p.wr.data(), p.wi.data(), m, s,
                 sep, p.work.data(), ample, p.iwork.data(), ample, info);
    else if (face == Face::upper_case)
      of_precision<T>(STRSEN, DTRSEN, nullptr, nullptr)(
          &job, &compq, select.data(), &n, p.a.data(), &n, p.q.data(), &ldq, p.wr.data(), p.wi.data(), &m, &s,
          &sep, p.work.data(), &ample, p.iwork.data(), &ample, &info, 1, 1);
    else
      of_precision<T>(strsen, dtrsen, nullptr, nullptr)(job, compq, select.data(), n, p.a.data(), n,
                                                        p.q.data(), ldq, p.wr.data(), p.wi.data(), &m, &s,
                                                        &sep, &info);
  }
  Guarded<RealOf<T>> estimates(2);
  estimates[0] = s;
  estimates[1] = sep;
  return outcome_of(m, info, select, p.a, p.q, p.w, p.wr, p.wi, estimates);
}

// Reorders the pair of matrices so that the selected eigenvalues lead; IJOB says which of PL, PR
// and DIF are estimated. WANTQ and WANTZ are logicals too, and go in the form that each entry
// takes: bool to the own one, -1 or 0 to the faces.
template <Scalar T>
Outcome tgsen(Face face, Case c) {
  Problem<T> p;
  const auto select = p.select(face);
  Index m = -1, info = -1;
  const Index ijob = c.first - '0', ldq = c.ld1, ldz = c.ld2;
  const bool wantq = c.second == 'T', wantz = c.third == 'T';
  const Index q_flag = wantq ? -1 : 0, z_flag = wantz ? -1 : 0;
  Guarded<RealOf<T>> estimates(4);  // PL, PR and DIF
  Guarded<T> beta(n);
  // The real routine gives each eigenvalue's numerator in two parts.
  auto numerators = [&](const auto& call) {
    // Passes one pointer for complex T and two for real T, in the types of C, and the pack
    // `alpha...` takes either. The own entry wants our types instead, so it has a lambda of its
    // own.
    if constexpr (is_complex<T>)
      call(in_c(p.w.data()));
    else
      call(p.wr.data(), p.wi.data());
  };
  auto own = [&](auto... alpha) {
    f77::tgsen(ijob, wantq, wantz, select.data(), n, p.a.data(), n, p.b.data(), n, alpha..., beta.data(),
               p.q.data(), ldq, p.z.data(), ldz, m, estimates[0], estimates[1], &estimates[2], p.work.data(),
               ample, p.iwork.data(), ample, info);
  };
  if (face == Face::own) {
    if constexpr (is_complex<T>)
      own(p.w.data());
    else
      own(p.wr.data(), p.wi.data());
  } else if (face == Face::upper_case) {
    numerators([&](auto... alpha) {
      of_precision<T>(STGSEN, DTGSEN, CTGSEN, ZTGSEN)(
          &ijob, &q_flag, &z_flag, select.data(), &n, in_c(p.a.data()), &n, in_c(p.b.data()), &n, alpha...,
          in_c(beta.data()), in_c(p.q.data()), &ldq, in_c(p.z.data()), &ldz, &m, &estimates[0], &estimates[1],
          &estimates[2], in_c(p.work.data()), &ample, p.iwork.data(), &ample, &info);
    });
  } else {
    numerators([&](auto... alpha) {
      of_precision<T>(stgsen, dtgsen, ctgsen, ztgsen)(
          ijob, q_flag, z_flag, select.data(), n, in_c(p.a.data()), n, in_c(p.b.data()), n, alpha...,
          in_c(beta.data()), in_c(p.q.data()), ldq, in_c(p.z.data()), ldz, &m, &estimates[0], &estimates[1],
          &estimates[2], &info);
    });
  }
  return outcome_of(m, info, select, p.a, p.b, p.q, p.z, p.w, p.wr, p.wi, beta, estimates);
}

// Finds eigenvectors by inverse iteration, with a as the upper Hessenberg matrix and the
// eigenvalues that Problem stored in w, or in wr and wi. With INITV = 'U' the whole numbers in VL
// and VR are the starting vectors.
template <Scalar T>
Outcome hsein(Face face, Case c) {
  Problem<T> p;
  // Not const: of a selected conjugate pair, the real routine leaves only the first member
  // selected.
  auto select = p.select(face);
  Index m = -1, info = -1;
  const char side = c.first, eigsrc = c.second, initv = c.third;
  const Index ldvl = c.ld1, ldvr = c.ld2;
  Guarded<Index> ifaill(n), ifailr(n);
  auto eigenvalues = [&](const auto& call) {
    if constexpr (is_complex<T>)
      call(in_c(p.w.data()));
    else
      call(p.wr.data(), p.wi.data());
  };
  if (face == Face::own) {
    if constexpr (is_complex<T>)
      f77::hsein(side, eigsrc, initv, select.data(), n, p.a.data(), n, p.w.data(), p.vl.data(), ldvl,
                 p.vr.data(), ldvr, n, m, p.work.data(), p.rwork.data(), ifaill.data(), ifailr.data(), info);
    else
      f77::hsein(side, eigsrc, initv, select.data(), n, p.a.data(), n, p.wr.data(), p.wi.data(), p.vl.data(),
                 ldvl, p.vr.data(), ldvr, n, m, p.work.data(), ifaill.data(), ifailr.data(), info);
  } else if (face == Face::upper_case) {
    eigenvalues([&](auto... w) {
      with_rwork<T>(p.rwork.data(), [&](auto... rwork) {
        of_precision<T>(SHSEIN, DHSEIN, CHSEIN, ZHSEIN)(
            &side, &eigsrc, &initv, select.data(), &n, in_c(p.a.data()), &n, w..., in_c(p.vl.data()), &ldvl,
            in_c(p.vr.data()), &ldvr, &n, &m, in_c(p.work.data()), rwork..., ifaill.data(), ifailr.data(),
            &info, 1, 1, 1);
      });
    });
  } else {
    eigenvalues([&](auto... w) {
      of_precision<T>(shsein, dhsein, chsein, zhsein)(side, eigsrc, initv, select.data(), n, in_c(p.a.data()),
                                                      n, w..., in_c(p.vl.data()), ldvl, in_c(p.vr.data()),
                                                      ldvr, n, &m, ifaill.data(), ifailr.data(), &info);
    });
  }
  // The eigenvalues are compared because the routine may shift close ones slightly and store what
  // it used. For real T it changes only the real parts, so WI is left out.
  return outcome_of(m, info, select, p.vl, p.vr, p.w, p.wr, ifaill, ifailr);
}

using Call = Outcome (*)(Face, Case);

/// Every option of each routine, with each leading dimension at the least that the routine allows.
template <Scalar T>
std::vector<std::tuple<std::string, Call, Case>> boundary_calls() {
  std::vector<std::tuple<std::string, Call, Case>> calls;
  auto add = [&](const char* name, Call call, Case c) { calls.emplace_back(name, call, c); };
  for (char side : {'L', 'R', 'B'}) {
    // SIDE = 'L' gives the leading dimensions 4 and 1, 'R' gives 1 and 4, and 'B' gives 4 and 4:
    // vectors that are not computed still need a leading dimension of 1.
    const bool left = side != 'R', right = side != 'L';
    for (char howmny : {'A', 'B', 'S'}) {
      add("TREVC", trevc<T>, {side, howmny, 'N', least(left), least(right)});
      add("TGEVC", tgevc<T>, {side, howmny, 'N', least(left), least(right)});
    }
    for (char eigsrc : {'Q', 'N'})
      for (char initv : {'N', 'U'}) add("HSEIN", hsein<T>, {side, eigsrc, initv, least(left), least(right)});
  }
  for (char job : {'E', 'V', 'B'}) {
    // JOB = 'E' needs the eigenvectors for S but no WORK; 'V' needs WORK for SEP but no
    // eigenvectors. So 'V' gives TRSNA the leading dimensions 1, 1 and 4.
    const bool vectors = job != 'V', estimates = job != 'E';
    for (char howmny : {'A', 'S'}) {
      add("TRSNA", trsna<T>, {job, howmny, 'N', least(vectors), least(vectors), least(estimates)});
      // TGSNA checks LDVL and LDVR only when it reads the vectors, so it accepts even 0 where
      // TRSNA insists on 1.
      add("TGSNA", tgsna<T>, {job, howmny, 'N', least(vectors, 0), least(vectors, 0)});
    }
  }
  for (char job : {'N', 'E', 'V', 'B'})
    for (char compq : {'N', 'V'}) add("TRSEN", trsen<T>, {job, compq, 'N', least(compq == 'V')});
  for (char ijob : {'0', '1', '2', '3', '4', '5'})
    for (char wantq : {'F', 'T'})
      for (char wantz : {'F', 'T'})
        add("TGSEN", tgsen<T>, {ijob, wantq, wantz, least(wantq == 'T'), least(wantz == 'T')});
  return calls;
}

VORN_TYPED_SUITE(Selections, Scalars);

TYPED_TEST(Selections, EachFaceGivesWhatTheRoutineGivesAtTheLeastLeadingDimensions) {
  for (const auto& [name, call, c] : boundary_calls<TypeParam>()) {
    const Outcome own = call(Face::own, c);
    // Without this, three calls that all rejected their arguments would agree, and the test would
    // pass having computed nothing.
    EXPECT_EQ(own.info, 0) << name << ' ' << c;
    EXPECT_EQ(call(Face::upper_case, c), own) << name << ' ' << c << " in upper case";
    EXPECT_EQ(call(Face::c, c), own) << name << ' ' << c << " in C";
  }
}

// Each face copies as many of the caller's logicals as a formula says, and the routine must read no more.

/// Any of the arguments that the routines check before they read SELECT. Options are held as integers.
struct Arguments {
  // A single type for every field lets the one kind of member pointer in Range address any of
  // them. The defaults are legal, so a check on one of these fields fails only through a value
  // that a Range has set.
  Index side = 'B', howmny = 'S', job = 'B', compq = 'V', eigsrc = 'Q', initv = 'N', ijob = 4, wantq = 1,
        wantz = 1, n = 3, lda = 3, ldb = 3, ldq = 3, ldz = 3, ldvl = 3, ldvr = 3;
  Index fill = 0;  ///< of every element of the matrices and the eigenvalues
};

std::ostream& operator<<(std::ostream& out, const Arguments& a) {
  for (Index option : {a.side, a.howmny, a.job, a.compq, a.eigsrc, a.initv}) out << static_cast<char>(option);
  return out << " ijob " << a.ijob << " wantq " << a.wantq << " wantz " << a.wantz << " n " << a.n << " ld "
             << a.lda << ' ' << a.ldb << ' ' << a.ldq << ' ' << a.ldz << ' ' << a.ldvl << ' ' << a.ldvr
             << " elements " << a.fill;
}

/// An argument and the values that it takes in turn.
struct Range {
  Index Arguments::*field;
  std::vector<Index> values;
};

// These lie on both sides of the bound max(1, N): for N = 3, 2 fails and 3 passes; for N = 0, 0
// fails and 1 passes. The definition must stay above the ranges that copy it, since such variables
// are initialised in the order of their definitions.
const std::vector<Index> leading = {-1, 0, 1, 2, 3};
const Range fills = {&Arguments::fill, {0, 1}}, orders = {&Arguments::n, {-1, 0, 1, 3}},
            first = {&Arguments::lda, leading}, second = {&Arguments::ldb, leading},
            left = {&Arguments::ldvl, leading}, right = {&Arguments::ldvr, leading},
            sides = {&Arguments::side, {'L', 'R', 'B', 'b', 'X'}},
            condition_jobs = {&Arguments::job, {'E', 'V', 'B', 'v', 'X'}},
            vector_choices = {&Arguments::howmny, {'A', 'B', 'S', 's', 'X'}},
            condition_choices = {&Arguments::howmny, {'A', 'S', 's', 'B'}};

/// Calls `visit` with every combination of the values of `ranges`.
void each_combination(std::span<const Range> ranges, Arguments a,
                      const std::function<void(const Arguments&)>& visit) {
  // Each level fixes one field and passes the rest on, so the last range varies fastest and the
  // order is the same on every run. `misreads` depends on that: it numbers the combinations in a
  // child and finds the same ones again by number in the parent.
  if (ranges.empty()) return visit(a);
  for (Index value : ranges.front().values) {
    a.*ranges.front().field = value;
    each_combination(ranges.subspan(1), a, visit);
  }
}

/// A routine's own entry, given MM or LWORK too small, so that it reads SELECT and then returns.
template <Scalar T>
struct Reader {
  const char* name;
  std::vector<Range> ranges;
  capi::Size (*copied)(const Arguments&);  ///< how many logicals a face copies
  void (*call)(const Arguments&, Index* select, T* arrays, Index& m, Index& info);
};

// MM = -1 is below any M that can be counted, even 0, and LWORK = 0 is below the least workspace
// of 1, so the routine returns with an error once it has gone through SELECT. LWORK = -1 would be
// a workspace query instead.
constexpr Index mm = -1, no_work = 0;

char option(Index value) { return static_cast<char>(value); }
capi::Size size(Index value) { return capi::dimension(value); }

/// Elements for the arrays of the calls.
template <class T>
T* elements() {
  // One static array for each type, enough for the largest matrix here, 3 by 3 with leading
  // dimension 3. The matrices, vectors and workspace of a call all share it, which works because
  // the call ends before it computes anything.
  static std::array<T, 64> x{};
  return x.data();
}

/// The arrays of a call, of which every element is `value`. With 1, every real eigenvalue is one of a complex
/// pair, and so is the last.
template <Scalar T>
T* filled(Index value) {
  std::fill_n(elements<T>(), 64, scalar<T>(value, 0));
  std::fill_n(elements<RealOf<T>>(), 64, RealOf<T>(value));
  return elements<T>();
}

/// What a face copies for a routine whose complex member reads SELECT before any check.
template <Scalar T>
capi::Size read_first_if_complex(const Arguments& a, capi::Size real_count) {
  // Only HOWMNY and N matter then: an illegal option or leading dimension does not lower the
  // count, because the reading is over before it is looked at.
  return is_complex<T> ? capi::selected_first(option(a.howmny), size(a.n)) : real_count;
}

// None of the `copied` formulas uses `fill`, so each count must hold for matrices with and without
// complex pairs. The lambdas capture nothing, which lets them convert to the plain function
// pointers of Reader. The combinations multiply: TREVC has 2 * 5 * 5 * 4 * 5 * 5 * 5 = 25,000 of
// them.
template <Scalar T>
std::vector<Reader<T>> readers() {
  using R = RealOf<T>;
  std::vector<Reader<T>> list;
  list.push_back({"TREVC",
                  {fills, sides, vector_choices, orders, first, left, right},
                  [](const Arguments& a) {
                    return read_first_if_complex<T>(
                        a, capi::trevc_selected(option(a.side), option(a.howmny), size(a.n), size(a.lda),
                                                size(a.ldvl), size(a.ldvr)));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    with_rwork<T>(elements<R>(), [&](auto... rwork) {
                      f77::trevc(option(a.side), option(a.howmny), select, a.n, x, a.lda, x, a.ldvl, x,
                                 a.ldvr, mm, m, x, rwork..., info);
                    });
                  }});
  // LDVL and LDVR vary although the formula leaves them out: the routine goes through SELECT
  // before it checks them, so no value of theirs may change the count.
  list.push_back({"TGEVC",
                  {fills, sides, vector_choices, orders, first, second, left, right},
                  [](const Arguments& a) {
                    return capi::tgevc_selected(option(a.side), option(a.howmny), size(a.n), size(a.lda),
                                                size(a.ldb));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    with_rwork<T>(elements<R>(), [&](auto... rwork) {
                      f77::tgevc(option(a.side), option(a.howmny), select, a.n, x, a.lda, x, a.ldb, x, a.ldvl,
                                 x, a.ldvr, mm, m, x, rwork..., info);
                    });
                  }});
  list.push_back({"TRSNA",
                  {fills, condition_jobs, condition_choices, orders, first, left, right},
                  [](const Arguments& a) {
                    return read_first_if_complex<T>(
                        a, capi::trsna_selected(option(a.job), option(a.howmny), size(a.n), size(a.lda),
                                                size(a.ldvl), size(a.ldvr)));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    // Always a legal LDWORK, so that the check which ends the call is the one on
                    // MM.
                    const Index ldwork = max(a.n, 1);
                    if constexpr (is_complex<T>)
                      f77::trsna(option(a.job), option(a.howmny), select, a.n, x, a.lda, x, a.ldvl, x, a.ldvr,
                                 elements<R>(), elements<R>(), mm, m, x, ldwork, elements<R>(), info);
                    else
                      f77::trsna(option(a.job), option(a.howmny), select, a.n, x, a.lda, x, a.ldvl, x, a.ldvr,
                                 elements<R>(), elements<R>(), mm, m, x, ldwork, elements<Index>(), info);
                  }});
  list.push_back({"TGSNA",
                  {fills, condition_jobs, condition_choices, orders, first, second, left, right},
                  [](const Arguments& a) {
                    return capi::tgsna_selected(option(a.job), option(a.howmny), size(a.n), size(a.lda),
                                                size(a.ldb), size(a.ldvl), size(a.ldvr));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    f77::tgsna(option(a.job), option(a.howmny), select, a.n, x, a.lda, x, a.ldb, x, a.ldvl, x,
                               a.ldvr, elements<R>(), elements<R>(), mm, m, x, ample, elements<Index>(),
                               info);
                  }});
  list.push_back({"TRSEN",
                  {fills,
                   {&Arguments::job, {'N', 'E', 'V', 'B', 'e', 'X'}},
                   {&Arguments::compq, {'N', 'V', 'v', 'X'}},
                   orders,
                   first,
                   {&Arguments::ldq, leading}},
                  [](const Arguments& a) {
                    // The complex routine counts the selected eigenvalues before it checks
                    // anything, so N alone decides, whatever JOB, COMPQ and the leading dimensions
                    // are.
                    if constexpr (is_complex<T>)
                      return size(a.n);
                    else
                      return capi::trsen_selected(option(a.job), option(a.compq), size(a.n), size(a.lda),
                                                  size(a.ldq));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    R s = 0, sep = 0;
                    if constexpr (is_complex<T>)
                      f77::trsen(option(a.job), option(a.compq), select, a.n, x, a.lda, x, a.ldq, x, m, s,
                                 sep, x, no_work, info);
                    else
                      f77::trsen(option(a.job), option(a.compq), select, a.n, x, a.lda, x, a.ldq, x, x, m, s,
                                 sep, x, no_work, elements<Index>(), no_work, info);
                  }});
  list.push_back({"TGSEN",
                  {fills,
                   {&Arguments::ijob, {-1, 0, 1, 2, 3, 4, 5, 6}},
                   {&Arguments::wantq, {0, 1}},
                   {&Arguments::wantz, {0, 1}},
                   orders,
                   first,
                   second,
                   {&Arguments::ldq, leading},
                   {&Arguments::ldz, leading}},
                  [](const Arguments& a) {
                    return capi::tgsen_selected(capi::as_given(a.ijob), a.wantq != 0, a.wantz != 0, size(a.n),
                                                size(a.lda), size(a.ldb), size(a.ldq), size(a.ldz));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    R pl = 0, pr = 0;
                    // The complex routine has no ALPHAI, so the pack is empty for it and holds one
                    // pointer for the real one.
                    auto call = [&](auto... alphai) {
                      f77::tgsen(a.ijob, a.wantq != 0, a.wantz != 0, select, a.n, x, a.lda, x, a.ldb, x,
                                 alphai..., x, x, a.ldq, x, a.ldz, m, pl, pr, elements<R>(), x, no_work,
                                 elements<Index>(), no_work, info);
                    };
                    if constexpr (is_complex<T>)
                      call();
                    else
                      call(x);
                  }});
  list.push_back({"HSEIN",
                  {fills,
                   sides,
                   {&Arguments::eigsrc, {'Q', 'N', 'n', 'X'}},
                   {&Arguments::initv, {'N', 'U', 'u', 'X'}},
                   orders,
                   first,
                   left,
                   right},
                  [](const Arguments& a) {
                    return capi::hsein_selected(option(a.side), option(a.eigsrc), option(a.initv), size(a.n),
                                                size(a.lda), size(a.ldvl), size(a.ldvr));
                  },
                  [](const Arguments& a, Index* select, T* x, Index& m, Index& info) {
                    Index* fail = elements<Index>();
                    if constexpr (is_complex<T>)
                      f77::hsein(option(a.side), option(a.eigsrc), option(a.initv), select, a.n, x, a.lda, x,
                                 x, a.ldvl, x, a.ldvr, mm, m, x, elements<R>(), fail, fail, info);
                    else
                      f77::hsein(option(a.side), option(a.eigsrc), option(a.initv), select, a.n, x, a.lda, x,
                                 x, x, a.ldvl, x, a.ldvr, mm, m, x, fail, fail, info);
                  }});
  return list;
}

// Global because a signal handler receives no argument of ours: the handler in `misreads` jumps
// through it back to `faults`.
sigjmp_buf landing;

/// Whether `call` touches the page past SELECT.
bool faults(const std::function<void()>& call) {
  // Gives 0 when the point is set and 1 when the handler jumps here. The second argument saves the
  // signal mask: SIGSEGV is blocked while its handler runs, and unless the jump restored the mask,
  // the next fault would kill the child.
  if (sigsetjmp(landing, 1) != 0) return true;
  call();
  return false;
}

/// The first combinations of a routine's arguments with which it reads more of SELECT than a face copies,
/// and less.
struct Misreads {
  // Reading more means that the routine uses logicals which the face never copied; reading less
  // means that the face reads logicals which the caller need not have supplied.
  std::optional<Arguments> more, less;
};

/// Runs `reader` in a child on every combination of its arguments, with a SELECT of as many logicals as a
/// face copies right before a page that may not be touched, and of one fewer.
template <Scalar T>
Misreads misreads(const Reader<T>& reader) {
  // One mapping in three parts: a page whose end holds SELECT, a page that faults when touched,
  // and two numbers for the results.
  const Index page = sysconf(_SC_PAGESIZE);
  const Index bytes = 2 * page + 2 * sizeof(Index);
  // Shared, so that the parent sees what the child writes to `first`; a private mapping would be
  // copied on write.
  auto* pages =
      static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (pages == MAP_FAILED || mprotect(pages + page, page, PROT_NONE) != 0) throw std::bad_alloc();
  auto* end = reinterpret_cast<Index*>(pages + page);
  auto* first = reinterpret_cast<Index*>(pages + 2 * page);  // of more, and of less
  // -1 stands for none found. The combinations are numbered from 0, so it matches none of them in
  // the walk at the end.
  first[0] = first[1] = -1;
  const int status = in_child(
      [&] {
        struct sigaction on_fault {};
        on_fault.sa_handler = [](int) { siglongjmp(landing, 1); };
        sigaction(SIGSEGV, &on_fault, nullptr);
        Index k = 0;
        reported([&] {
          each_combination(reader.ranges, {}, [&](const Arguments& a) {
            const Index copied = reader.copied(a).value();
            auto faults_with = [&](Index given) {
              // SELECT ends exactly at the forbidden page. With `given` = 3, elements 0 to 2 lie
              // before it and reading element 3 faults; with `given` = 2, reading element 2 does.
              Index* select = end - given;
              std::fill(select, end, 0);  // so that each of a pair is read
              Index m = 0, info = 0;
              T* arrays = filled<T>(a.fill);
              return faults([&] { reader.call(a, select, arrays, m, info); });
            };
            // A fault here is a read past what the face copies. Once a combination is recorded,
            // the test on `first` spares the call for all later ones.
            if (first[0] < 0 && faults_with(copied)) first[0] = k;
            // With one logical fewer a fault is expected, since the last one copied should be
            // read; no fault means that the routine stopped short of it. When nothing is copied
            // there is nothing to take away, and a count of -1 would put `select` beyond `end`.
            if (first[1] < 0 && copied > 0 && !faults_with(copied - 1)) first[1] = k;
            ++k;
          });
        });
        return 0;
      },
      std::chrono::seconds(120));
  // A child that was killed or ran out of time has proved nothing, so that is a failure even when
  // `first` still holds -1.
  EXPECT_EQ(status, 0) << reader.name;
  Misreads found;
  Index k = 0;
  // Only numbers came back from the child, so the same walk is repeated, without the calls, to
  // turn each number into its arguments.
  each_combination(reader.ranges, {}, [&](const Arguments& a) {
    if (k == first[0]) found.more = a;
    if (k == first[1]) found.less = a;
    ++k;
  });
  munmap(pages, bytes);
  return found;
}

TYPED_TEST(Selections, EachFaceCopiesTheLogicalsThatTheRoutineReads) {
  for (const auto& reader : readers<TypeParam>()) {
    const Misreads found = misreads(reader);
    if (found.more) ADD_FAILURE() << reader.name << " reads more than a face copies with " << *found.more;
    if (found.less) ADD_FAILURE() << reader.name << " reads less than a face copies with " << *found.less;
  }
}

}  // namespace
}  // namespace vorn::test
