// xGTRFS and xPTRFS.
#include "f77/definite.h"
#include "f77/general.h"
#include "frame/errors.h"
#include "lapack/estimate.h"
#include "lapack/refine/entries.h"
#include "lapack/refine/refine.h"

namespace vorn::lapack {
namespace {

// Three elements in a row and one more, counted as `row_terms` does for stored matrices, but not
// lowered for orders below 3.
constexpr Index tridiagonal_row_terms = 4;

/// `System::residual` for the matrix whose row i holds `left(i - 1)`, `middle(i)` and `right(i)`.
template <Scalar T>
[[gnu::flatten]] void tridiagonal_residual(Index n, auto left, auto middle, auto right, const T* b,
                                           const T* x, T* r, RealOf<T>* d) {
  // One pass over a row gives both its residual and its sum of absolute values. The flags keep the
  // end rows from reading x[-1], x[n] or an element beyond a diagonal.
  auto row = [&](Index i, bool has_left, bool has_right) {
    T residual = b[i];
    RealOf<T> size = abs1(b[i]);
    // E can be real while T is complex, as for the diagonal of a definite matrix. Only then, or
    // when both are real, may the size be taken from the product: for (1+i)·(1+i) = 2i that would
    // give 2, where |1+i|·|1+i| in `abs1` is 4.
    auto take = [&]<Scalar E>(E element, T xk) {
      const T term = element * xk;
      residual -= term;
      size += is_complex<E> ? abs1(element) * abs1(xk) : abs1(term);
    };
    if (has_left) take(left(i - 1), x[i - 1]);
    take(middle(i), x[i]);
    if (has_right) take(right(i), x[i + 1]);
    r[i] = residual;
    d[i] = size;
  };
  // Row 0 is taken without a test, so n must be at least 1. The end rows stay outside the loop,
  // which then has no branch on position; for n = 2 it is empty.
  row(0, false, n > 1);
#pragma omp simd
  for (Index i = 1; i < n - 1; ++i) row(i, true, true);
  if (n > 1) row(n - 1, true, false);
}

/// The elements of a diagonal, or their conjugates, as a function of their index.
template <Scalar T>
auto diagonal_of(const T* elements, bool conjugate = false) {
  // The pointer and the flag are captured by value, so the function may outlive this call, but not
  // the array.
  return [=](Index i) { return conj_if(conjugate, elements[i]); };
}

// `lower[i]` is element (i+1, i) and `upper[i]` is element (i, i+1), so both have n - 1 elements.
template <Scalar T>
struct Diagonals {
  const T *lower, *middle, *upper;
};

/// A general tridiagonal matrix, with the factors of xGTTRF.
template <Scalar T>
class GeneralSystem final : public System<T> {
 public:
  // Only the pointers are kept; the caller's arrays must outlive the system.
  GeneralSystem(Op op, Index n, Diagonals<T> a, Diagonals<T> factors, const T* du2, const Index* ipiv)
      : System<T>({n, tridiagonal_row_terms, TinyRows::guard, op, adjoint_if_transposed(op)}),
        a_(a),
        factors_(factors),
        du2_(du2),
        ipiv_(ipiv) {}

  void residual(const T* b, const T* x, T* r, RealOf<T>* d) const override {
    // Transposing swaps the outer diagonals. For rows (1, 2) and (3, 4), row 0 of the transpose is
    // (1, 3), and its right element comes from `lower[0]` = 3.
    const bool transposed = this->traits.op != Op::none, conjugate = this->traits.op == Op::adjoint;
    tridiagonal_residual(this->traits.n, diagonal_of(transposed ? a_.upper : a_.lower, conjugate),
                         diagonal_of(a_.middle, conjugate),
                         diagonal_of(transposed ? a_.lower : a_.upper, conjugate), b, x, r, d);
  }

  void solve(Op how, T* v) const override {
    // `status` is dropped, as the entry has already checked the arguments. v is a single column
    // that the solution overwrites.
    Index n = this->traits.n, status;
    f77::gttrs(letter(how), n, 1, factors_.lower, factors_.middle, factors_.upper, du2_, ipiv_, v, n, status);
  }

 private:
  Diagonals<T> a_, factors_;
  const T* du2_;
  const Index* ipiv_;
};

/// A positive definite tridiagonal matrix, with the factors L·D·Lᴴ of xPTTRF. `uplo` says on which side of
/// the diagonal `e` and `ef` lie.
template <Scalar T>
class DefiniteSystem final : public System<T> {
  using R = RealOf<T>;

 public:
  // The matrix equals its adjoint, so both operations are `Op::none`.
  DefiniteSystem(Uplo uplo, Index n, const R* d, const T* e, const R* df, const T* ef)
      : System<T>({n, tridiagonal_row_terms, TinyRows::guard, Op::none, Op::none}),
        uplo_(uplo),
        d_(d),
        df_(df),
        e_(e),
        ef_(ef) {}

  void residual(const T* b, const T* x, T* r, R* d) const override {
    // The side where `e` lies is read as stored and the other side as its conjugate; for a real
    // matrix the two are the same.
    const bool upper = uplo_ == Uplo::upper;
    tridiagonal_residual(this->traits.n, diagonal_of(e_, upper), diagonal_of(d_), diagonal_of(e_, !upper), b,
                         x, r, d);
  }

  // The operation is ignored, since A and its adjoint have the same solution. Only the complex
  // routine takes a side.
  void solve(Op, T* v) const override {
    Index n = this->traits.n, status;
    if constexpr (is_complex<T>) {
      f77::pttrs(letter(uplo_), n, 1, df_, ef_, v, n, status);
    } else {
      f77::pttrs(n, 1, df_, ef_, v, n, status);
    }
  }

  /// ‖A⁻¹‖∞·‖w‖∞, with no estimate: |A⁻¹| is the inverse of A with -|e| off its diagonal, so one solve with
  /// that matrix and a vector of ones gives the row sums.
  R error_norm(Scratch<T> scratch) const override {
    const Index n = this->traits.n;
    R* y = scratch.d;
    // `scratch.d` comes in with the weights w and is then reused for y, so their maximum must be
    // taken before y[0] is set.
    const R weight = largest(n, diagonal_of(y));
    R last = y[0] = 1;
    // Forward through L with its elements made negative, then back through D and Lᴴ. For diagonal
    // (2, 2) and e = 1, df = (2, 1.5) and ef = 0.5: y goes from (1, 1.5) to (1, 1), so the norm is
    // the weight times 1.
    for (Index i = 1; i < n; ++i) y[i] = last = 1 + last * magnitude(ef_[i - 1]);
    y[n - 1] = last /= df_[n - 1];
    for (Index i = n - 2; i >= 0; --i) y[i] = last = y[i] / df_[i] + last * magnitude(ef_[i]);
    return weight * largest(n, [&](Index i) { return std::abs(y[i]); });
  }

  // Measured by `magnitude`, as in `error_norm`, and not by the `abs1` of the residual.
  R solution_norm(const T* x) const override {
    return largest(this->traits.n, [&](Index i) { return magnitude(x[i]); });
  }

 private:
  Uplo uplo_;
  const R *d_, *df_;
  const T *e_, *ef_;
};

}  // namespace

namespace entry {

// x is not const here, unlike in the triangular entries: `refine` may correct it.
template <Scalar T>
void gtrfs(char trans, Index n, Index nrhs, const T* dl, const T* d, const T* du, const T* dlf, const T* df,
           const T* duf, const T* du2, const Index* ipiv, const T* b, Index ldb, T* x, Index ldx,
           RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  auto op = option<Op>(trans);
  if (Index bad = first_illegal(
          {{1, !legal(op)}, {2, n < 0}, {3, nrhs < 0}, {13, ldb < max(1, n)}, {15, ldx < max(1, n)}}))
    return report<T>("GTRFS", bad, info);
  info = 0;
  refine<T>(GeneralSystem<T>(op, n, {dl, d, du}, {dlf, df, duf}, du2, ipiv),
            {nrhs, b, ldb, x, ldx, ferr, berr, work, second_work});
}

// The real form has no UPLO argument, and `Uplo::lower` is as good as upper when conjugation does
// nothing. There is no second work array either, hence the null pointer.
template <Real T>
void real_ptrfs(Index n, Index nrhs, const T* d, const T* e, const T* df, const T* ef, const T* b, Index ldb,
                T* x, Index ldx, T* ferr, T* berr, T* work, Index& info) {
  if (Index bad = first_illegal({{1, n < 0}, {2, nrhs < 0}, {8, ldb < max(1, n)}, {10, ldx < max(1, n)}}))
    return report<T>("PTRFS", bad, info);
  info = 0;
  refine<T>(DefiniteSystem<T>(Uplo::lower, n, d, e, df, ef),
            {nrhs, b, ldb, x, ldx, ferr, berr, work, nullptr});
}

// UPLO comes first, so each argument number is one higher than in the real form.
template <Scalar T>
void complex_ptrfs(char uplo_letter, Index n, Index nrhs, const RealOf<T>* d, const T* e, const RealOf<T>* df,
                   const T* ef, const T* b, Index ldb, T* x, Index ldx, RealOf<T>* ferr, RealOf<T>* berr,
                   T* work, RealOf<T>* rwork, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal(
          {{1, !legal(uplo)}, {2, n < 0}, {3, nrhs < 0}, {9, ldb < max(1, n)}, {11, ldx < max(1, n)}}))
    return report<T>("PTRFS", bad, info);
  info = 0;
  refine<T>(DefiniteSystem<T>(uplo, n, d, e, df, ef), {nrhs, b, ldb, x, ldx, ferr, berr, work, rwork});
}

VORN_INSTANTIATE(gtrfs);
VORN_INSTANTIATE_REAL(real_ptrfs);
VORN_INSTANTIATE_COMPLEX(complex_ptrfs);

}  // namespace entry
}  // namespace vorn::lapack
