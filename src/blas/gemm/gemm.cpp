// The real matrix multiply from its entries down to the shares of the threads.
#include "blas/gemm/gemm.h"

#include "blas/blas.h"
#include "blas/gemm/serial.h"
#include "frame/errors.h"

namespace vorn::blas::real_gemm {
namespace {

template <Real T>
bool has_terms(const Product<T>& p) {
  return !p.c.empty() && p.k() > 0 && p.alpha != 0;
}

template <Real T>
Index threads_for(const Engine<T>& engine, const Product<T>& p) {
  return double(p.m()) * double(p.n()) * double(p.k()) > gemm_parthresh<T>(engine.processor_class) ? ompaaz()
                                                                                                   : 1;
}

template <Real T>
Product<T> share_of(const Engine<T>& engine, const Product<T>& p, Index rank, Index threads) {
  if (threads == 1) return p;
  auto [rows, cols] = thread_grid(threads, p.m(), p.n(), engine.traits.ample).block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

/// Only the first thread may work in `work`.
template <Real T>
void multiply(const Product<T>& p, std::span<T> work = {}) {
  if (!has_terms(p)) return scale(p.beta, p.c);
  Engine<T> chosen = engine<T>();
  parallel(threads_for(chosen, p), [&](Team team) {
    gemm_serial(chosen, share_of(chosen, p, team.rank(), team.size()), team.leads() ? work : std::span<T>{});
  });
}

template <Real T>
Index workspace_wanted(const Product<T>& p) {
  if (!has_terms(p)) return 1;
  Engine<T> chosen = engine<T>();
  return gemm_workspace(chosen, share_of(chosen, p, 0, threads_for(chosen, p)));
}

/// Reports the first illegal argument, if there is one.
template <Real T>
bool is_legal(const Product<T>& p) {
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

template <Real T>
void scale(T beta, Matrix<T> c) {
  if (beta == 1 || c.empty()) return;
  if (beta == 0) return fill(c, 0);
  for (Index j = 0; j < c.cols(); ++j)
    for (T& x : std::span(c.col(j).data(), c.rows())) x *= beta;
}
VORN_INSTANTIATE_REAL(scale);

}  // namespace vorn::blas::real_gemm

namespace vorn::blas {

template <Scalar T>
void gemm(Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c) {
  real_gemm::multiply<T>({alpha, a, b, beta, c});
}
VORN_INSTANTIATE_REAL(gemm);

}  // namespace vorn::blas

namespace vorn::blas::entry {

template <Real T>
void real_gemm(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda,
               const T* b, Index ldb, T beta, T* c, Index ldc) {
  real_gemm::Product<T> p{alpha,
                          operand(option<Op>(transa), a, m, k, lda),
                          operand(option<Op>(transb), b, k, n, ldb),
                          beta,
                          {c, m, n, ldc}};
  if (real_gemm::is_legal(p)) real_gemm::multiply(p);
}
VORN_INSTANTIATE_REAL(real_gemm);

template <Real T>
void real_gemmw(char transa, char transb, Index m, Index n, Index k, T alpha, const T* a, Index lda,
                const T* b, Index ldb, T beta, T* c, Index ldc, T* work, Index lwork) {
  constexpr Index query = -1;
  real_gemm::Product<T> p{alpha,
                          operand(option<Op>(transa), a, m, k, lda),
                          operand(option<Op>(transb), b, k, n, ldb),
                          beta,
                          {c, m, n, ldc}};
  if (!real_gemm::is_legal(p)) return;
  if (lwork != query) real_gemm::multiply(p, std::span(work, max(lwork, 0)));
  work[0] = T(real_gemm::workspace_wanted(p));
}
VORN_INSTANTIATE_REAL(real_gemmw);

}  // namespace vorn::blas::entry
