// The band and packed solves against a loop over the reference xTBSV or xTPSV, and on one right-hand side
// against the reference routines.
#include "f77/blas2.h"
#include "f77/definite.h"
#include "f77/triangular.h"
#include "twins.h"

namespace vorn::bench {

// Expanded in vorn::bench but outside the unnamed namespace, since each use reopens `twins` there
// and declares the copies' Fortran symbols.
VORN_TWINS(tbtrs)
VORN_TWINS(tptrs)
VORN_TWINS(pbtrs)
VORN_TWINS(pptrs)

namespace {

// Also the mark of packed storage: a real band of this order has at most n - 1 off-diagonals, so
// kd == n is free to mean packed.
constexpr Index n = 1000;

enum class Way { ours, reference, by_columns };

/// An upper triangle of `kd` off-diagonals, packed if kd is n, and the transpositions in which it is solved
/// with: one, or for a Cholesky factor both.
struct Form {
  Index kd;
  std::string ops;

  bool packed() const { return kd == n; }
  bool definite() const { return ops.size() == 2; }

  std::string name(Way way, Index nrhs) const {
    std::string stem = way == Way::by_columns ? "sv" : "trs",
                width = packed() ? "" : "/kd" + std::to_string(kd);
    // Form{8, "CN"} with 64 right-hand sides gives "pbtrs/CN/kd8/1000x64", and
    // "tbsv/CN/kd8/1000x64" by columns. Ours and the reference share a name here;
    // `against_reference` adds the prefix that tells them apart.
    return (definite() && way != Way::by_columns ? "p" : "t") + ((packed() ? "p" : "b") + stem) + "/" + ops +
           width + "/1000x" + std::to_string(nrhs);
  }
};

template <Scalar T>
void solve_at_once(const Form& f, bool reference, const T* a, Index nrhs, T* x) {
  Index ld = f.kd + 1, info;
  // The Cholesky solvers take no transposition, as they do both solves themselves. The trailing 1s
  // are the hidden lengths of the character arguments.
  if (f.definite() && f.packed()) return twins::pptrs<T>(reference)("U", &n, &nrhs, a, x, &n, &info, 1);
  if (f.definite()) return twins::pbtrs<T>(reference)("U", &n, &f.kd, &nrhs, a, &ld, x, &n, &info, 1);
  if (f.packed())
    return twins::tptrs<T>(reference)("U", f.ops.data(), "N", &n, &nrhs, a, x, &n, &info, 1, 1, 1);
  twins::tbtrs<T>(reference)("U", f.ops.data(), "N", &n, &f.kd, &nrhs, a, &ld, x, &n, &info, 1, 1, 1);
}

template <Scalar T>
void solve_by_columns(const Form& f, const T* a, Index nrhs, T* x) {
  // The order of `ops` matters: for A = Uᴴ·U, "CN" must solve with Uᴴ first and then with U, in
  // place on each column.
  for (Index j = 0; j < nrhs; ++j)
    for (char trans : f.ops)
      f.packed() ? f77::tpsv('U', trans, 'N', n, a, x + j * n, 1)
                 : f77::tbsv('U', trans, 'N', n, f.kd, a, f.kd + 1, x + j * n, 1);
}

template <Scalar T>
Job solve_job(const Form& f, Index nrhs, Way way) {
  const Index ld = f.kd + 1, elements = f.packed() ? n * (n + 1) / 2 : ld * n;
  Array<T> a = random_array<T>(elements);
  // Packed diagonals lie at 0, 2, 5, 9; with kd 8 they lie at 8, 17, 26, the last row of each band
  // column. Setting them to kd + 1 keeps the divisions away from small random values.
  for (Index j = 0; j < n; ++j) a[f.packed() ? j * (j + 3) / 2 : f.kd + j * ld] = T(ld);
  return overwriting(multiply_adds<T>(elements * nrhs * f.ops.size()), random_array<T>(n * nrhs, 2), n * nrhs,
                     [=](T* x) {
                       way == Way::by_columns ? solve_by_columns(f, a.get(), nrhs, x)
                                              : solve_at_once(f, way == Way::reference, a.get(), nrhs, x);
                     });
}

const EveryPrecision cases([]<Scalar T> {
  for (Index kd : {Index{8}, Index{64}, n})
    for (const Form& form : {Form{kd, "N"}, {kd, "C"}, {kd, "CN"}}) {
      // `many` is called at once and may capture by reference, but the job inside copies `form`
      // and `way`, so it does not depend on this loop's variables.
      auto many = [&](Way way) {
        return Subject{named<T>(form.name(way, 64)), 1, [=] { return solve_job<T>(form, 64, way); }};
      };
      auto one = [=](bool reference) {
        return solve_job<T>(form, 1, reference ? Way::reference : Way::ours);
      };
      compare(many(Way::ours), many(Way::by_columns), 2);
      against_reference(named<T>(form.name(Way::ours, 1)), 1, one, 1);
    }
});

}  // namespace
}  // namespace vorn::bench
