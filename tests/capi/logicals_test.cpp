// Callers' logicals are read by bit 0 and written as -1, although the Fortran behind knows only 1 and 0.
#include <vorn.h>

#include <thread>

#include "support/arrays.h"

namespace vorn::test {
namespace {

constexpr Index n = 4;

/// Upper triangular, with the eigenvalues -1, 2, -3 and 4.
Dense<double> schur_form() {
  return {n, n, [](Index i, Index j) { return i == j ? (i % 2 == 0 ? -1 - i : 1 + i) : i < j ? 1 : 0; }};
}

TEST(Logicals, Results) {
  const double d = NAN;
  const float s = NAN;
  EXPECT_EQ(::lsame('a', 'A'), -1);
  EXPECT_EQ(LSAME("a", "b", 1, 1), 0);
  EXPECT_EQ(disnan(&d), -1);
  EXPECT_EQ(sisnan(&s), 1);
}

TEST(Logicals, Inputs) {
  const auto first_of_solution = [](vorn_logical transposed) {
    const Dense<double> t = schur_form();
    std::array<double, n> x = {1, 0, 0, 12};
    double scale = 0;
    Index info = 0;
    dlaqtr(transposed, -1, n, t.data(), t.ld(), nullptr, 0, &scale, x.data(), &info);
    return x[0];
  };
  for (vorn_logical yes : {1, -1, 3}) EXPECT_EQ(first_of_solution(yes), -1) << yes;
  for (vorn_logical no : {0, 2, -2}) EXPECT_EQ(first_of_solution(no), 1) << no;
}

TEST(Logicals, UpdatedScalar) {
  const auto after_call = [](vorn_logical tryrac, double off_diagonal) {
    std::array<double, 3> d = {1, 2, 3}, e = {off_diagonal, off_diagonal}, w;
    std::array<Index, 6> support;
    Index found = 0, columns = 3, info = 0;
    double z = 0;
    dstemr('N', 'A', 3, d.data(), e.data(), 0, 0, 0, 0, &found, w.data(), &z, 1, &columns, support.data(),
           &tryrac, &info);
    return tryrac;
  };
  EXPECT_EQ(after_call(1, 0.01), -1);
  EXPECT_EQ(after_call(2, 0.01), 0);
  EXPECT_EQ(after_call(-1, 100), 0);  // Such a matrix does not warrant relative accuracy.
}

TEST(Logicals, Arrays) {
  Dense<double> t = schur_form();
  t(1, 1) = t(0, 0);
  t(1, 0) = -1;  // a conjugate pair, whose selection the routine moves to its first member
  Dense<double> vectors(n, n);
  Index columns = 0, info = 0;
  const auto eigenvectors = [&](char howmny, vorn_logical* select) {
    dtrevc('R', howmny, select, n, t.data(), t.ld(), nullptr, 1, vectors.data(), vectors.ld(), n, &columns,
           &info);
    return columns;
  };
  std::array<vorn_logical, n> select = {0, -1, 2, 3};
  EXPECT_EQ(eigenvectors('S', select.data()), 3);
  EXPECT_EQ(select, (std::array<vorn_logical, n>{-1, 0, 2, 3}));
  EXPECT_EQ(eigenvectors('A', nullptr), n);
}

using Select = vorn_logical(const double*, const double*);

Index selected_by(Select* select) {
  Dense<double> a = schur_form();
  std::array<double, n> re, im;
  Index selected = 0, info = 0;
  dgees('N', 'S', select, n, a.data(), a.ld(), &selected, re.data(), im.data(), nullptr, 1, &info);
  return info == 0 ? selected : -1;
}

/// Lets other threads in, in the middle of the driver.
template <vorn_logical IfLargest, vorn_logical Otherwise>
vorn_logical answer(const double* re, const double*) {
  std::this_thread::yield();
  return *re > 3 ? IfLargest : Otherwise;
}

TEST(Logicals, Callbacks) {
  EXPECT_EQ(selected_by(answer<-1, 0>), 1);
  EXPECT_EQ(selected_by(answer<1, 2>), 1);
  EXPECT_EQ(selected_by(answer<2, -1>), 3);
  EXPECT_EQ(selected_by([](const double* re, const double*) -> vorn_logical {
              return selected_by(answer<-1, 0>) == 1 && *re > 0;
            }),
            2);
}

TEST(Logicals, EachThreadHasItsOwnCallback) {
  const auto repeat = [](Select* select, Index expected) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(selected_by(select), expected);
  };
  std::jthread other(repeat, answer<-1, 0>, 1);
  repeat(answer<0, -1>, 3);
}

}  // namespace
}  // namespace vorn::test
