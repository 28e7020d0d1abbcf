// The real generalised eigenvalue drivers keep within VL and VR, whatever the pencil holds, refuse a pencil
// with an Inf or a NaN, and otherwise give the reference's bits.
#include <cmath>

#include "f77/generalised_eigen.h"
#include "lapack/checks.h"

namespace vorn::test {

extern "C" decltype(f77::sggev_) reference_sggev_;
extern "C" decltype(f77::dggev_) reference_dggev_;
extern "C" decltype(f77::sggevx_) reference_sggevx_;
extern "C" decltype(f77::dggevx_) reference_dggevx_;

namespace {

template <class T>
class Ggev : public testing::Test {};
using Reals = testing::Types<float, double>;
TYPED_TEST_SUITE(Ggev, Reals, );

/// A pencil, and all that a driver gives for it. VL and VR have a column more than the pencil's order,
/// which holds `past` and is no part of them.
template <Real T>
struct Eigensystem {
  Dense<T> a, b, alphar, alphai, beta, vl, vr, lscale, rscale, rconde, rcondv;
  Index info = -99, ilo = -99, ihi = -99;
  T abnrm = -99, bbnrm = -99;

  Eigensystem(const Dense<T>& a, const Dense<T>& b, T past)
      : a(a),
        b(b),
        alphar(n(), 1),
        alphai(n(), 1),
        beta(n(), 1),
        vl(n(), n() + 1, [&](Index, Index j) { return j < n() ? T(0) : past; }),
        vr(n(), n() + 1, [&](Index, Index j) { return j < n() ? T(0) : past; }),
        lscale(n(), 1),
        rscale(n(), 1),
        rconde(n(), 1),
        rcondv(n(), 1) {}

  Index n() const { return a.rows(); }

  /// Runs xGGEV, or xGGEVX with `balanc` and `sense` if `expert`.
  void solve(bool reference, char jobvl, char jobvr, bool expert, char balanc, char sense) {
    Index order = n(), lda = a.ld(), ldb = b.ld(), ldvl = vl.ld(), ldvr = vr.ld(), lwork = 20 * n() + 64;
    std::vector<T> work(lwork);
    std::vector<Index> iwork(n() + 6), bwork(n());
    if (!expert) {
      auto ggev = reference ? in_precision<T>(reference_sggev_, reference_dggev_, nullptr, nullptr)
                            : in_precision<T>(f77::sggev_, f77::dggev_, nullptr, nullptr);
      ggev(&jobvl, &jobvr, &order, a.data(), &lda, b.data(), &ldb, alphar.data(), alphai.data(), beta.data(),
           vl.data(), &ldvl, vr.data(), &ldvr, work.data(), &lwork, &info, 1, 1);
    } else {
      auto ggevx = reference ? in_precision<T>(reference_sggevx_, reference_dggevx_, nullptr, nullptr)
                             : in_precision<T>(f77::sggevx_, f77::dggevx_, nullptr, nullptr);
      ggevx(&balanc, &jobvl, &jobvr, &sense, &order, a.data(), &lda, b.data(), &ldb, alphar.data(),
            alphai.data(), beta.data(), vl.data(), &ldvl, vr.data(), &ldvr, &ilo, &ihi, lscale.data(),
            rscale.data(), &abnrm, &bbnrm, rconde.data(), rcondv.data(), work.data(), &lwork, iwork.data(),
            bwork.data(), &info, 1, 1, 1, 1);
    }
  }
};

template <Real T>
Matrix<const T> first_columns(const Dense<T>& x, Index n) {
  return {x.data(), x.rows(), n, x.ld()};
}

template <Real T>
bool finite(const Dense<T>& x) {
  for (Index j = 0; j < x.cols(); ++j)
    for (Index i = 0; i < x.rows(); ++i)
      if (!std::isfinite(x(i, j))) return false;
  return true;
}

template <Real T>
std::vector<std::pair<Dense<T>, Dense<T>>> pencils() {
  Random random;
  const auto identity_of = [](Index n) { return Dense<T>(n, n, [](Index i, Index j) { return T(i == j); }); };
  std::vector<std::pair<Dense<T>, Dense<T>>> list;
  list.emplace_back(Dense<T>(2, 2, [](Index i, Index j) { return i == j ? T(1) : nan<T>; }), identity_of(2));
  for (Index k = 0; k < 9; ++k) {
    Dense<T> a = random_matrix<T>(3, 3, random);
    a(k % 3, k / 3) = std::numeric_limits<T>::infinity();
    list.emplace_back(a, random_matrix<T>(3, 3, random));
  }
  Dense<T> rotation(4, 4, [](Index i, Index j) {
    return i == j ? T(1) : i + 1 == j ? T(-2) : i == j + 1 ? T(3) : T(0);
  });
  list.emplace_back(rotation, identity_of(4));
  Dense<T> late_nan = random_matrix<T>(5, 5, random);
  late_nan(4, 3) = nan<T>;
  list.emplace_back(late_nan, random_matrix<T>(5, 5, random));
  list.emplace_back(random_matrix<T>(8, 8, random), random_matrix<T>(8, 8, random));
  return list;
}

TYPED_TEST(Ggev, ScalesNoColumnPastTheEigenvectorsAndGivesTheReferenceBits) {
  using T = TypeParam;
  for (const auto& [a, b] : pencils<T>())
    for (bool expert : {false, true})
      for (auto [jobvl, jobvr, balanc, sense] :
           {std::tuple{'V', 'V', 'B', 'N'}, std::tuple{'N', 'V', 'N', 'N'}, std::tuple{'V', 'N', 'P', 'N'},
            std::tuple{'V', 'V', 'S', 'B'}}) {
        SCOPED_TRACE(testing::Message()
                     << "n=" << a.rows() << " " << jobvl << jobvr << " expert=" << expert << balanc << sense);
        const Index n = a.rows();
        // The reference reads, and may scale, the column past the eigenvectors: there it holds zeros. Past
        // the library's it holds ones, which must stay.
        Eigensystem<T> expected(a, b, 0), got(a, b, 1);
        got.solve(false, jobvl, jobvr, expert, balanc, sense);
        for (Index i = 0; i < n; ++i) {
          EXPECT_EQ(got.vl(i, n), 1) << i;
          EXPECT_EQ(got.vr(i, n), 1) << i;
        }
        // A pencil with an Inf or a NaN is refused, and its A and B are left as they were.
        if (!finite(a) || !finite(b)) {
          EXPECT_EQ(got.info, expert ? -6 : -4);
          EXPECT_TRUE(same_bits(got.a, a));
          EXPECT_TRUE(same_bits(got.b, b));
          continue;
        }
        expected.solve(true, jobvl, jobvr, expert, balanc, sense);
        EXPECT_EQ(got.info, expected.info);
        for (auto part : {&Eigensystem<T>::alphar, &Eigensystem<T>::alphai, &Eigensystem<T>::beta,
                          &Eigensystem<T>::a, &Eigensystem<T>::b})
          EXPECT_TRUE(same_bits(got.*part, expected.*part));
        if (jobvl == 'V') {
          EXPECT_TRUE(same_bits(first_columns(got.vl, n), first_columns(expected.vl, n)));
        }
        if (jobvr == 'V') {
          EXPECT_TRUE(same_bits(first_columns(got.vr, n), first_columns(expected.vr, n)));
        }
        if (expert) {
          EXPECT_EQ(got.ilo, expected.ilo);
          EXPECT_EQ(got.ihi, expected.ihi);
          for (auto part : {&Eigensystem<T>::lscale, &Eigensystem<T>::rscale, &Eigensystem<T>::rconde,
                            &Eigensystem<T>::rcondv})
            EXPECT_TRUE(same_bits(got.*part, expected.*part));
        }
      }
}

}  // namespace
}  // namespace vorn::test
