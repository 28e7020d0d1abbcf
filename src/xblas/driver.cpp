/*
 * Solves a linear system from start to finish: it checks the arguments, may scale A, factors it,
 * measures the pivot growth, solves, refines and undoes the scaling of X. FACT 'E' scales and
 * factors, 'N' only factors, and 'F' starts from the caller's factors and EQUED. `System` and
 * `Columns` read the same arrays that `Preparation` writes, so each step sees what the one before
 * it left there. B must be scaled before it is copied to X, and X must stay scaled until the
 * refinement is over.
 */
#include "xblas/driver.h"

#include "f77/auxiliary.h"
#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/norms.h"
#include "frame/errors.h"
#include "xblas/elementwise.h"
#include "xblas/growth.h"

namespace vorn::xblas {
namespace {

// Returns the position of an illegal argument, or 0. The work is split in two because the second
// half reads n elements of the scale vectors, which makes sense only once n has passed the first.
template <Scalar T>
Index first_illegal_argument(char fact, const System<T>& system, const Preparation<T>& p,
                             const Columns<T>& columns) {
  const Index n = system.order(), bad_size = system.first_illegal_size(columns.count);
  auto illegal_scales = [&](char side, const RealOf<T>* scales) {
    // A scale vector is read only if EQUED says that it is in force, so R and C may hold anything
    // under 'N'.
    return Equilibration<T>::scales(system, p.equed, side) &&
           std::any_of(scales, scales + n, [](RealOf<T> scale) { return scale <= 0; });
  };
  if (Index bad = first_illegal({{1, !lsame(fact, 'N') && !lsame(fact, 'E') && !lsame(fact, 'F')},
                                 {2, !system.legal_option()},
                                 {bad_size, bad_size != 0}}))
    return bad;
  // For a general matrix EQUED is argument 10, R and C are 11 and 12, and B is 13, which puts LDB
  // at 14 and LDX at 16. A stored triangle has one scale vector, and everything from B on moves up
  // by one.
  const Index equed_position = system.end_of_factors() + 1;
  const Index b_position = equed_position + system.traits().scale_vectors + 1;
  return first_illegal({{equed_position, !Equilibration<T>(system, p.equed, p.r, p.c).legal},
                        {equed_position + 1, illegal_scales('R', p.r)},
                        {equed_position + 2, illegal_scales('C', p.c)},
                        {b_position + 1, columns.ldb < max(1, n)},
                        {b_position + 3, columns.ldx < max(1, n)}});
}

/// R and C end as the factors in force, or as ones.
template <Scalar T>
void equilibrate_general(const System<T>& system, const Preparation<T>& p) {
  const auto& a = system.a;
  RealOf<T> row_ratio, col_ratio, largest;
  Index status;
  if (system.kind == Kind::band) {
    // A status other than 0, as for a row of zeros, skips the scaling, so A is unchanged and EQUED
    // stays 'N'.
    f77::gbequb(a.n, a.n, a.below, a.above, p.a, a.ld, p.r, p.c, row_ratio, col_ratio, largest, status);
    if (status == 0)
      f77::laqgb(a.n, a.n, a.below, a.above, p.a, a.ld, p.r, p.c, row_ratio, col_ratio, largest, p.equed);
  } else {
    f77::geequb(a.n, a.n, p.a, a.ld, p.r, p.c, row_ratio, col_ratio, largest, status);
    if (status == 0) f77::laqge(a.n, a.n, p.a, a.ld, p.r, p.c, row_ratio, col_ratio, largest, p.equed);
  }
  // Factors that were computed but not applied are replaced: EQUED 'R' keeps R and fills C with
  // ones, and 'N' fills both.
  if (!Equilibration<T>::scales(system, p.equed, 'R')) std::fill_n(p.r, a.n, 1);
  if (!Equilibration<T>::scales(system, p.equed, 'C')) std::fill_n(p.c, a.n, 1);
}

/// S keeps the factors that were computed, whether or not they are applied.
template <Scalar T>
void equilibrate_triangle(const System<T>& system, const Preparation<T>& p, T* work) {
  const auto& a = system.a;
  const char uplo = letter(a.uplo);
  RealOf<T> ratio, largest;
  Index status = 0;
  if (system.kind == Kind::definite) {
    f77::poequb(a.n, p.a, a.ld, p.r, ratio, largest, status);
  } else if (system.kind == Kind::symmetric) {
    f77::syequb(uplo, a.n, p.a, a.ld, p.r, ratio, largest, work, status);
  } else if constexpr (is_complex<T>) {
    // The Hermitian routines exist for complex elements only, so the call must not be compiled for
    // real ones.
    f77::heequb(uplo, a.n, p.a, a.ld, p.r, ratio, largest, work, status);
  }
  if (status != 0) return;
  if constexpr (is_complex<T>)
    if (a.structure == Structure::hermitian)
      return f77::laqhe(uplo, a.n, p.a, a.ld, p.r, ratio, largest, p.equed);
  f77::laqsy(uplo, a.n, p.a, a.ld, p.r, ratio, largest, p.equed);
}

/// Copies A to AF and factors it there. Returns the INFO of that.
template <Scalar T>
Index factor(const System<T>& system, const Preparation<T>& p, T* work) {
  const auto& a = system.a;
  const Index n = a.n, ldaf = system.ldaf;
  const char uplo = letter(a.uplo);
  if (system.kind == Kind::band) {
    // The top rows of AFB are left for the fill-in of the interchanges. With kl = 1 and ku = 2,
    // the 4 rows of AB go to rows 1 to 4 of AFB, and row 0 stays free.
    f77::lacpy('A', a.bandwidth() + 1, n, p.a, a.ld, p.af + a.below, ldaf);
  } else {
    // Of a stored triangle only that triangle is copied, so the other half of AF is not touched.
    f77::lacpy(a.mirrored() ? uplo : 'A', n, n, p.a, a.ld, p.af, ldaf);
  }
  // Only the symmetric and Hermitian factorisations use this length, which must be at least 1 even
  // for an order of 0.
  const Index lwork = is_complex<T> ? 5 * max(1, n) : max(1, 4 * n);
  Index info = 0;
  switch (system.kind) {
    case Kind::general: f77::getrf(n, n, p.af, ldaf, p.ipiv, info); break;
    case Kind::band: f77::gbtrf(n, n, a.below, a.above, p.af, ldaf, p.ipiv, info); break;
    case Kind::definite: f77::potrf(uplo, n, p.af, ldaf, info); break;
    case Kind::symmetric: f77::sytrf(uplo, n, p.af, ldaf, p.ipiv, work, lwork, info); break;
    case Kind::hermitian:
      if constexpr (is_complex<T>) f77::hetrf(uplo, n, p.af, ldaf, p.ipiv, work, lwork, info);
      break;
  }
  return info;
}

/// Over the columns up to the one at which the factorisation `failed`, if it did; but a complex Cholesky
/// factor is always measured whole.
template <Scalar T>
RealOf<T> pivot_growth(const System<T>& system, Index failed, RealOf<T>* work) {
  const auto& a = system.a;
  const T* af = system.af;
  // If the factorisation of order 5 failed at column 3, only 3 columns are measured.
  const Index ldaf = system.ldaf, ncols = failed > 0 ? failed : a.n;
  const char uplo = letter(a.uplo);
  switch (system.kind) {
    case Kind::general: return entry::la_gerpvgrw(a.n, ncols, a.data, a.ld, af, ldaf);
    case Kind::band: return entry::la_gbrpvgrw(a.n, a.below, a.above, ncols, a.data, a.ld, af, ldaf);
    case Kind::definite:
      return entry::la_porpvgrw(uplo, is_complex<T> ? a.n : ncols, a.data, a.ld, af, ldaf, work);
    default:
      // The indefinite routine gets the failure itself, not a column count, since its columns may
      // run backwards. An order of 0 gives 0 here, although the routine alone would return 1.
      return a.n == 0 ? 0 : entry::la_syrpvgrw(uplo, a.n, failed, a.data, a.ld, af, ldaf, system.ipiv, work);
  }
}

}  // namespace

template <Scalar T>
void svxx(char fact, const System<T>& system, const Preparation<T>& p, const Columns<T>& columns,
          const Assessment<T>& assessment, Index& info) {
  const bool equilibrates = lsame(fact, 'E'), factors = equilibrates || lsame(fact, 'N');
  // EQUED is an input only under 'F'. It is reset before the checks so that a leftover letter is
  // neither rejected nor taken to mean that A is scaled.
  if (factors) p.equed = 'N';
  p.rpvgrw = 0;
  if (Index bad = first_illegal_argument(fact, system, p, columns))
    return system.report("", "SVXX", bad, info);

  const Index n = system.order(), nrhs = columns.count;
  const Work<T> work = assessment.work;
  if (equilibrates)
    system.a.mirrored() ? equilibrate_triangle(system, p, work.first) : equilibrate_general(system, p);
  // This must come after the equilibration, which may have changed EQUED. The sides already take a
  // transposed system into account.
  const Equilibration<T> scaling(system, p.equed, p.r, p.c);
  if (scaling.of_equations) entry::lascl2(n, nrhs, scaling.of_equations, p.b, columns.ldb);

  info = factors ? factor(system, p, work.first) : 0;
  // The growth is measured even if the factorisation failed, and only then does the routine
  // return, with X not computed.
  p.rpvgrw = pivot_growth(system, info, work.reals());
  if (info > 0) return;

  const Matrix<T> x(columns.x, n, nrhs, columns.ldx);
  // X begins as a copy because the solve overwrites it, while refinement still needs B for the
  // residuals.
  copy<T>({columns.b, n, nrhs, columns.ldb}, x);
  system.solve(system.op, x);
  rfsx(system, p.equed, p.r, p.c, columns, assessment, info);
  // The refined X solves the scaled system. With a scale of 4, a computed 0.5 stands for an
  // unknown of 2.
  if (scaling.of_unknowns) entry::lascl2(n, nrhs, scaling.of_unknowns, x.data(), x.ld());
}

VORN_INSTANTIATE(svxx);

}  // namespace vorn::xblas
