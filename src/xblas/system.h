// A factored linear system of any of the five kinds.
#pragma once

#include <array>
#include <string_view>

#include "frame/checked.h"
#include "lapack/refine/offers.h"
#include "xblas/product.h"

namespace vorn::xblas {

enum class Kind { general, band, definite, symmetric, hermitian };

/// What the argument lists of a kind's routines have in common.
struct KindTraits {
  std::string_view letters;  ///< in their names
  Index bandwidths;          ///< how many follow N
  bool pivoted;              ///< whether IPIV follows the factors
  Index scale_vectors;       ///< R and C, or S
};

inline constexpr std::array<KindTraits, 5> kind_traits{{
    {"GE", 0, true, 2},
    {"GB", 2, true, 2},
    {"PO", 0, false, 1},
    {"SY", 0, true, 1},
    {"HE", 0, true, 1},
}};

using lapack::SecondWork;

/// WORK, and IWORK or RWORK. Each step of a call uses them from their start and leaves nothing in them.
template <Scalar T>
struct Work {
  T* first;
  SecondWork<T>* second;

  /// Room for 2n reals.
  RealOf<T>* reals() const {
    if constexpr (is_complex<T>) {
      return second;
    } else {
      return first;
    }
  }

  /// Room for n reals, apart from the first 2n elements of WORK.
  RealOf<T>* reals_apart(Index n) const { return reals() + (is_complex<T> ? 0 : 2 * n); }
};

/// op(A)·X = B with the factors of A, as the arguments of a call describe them, legal or not.
template <Scalar T>
struct System {
  Kind kind;
  Op op;  ///< `none` unless A is general or a band
  lapack::Stored<T> a;
  const T* af;
  Index ldaf;
  const Index* ipiv;
  Index op_code = code_of(op);  ///< which the band product quotes if it is illegal

  const KindTraits& traits() const { return kind_traits[static_cast<int>(kind)]; }
  Index order() const { return a.n; }

  /// Whether TRANS or UPLO, whichever the kind takes, is legal.
  bool legal_option() const { return a.mirrored() ? legal(a.uplo) : legal(op); }
  bool illegal_lda() const {
    return kind == Kind::band ? Size(a.ld) <= Size(a.below) + a.above : a.ld < max(1, a.n);
  }
  bool illegal_ldaf() const {
    return kind == Kind::band ? Size(ldaf) <= Size(a.below) * 2 + a.above : ldaf < max(1, a.n);
  }

  /// The position of the first illegal one among N, [KL, KU,] NRHS, LDA and LDAF in a list where N comes
  /// third.
  Index first_illegal_size(Index nrhs) const;

  /// The position of the last argument of the factors in such a list.
  Index end_of_factors() const { return 8 + traits().bandwidths + (traits().pivoted ? 1 : 0); }

  /// Reports under the precision letter, `prefix`, the letters of the kind and `suffix`.
  void report(std::string_view prefix, std::string_view suffix, Index position, Index& info) const;

  RowView<T> rows() const;

  /// r -= op(A)·(x + tail) in that precision. The tail may be null.
  void subtract_product(Precision precision, const T* x, const T* tail, T* r) const;

  /// B = how(A)⁻¹·B, where a stored triangle ignores `how`. Returns the INFO of the solve.
  Index solve(Op how, Matrix<T> b) const;

  /// LAPACK's estimate of 1 / (‖op(A)‖∞·‖op(A)⁻¹‖∞).
  RealOf<T> estimate_rcond(Work<T> work) const;
};

template <Scalar T>
System<T> general_system(Op op, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv) {
  return {Kind::general, op, lapack::general_full(a, n, lda), af, ldaf, ipiv};
}

template <Scalar T>
System<T> band_system(Op op, Index n, Index kl, Index ku, const T* ab, Index ldab, const T* afb, Index ldafb,
                      const Index* ipiv) {
  return {Kind::band, op, lapack::general_band(ab, n, kl, ku, ldab), afb, ldafb, ipiv};
}

template <Scalar T>
System<T> triangle_system(Kind kind, Uplo uplo, Index n, const T* a, Index lda, const T* af, Index ldaf,
                          const Index* ipiv = nullptr) {
  const Structure structure =
      is_complex<T> && kind != Kind::symmetric ? Structure::hermitian : Structure::symmetric;
  return {kind, Op::none, lapack::full_triangle(structure, uplo, a, n, lda), af, ldaf, ipiv};
}

}  // namespace vorn::xblas
