// The fourteen kinds of system that have a refinement routine, behind one call.
#pragma once

#include <functional>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/triangular.h"
#include "support/layouts.h"

namespace vorn::test {

/// The two letters that name a kind of matrix, and its options.
struct Kind {
  // The first letter gives the structure and the second the storage; the predicates below and
  // stored() rely on these positions.
  std::string name;
  Uplo uplo = Uplo::upper;
  Op op = Op::none;
  Diag diag = Diag::non_unit;

  // Bandwidths: kl below and ku above the diagonal for GB, kd on one side for PB and TB.
  static constexpr Index kl = 3, ku = 6, kd = 5;

  bool general() const { return name[0] == 'G'; }
  bool triangular() const { return name[0] == 'T'; }
  bool symmetric() const { return name[0] == 'S'; }
  // Positive definite kinds count as Hermitian, for real types too.
  bool hermitian() const { return name[0] == 'H' || name[0] == 'P'; }
  bool tridiagonal() const { return name[1] == 'T'; }

  /// Whether element (i, j) may be other than zero.
  bool holds(Index i, Index j) const {
    // A triangular band must pass both tests: an upper TB holds (0, 5), but neither (0, 6) nor (1,
    // 0). GB has uneven sides, so it holds (3, 0) and (0, 6), but not (4, 0).
    if (triangular() && !in_triangle(uplo, i, j)) return false;
    if (name == "GB") return i - j <= kl && j - i <= ku;
    return name[1] == 'B' ? std::abs(i - j) <= kd : !tridiagonal() || std::abs(i - j) <= 1;
  }

  friend std::ostream& operator<<(std::ostream& out, const Kind& kind) {
    return out << kind.name << "RFS " << letter(kind.uplo) << letter(kind.op) << letter(kind.diag);
  }
};

template <Scalar T>
std::vector<Kind> all_kinds() {
  std::vector<Kind> kinds;
  for (Op op : every_op)
    for (const char* name : {"GE", "GB", "GT"}) kinds.push_back({.name = name, .op = op});
  for (Uplo uplo : both_triangles) {
    // HE and HP exist for complex types only, so real ones get twelve of the fourteen names.
    for (const char* name : {"SY", "SP", "HE", "HP", "PO", "PP", "PB", "PT"})
      if (is_complex<T> || name[0] != 'H') kinds.push_back({name, uplo});
    for (const char* name : {"TR", "TP", "TB"})
      for (Op op : every_op)
        for (Diag diag : both_diagonals) kinds.push_back({name, uplo, op, diag});
  }
  return kinds;
}

template <Scalar T>
struct Refined {
  Dense<T> x;
  // One row for each right-hand side.
  Dense<RealOf<T>> ferr, berr;
};

/// Stores A as its kind does, with NaN in every slot that must not be read, factors `factored` in its stead,
/// and calls the kind's routine with work arrays of the least size.
template <Scalar T>
class Refinable {
  using R = RealOf<T>;

 public:
  Refinable(const Kind& kind, const Dense<T>& a, const Dense<T>& factored)
      : kind_(kind),
        n_(a.rows()),
        a_(stored(hidden(a))),
        af_(stored(factored, Kind::kl)),
        ipiv_(n_),
        d_(n_),
        df_(n_) {
    // Both diagonals must be filled before factor() runs, because pttrf overwrites df_ with its
    // factor. For triangular kinds factor() matches no name and returns 0.
    for (Index i = 0; i < n_; ++i) d_[i] = real(a(i, i)), df_[i] = real(factored(i, i));
    EXPECT_EQ(factor(), 0);
  }

  Refined<T> refine(const Dense<T>& b, const Dense<T>& start) const {
    // The start is copied, since the routine works on X in place; the object itself stays
    // unchanged and can serve further calls.
    Refined<T> out{start, {b.cols(), 1}, {b.cols(), 1}};
    // Real routines take 3n elements of WORK and n integers, complex ones 2n elements and n reals.
    // PT needs n fewer in WORK: 2n if real, n if complex.
    Guarded<T> work(((is_complex<T> ? 2 : 3) - (is("PT") ? 1 : 0)) * n_, nan<T>);
    Guarded<std::conditional_t<is_complex<T>, R, Index>> second(n_);
    Index info = -99;
    auto columns =
        std::tuple(b.data(), b.ld(), out.x.data(), out.x.ld(), out.ferr.data(), out.berr.data(), work.data());
    std::apply([&](auto... each) { call(b.cols(), second.data(), info, each...); }, columns);
    EXPECT_EQ(info, 0);
    return out;
  }

 private:
  bool is(std::string_view name) const { return kind_.name == name; }

  Dense<T> hidden(const Dense<T>& a) const {
    // Only A passes through here, not the matrix to be factored. The diagonal's imaginary parts
    // become NaN for Hermitian kinds, so a routine that reads them spoils its result.
    Dense<T> result = hiding_unit_diagonal(kind_.diag, a);
    if (kind_.hermitian())
      for (Index i = 0; i < n_; ++i) result(i, i) = scalar<T>(real(a(i, i)), NAN);
    return result;
  }

  /// A tridiagonal matrix has a column for each diagonal, from the lowest, and one for the fill of its
  /// factors.
  Dense<T> stored(const Dense<T>& a, Index fill_rows = 0) const {
    if (kind_.tridiagonal())
      return {n_, 4, [&](Index i, Index k) {
                if (k == 1) return a(i, i);
                // Row i holds a(i+1, i), a(i, i), a(i, i+1) and NaN. The last row has no
                // neighbour, so the test on i + 1 must come before the element is read, or the
                // index would run past the matrix.
                return k == 3 || i + 1 == n_ ? nan<T> : k == 0 ? a(i + 1, i) : a(i, i + 1);
              }};
    if (is("GE")) return a;
    // GB must be caught before the general test for 'B', which would store one triangle only. Its
    // factors need kl extra rows for the fill from pivoting: 2 * 3 + 6 + 1 = 13 in all.
    if (is("GB")) return banded(a, Kind::kl, Kind::ku, fill_rows);
    if (kind_.name[1] == 'B') return banded(kind_.uplo, a, Kind::kd);
    return kind_.name[1] == 'P' ? packed(kind_.uplo, a) : triangle(kind_.uplo, a);
  }

  // Column 2 is the superdiagonal and column 0 the subdiagonal, as laid out by stored().
  T* off_diagonal(const Dense<T>& a) const { return &a(0, kind_.uplo == Uplo::upper ? 2 : 0); }

  Index factor() {
    const char uplo = letter(kind_.uplo);
    const Index n = n_, ld = af_.ld();
    T* af = af_.data();
    Index info = 0, *ipiv = ipiv_.data();
    if (is("GE")) f77::getrf(n, n, af, ld, ipiv, info);
    if (is("GB")) f77::gbtrf(n, n, Kind::kl, Kind::ku, af, ld, ipiv, info);
    if (is("GT")) f77::gttrf(n, af, af + ld, af + 2 * ld, af + 3 * ld, ipiv, info);
    if (is("SY")) f77::sytf2(uplo, n, af, ld, ipiv, info);
    if (is("SP")) f77::sptrf(uplo, n, af, ipiv, info);
    if (is("PO")) f77::potrf(uplo, n, af, ld, info);
    if (is("PP")) f77::pptrf(uplo, n, af, info);
    if (is("PB")) f77::pbtrf(uplo, n, Kind::kd, af, ld, info);
    if (is("PT")) f77::pttrf(n, df_.data(), off_diagonal(af_), info);
    // The Hermitian routines have no real version, so these calls must not be compiled for real
    // types.
    if constexpr (is_complex<T>) {
      if (is("HE")) f77::hetf2(uplo, n, af, ld, ipiv, info);
      if (is("HP")) f77::hptrf(uplo, n, af, ipiv, info);
    }
    return info;
  }

  /// `columns` are the arguments from B to WORK.
  void call(Index nrhs, auto* second, Index& info, auto... columns) const {
    const char uplo = letter(kind_.uplo), op = letter(kind_.op), diag = letter(kind_.diag);
    const Index n = n_, lda = a_.ld(), ldaf = af_.ld(), *ipiv = ipiv_.data();
    const T *a = a_.data(), *af = af_.data(), *e = nullptr, *ef = nullptr;
    // Only PT passes its off-diagonal separately; the pointers stay null for the other kinds.
    if (is("PT")) e = off_diagonal(a_), ef = off_diagonal(af_);
    if (is("GE")) f77::gerfs(op, n, nrhs, a, lda, af, ldaf, ipiv, columns..., second, info);
    if (is("GB"))
      f77::gbrfs(op, n, Kind::kl, Kind::ku, nrhs, a, lda, af, ldaf, ipiv, columns..., second, info);
    // A hands over three diagonals, and its factors a fourth column that gttrf filled with the
    // second superdiagonal.
    if (is("GT"))
      f77::gtrfs(op, n, nrhs, a, a + lda, a + 2 * lda, af, af + ldaf, af + 2 * ldaf, af + 3 * ldaf, ipiv,
                 columns..., second, info);
    if (is("SY")) f77::syrfs(uplo, n, nrhs, a, lda, af, ldaf, ipiv, columns..., second, info);
    if (is("SP")) f77::sprfs(uplo, n, nrhs, a, af, ipiv, columns..., second, info);
    if (is("PO")) f77::porfs(uplo, n, nrhs, a, lda, af, ldaf, columns..., second, info);
    if (is("PP")) f77::pprfs(uplo, n, nrhs, a, af, columns..., second, info);
    if (is("PB")) f77::pbrfs(uplo, n, Kind::kd, nrhs, a, lda, af, ldaf, columns..., second, info);
    if (is("TR")) f77::trrfs(uplo, op, diag, n, nrhs, a, lda, columns..., second, info);
    if (is("TP")) f77::tprfs(uplo, op, diag, n, nrhs, a, columns..., second, info);
    if (is("TB")) f77::tbrfs(uplo, op, diag, n, Kind::kd, nrhs, a, lda, columns..., second, info);
    if constexpr (is_complex<T>) {
      if (is("HE")) f77::herfs(uplo, n, nrhs, a, lda, af, ldaf, ipiv, columns..., second, info);
      if (is("HP")) f77::hprfs(uplo, n, nrhs, a, af, ipiv, columns..., second, info);
      if (is("PT")) f77::ptrfs(uplo, n, nrhs, d_.data(), e, df_.data(), ef, columns..., second, info);
    } else {
      // The real routine has neither UPLO nor a second work array, so `second` is left out here.
      if (is("PT")) f77::ptrfs(n, nrhs, d_.data(), e, df_.data(), ef, columns..., info);
    }
  }

  // stored() and hidden() read kind_ and n_ while a_ and af_ are being initialized, so these two
  // must stay declared first.
  Kind kind_;
  Index n_;
  Dense<T> a_, af_;
  Guarded<Index> ipiv_;
  Guarded<R> d_, df_;  ///< the real diagonals of xPTRFS
};

}  // namespace vorn::test
