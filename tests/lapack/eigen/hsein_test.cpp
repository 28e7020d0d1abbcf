/*
 * Solves for chosen eigenvectors of one Hessenberg matrix with the library's routine and with a
 * reference, and demands the same bits from both. A Problem holds the matrix, its eigenvalues, the
 * starting vectors and every output array. The first test fills in the eigenvalues, spoils a few
 * of them and then calls solved() repeatedly, which works on a copy so that each call starts from
 * the same state. The second test has no reference and asks only that the routine returns, with
 * the eigenvalues unchanged.
 */
#include "f77/nonsymmetric_eigen.h"
#include "lapack/checks.h"

namespace vorn::test {

// Declared with the types of the library's own entries, so that solved() can call either set with
// one argument list.
extern "C" decltype(f77::shsein_) reference_shsein_;
extern "C" decltype(f77::dhsein_) reference_dhsein_;
extern "C" decltype(f77::chsein_) reference_chsein_;
extern "C" decltype(f77::zhsein_) reference_zhsein_;

namespace {

VORN_TYPED_SUITE(Hsein, Scalars);

template <Scalar T>
constexpr auto ours = in_precision<T>(f77::shsein_, f77::dhsein_, f77::chsein_, f77::zhsein_);
template <Scalar T>
constexpr auto reference = in_precision<T>(reference_shsein_, reference_dhsein_, reference_chsein_,
                                           reference_zhsein_);

template <Scalar T>
struct Problem {
  Dense<T> h, w;  ///< a real matrix has the imaginary parts of its eigenvalues in a second column
  Dense<T> vl, vr;
  std::vector<Index> select, failed_left, failed_right;
  // Both start at values that a successful call does not leave, so an output that was never
  // written shows.
  Index columns = -1, info = -99;

  Problem(const Dense<T>& matrix, Random random = Random())
      : h(matrix),
        w(h.rows(), 2, [](Index, Index) { return 0; }),
        vl(random_matrix<T>(h.rows(), h.rows(), random)),
        vr(vl),
        select(h.rows(), 1),
        failed_left(h.rows(), -1),
        failed_right(failed_left) {}

  // Works on a copy because lahqr overwrites its matrix, while the solver needs the Hessenberg
  // form in h. No Schur vectors are wanted, so vl merely fills the argument.
  void find_eigenvalues() {
    const Index n = h.rows();
    Dense<T> schur = h;
    if constexpr (is_complex<T>) {
      f77::lahqr(false, false, n, 1, n, schur.data(), h.ld(), w.data(), 1, n, vl.data(), 1, info);
    } else {
      f77::lahqr(false, false, n, 1, n, schur.data(), h.ld(), w.data(), &w(0, 1), 1, n, vl.data(), 1, info);
    }
  }

  /// `options` are SIDE, EIGSRC and INITV.
  Problem solved(auto routine, const char* options) const {
    Problem x = *this;
    const Index n = h.rows(), ld = h.ld();
    Guarded<T> work(is_complex<T> ? n * n : (n + 2) * n);
    if constexpr (is_complex<T>) {
      Guarded<RealOf<T>> rwork(n);
      routine(options, options + 1, options + 2, x.select.data(), &n, h.data(), &ld, x.w.data(), x.vl.data(),
              &ld, x.vr.data(), &ld, &n, &x.columns, work.data(), rwork.data(), x.failed_left.data(),
              x.failed_right.data(), &x.info, 1, 1, 1);
    } else {
      routine(options, options + 1, options + 2, x.select.data(), &n, h.data(), &ld, x.w.data(), &x.w(0, 1),
              x.vl.data(), &ld, x.vr.data(), &ld, &n, &x.columns, work.data(), x.failed_left.data(),
              x.failed_right.data(), &x.info, 1, 1, 1);
    }
    return x;
  }

  // Ties references, so the result must not outlive the Problem.
  auto integers() const { return std::tie(info, columns, select, failed_left, failed_right); }
};

TYPED_TEST(Hsein, MatchesTheReferenceOnAnyThreadsThatFindMemory) {
  using T = TypeParam;
  // The zeros below the diagonal leave blocks of 25, 40 and 5 rows: 0 to 24, 25 to 64 and 65 to
  // 69. The last has 0.5 all along its diagonal.
  constexpr Index n = 70;
  Random random;
  // Three blocks, the last triangular with a repeated eigenvalue.
  Problem<T> problem({n, n, [&](Index i, Index j) {
                        if (i > j + 1 || (i == j + 1 && (i == 25 || i > n - 6))) return T(0);
                        return i == j && i > n - 6 ? T(0.5) : random.uniform<T>();
                      }});
  problem.find_eigenvalues();
  // Selects the last three of each five. Of the shifted eigenvalues 6 to 9, number 6 is therefore
  // not selected, and 7, 8 and 9 are.
  for (Index k = 0; k < n; ++k) problem.select[k] = k % 5 > 1;
  // Far from the spectrum, so that these iterations fail.
  for (Index k = 6; k < 10; ++k) problem.w(k, 0) += T(1000);

  for (const char* options : {"BQN", "rnn", "LQU"}) {
    SCOPED_TRACE(options);
    const Problem<T> expected = problem.solved(reference<T>, options);
    // Without a failure in the reference, comparing the failure lists would prove nothing.
    EXPECT_GT(expected.info, 0);
    auto check = [&] {
      const Problem<T> got = problem.solved(ours<T>, options);
      EXPECT_EQ(got.integers(), expected.integers());
      EXPECT_TRUE(same_bits(got.w, expected.w));
      EXPECT_TRUE(same_bits(got.vl, expected.vl));
      EXPECT_TRUE(same_bits(got.vr, expected.vr));
    };
    on_every_team(check);
    ScopedThreads threads(8);
    for (Index areas : {0, 1}) {
      // Room for no area or for one of 72 * 70 = 5040 elements. The number of parallel regions
      // must follow, and the bits must not change.
      ScopedMemoryLimit limit(areas * (n + 2) * n * sizeof(T));
      EXPECT_EQ(footprint(check).regions, areas);
    }
  }
}

TYPED_TEST(Hsein, EndsWhenThePerturbationCannotMoveARepeatedEigenvalue) {
  using T = TypeParam;
  for (T element : {T(0), nan<T>}) {
    Problem<T> problem({2, 2, [&](Index, Index) { return element; }});
    // Equal eigenvalues call for moving one of them, but a step in proportion to a zero norm is
    // lost beside 1, and NaN compares equal to nothing. A loop that waits for the two to differ
    // would not end.
    problem.w(0, 0) = problem.w(1, 0) = 1;
    const Problem<T> got = problem.solved(ours<T>, "RNN");
    EXPECT_EQ(got.columns, 2);
    EXPECT_TRUE(same_bits(got.w, problem.w));
  }
}

}  // namespace
}  // namespace vorn::test
