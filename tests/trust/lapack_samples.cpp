/*
 * Runs LAPACK solvers, factorisations and eigenvalue routines, and judges each result by a
 * property it must have: a chosen solution recovered, a matrix rebuilt from its factors, A·V equal
 * to V·diag(values), or two algorithms in agreement. Ample lends the workspace, try_solver sets up
 * the linear systems and expect_eigenpairs checks the vectors. The routines overwrite many of
 * their arguments, so a sample copies whatever it compares with later.
 */
#include "f77/definite.h"
#include "f77/extra_precise.h"
#include "f77/general.h"
#include "f77/least_squares.h"
#include "f77/nonsymmetric_eigen.h"
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "f77/tridiagonal_eigen.h"
#include "trust/trial.h"

namespace vorn::test {
namespace {

constexpr Index sides = 9, width = 20;

/// Workspace that is ample for every routine here.
template <Scalar T>
struct Ample {
  // Must stay the first member, because the arrays after it are initialised with it. For n = 70 it
  // is 70·670 = 46900 elements.
  Index size;
  T* work;
  RealOf<T>* rwork;
  Index* iwork;

  explicit Ample(Trial<T>& t)
      : size(t.n * (t.n + 600)),
        work(t.array(size)),
        rwork(t.template array<RealOf<T>>(size)),
        iwork(t.template array<Index>(size)) {}

  /// IWORK for a real routine, RWORK for its complex twin.
  auto* second() const {
    // The branch has to be if constexpr: the two pointer types differ, and the deduced return type
    // allows only one of them.
    if constexpr (is_complex<T>) {
      return rwork;
    } else {
      return iwork;
    }
  }

  /// Calls `routine(RWORK)` for complex elements, and `routine()` for real ones.
  void with_rwork(auto routine) const {
    // Callers take `auto... rwork`, a pack of one pointer or none, so one call text fits both the
    // complex and the real argument list.
    if constexpr (is_complex<T>) {
      routine(rwork);
    } else {
      routine();
    }
  }
};

/// Holds `solve(A, B)`, which overwrites B with the solution, to a known one.
template <Scalar T>
void try_solver(Trial<T>& t, Index bandwidth, auto solve) {
  // The right-hand sides are made as A·x from a random x, so the solution is known beforehand.
  // `solve` may destroy a, which is not read again.
  Matrix<T> a = t.definite(bandwidth), x = t.random(t.n, sides), b = t.copy_of(product<T>(a, x));
  Index info = 0;
  solve(a, b, info);
  t.expect(info == 0);
  t.expect_near(b, x);
}

/// The band of `a` in `rows` rows, of which `above` lie above the diagonal.
template <Scalar T>
Matrix<T> band_of(Trial<T>& t, Matrix<T> a, Index rows, Index above) {
  return t.matrix(rows, t.n, [&](Index r, Index j) {
    // Row `above` holds the diagonal. With above = 40, row 41 of column 5 holds a(6, 5); places
    // that fall outside the matrix become 0.
    Index i = j + r - above;
    return i >= 0 && i < t.n ? a(i, j) : T(0);
  });
}

/// Holds A·V to V·diag(values).
template <Scalar T>
void expect_eigenpairs(Trial<T>& t, Matrix<T> a, Matrix<T> v, const auto* values, double growth = 1) {
  t.expect_near(product<T>(a, v), t.matrix(t.n, t.n, [&](Index i, Index j) { return v(i, j) * values[j]; }),
                growth);
  // Vectors of zeros would satisfy the equation as well, so V must also have some size.
  t.expect(norm(v) > 1);
}

const EveryPrecision factorisations("factorisations", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Ample<T> w(t);
  try_solver(t, n, [&](Matrix<T> a, Matrix<T> b, Index& info) {
    f77::gesv(n, sides, a.data(), a.ld(), w.iwork, b.data(), b.ld(), info);
  });
  for (char uplo : {'U', 'L'})
    try_solver(t, n, [&](Matrix<T> a, Matrix<T> b, Index& info) {
      f77::posv(uplo, n, sides, a.data(), a.ld(), b.data(), b.ld(), info);
    });
  try_solver(t, width, [&](Matrix<T> a, Matrix<T> b, Index& info) {
    // gbsv wants 2·20 + 20 + 1 = 61 rows: the first 20 are room for the fill-in from pivoting, and
    // the diagonal lies in row 40.
    Matrix<T> ab = band_of(t, a, 3 * width + 1, 2 * width);
    f77::gbsv(n, width, width, sides, ab.data(), ab.ld(), w.iwork, b.data(), b.ld(), info);
  });
  try_solver(t, width, [&](Matrix<T> a, Matrix<T> b, Index& info) {
    // Lower band storage: the diagonal in row 0 and the 20 subdiagonals below it.
    Matrix<T> ab = band_of(t, a, width + 1, 0);
    f77::pbsv('L', n, width, sides, ab.data(), ab.ld(), b.data(), b.ld(), info);
  });
  try_solver(t, n, [&](Matrix<T> a, Matrix<T> b, Index& info) {
    // For a square matrix of full rank the least-squares solution is the exact one, so try_solver
    // can judge it.
    f77::gels('N', n, n, sides, a.data(), a.ld(), b.data(), b.ld(), w.work, w.size, info);
  });
});

const EveryPrecision refinement("refinement", []<Scalar T>(Trial<T>& t) {
  using R = RealOf<T>;
  const Index n = t.n;
  Ample<T> w(t);
  Matrix<T> af = t.zeros(n, n);
  Index* pivots = t.template array<Index>(n);
  // Each use gives another array, so scale factors and error bounds do not overlap. The length
  // covers n scale factors or, for gesvxx, three bounds for each of the 9 sides.
  auto reals = [&] { return t.template array<R>(max(n, 3 * sides)); };
  char equed = 'N';
  R rcond, growth;
  try_solver(t, n, [&](Matrix<T> a, Matrix<T> x, Index& info) {
    // The expert drivers read B and write X separately, while try_solver expects the solution
    // where B was. So B moves to a copy, and X takes its place.
    Matrix<T> b = t.copy_of(x);
    f77::gesvx('N', 'N', n, sides, a.data(), a.ld(), af.data(), af.ld(), pivots, equed, reals(), reals(),
               b.data(), b.ld(), x.data(), x.ld(), rcond, reals(), reals(), w.work, w.second(), info);
  });
  try_solver(t, n, [&](Matrix<T> a, Matrix<T> x, Index& info) {
    Matrix<T> b = t.copy_of(x);
    // In LAPACK's order: refine, with at most ten steps, and without aiming at componentwise
    // accuracy.
    R normwise_only[] = {1, 10, 0};
    f77::gesvxx('E', 'N', n, sides, a.data(), a.ld(), af.data(), af.ld(), pivots, equed, reals(), reals(),
                b.data(), b.ld(), x.data(), x.ld(), rcond, growth, reals(), 3, reals(), reals(), 3,
                normwise_only, w.work, w.second(), info);
  });
});

const Enrol<double> mixed("mixed precision", [](Trial<double>& t) {
  Ample<double> w(t);
  try_solver(t, t.n, [&](Matrix<double> a, Matrix<double> x, Index& info) {
    Matrix<double> b = t.copy_of(x);
    Index iterations = 0;
    // The float array holds single-precision copies of A and B, n·(n + 9) elements, which w.size
    // exceeds. `iterations` is not checked, so a fall back to double precision passes too.
    f77::mixed_gesv(t.n, sides, a.data(), a.ld(), w.iwork, b.data(), b.ld(), x.data(), x.ld(), w.work,
                    t.array<float>(w.size), iterations, info);
  });
});

const EveryPrecision singular("singular values", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Ample<T> w(t);
  Matrix<T> original = t.random(n, n), a = t.copy_of(original), u = t.zeros(n, n), vt = t.zeros(n, n);
  auto* s = t.template array<RealOf<T>>(n);
  Index info = 0;
  w.with_rwork([&](auto... rwork) {
    f77::gesvd('A', 'A', n, n, a.data(), a.ld(), s, u.data(), u.ld(), vt.data(), vt.ld(), w.work, w.size,
               rwork..., info);
  });
  t.expect(info == 0);
  // Scaling row i of VT by s[i] forms Σ·VT, so the product is U·Σ·VT. It needs `original`, since
  // gesvd destroys a.
  t.expect_near(product<T>(u, t.matrix(n, n, [&](Index i, Index j) { return vt(i, j) * s[i]; })), original);
});

const EveryPrecision eigen("symmetric eigenproblems", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Ample<T> w(t);
  // A matrix of bandwidth 20 suits both solvers: v gives it to syev in full and ab gives it to
  // sbev as a band, while a stays intact for the checks.
  Matrix<T> a = t.definite(width), v = t.copy_of(a), ab = band_of(t, a, width + 1, 0);
  auto* values = t.template array<RealOf<T>>(n);
  Index info = 0;
  w.with_rwork([&](auto... rwork) {
    f77::syev('V', 'L', n, v.data(), v.ld(), values, w.work, w.size, rwork..., info);
  });
  t.expect(info == 0);
  expect_eigenpairs(t, a, v, values);

  w.with_rwork([&](auto... rwork) {
    f77::sbev('V', 'L', n, width, ab.data(), ab.ld(), values, v.data(), v.ld(), w.work, rwork..., info);
  });
  t.expect(info == 0);
  expect_eigenpairs(t, a, v, values);
});

const ComplexPrecisions general_eigen("general eigenproblems", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Ample<T> w(t);
  Matrix<T> a = t.random(n, n), h = t.copy_of(a), v = t.zeros(n, n);
  // One array of complex eigenvalues suffices here; the real geev returns real and imaginary parts
  // apart, and has another argument list.
  T* values = t.array(n);
  Index info = 0;
  f77::geev('N', 'V', n, h.data(), h.ld(), values, nullptr, 1, v.data(), v.ld(), w.work, w.size, w.rwork,
            info);
  t.expect(info == 0);
  expect_eigenpairs(t, a, v, values, n);
});

// Bisection and inverse iteration are held to the QR iteration, on a tridiagonal matrix.
const RealPrecisions iterations("tridiagonal iterations", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Ample<T> w(t);
  Matrix<T> a = t.definite(1), v = t.zeros(n, n);
  T *d = t.array(n), *e = t.array(n), *values = t.array(n);
  // The addition writes into a as well, so that d and a go on describing the same matrix for the
  // final check.
  for (Index i = 0; i < n; ++i) d[i] = a(i, i) += T(i);
  for (Index i = 0; i + 1 < n; ++i) e[i] = a(i + 1, i);
  auto indices = [&] { return t.template array<Index>(n); };
  Index found = 0, splits = 0, info = 0;

  // Bisection has to come first, because steqr overwrites d and e. 'E' orders the values over the
  // whole matrix, ascending like those of steqr, so they can be compared one by one.
  f77::stebz('A', 'E', n, T(0), T(0), 0, 0, T(0), d, e, found, splits, values, indices(), indices(), w.work,
             w.iwork, info);
  t.expect(info == 0 && found == n);
  f77::steqr('I', n, d, e, v.data(), v.ld(), w.work, info);
  t.expect(info == 0);
  t.expect_near(Matrix<T>(values, n, 1), Matrix<T>(d, n, 1));

  Index* every = indices();
  std::fill_n(every, n, 1);
  // A tridiagonal matrix is already upper Hessenberg, so a is passed as it is, with the
  // eigenvalues that steqr left in d. The new vectors replace those of steqr in v.
  f77::hsein('R', 'N', 'N', every, n, a.data(), a.ld(), d, t.array(n), v.data(), 1, v.data(), v.ld(), n,
             found, w.work, indices(), indices(), info);
  t.expect(info == 0);
  // One step from a flat vector, of which an eigenvector holds about 1/√n, magnifies the eigenvalue's error
  // so.
  expect_eigenpairs(t, a, v, d, std::sqrt(n));
});

const RealPrecisions bidiagonal("bidiagonal iteration", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Matrix<T> entries = t.random(2, n), c = t.random(n, sides);
  T *d = t.array(n), *e = t.array(n);
  for (Index i = 0; i < n; ++i) d[i] = entries(0, i), e[i] = entries(1, i);
  // bdsqr multiplies C from the left by an orthogonal matrix Qᵀ, and (QᵀC)ᵀ(QᵀC) = CᵀC. The Gram
  // matrix must therefore survive, and Q itself is not needed.
  Dense<T> gram = product<T>(transposed(c), c);
  Index info = 0;
  // With no columns of VT and no rows of U asked for, those two arguments are not referenced, and
  // c merely fills their places.
  f77::bdsqr('U', n, 0, 0, sides, d, e, c.data(), 1, c.data(), 1, c.data(), c.ld(), t.array(4 * n), info);
  t.expect(info == 0 && std::is_sorted(d, d + n, std::greater()));
  t.expect_near(product<T>(transposed(c), c), gram);
});

}  // namespace
}  // namespace vorn::test
