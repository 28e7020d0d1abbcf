// A linear system of any kind, with all the arguments of the public routines that take it.
#pragma once

#include <numeric>

#include "f77/extra_precise.h"
#include "support/layouts.h"
#include "support/oracles.h"
#include "support/settings.h"
#include "xblas/system.h"

namespace vorn::test {

using xblas::Kind;

/// A kind of system, and its TRANS or UPLO.
struct Variant {
  Kind kind;
  char option;

  bool mirrored() const { return kind != Kind::general && kind != Kind::band; }
  Op op() const { return mirrored() ? Op::none : vorn::option<Op>(option); }
  std::string letters() const { return std::string(xblas::kind_traits[static_cast<int>(kind)].letters); }
  friend std::ostream& operator<<(std::ostream& out, Variant v) {
    return out << v.letters() << ' ' << v.option;
  }
};

template <Scalar T>
void for_each_variant(const std::function<void(Variant)>& body) {
  for (Kind kind : {Kind::general, Kind::band, Kind::definite, Kind::symmetric, Kind::hermitian}) {
    if (kind == Kind::hermitian && !is_complex<T>) continue;
    for (char option : std::string_view(Variant{kind, 0}.mirrored() ? "Ul" : "NtC")) {
      const Variant variant{kind, option};
      SCOPED_TRACE(variant);
      body(variant);
    }
  }
}

/// A real matrix, turned by powers of the imaginary unit in a way that keeps the structure
/// of that kind, and makes a general matrix unlike its transpose.
template <Scalar T>
Dense<T> turned(Kind kind, Index n, const std::function<double(Index, Index)>& element) {
  auto unit = [](Index k) {
    return k % 3 == 0 ? T(1) : k % 3 == 1 || !is_complex<T> ? T(-1) : scalar<T>(0, 1);
  };
  const bool mirrored = Variant{kind, 0}.mirrored();
  return {n, n, [&](Index i, Index j) {
            return unit(i) * T(element(i, j)) * conj_if(kind != Kind::symmetric, unit(mirrored ? j : j + 1));
          }};
}

/// Positive definite before it is turned, with one diagonal on each side.
template <Scalar T>
Dense<T> well_conditioned(Kind kind, Index n) {
  return turned<T>(kind, n, [](Index i, Index j) { return i == j ? 5 + i % 3 : std::abs(i - j) == 1; });
}

/// Whole numbers without a zero.
template <Scalar T>
Dense<T> whole_solution(Index n, Index nrhs) {
  return {n, nrhs, [](Index i, Index j) { return scalar<T>(2 + (i + j) % 2, i % 3 - 1); }};
}

/// Every array has just the length that the routines may use, and outputs start as NaN.
template <Scalar T>
struct Problem {
  using R = RealOf<T>;

  Variant variant;
  Index n, nrhs, kl, ku;
  Dense<T> a, af, b, x;
  Index lda = a.ld(), ldaf = af.ld(), ldb = b.ld(), ldx = x.ld();
  Guarded<Index> ipiv{n};
  char equed = 'N';
  Guarded<R> r{n, nan<R>}, c{n, nan<R>}, berr{nrhs, nan<R>};
  R rcond = nan<R>, rpvgrw = nan<R>;
  Index n_err_bnds = 3;
  Guarded<R> normwise{3 * nrhs, nan<R>}, componentwise{3 * nrhs, nan<R>};
  std::vector<R> params{};
  Guarded<T> work{!is_complex<T> ? 4 * n : variant.kind >= Kind::symmetric ? 5 * max(1, n) : 2 * n};
  Guarded<xblas::SecondWork<T>> second_work{is_complex<T> ? 2 * n : n};

  /// A band has all of its diagonals unless `widths` says otherwise.
  Problem(Variant v, const Dense<T>& matrix, const Dense<T>& rhs,
          std::optional<std::pair<Index, Index>> widths = {})
      : variant(v),
        n(matrix.rows()),
        nrhs(rhs.cols()),
        kl(widths ? widths->first : max(0, n - 1)),
        ku(widths ? widths->second : kl),
        a(v.mirrored()           ? triangle(option<Uplo>(v.option), matrix)
          : v.kind == Kind::band ? banded(matrix, kl, ku)
                                 : matrix),
        af(v.kind == Kind::band ? 2 * kl + ku + 1 : n, n),
        b(rhs),
        x(n, nrhs) {}

  static Problem with_solution(Variant v, const Dense<T>& matrix, const Dense<T>& solution) {
    return {v, matrix, product<T>({matrix, v.op()}, solution)};
  }

  /// Trust, bound and reciprocal condition number.
  std::array<R, 3> row(const Guarded<R>& bounds, Index j) const {
    return {bounds[j], bounds[j + nrhs], bounds[j + 2 * nrhs]};
  }

  /// These three call the routine of their name and return INFO.
  Index svxx(char fact) {
    Index info = 99;
    std::apply(
        [&](auto&&... tail) {
          const char o = variant.option;
          T *m = a.data(), *f = af.data();
          Index* p = ipiv.data();
          if (is(Kind::general))
            f77::gesvxx(fact, o, n, nrhs, m, lda, f, ldaf, p, equed, r.data(), c.data(), tail...);
          if (is(Kind::band))
            f77::gbsvxx(fact, o, n, kl, ku, nrhs, m, lda, f, ldaf, p, equed, r.data(), c.data(), tail...);
          if (is(Kind::definite)) f77::posvxx(fact, o, n, nrhs, m, lda, f, ldaf, equed, r.data(), tail...);
          if (is(Kind::symmetric))
            f77::sysvxx(fact, o, n, nrhs, m, lda, f, ldaf, p, equed, r.data(), tail...);
          if constexpr (is_complex<T>)
            if (is(Kind::hermitian))
              f77::hesvxx(fact, o, n, nrhs, m, lda, f, ldaf, p, equed, r.data(), tail...);
        },
        last_arguments(info, rcond, rpvgrw));
    return info;
  }

  Index rfsx() {
    Index info = 99;
    std::apply(
        [&](auto&&... tail) {
          const char o = variant.option;
          const T *m = a.data(), *f = af.data();
          const Index* p = ipiv.data();
          if (is(Kind::general))
            f77::gerfsx(o, equed, n, nrhs, m, lda, f, ldaf, p, r.data(), c.data(), tail...);
          if (is(Kind::band))
            f77::gbrfsx(o, equed, n, kl, ku, nrhs, m, lda, f, ldaf, p, r.data(), c.data(), tail...);
          if (is(Kind::definite)) f77::porfsx(o, equed, n, nrhs, m, lda, f, ldaf, r.data(), tail...);
          if (is(Kind::symmetric)) f77::syrfsx(o, equed, n, nrhs, m, lda, f, ldaf, p, r.data(), tail...);
          if constexpr (is_complex<T>)
            if (is(Kind::hermitian)) f77::herfsx(o, equed, n, nrhs, m, lda, f, ldaf, p, r.data(), tail...);
        },
        last_arguments(info, rcond));
    return info;
  }

  /// With the settings that `rfsx` has by default.
  Index rfsx_extended(Index max_steps = 10, Index n_norms = 2, Index info = 0) {
    Guarded<T> res(x.rows()), dy(x.rows()), y_tail(x.rows(), nan<T>);
    Guarded<R> ayb(x.rows());
    auto call = [&](auto&&... tail) {
      const char o = variant.option;
      const Index prec = is_single<T> ? 212 : 214, trans = xblas::code_of(variant.op());
      const T *m = a.data(), *f = af.data();
      const Index* p = ipiv.data();
      if (is(Kind::general)) f77::la_gerfsx_extended(prec, trans, n, nrhs, m, lda, f, ldaf, p, tail...);
      if (is(Kind::band)) f77::la_gbrfsx_extended(prec, trans, n, kl, ku, nrhs, m, lda, f, ldaf, p, tail...);
      if (is(Kind::definite)) f77::la_porfsx_extended(prec, o, n, nrhs, m, lda, f, ldaf, tail...);
      if (is(Kind::symmetric)) f77::la_syrfsx_extended(prec, o, n, nrhs, m, lda, f, ldaf, p, tail...);
      if constexpr (is_complex<T>)
        if (is(Kind::hermitian)) f77::la_herfsx_extended(prec, o, n, nrhs, m, lda, f, ldaf, p, tail...);
    };
    call(false, c.data(), b.data(), ldb, x.data(), ldx, berr.data(), n_norms, normwise.data(),
         componentwise.data(), res.data(), ayb.data(), dy.data(), y_tail.data(), rcond, max_steps, R(0.5),
         R(0.25), false, info);
    return info;
  }

  /// Factors A and solves, without refinement.
  void plain_solve() {
    params = {0};
    EXPECT_EQ(svxx('N'), 0);
    params = {};
  }

  bool is(Kind kind) const { return variant.kind == kind; }

 private:
  auto last_arguments(Index& info, auto&... outputs) {
    return std::tuple_cat(std::tuple(b.data(), ldb, x.data(), ldx), std::tie(outputs...),
                          std::tuple(berr.data(), n_err_bnds, normwise.data(), componentwise.data(),
                                     std::ssize(params), params.data(), work.data(), second_work.data()),
                          std::tie(info));
  }
};

/// The Hilbert matrix, times the least number that makes it whole, with a `whole_solution`.
template <Scalar T>
Problem<T> hilbert_problem(Variant v, Index n, Index nrhs) {
  Index multiple = 1;
  for (Index k = 2; k < 2 * n; ++k) multiple = std::lcm(multiple, k);
  const Dense<T> a = turned<T>(v.kind, n, [&](Index i, Index j) { return multiple / (i + j + 1); });
  return Problem<T>::with_solution(v, a, whole_solution<T>(n, nrhs));
}

/// The largest order at which its bounds are still trusted.
template <Scalar T>
inline constexpr Index hard_order = is_single<T> ? 5 : 10;

/// The largest error in a column, relative to the largest element, or to each element.
template <Scalar T>
double column_error(const Dense<T>& x, const Dense<T>& exact, Index j, bool componentwise = false) {
  double error = 0, size = 0;
  for (Index i = 0; i < x.rows(); ++i) {
    if (is_nan(x(i, j))) return NAN;
    error = std::max<double>(error, abs1(x(i, j) - exact(i, j)) / (componentwise ? abs1(exact(i, j)) : 1));
    size = std::max<double>(size, abs1(exact(i, j)));
  }
  return componentwise ? error : error / size;
}

}  // namespace vorn::test
