// The triangular solve, xTRSM. Each block is visited after its sources, and one product brings it up to date.
#include "blas/blas.h"
#include "blas/level3/triangular.h"
#include "frame/divide.h"
#include "frame/isa.h"

namespace vorn::blas {
namespace level3 {
namespace {

/// On the right, the blocks of every case that transposes are laid from the bottom.
template <Scalar T>
Cut base_cut(const Triangular<T>& p) {
  return {p.order(), kernel_order, p.side == Side::right && p.a.is_transposed() ? Uplo::lower : p.uplo};
}

/// Whether a block of one to three double-complex right-hand sides on the left was solved reading A where it
/// lies. It is kept out of line, and asked only where it may apply, so that the other calls choose their
/// instruction set inline, as short calls need.
[[gnu::noinline]] bool solved_few_in_a(Complex64 alpha, const Triangular<Complex64>& p) {
  return with_unfused_isa([&]<class Isa>(Isa) {
    if (!solves_in_a<Isa>(p)) return false;
    solve_few_in_a<Isa>(alpha, p);
    return true;
  });
}

template <Scalar T>
void solve_block(T alpha, const Triangular<T>& p) {
  if constexpr (std::same_as<T, Complex64>)
    if (p.side == Side::left && p.count() <= most_in_pairs<Avx> && solved_few_in_a(alpha, p)) return;
  with_unfused_isa([&]<class Isa>(Isa) { solve_diagonal<T, Isa>(alpha, p); });
}

/// The kernel applies alpha, so the update takes it out of the lines that are solved already. Where 1/alpha
/// is not finite, a real update applies alpha instead, and the kernel of each later block has none; a complex
/// solve applies alpha to B at once, and none after, and so does one whose alpha is not finite.
template <Scalar T>
void solve_base(T alpha, const Triangular<T>& whole) {
  // The quotient by an alpha of one is one, and most calls have it.
  T undo = alpha == T(1) ? T(1) : divide<T>(1, alpha);
  if (is_complex<T> && !(is_finite(alpha) && is_finite(undo))) {
    scale(alpha, whole.b);
    alpha = undo = 1;
  }
  // One diagonal block has nothing to update, nor lines to pack for others.
  if (whole.order() <= kernel_order) return solve_block(alpha, whole);
  bool undoes = is_finite(undo);
  for_each_slab(whole, [&](const Triangular<T>& p) {
    BaseUpdates<T> updates(p, undoes ? T(0) - undo : T(-1));
    base_cut(p).sweep(p.looks_back(), [&](Range block) {
      bool first = p.sources(block).empty();
      if (!first) updates.update(block, undoes ? T(1) : alpha);
      solve_block(first || undoes ? alpha : T(1), p.diagonal(block));
      updates.pack(block);
    });
  });
}

template <Scalar T>
void solve_levels(Limits limits, T alpha, const Triangular<T>& p) {
  if (reaches_base(limits, p.order())) return solve_base(alpha, p);
  Level level = cutting_level(limits, p.order(), p.uplo);
  p.solve_in_blocks(level.cut.width, alpha,
                    [&](const auto& block) { solve_levels(level.below, T(1), block); });
}

/// DTRSM alone keeps few right-hand sides together; the other precisions make a share for every thread.
template <Scalar T>
Index shares_for(const Triangular<T>& p) {
  constexpr Index most_undivided = 40, grain = 16;
  if (!std::same_as<T, double>) return shares_of<T>(p);
  return p.count() <= most_undivided ? 1 : threads_for_work(p.count(), grain);
}

}  // namespace

template <Scalar T>
void solve_in_shares(Index shares, T alpha, const Triangular<T>& p) {
  in_shares(
      shares, alpha, p, [](Index count, auto a, const auto& q) { solve_in_tiles(count, a, q); },
      [](T a, const Triangular<T>& share) { solve_levels(trsm_limits, a, share); });
}

VORN_INSTANTIATE(solve_in_shares);

template <Scalar T>
void triangular_solve(T alpha, const Triangular<T>& p) {
  if constexpr (!is_complex<T>)
    if (in_one_block(alpha, p, solve_block<T>)) return;
  if constexpr (std::same_as<T, Complex32>)
    if (in_one_tile(alpha, p, true)) return;
  solve_in_shares(shares_for<T>(p), alpha, p);
}

VORN_INSTANTIATE(triangular_solve);

}  // namespace level3

template <Scalar T>
void trsm(Side side, Uplo uplo, Diag diag, Exactly<T> alpha, InOperand<T> a, Matrix<T> b) {
  level3::triangular_solve<T>(alpha, {side, uplo, diag, a, b});
}

VORN_INSTANTIATE(trsm);

}  // namespace vorn::blas
