// The multivariate normal and Student t distributions. A vector is μ + s·L·z, where L·Lᵀ = C and z is
// standard normal; s is 1 for the normal, and √(df / χ²) for Student's t. REF holds the header, L and μ.

#include "blas/blas.h"
#include "frame/checked.h"
#include "frame/workspace.h"
#include "rng/continuous/continuous.h"
#include "rng/reference.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

constexpr Index fewest_df = 3;

/// The length of REF, which for an M too large to be held does not fit.
Size reference_length(Index m) { return Size(Header::length) + Size(m) * (Size(m) + 1); }

/// The parts of a REF whose header is written.
template <class T>
struct Parts {
  T* ref;
  Index m = Index(ref[Header::first_parameter]);
  Matrix<T> factor{ref + Header::length, m, m};
  T* mean = factor.data() + m * m;

  Index df() const { return Index(ref[Header::first_parameter + 1]); }
};

Header normal_header(Index m) { return {Marker::multinormal, {encoded(m), 0, 0}}; }
Header student_header(Index m, Index df) { return {Marker::multistudent, {encoded(m), encoded(df), 0}}; }

/// Cholesky's factor, from the upper triangle of C. Each pivot is raised by what rounding may have taken from
/// it, so that a semi-definite matrix passes.
template <Real T>
bool factor_covariance(Matrix<const T> c, Matrix<T> l) {
  Index m = c.rows();
  T largest = 0;
  for (Index j = 0; j < m; ++j) largest = std::max(largest, c(j, j));
  fill(l, 0);
  if (largest == 0) {
    for (Index j = 0; j < m; ++j)
      if (std::any_of(&c(0, j), &c(0, j) + j + 1, [](T element) { return element != 0; })) return false;
    return true;
  }

  T allowance = T(1.5) * T(m + 1) * unit_roundoff<T> * largest;
  for (Index j = 0; j < m; ++j) {
    for (Index k = 0; k < j; ++k)
      for (Index i = j; i < m; ++i) l(i, j) += l(j, k) * l(i, k);
    T pivot = c(j, j) - l(j, j) + allowance;
    if (pivot <= 0) return false;
    l(j, j) = std::sqrt(pivot);
    for (Index i = j + 1; i < m; ++i) l(i, j) = (c(j, i) - l(i, j)) / l(j, j);
  }
  return true;
}

/// False if C is not positive semi-definite.
template <Real T>
bool set_up(const Header& header, const T* mu, Matrix<const T> c, T* ref, Index lref) {
  header.write(ref, lref);
  Parts<T> parts{ref};
  if (!factor_covariance(c, parts.factor)) return false;
  std::copy_n(mu, parts.m, parts.mean);
  return true;
}

/// The rows of X become vectors L·z. The normal numbers are drawn in one call if X is contiguous, and
/// its count fits.
template <Real T>
bool sample_correlated(Source<T> source, Matrix<const T> l, Matrix<T> x) {
  const bool at_once = x.ld() == x.rows() && product(x.rows(), x.cols()).fits();
  for (auto [columns, rest] : blocks(x.cols(), at_once ? x.cols() : 1))
    if (!sample_gaussian(source, std::span(&x(0, columns.first), x.rows() * columns.size()))) return false;
  blas::trmm<T>(Side::right, Uplo::lower, Diag::non_unit, 1, transposed(l), x);
  return true;
}

template <Real T>
bool sample_vectors(Source<T> source, const T* ref, Index n, T* data, Index ld) {
  Parts<const T> parts{ref};
  Matrix<T> x(data, n, parts.m, ld);
  // With C = 0 every vector is μ.
  if (std::ranges::all_of(std::span(parts.factor.data(), parts.m * parts.m), [](T l) { return l == 0; })) {
    for (Index j = 0; j < parts.m; ++j) fill_elements(x.col(j).data(), n, parts.mean[j]);
    return true;
  }
  if (!sample_correlated(source, parts.factor, x)) return false;
  if (has_marker(ref, Marker::multinormal)) {
    for (Index j = 0; j < parts.m; ++j)
      if (T mean = parts.mean[j]; mean != 0) each_element(n, [&](Index i) { x(i, j) += mean; });
    return true;
  }
  T root_of_df = std::sqrt(T(parts.df()));
  for (Index i = 0; i < n; ++i) {
    T chi_squared;
    if (!sample_chi_squared(source, {&chi_squared, 1}, parts.df())) return false;
    T scale = root_of_df / std::sqrt(chi_squared);
    for (Index j = 0; j < parts.m; ++j) x(i, j) = x(i, j) * scale + parts.mean[j];
  }
  return true;
}

template <Real T>
void sample_from_reference(Marker marker, Index n, const T* ref, Index* state, T* x, Index ldx, Index& info) {
  if (!variates_wanted(n, {{5, ldx < n}, {2, n > 0 && !has_marker(ref, marker)}}, info)) return;
  if (!sample_vectors(Source<T>(state), ref, n, x, ldx)) info = -3;
}

/// Sets up a REF of its own and draws from it. LDC, STATE, X and LDX follow C in the argument list.
template <Real T>
void sample_in_one_call(const Header& header, Index n, const T* mu, Matrix<const T> c, Index position_of_c,
                        Index* state, T* x, Index ldx, Index& info) {
  Size lref = reference_length(c.rows());
  Workspace<T> ref(lref);
  if (!ref) {
    info = 1;
  } else if (!set_up(header, mu, c, ref.data(), lref.value())) {
    info = -position_of_c;
  } else if (variates_wanted(n, {{position_of_c + 4, ldx < n}}, info) &&
             !sample_vectors<T>(Source<T>(state), ref.data(), n, x, ldx)) {
    info = -(position_of_c + 2);
  }
}

}  // namespace

namespace body {

template <Real T>
void randmultinormalreference(Index m, const T* mu, const T* c, Index ldc, T* ref, Index& lref, Index& info) {
  const Size length = reference_length(m);
  info = -first_illegal({{1, m < 1 || !length.fits()}, {4, ldc < m}});
  if (info != 0 || !LengthArgument{lref, 6}.admits(length.value(), length.value(), info)) return;
  if (!set_up(normal_header(m), mu, Matrix(c, m, m, ldc), ref, lref)) info = -3;
}
VORN_INSTANTIATE_REAL(randmultinormalreference);

template <Real T>
void randmultistudentstreference(Index m, Index df, const T* mu, const T* c, Index ldc, T* ref, Index& lref,
                                 Index& info) {
  const Size length = reference_length(m);
  info = -first_illegal({{1, m < 1 || !length.fits()}, {2, df < fewest_df}, {5, ldc < m}});
  if (info != 0 || !LengthArgument{lref, 7}.admits(length.value(), length.value(), info)) return;
  if (!set_up(student_header(m, df), mu, Matrix(c, m, m, ldc), ref, lref)) info = -4;
}
VORN_INSTANTIATE_REAL(randmultistudentstreference);

template <Real T>
void randmultinormalr(Index n, const T* ref, Index* state, T* x, Index ldx, Index& info) {
  sample_from_reference(Marker::multinormal, n, ref, state, x, ldx, info);
}
VORN_INSTANTIATE_REAL(randmultinormalr);

template <Real T>
void randmultistudentstr(Index n, const T* ref, Index* state, T* x, Index ldx, Index& info) {
  sample_from_reference(Marker::multistudent, n, ref, state, x, ldx, info);
}
VORN_INSTANTIATE_REAL(randmultistudentstr);

}  // namespace body

namespace entry {

template <Real T>
void randmultinormal(std::string_view name, Index n, Index m, const T* mu, const T* c, Index ldc,
                     Index* state, T* x, Index ldx, Index& info) {
  info = -first_illegal({{2, m < 1}, {5, ldc < m}});
  if (info != 0) return report(name, -info);
  sample_in_one_call(normal_header(m), n, mu, Matrix(c, m, m, ldc), 4, state, x, ldx, info);
}
VORN_INSTANTIATE_REAL(randmultinormal);

template <Real T>
void randmultistudentst(std::string_view name, Index n, Index m, Index df, const T* mu, const T* c, Index ldc,
                        Index* state, T* x, Index ldx, Index& info) {
  info = -first_illegal({{2, m < 1}, {3, df < fewest_df}, {6, ldc < m}});
  if (info != 0) return report(name, -info);
  sample_in_one_call(student_header(m, df), n, mu, Matrix(c, m, m, ldc), 5, state, x, ldx, info);
}
VORN_INSTANTIATE_REAL(randmultistudentst);

}  // namespace entry
}  // namespace vorn::rng
