// The ways into the matrix multiply.
#include "blas/gemm/entries.h"
#include "blas/blas.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/tiny.h"
#include "frame/errors.h"
#include "frame/workspace.h"

namespace vorn::blas {

// Goes straight to `multiply`, without the argument checks and the shortcuts for small products
// that `entry::gemm` makes first.
template <Scalar T>
void gemm(Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c) {
  multiply(Product<T>{alpha, a, b, beta, c});
}
VORN_INSTANTIATE(gemm);

template <Scalar T>
void gemm_sharing_a(Exactly<T> alpha, InOperand<T> a, Exactly<T> beta,
                    std::span<const RowsProduct<T>> products) {
  multiply_sharing_a(alpha, a, beta, products);
}
VORN_INSTANTIATE(gemm_sharing_a);

}  // namespace vorn::blas

namespace vorn::blas::entry {
namespace {

/// Whether the arguments are legal; if not, it reports the first that is not.
template <Scalar T>
[[gnu::always_inline]] inline bool accepted(const Product<T>& p) {
  // Each number is the argument's place in the parameter list of the entries, so `lda` is 8. The
  // stored rows of A are m or, transposed, k: with m = 5, k = 3 and no transposition, an `lda` of
  // 4 is reported as 8. `max(1, ...)` rejects a leading dimension of zero even for an empty
  // matrix.
  Index bad = first_illegal({{1, !legal(p.a.op)},
                             {2, !legal(p.b.op)},
                             {3, p.m() < 0},
                             {4, p.n() < 0},
                             {5, p.k() < 0},
                             {8, p.a.stored.ld() < max(1, p.a.stored.rows())},
                             {10, p.b.stored.ld() < max(1, p.b.stored.rows())},
                             {13, p.c.ld() < max(1, p.m())}});
  if (bad != 0) report<T>("GEMM", bad);
  return bad == 0;
}

}  // namespace

template <Scalar T>
void gemm(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda, const T* b,
          Index ldb, T beta, T* c, Index ldc) {
  // The product is built for the paths below the checks and the shortcut in place, which take the pieces as
  // they came: built before them, its stores cost `SGEMM('N','N', 6,12,1)` 45 of 138 instructions.
  const Op op_a = option<Op>(transa), op_b = option<Op>(transb);
  auto product = [&] {
    return Product<T>{alpha, operand(op_a, a, m, k, lda), operand(op_b, b, k, n, ldb), beta, {c, m, n, ldc}};
  };
  if (!accepted(product())) return;
  if constexpr (std::is_same_v<T, float>) {
    // For real elements an adjoint is a plain transposition, so one flag for each operand is
    // enough.
    if (small_in_place({m, n, k}) && alpha != 0)
      return multiply_small_in_place(op_a != Op::none, op_b != Op::none, m, n, k, alpha, a, lda, b, ldb, beta,
                                     c, ldc);
  }
  const Product<T> p = product();
  if constexpr (Real<T>) {
    // `gemm_tiny` may decline by returning false. C must then be unchanged, since a path below
    // applies beta to it again.
    if (real_gemm::is_tiny(p) && real_gemm::gemm_tiny(p)) return;
    if (p.has_terms())
      return real_gemm::thin_alone<T>(extent_of(p)) ? multiply_thin_alone(p) : multiply_planned(p);
  }
  // Reached by complex products, and by real ones without terms.
  multiply(p);
}
VORN_INSTANTIATE(gemm);

template <Scalar T>
void gemmw(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda, const T* b,
           Index ldb, T beta, T* c, Index ldc, T* work, Index lwork) {
  Product<T> p{alpha,
               operand(option<Op>(transa), a, m, k, lda),
               operand(option<Op>(transb), b, k, n, ldb),
               beta,
               {c, m, n, ldc}};
  if (!accepted(p)) return;
  // A query computes nothing; any other negative `lwork` counts as zero.
  if (lwork != work_query) multiply(p, std::span(work, max(lwork, 0)));
  // Written after the product, over what the multiply left there, so `work` needs room for one
  // element even when `lwork` is zero or a query. Illegal arguments return before this and leave
  // it unset.
  work[0] = T(workspace_wanted(p));
}
VORN_INSTANTIATE_REAL(gemmw);
VORN_INSTANTIATE_FOR(gemmw, Complex64);

}  // namespace vorn::blas::entry
