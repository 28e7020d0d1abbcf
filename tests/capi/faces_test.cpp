// For each kind of row, the C entry gives what the upper-case entry gives, bit for bit.
#include <vorn.h>

#include "support/arrays.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

// Objects rather than literals, because the upper-case entries take their arguments by address.
constexpr Index n = 6, one = 1, ample = 4000;

vorn_complex* in_c(Complex32* x) { return reinterpret_cast<vorn_complex*>(x); }
vorn_doublecomplex* in_c(Complex64* x) { return reinterpret_cast<vorn_doublecomplex*>(x); }

/// What a call may read and write: n × n matrices without padding, and vectors.
template <Scalar T>
struct Data {
  // Each object starts a new generator, so all objects of one type begin with the same contents.
  // `expect_agreement` depends on this.
  Data() {
    Random random;
    for (auto* matrix : {&a, &b, &c, &x}) std::ranges::generate(*matrix, [&] { return random.uniform<T>(); });
  }

  std::array<T, n * n> a, b, c, x;
  // Six vectors of length n, as many as the expert driver needs. They start at zero so that parts
  // no call writes still agree.
  std::array<RealOf<T>, 6 * n> reals{};
  std::array<Index, n> pivots{};
  Index info = 0;
};

// Scratch space for the upper-case entries, kept out of `Data` because its contents are not
// compared.
template <Scalar T>
struct Work {
  std::array<T, ample> elements;
  std::array<RealOf<T>, ample> reals;
  std::array<Index, ample> integers;
};

template <Scalar T>
void expect_agreement(auto c_entry, auto upper_case_entry) {
  Data<T> untouched, by_c, by_address;
  Work<T> work;
  c_entry(by_c);
  upper_case_entry(by_address, work);
  EXPECT_EQ(by_c.info, 0);
  // Without this, two entries that both did nothing would agree.
  EXPECT_FALSE(identical(std::span(&by_c, 1), std::span(&untouched, 1)));
  EXPECT_TRUE(identical(std::span(&by_c, 1), std::span(&by_address, 1)));
}

TEST(Faces, ForwardingRows) {
  const double alpha = 0.5, beta = -3;
  expect_agreement<double>(
      [&](auto& d) { dgemm('t', 'n', n, n, n, alpha, d.a.data(), n, d.b.data(), n, beta, d.c.data(), n); },
      [&](auto& d, auto&) {
        // The trailing ones are the lengths of the strings, which Fortran passes by value after
        // the other arguments.
        DGEMM("T", "N", &n, &n, &n, &alpha, d.a.data(), &n, d.b.data(), &n, &beta, d.c.data(), &n, 1, 1);
      });
}

TEST(Faces, ComplexScalarsGoByAddressInTheBlasAndByValueInLapack) {
  const vorn_doublecomplex z{2, -1};
  expect_agreement<Complex64>(
      [&](auto& d) { zaxpy(n, &z, in_c(d.a.data()), 1, in_c(d.b.data()), 1); },
      [&](auto& d, auto&) { ZAXPY(&n, &z, in_c(d.a.data()), &one, in_c(d.b.data()), &one); });
  // The complex `zsyr` belongs to LAPACK, although the real `dsyr` is in the BLAS, so its scalar
  // goes by value.
  expect_agreement<Complex64>(
      [&](auto& d) { zsyr('L', n, z, in_c(d.x.data()), 1, in_c(d.a.data()), n); },
      [&](auto& d, auto&) { ZSYR("L", &n, &z, in_c(d.x.data()), &one, in_c(d.a.data()), &n, 1); });
}

TEST(Faces, FormulaRows) {
  // Any positive norm will do, since the two results need only match each other.
  const float norm = 3;
  expect_agreement<Complex32>(
      [&](auto& d) { cgecon('I', n, in_c(d.a.data()), n, norm, &d.reals[0], &d.info); },
      [&](auto& d, auto& w) {
        CGECON("I", &n, in_c(d.a.data()), &n, &norm, &d.reals[0], in_c(w.elements.data()), w.reals.data(),
               &d.info, 1);
      });
  // The norm is a return value, so it is stored in `reals` to take part in the comparison.
  expect_agreement<Complex32>(
      [&](auto& d) { d.reals[0] = clange('i', n, n, in_c(d.a.data()), n); },
      [&](auto& d, auto& w) { d.reals[0] = CLANGE("I", &n, &n, in_c(d.a.data()), &n, w.reals.data(), 1); });
}

TEST(Faces, QueryRows) {
  expect_agreement<Complex64>(
      [&](auto& d) { zheevd('V', 'U', n, in_c(d.a.data()), n, d.reals.data(), &d.info); },
      [&](auto& d, auto& w) {
        // Three lengths go in, for complex, real and integer workspace. For n = 6 the least are
        // 48, 103 and 33, far below `ample`.
        ZHEEVD("V", "U", &n, in_c(d.a.data()), &n, d.reals.data(), in_c(w.elements.data()), &ample,
               w.reals.data(), &ample, w.integers.data(), &ample, &d.info, 1, 1);
      });
}

TEST(Faces, RowsThatSupplyALength) {
  constexpr Index k = 2;
  expect_agreement<double>(
      [&](auto& d) { dlarfb('l', 't', 'f', 'c', n, n, k, d.a.data(), n, d.b.data(), n, d.c.data(), n); },
      [&](auto& d, auto& w) {
        // The C entry has neither the workspace nor its leading dimension. Applied from the left,
        // the workspace has a row for each column of C, hence `&n`.
        DLARFB("L", "T", "F", "C", &n, &n, &k, d.a.data(), &n, d.b.data(), &n, d.c.data(), &n,
               w.elements.data(), &n, 1, 1, 1, 1);
      });
}

/// These select by bit 0 alone.
vorn_logical right_half(const double* re, const double*) { return *re > 0 ? -1 : 2; }
// False is -2 here and 2 in `right_half`, both nonzero, so a caller that tested for nonzero would
// select every eigenvalue.
vorn_logical upper_half(const vorn_doublecomplex* w) { return w->imag > 0 ? 3 : -2; }

TEST(Faces, RowsWithCallbacksAndLogicalWorkspace) {
  expect_agreement<double>(
      [&](auto& d) {
        // `pivots[0]` receives the number of selected eigenvalues, and `reals` their real parts
        // followed by their imaginary parts at n.
        dgees('V', 's', right_half, n, d.a.data(), n, &d.pivots[0], &d.reals[0], &d.reals[n], d.c.data(), n,
              &d.info);
      },
      [&](auto& d, auto& w) {
        // The integers serve as the logical workspace, which is needed only because eigenvalues
        // are sorted.
        DGEES("V", "S", right_half, &n, d.a.data(), &n, &d.pivots[0], &d.reals[0], &d.reals[n], d.c.data(),
              &n, w.elements.data(), &ample, w.integers.data(), &d.info, 1, 1);
      });
  expect_agreement<Complex64>(
      [&](auto& d) {
        zgees('V', 'S', upper_half, n, in_c(d.a.data()), n, &d.pivots[0], in_c(d.x.data()), in_c(d.c.data()),
              n, &d.info);
      },
      [&](auto& d, auto& w) {
        ZGEES("V", "S", upper_half, &n, in_c(d.a.data()), &n, &d.pivots[0], in_c(d.x.data()),
              in_c(d.c.data()), &n, in_c(w.elements.data()), &ample, w.reals.data(), w.integers.data(),
              &d.info, 1, 1);
      });
}

TEST(Faces, ExpertDriverKeepsEquedAndHandsOutThePivotGrowth) {
  expect_agreement<double>(
      [&](auto& d) {
        double* r = d.reals.data();
        // One huge entry makes the matrix badly scaled, so that the driver equilibrates it and the
        // scale factors in `r` matter. Both calls need the same change.
        d.a[0] = 1e9;
        dgesvx('E', 'N', n, 1, d.a.data(), n, d.c.data(), n, d.pivots.data(), '?', r, r + n, d.b.data(), n,
               d.x.data(), n, r + 2 * n, r + 3 * n, r + 4 * n, r + 5 * n, &d.info);
      },
      [&](auto& d, auto& w) {
        double* r = d.reals.data();
        d.a[0] = 1e9;
        char equed = '?';
        DGESVX("E", "N", &n, &one, d.a.data(), &n, d.c.data(), &n, d.pivots.data(), &equed, r, r + n,
               d.b.data(), &n, d.x.data(), &n, r + 2 * n, r + 3 * n, r + 4 * n, w.elements.data(),
               w.integers.data(), &d.info, 1, 1, 1);
        // Confirms that the large entry did lead to scaling.
        EXPECT_NE(equed, 'N');
        // The upper-case entry leaves the pivot growth in the first element of its workspace, the
        // C entry in an argument of its own. For n = 6 that is `r[30]`, so it is copied there.
        r[5 * n] = w.elements[0];
      });
}

TEST(Faces, ComplexAndCharacterResults) {
  const vorn_complex x{1, 0}, y{0, 2};
  vorn_complex quotient{};
  CLADIV(&quotient, &x, &y);
  // 1 / 2i is -0.5i, which is exact in binary.
  EXPECT_EQ(quotient.imag, -0.5F);
  EXPECT_EQ(cladiv(x, y).imag, -0.5F);

  const vorn_doublecomplex u{1, 2}, v{3, 5};
  vorn_doublecomplex product{};
  // The first vector is conjugated: (1 - 2i)(3 + 5i) = 13 - i. Without conjugation it would be -7
  // + 11i.
  ZDOTC(&product, &one, &u, &one, &v, &one);
  for (vorn_doublecomplex z : {product, zdotc(1, &u, 1, &v, 1)})
    EXPECT_EQ(Complex64(z.real, z.imag), Complex64(13, -1));

  EXPECT_EQ(chla_transtype(112), 'T');
  EXPECT_EQ(chla_transtype(0), 'X');
}

TEST(Faces, StringsAreMeasured) {
  EXPECT_EQ(lsamen(3, "dge", "DGEM"), -1);
  // Both strings end after two characters, so three cannot match. The bytes up to the terminators
  // do agree apart from case, so only the measured lengths tell.
  EXPECT_EQ(lsamen(3, "dg", "DG\0M"), 0);
  EXPECT_EQ(ilaenv(9, "dgelsd", "", 0, 0, 0, 0), 25);
}

TEST(Faces, SyconvRefusesAFactorThatItWouldDamage) {
  std::array<double, 9> a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const auto before = a;
  Index info = 0;
  // The negative pair marks a 2 × 2 diagonal block. Conversion moves its off-diagonal element out
  // of the matrix, and this entry has no argument to receive it. The pivots are the sixth
  // argument, hence -6.
  const std::array<Index, 3> two_by_two = {-1, -1, 3};
  for (char way : {'C', 'R'}) {
    EXPECT_EQ(reported([&] { dsyconv('U', way, 3, a.data(), 3, two_by_two.data(), &info); }),
              (Report{"DSYCONV", 6}));
    EXPECT_EQ(info, -6);
    EXPECT_EQ(a, before);
  }
  // A bad `way` is reported ahead of the pivots, which are unacceptable here too.
  EXPECT_EQ(reported([&] { dsyconv('U', 'X', 3, a.data(), 3, two_by_two.data(), &info); }),
            (Report{"DSYCONV", 2}));

  // Row 2 was exchanged with row 1, so the conversion swaps these rows in the columns to the right
  // of column 2. Only column 3 is left, where 7, 8 becomes 8, 7.
  const std::array<Index, 3> interchange = {1, 1, 3};
  dsyconv('U', 'C', 3, a.data(), 3, interchange.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(a, (std::array<double, 9>{1, 2, 3, 4, 5, 6, 8, 7, 9}));
}

}  // namespace
}  // namespace vorn::test
