// The double-complex solve from the left of a few right-hand sides, with the sums of the kernel's tile.
#include "blas/level3/triangular_kernel.h"
#include "frame/divide.h"

namespace vorn::blas::level3 {
namespace {

/// The coefficients of a line of op(A) where they lie in A: term k's is `a[k * step]`, conjugated if
/// `Conjugate`.
template <bool Conjugate>
struct LineInA {
  const Complex64* a;
  Index step;
  VORN_INLINE Complex64 operator[](Index k) const { return conj_if(Conjugate, a[k * step]); }
};

/// `Terms::two_way_sum` over the terms of line r, where `t` gives those of its sources and `own` is its own,
/// which comes last where the line looks back and first where it looks ahead.
template <class L, class C>
VORN_INLINE L two_way_sum(const Dependence& d, Terms<L, C> t, Index r, L own) {
  Range terms = d.terms(r);
  Index paired = terms.first + round_down(terms.size(), 2);
  if (d.looks_back) {
    // The own term is the one without a partner, or the last of the second sum.
    if (paired == r) return t.sum({0, r}, L::zero(), 2) + t.sum({1, r}, L::zero(), 2) + own;
    return t.sum({0, r}, L::zero(), 2) + (t.sum({1, r}, L::zero(), 2) + own);
  }
  // The own term is the first of the first sum, or alone.
  if (paired == r) return (L::zero() + L::zero()) + own;
  L both = t.sum({r + 2, paired}, L::zero() + own, 2) + t.sum({r + 1, paired}, L::zero(), 2);
  return t.sum({paired, terms.end}, both);
}

/// Line r of a solve from the left that reads its coefficients in A, with the sums of `from_left`: `t` gives
/// the terms of its sources and `own` is alpha times its right-hand side.
template <class L, class C>
VORN_INLINE L from_left_in_a(const Dependence& d, bool unit, Terms<L, C> t, Index r, L own, Complex64 inverse,
                             bool left_over) {
  if (left_over) return two_way_sum(d, t, r, own) * inverse;
  Range group = Tile<Complex64>::group(d, r);
  if (group.empty())
    return (d.looks_back ? t.sum(d.sources(r)) + own : t.sum(d.sources(r), L::zero() + own)) * inverse;
  Range solved_in_group = d.looks_back ? Range{group.first, r} : Range{r + 1, group.end};
  L total = t.sum(solved_in_group, t.sum(d.sources(group)) + own);
  return unit ? total : total * inverse;
}

/// Reads A where it lies: for one to three right-hand sides, the tile's copy of the triangle cost a third of
/// the solve. The tile negates the coefficients and holds alpha on its diagonal. Here the lines solved are
/// kept negated beside the panel, for a product of -x by a has the bits of x by -a, and -x by the conjugate
/// of a those of x by its negated conjugate: each real product has the same factors up to their signs, and
/// the same sign.
template <class Isa, bool Conjugate>
void solve_in_a(Complex64 alpha, const Triangular<Complex64>& p, const Complex64* inverse) {
  const Dependence d = p.dependence();
  bool unit = p.diag == Diag::unit, transposed = p.a.is_transposed();
  const Complex64* a = p.a.stored.data();
  Index ld = p.a.stored.ld();
  rewrite_few_in_pairs<Isa>(p, left_over(p), [&]<class L>(L* x, auto left_over) {
    L negated[kernel_order];
    for (Index step = 0; step < d.order; ++step) {
      Index r = d.solved_at(step);
      auto line = transposed ? LineInA<Conjugate>{a + r * ld, 1} : LineInA<Conjugate>{a + r, ld};
      x[r] = from_left_in_a(d, unit, Terms<L, LineInA<Conjugate>>{negated, line}, r, x[r] * alpha, inverse[r],
                            left_over);
      negated[r] = -x[r];
    }
  });
}

}  // namespace

template <class Isa>
void solve_few_in_a(Complex64 alpha, const Triangular<Complex64>& p) {
  Complex64 inverse[kernel_order];
  for (Index r = 0; r < p.order(); ++r)
    inverse[r] = p.diag == Diag::unit ? Complex64(1) : divide(Complex64(1), p.a(r, r));
  if (p.a.op == Op::adjoint) return solve_in_a<Isa, true>(alpha, p, inverse);
  solve_in_a<Isa, false>(alpha, p, inverse);
}

VORN_INSTANTIATE_FOR(solve_few_in_a, Target);

}  // namespace vorn::blas::level3
