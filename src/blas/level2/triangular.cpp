// xTRMV and xTRSV. They run on the calling thread.
#include "blas/blas.h"
#include "blas/level2/entries.h"
#include "blas/level2/kernels.h"
#include "blas/level2/staging.h"
#include "frame/errors.h"

namespace vorn::blas {
namespace {

/// Runs `kernel(isa, x)`, which applies A or Aᵀ. Aᴴ is Aᵀ between two conjugations of x.
template <Scalar T, class Kernel>
void apply_staged(Op op, Vector<T> x, const Kernel& kernel) {
  // If there is no memory for a copy, work is x itself and the kernel runs on the strided vector.
  with_staged(x, [&](Vector<T> work) {
    // The identity conj(Aᵀ·conj(x)) = Aᴴ·x holds for the inverses too, so one pair of conjugations
    // serves products and solves. The sign of zero depends on x, not on work: a strided x gets the
    // plain negation, which turns +0 into -0, although its copy is contiguous.
    auto conjugate_for_adjoint = [&] {
      if constexpr (is_complex<T>) {
        if (op != Op::adjoint) return;
        // In a contiguous vector, a zero imaginary part always comes out as +0.
        for (Index i = 0; i < x.size(); ++i) work[i].im = x.contiguous() ? 0 - work[i].im : -work[i].im;
      }
    };
    conjugate_for_adjoint();
    with_unfused_isa([&](auto isa) { kernel(isa, work); });
    // This must happen inside the staged body, before the copy is written back to x.
    conjugate_for_adjoint();
  });
}

template <Scalar T, auto Routine>
void checked(std::string_view stem, char uplo, char trans, char diag, Matrix<const T> a, Vector<T> x) {
  // The numbers are positions in the entry's argument list. The order n is not passed separately:
  // it is the length of x, against which lda is checked.
  if (Index bad = first_illegal({{1, !legal(option<Uplo>(uplo))},
                                 {2, !legal(option<Op>(trans))},
                                 {3, !legal(option<Diag>(diag))},
                                 {4, x.size() < 0},
                                 {6, a.ld() < max(1, x.size())},
                                 {8, x.inc() == 0}}))
    return report<T>(stem, bad);
  Routine(option<Uplo>(uplo), option<Diag>(diag), {a, option<Op>(trans)}, x);
}

}  // namespace

template <Scalar T>
[[gnu::flatten]] void trmv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x) {
  // A single element needs neither staging nor a kernel. It is multiplied by the operand's
  // element, not the stored one, since the conjugations of apply_staged are skipped here. With a
  // unit diagonal A is not read.
  if (x.size() == 1 && diag == Diag::non_unit) x[0] *= a(0, 0);
  if (x.size() <= 1) return;
  // The kernel learns only whether to transpose; for an adjoint, apply_staged adds the
  // conjugations around it.
  apply_staged(a.op, x, [&]<class Isa>(Isa, Vector<T> work) {
    trmv_kernel<T, Isa>(uplo, a.is_transposed(), diag, a.stored, work);
  });
}

template <Scalar T>
[[gnu::flatten]] void trsv(Uplo uplo, Diag diag, InOperand<T> a, Vector<T> x) {
  // The same shortcut as in trmv, with a division in place of the product.
  if (x.size() == 1 && diag == Diag::non_unit) x[0] = divide(x[0], a(0, 0));
  if (x.size() <= 1) return;
  apply_staged(a.op, x, [&]<class Isa>(Isa, Vector<T> work) {
    trsv_kernel<T, Isa>(uplo, a.is_transposed(), diag, a.stored, work);
  });
}

template <Scalar T>
[[gnu::flatten]] void entry::trmv(char uplo, char trans, char diag, Index n, const T* a, Index lda, T* x,
                                  Index incx) {
  // Matrix and vector are both built from n, which lets `checked` take the order from x alone.
  checked<T, blas::trmv<T>>("TRMV", uplo, trans, diag, {a, n, n, lda}, strided(x, n, incx));
}

template <Scalar T>
[[gnu::flatten]] void entry::trsv(char uplo, char trans, char diag, Index n, const T* a, Index lda, T* x,
                                  Index incx) {
  checked<T, blas::trsv<T>>("TRSV", uplo, trans, diag, {a, n, n, lda}, strided(x, n, incx));
}

VORN_INSTANTIATE(trmv);
VORN_INSTANTIATE(trsv);
VORN_INSTANTIATE(entry::trmv);
VORN_INSTANTIATE(entry::trsv);

}  // namespace vorn::blas
