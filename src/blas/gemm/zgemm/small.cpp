// ZGEMM on the caller's arrays, without packing.

#include "blas/gemm/zgemm/paths.h"
#include "blas/gemm/zgemm/small_kernel.h"
#include "frame/isa.h"

namespace vorn::blas::zgemm {
namespace {

/// Columns shorter than this add their multiples in place, and dot products shorter than this add their
/// terms in place, where a kernel's call would cost more.
constexpr Index shortest_kernel_column = 4;

using AddMultiple = void (*)(Complex64 factor, const Complex64* a, Complex64* c, Index m);

/// For an A that is not transposed: each column of C gathers multiples of the columns of A, each element as
/// c += factor·a, by `add_multiple`.
void update_columns(const Product p, AddMultiple add_multiple) {
  for (Index j = 0; j < p.n(); ++j) {
    scale(p.beta, p.c(all, Range{j, j + 1}));
    Complex64* c = &p.c(0, j);
    for (Index k = 0; k < p.k(); ++k) {
      if (p.b(k, j) == 0.0) continue;
      add_multiple(p.alpha * p.b(k, j), &p.a.stored(0, k), c, p.m());
    }
  }
}

/// The same for columns shorter than `shortest_kernel_column`, C = beta·C first, by one call for all of them.
void update_short_columns(const Product& p) {
  scale(p.beta, p.c);
  const bool transposed = p.b.is_transposed();
  const Index ldb = p.b.stored.ld();
  with_unfused_isa([&]<class Isa>(Isa) {
    add_short_multiples<Isa>({.a = p.a.stored.data(),
                              .lda = p.a.stored.ld(),
                              .b = p.b.stored.data(),
                              .down = transposed ? ldb : 1,
                              .across = transposed ? 1 : ldb,
                              .conjugate_b = p.b.op == Op::adjoint,
                              .alpha = p.alpha,
                              .c = p.c.data(),
                              .ldc = p.c.ld(),
                              .m = p.m(),
                              .n = p.n(),
                              .k = p.k()});
  });
}

/// For a transposed A: each element of C is a dot product, and two rows run side by side in registers.
template <bool ConjugateA, bool ConjugateB>
void dot_products(const Product p) {
  Index rows = p.m(), depth = p.k();
  auto* pair = depth < shortest_kernel_column
                   ? nullptr
                   : with_unfused_isa([]<class Isa>(Isa) { return &dot_pair<Isa, ConjugateA, ConjugateB>; });
  for (Index j = 0; j < p.n(); ++j) {
    Vector<const Complex64> b = p.b.is_transposed() ? p.b.stored.row(j) : p.b.stored.col(j);
    auto term = [&](Index i, Index k) {
      return conj_if(ConjugateA, p.a.stored(k, i)) * conj_if(ConjugateB, b[k]);
    };
    auto store = [&](Index i, Complex64 sum) {
      p.c(i, j) = p.beta == 0.0 ? p.alpha * sum : p.beta * p.c(i, j) + p.alpha * sum;
    };

    Index i = 0;
    if (pair) {
      for (; i + 1 < rows; i += 2) {
        Complex64 sums[2];
        pair(&p.a.stored(0, i), p.a.stored.ld(), b.data(), b.inc(), depth, sums);
        store(i, sums[0]);
        store(i + 1, sums[1]);
      }
    }
    for (; i + 1 < rows; i += 2) {
      Complex64 upper = 0, lower = 0;
      for (Index k = 0; k < depth; ++k) {
        upper += term(i, k);
        lower += term(i + 1, k);
      }
      store(i, upper);
      store(i + 1, lower);
    }
    if (rows % 2 == 0) continue;

    // Where nothing is conjugated, the odd row sums its even and its odd terms apart.
    Index last = rows - 1, paired = ConjugateA || ConjugateB ? 0 : round_down(depth, 2);
    Complex64 even = 0, odd = 0;
    for (Index k = 0; k < paired; k += 2) {
      even += term(last, k);
      odd += term(last, k + 1);
    }
    Complex64 sum = even + odd;
    for (Index k = paired; k < depth; ++k) sum += term(last, k);
    store(last, sum);
  }
}

}  // namespace

void small(const Product& p) {
  if (p.c.empty()) return;
  if (p.alpha == 0.0 || (p.k() == 0 && p.beta == 1.0)) return scale(p.beta, p.c);
  if (!p.a.is_transposed()) {
    if (p.m() < shortest_kernel_column) return update_short_columns(p);
    return update_columns(p, with_unfused_isa([]<class Isa>(Isa) { return &add_multiple<Isa>; }));
  }
  bool conjugate_b = p.b.op == Op::adjoint;
  if (p.a.op == Op::adjoint) return conjugate_b ? dot_products<true, true>(p) : dot_products<true, false>(p);
  conjugate_b ? dot_products<false, true>(p) : dot_products<false, false>(p);
}

}  // namespace vorn::blas::zgemm
