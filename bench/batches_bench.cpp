// Batches of small problems, as a program that factors and solves many of them in a loop makes its calls,
// against OpenBLAS on one thread.
#include "f77/definite.h"
#include "f77/general.h"
#include "f77/orthogonal.h"
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "harness.h"
#include "openblas.h"

namespace vorn::bench {
namespace {

// Fixed for every order, so the data of one run grows from 160 KB at n = 4 (20 doubles a problem)
// to about 33 MB at n = 64.
constexpr Index problems = 1000;

/// The double-precision entries that a batch calls, from one library.
struct Entries {
  decltype(f77::dpotrf_)* potrf;
  decltype(f77::dpotrs_)* potrs;
  decltype(f77::dgeqrf_)* geqrf;
  decltype(f77::dormqr_)* ormqr;
  decltype(f77::dgetrf_)* getrf;
  decltype(f77::dgetrs_)* getrs;
  decltype(f77::dsyev_)* syev;
  decltype(f77::dgesvd_)* gesvd;
};

constexpr Entries ours{f77::dpotrf_, f77::dpotrs_, f77::dgeqrf_, f77::dormqr_,
                       f77::dgetrf_, f77::dgetrs_, f77::dsyev_,  f77::dgesvd_};

/// OpenBLAS's, or nothing where it lacks one.
std::optional<Entries> openblas_entries() {
  Entries e{
      openblas_entry<decltype(f77::dpotrf_)>("dpotrf_"), openblas_entry<decltype(f77::dpotrs_)>("dpotrs_"),
      openblas_entry<decltype(f77::dgeqrf_)>("dgeqrf_"), openblas_entry<decltype(f77::dormqr_)>("dormqr_"),
      openblas_entry<decltype(f77::dgetrf_)>("dgetrf_"), openblas_entry<decltype(f77::dgetrs_)>("dgetrs_"),
      openblas_entry<decltype(f77::dsyev_)>("dsyev_"),   openblas_entry<decltype(f77::dgesvd_)>("dgesvd_")};
  // solve calls these pointers unchecked, so one missing entry discards the whole set, not just
  // its kind.
  if (!e.potrf || !e.potrs || !e.geqrf || !e.ormqr || !e.getrf || !e.getrs || !e.syev || !e.gesvd)
    return std::nullopt;
  return e;
}

enum class Kind { cholesky, qr, lu, eigen, singular };

struct KindName {
  Kind kind;
  const char* name;
};

constexpr KindName kinds[] = {{Kind::cholesky, "dpotrf+dpotrs"},
                              {Kind::qr, "dgeqrf+dormqr"},
                              {Kind::lu, "dgetrf+dgetrs"},
                              {Kind::eigen, "dsyev"},
                              {Kind::singular, "dgesvd"}};

/// One problem of order n: A, then a right-hand side; A is symmetric with a large diagonal, so that every
/// kind takes it.
void solve(Kind kind, const Entries& e, Index n, double* a, double* scratch, Index* ipiv) {
  // The scratch is cut into w (n), u and vt (n * n each) and work (lwork). batch allocates exactly
  // that sum, so the two must change together: for n = 4 it is 4 + 16 + 16 + 384 = 420.
  const Index one = 1, lwork = 4 * n * n + 64 * n + 64;
  double *b = a + n * n, *w = scratch, *u = w + n, *vt = u + n * n, *work = vt + n * n;
  Index info;
  switch (kind) {
    case Kind::cholesky:
      e.potrf("L", &n, a, &n, &info, 1);
      return e.potrs("L", &n, &one, a, &n, b, &n, &info, 1);
    case Kind::qr:
      // w takes the scalar factors of the reflectors, which dormqr needs along with the vectors
      // left in a; b ends as Q^T b.
      e.geqrf(&n, &n, a, &n, w, work, &lwork, &info);
      return e.ormqr("L", "T", &n, &one, &n, a, &n, w, b, &n, work, &lwork, &info, 1, 1);
    case Kind::lu:
      e.getrf(&n, &n, a, &n, ipiv, &info);
      return e.getrs("N", &n, &one, a, &n, ipiv, b, &n, &info, 1);
    // Here and in the singular case b is left alone, and w receives the n values.
    case Kind::eigen: return e.syev("V", "L", &n, a, &n, w, work, &lwork, &info, 1, 1);
    case Kind::singular: return e.gesvd("A", "A", &n, &n, a, &n, w, u, &n, vt, &n, work, &lwork, &info, 1, 1);
  }
}

// The entries come by value because the nested closures copy them and so don't depend on the
// caller's optional.
Subject batch(const std::string& name, Kind kind, Entries entries, Index n) {
  return {name, 1, [=] {
            const Index size = n * n + n;
            Array<double> given = random_array<double>(problems * size);
            for (Index p = 0; p < problems; ++p)
              for (Index j = 0; j < n; ++j) {
                double* a = given.get() + p * size;
                for (Index i = 0; i < j; ++i) a[j + i * n] = a[i + j * n];
                // With off-diagonal entries of at most 1 in size, 2n outweighs the rest of its row
                // (8 against 3 for n = 4), which makes A positive definite, as dpotrf requires.
                a[j + j * n] = double(2 * n);
              }
            auto scratch = zeros<double>(6 * n * n + 65 * n + 64);
            // Shared, because a closure's own copy of the vector would be const inside its call,
            // and dgetrf has to write the pivots.
            auto ipiv = std::make_shared<std::vector<Index>>(n);
            // Each kind destroys its A, so a run must start from the given data, not from the
            // factors of the last.
            return overwriting(calls(problems), given, problems * size, [=](double* data) {
              for (Index p = 0; p < problems; ++p)
                solve(kind, entries, n, data + p * size, scratch.get(), ipiv->data());
            });
          }};
}

const Cases cases([] {
  const std::optional<Entries> openblas = openblas_entries();
  if (!openblas) return;
  for (auto [kind, name] : kinds)
    for (Index n : {4, 8, 16, 32, 64}) {
      const std::string size = "/batch1000/" + std::to_string(n);
      // Order 4 need only reach 0.8 of OpenBLAS's rate; from 8 up the target is parity.
      compare(batch(name + size, kind, ours, n),
              batch(std::string("openblas_") + name + size, kind, *openblas, n), n == 4 ? 0.8 : 1.0);
    }
});

}  // namespace
}  // namespace vorn::bench
