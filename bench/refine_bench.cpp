// Refinement: its gain from threads, and its speed on one right-hand side against the reference routines.
#include <numeric>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/triangular.h"
#include "harness.h"
#include "lapack/storage.h"

namespace vorn::f77 {
extern "C" {
// Each takes its type from the library's own entry, so a single `run` can call either one with the
// same arguments.
decltype(dgerfs_) reference_dgerfs_;
decltype(dgbrfs_) reference_dgbrfs_;
decltype(dgtrfs_) reference_dgtrfs_;
decltype(dsyrfs_) reference_dsyrfs_;
decltype(dsprfs_) reference_dsprfs_;
decltype(dporfs_) reference_dporfs_;
decltype(dpprfs_) reference_dpprfs_;
decltype(dpbrfs_) reference_dpbrfs_;
decltype(dptrfs_) reference_dptrfs_;
decltype(dtrrfs_) reference_dtrrfs_;
decltype(dtprfs_) reference_dtprfs_;
decltype(dtbrfs_) reference_dtbrfs_;
}
}  // namespace vorn::f77

namespace vorn::bench {
namespace {

using namespace lapack;
using namespace f77;

// A general band has `narrow` diagonals on either side, 10 + 10, and so spans as many
// off-diagonals as the one-sided bands of kd = 20.
constexpr Index n = 1000, kd = 20, narrow = kd / 2;

/// A matrix so near the identity that it serves as its own factors, in the upper triangle of any layout.
/// B is also the first solution.
struct Problem {
  // Must stay ahead of `b`, whose initializer reads it: members are initialized in the order of
  // declaration.
  Index nrhs;
  // `a` has n² elements in every layout, more than the others need: packed fills 500,500 and the
  // band 31,000.
  Array<double> a = random_array<double>(n * n), b = random_array<double>(n * nrhs, 2);
  std::vector<double> x, ones, errors, work;
  std::vector<Index> pivots, iwork;
  Index info = 0;

  Problem(Layout layout, Index columns)
      : nrhs(columns), x(n * nrhs), ones(n, 1), errors(2 * nrhs), work(3 * n), pivots(n), iwork(n) {
    // Pivots count from 1, and row i paired with itself means no interchange; to dsyrfs and dsprfs
    // positive entries also mean 1 × 1 blocks.
    std::iota(pivots.begin(), pivots.end(), 1);
    // With off-diagonal elements scaled by 1e-12, the product of the factors differs from the
    // matrix only by terms scaled by 1e-24, far below rounding next to the unit diagonal.
    for (Index i = 0; i < n * n; ++i) a[i] *= 1e-12;
    Stored<double> view{layout, Structure::triangular, Uplo::upper, a.get(), n, 0, kd, ld(layout)};
    // The view finds the diagonal in each layout: in the band, element j of column j is at 20 +
    // 31j. This must follow the scaling, which would shrink the ones.
    for (Index j = 0; j < n; ++j) a[view.column(j) + j - view.data] = 1;
  }

  // The factors of a general band need 2·kl + ku + 1 rows, 31 with both at 10; the other bands
  // need just 21 and share the array's spacing.
  static constexpr Index ld(Layout layout) { return layout == Layout::band ? 3 * narrow + 1 : n; }

  /// Calls a routine that takes `head`, then the arguments from B to INFO, then the lengths of its options.
  template <class... Parameters>
  void call(void (*routine)(Parameters...), auto... head) {
    // Three lengths are always appended, and the index sequence, as long as the routine's
    // parameter list, drops the surplus. For dgerfs the tuple has 8 + 9 + 3 = 20 elements, of
    // which 18 are passed.
    auto arguments = std::tuple(head..., b.get(), &n, x.data(), &n, &errors[0], &errors[nrhs], work.data(),
                                iwork.data(), &info, 1, 1, 1);
    [&]<std::size_t... I>(std::index_sequence<I...>) { routine(std::get<I>(arguments)...); }
    (std::index_sequence_for<Parameters...>{});
  }
};

constexpr Index ldab = Problem::ld(Layout::band);

/// `run(problem, routine)` makes the call.
template <class Routine, class Run>
Subject subject(const std::string& name, int threads, Index nrhs, Layout layout, Routine* routine, Run run) {
  return {name + "/1000x" + std::to_string(nrhs), threads, [=] {
            auto p = std::make_shared<Problem>(layout, nrhs);
            // Refinement overwrites x, so the last function puts B back as the starting solution;
            // otherwise a later run would start from one already refined.
            return Job{calls(1), [=] { run(*p, routine); },
                       [=] { std::copy_n(p->b.get(), n * nrhs, p->x.begin()); }};
          }};
}

const Cases cases([] {
  auto on_one_column = [](const std::string& name, Layout layout, auto* ours, auto* reference, auto run) {
    compare(subject(name, 1, 1, layout, ours, run),
            subject("reference_" + name, 1, 1, layout, reference, run), 1);
  };
  auto on_threads = [](const std::string& name, auto* ours, auto run) {
    // Both sides are our own routine, on 64 columns: the target asks 8 threads for four times the
    // speed of one.
    compare(subject(name, 8, 64, Layout::full, ours, run), subject(name, 1, 64, Layout::full, ours, run), 4);
  };
  auto pivoted = [](const char* option) {
    // The same array is passed as the matrix and as its factors.
    return
        [=](Problem& p, auto f) { p.call(f, option, &n, &p.nrhs, &p.a[0], &n, &p.a[0], &n, &p.pivots[0]); };
  };
  auto definite = [](Problem& p, auto f) { p.call(f, "U", &n, &p.nrhs, &p.a[0], &n, &p.a[0], &n); };

  on_threads("dgerfs", dgerfs_, pivoted("N"));
  on_threads("dporfs", dporfs_, definite);

  on_one_column("dgerfs", Layout::full, dgerfs_, reference_dgerfs_, pivoted("N"));
  on_one_column("dsyrfs", Layout::full, dsyrfs_, reference_dsyrfs_, pivoted("U"));
  on_one_column("dporfs", Layout::full, dporfs_, reference_dporfs_, definite);
  on_one_column("dtrrfs", Layout::full, dtrrfs_, reference_dtrrfs_,
                [](Problem& p, auto f) { p.call(f, "U", "N", "N", &n, &p.nrhs, &p.a[0], &n); });
  on_one_column("dsprfs", Layout::packed, dsprfs_, reference_dsprfs_,
                [](Problem& p, auto f) { p.call(f, "U", &n, &p.nrhs, &p.a[0], &p.a[0], &p.pivots[0]); });
  on_one_column("dpprfs", Layout::packed, dpprfs_, reference_dpprfs_,
                [](Problem& p, auto f) { p.call(f, "U", &n, &p.nrhs, &p.a[0], &p.a[0]); });
  on_one_column("dtprfs", Layout::packed, dtprfs_, reference_dtprfs_,
                [](Problem& p, auto f) { p.call(f, "U", "N", "N", &n, &p.nrhs, &p.a[0]); });
  on_one_column("dgbrfs", Layout::band, dgbrfs_, reference_dgbrfs_, [](Problem& p, auto f) {
    // Both arguments lie in one array. The matrix expects its diagonal in row ku = 10 and the
    // factors in row kl + ku = 20, so starting the matrix 10 elements later makes both meet the
    // ones in row 20.
    p.call(f, "N", &n, &narrow, &narrow, &p.nrhs, &p.a[narrow], &ldab, &p.a[0], &ldab, &p.pivots[0]);
  });
  on_one_column("dpbrfs", Layout::band, dpbrfs_, reference_dpbrfs_,
                [](Problem& p, auto f) { p.call(f, "U", &n, &kd, &p.nrhs, &p.a[0], &ldab, &p.a[0], &ldab); });
  on_one_column("dtbrfs", Layout::band, dtbrfs_, reference_dtbrfs_,
                [](Problem& p, auto f) { p.call(f, "U", "N", "N", &n, &kd, &p.nrhs, &p.a[0], &ldab); });
  on_one_column("dgtrfs", Layout::full, dgtrfs_, reference_dgtrfs_, [](Problem& p, auto f) {
    // Starting at a[1] skips the one at a[0]; the 999 off-diagonal elements end at a[999], before
    // the next one at a[1001].
    const double *d = p.ones.data(), *e = &p.a[1];
    p.call(f, "N", &n, &p.nrhs, e, d, e, e, d, e, e, &p.pivots[0]);
  });
  on_one_column("dptrfs", Layout::full, dptrfs_, reference_dptrfs_, [](Problem& p, auto f) {
    const double *d = p.ones.data(), *e = &p.a[1];
    // Called directly because it takes neither an option nor an integer work array. The second
    // error bound is at errors[1], which holds for a single column only.
    f(&n, &p.nrhs, d, e, d, e, &p.b[0], &n, &p.x[0], &n, &p.errors[0], &p.errors[1], &p.work[0], &p.info);
  });
});

}  // namespace
}  // namespace vorn::bench
