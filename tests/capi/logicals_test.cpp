// Callers' logicals are read by bit 0 and written as -1, although the Fortran behind knows only 1 and 0.
#include <sys/mman.h>
#include <unistd.h>
#include <vorn.h>

#include <thread>

#include "f77/generalised_eigen.h"
#include "f77/nonsymmetric_eigen.h"
#include "support/arrays.h"
#include "support/child.h"
#include "support/settings.h"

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

/// A SELECT of a few logicals, past which even a read is fatal.
class ShortSelection {
 public:
  static constexpr Index length = 16;

  explicit ShortSelection(Index truth)
      : page_(sysconf(_SC_PAGESIZE)),
        pages_(mmap(nullptr, 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (pages_ == MAP_FAILED || mprotect(pages_, page_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
    std::fill(get(), get() + length, truth);
  }
  ShortSelection(const ShortSelection&) = delete;
  ShortSelection& operator=(const ShortSelection&) = delete;
  ~ShortSelection() { munmap(pages_, 2 * page_); }

  Index* get() const { return reinterpret_cast<Index*>(static_cast<char*>(pages_) + page_) - length; }

 private:
  Index page_;
  void* pages_;
};

/// Stands for any array of a call that fails its checks, which reads none.
struct Untouched {
  template <class T>
  operator T*() const {  // NOLINT(google-explicit-constructor)
    return nullptr;
  }
};

/// The arguments of the routines that take SELECT; `lda` and `ldb` are those of the first matrix and the
/// second. Each call claims far more logicals than SELECT has, and fails the last check that the routine
/// makes, so that none of them computes anything.
struct Arguments {
  char side = 'B', howmny = 'S', job = 'B', compq = 'V', eigsrc = 'Q', initv = 'N';
  Index ijob = 4, wantq = 1, wantz = 1, n = 4096, lda = 4096, ldb = 4096, ldq = 4096, ldz = 4096, ldvl = 4096,
        ldvr = 4096, mm = -1, lwork = 0;
};

/// Each argument that the routines check before they read SELECT made illegal, or legal at its bound.
const Arguments variants[] = {
    {},
    {.side = 'X'},
    {.side = 'r', .ldvl = 1},
    {.side = 'R', .ldvl = 0},
    {.side = 'L', .ldvr = 1},
    {.side = 'L', .ldvr = 0},
    {.howmny = 'X'},
    {.howmny = 'A'},
    {.job = 'X'},
    {.job = 'V', .ldvl = 1, .ldvr = 1},
    {.job = 'v', .ldvl = 0},
    {.job = 'V', .ldvr = 0},
    {.compq = 'X'},
    {.compq = 'N', .ldq = 1},
    {.compq = 'n', .ldq = 0},
    {.eigsrc = 'X'},
    {.initv = 'X'},
    {.ijob = -1},
    {.ijob = 6},
    {.wantq = 0, .ldq = 1},
    {.wantq = 0, .ldq = 0},
    {.wantz = 0, .ldz = 1},
    {.wantz = 0, .ldz = 0},
    {.n = -1},
    {.lda = 8},
    {.ldb = 8},
    {.ldq = 8},
    {.ldz = 8},
    {.ldvl = 8},
    {.ldvr = 8},
};

/// Calls a routine through its face, or the reference itself, with SELECT and the arguments.
using Call = void (*)(bool face, Index* select, Arguments a);

template <bool complex>
void trevc(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  auto call = [&](auto routine, auto... rwork) {
    routine(&a.side, &a.howmny, select, &a.n, x, &a.lda, x, &a.ldvl, x, &a.ldvr, &a.mm, &m, x, rwork...,
            &info, 1, 1);
  };
  if constexpr (complex)
    face ? call(ZTREVC, x) : call(f77::ztrevc_, x);
  else
    face ? call(DTREVC) : call(f77::dtrevc_);
}

template <bool complex>
void trsen(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  if constexpr (complex) {
    auto call = [&](auto routine) {
      routine(&a.job, &a.compq, select, &a.n, x, &a.lda, x, &a.ldq, x, &m, x, x, x, &a.lwork, &info, 1, 1);
    };
    face ? call(ZTRSEN) : call(f77::ztrsen_);
  } else {
    auto call = [&](auto routine) {
      routine(&a.job, &a.compq, select, &a.n, x, &a.lda, x, &a.ldq, x, x, &m, x, x, x, &a.lwork, x, &a.lwork,
              &info, 1, 1);
    };
    face ? call(DTRSEN) : call(f77::dtrsen_);
  }
}

template <bool complex>
void trsna(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  auto call = [&](auto routine) {
    routine(&a.job, &a.howmny, select, &a.n, x, &a.lda, x, &a.ldvl, x, &a.ldvr, x, x, &a.mm, &m, x, &a.n, x,
            &info, 1, 1);
  };
  if constexpr (complex)
    face ? call(ZTRSNA) : call(f77::ztrsna_);
  else
    face ? call(DTRSNA) : call(f77::dtrsna_);
}

template <bool complex>
void tgevc(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  auto call = [&](auto routine, auto... rwork) {
    routine(&a.side, &a.howmny, select, &a.n, x, &a.lda, x, &a.ldb, x, &a.ldvl, x, &a.ldvr, &a.mm, &m, x,
            rwork..., &info, 1, 1);
  };
  if constexpr (complex)
    face ? call(ZTGEVC, x) : call(f77::ztgevc_, x);
  else
    face ? call(DTGEVC) : call(f77::dtgevc_);
}

template <bool complex>
void tgsen(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  double pl = 0, pr = 0;  // scalars, which a routine may take by reference
  auto call = [&](auto routine, auto... alphai) {
    routine(&a.ijob, &a.wantq, &a.wantz, select, &a.n, x, &a.lda, x, &a.ldb, x, alphai..., x, x, &a.ldq, x,
            &a.ldz, &m, &pl, &pr, x, x, &a.lwork, x, &a.lwork, &info);
  };
  if constexpr (complex)
    face ? call(ZTGSEN) : call(f77::ztgsen_);
  else
    face ? call(DTGSEN, x) : call(f77::dtgsen_, x);
}

template <bool complex>
void tgsna(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  auto call = [&](auto routine) {
    routine(&a.job, &a.howmny, select, &a.n, x, &a.lda, x, &a.ldb, x, &a.ldvl, x, &a.ldvr, x, x, &a.mm, &m, x,
            &a.lwork, x, &info, 1, 1);
  };
  if constexpr (complex)
    face ? call(ZTGSNA) : call(f77::ztgsna_);
  else
    face ? call(DTGSNA) : call(f77::dtgsna_);
}

template <bool complex>
void hsein(bool face, Index* select, Arguments a) {
  const Untouched x;
  Index m = 0, info = 0;
  // The real routine takes the eigenvalues in two arrays, and the complex one a further workspace.
  auto call = [&](auto routine, auto... second) {
    if constexpr (complex)
      routine(&a.side, &a.eigsrc, &a.initv, select, &a.n, x, &a.lda, x, x, &a.ldvl, x, &a.ldvr, &a.mm, &m, x,
              second..., x, x, &info, 1, 1, 1);
    else
      routine(&a.side, &a.eigsrc, &a.initv, select, &a.n, x, &a.lda, x, second..., x, &a.ldvl, x, &a.ldvr,
              &a.mm, &m, x, x, x, &info, 1, 1, 1);
  };
  if constexpr (complex)
    face ? call(ZHSEIN, x) : call(f77::zhsein_, x);
  else
    face ? call(DHSEIN, x) : call(f77::dhsein_, x);
}

/// How a call ends in a child, with a SELECT that holds true: the position that it reports, or
/// `child_killed`.
int ending(Call call, bool face, const Arguments& a) {
  return in_child(
      [&] {
        const ShortSelection select(face ? -1 : 1);
        return static_cast<int>(reported([&] { call(face, select.get(), a); }).position);
      },
      std::chrono::seconds(60));
}

TEST(Logicals, FacesReadNoMoreOfSelectThanTheReferenceDoes) {
  const std::pair<const char*, Call> routines[] = {
      {"DTREVC", trevc<false>}, {"ZTREVC", trevc<true>}, {"DTRSEN", trsen<false>}, {"ZTRSEN", trsen<true>},
      {"DTRSNA", trsna<false>}, {"ZTRSNA", trsna<true>}, {"DTGEVC", tgevc<false>}, {"ZTGEVC", tgevc<true>},
      {"DTGSEN", tgsen<false>}, {"ZTGSEN", tgsen<true>}, {"DTGSNA", tgsna<false>}, {"ZTGSNA", tgsna<true>}};
  for (const auto& [name, call] : routines)
    for (const Arguments& a : variants)
      EXPECT_EQ(ending(call, true, a), ending(call, false, a))
          << name << ' ' << a.side << a.howmny << a.job << a.compq << " ijob=" << a.ijob
          << " wantq=" << a.wantq << " wantz=" << a.wantz << " n=" << a.n << " lda=" << a.lda
          << " ldb=" << a.ldb << " ldq=" << a.ldq << " ldz=" << a.ldz << " ldvl=" << a.ldvl
          << " ldvr=" << a.ldvr;
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

/// The library's own routine checks its arguments before it counts the selected eigenvalues.
TEST(Logicals, InverseIterationReadsSelectOnlyOnceItsArgumentsAreLegal) {
  for (bool complex : {false, true}) {
    const Call call = complex ? hsein<true> : hsein<false>;
    const int vectors = complex ? 9 : 10;
    const std::pair<Arguments, int> cases[] = {{{.side = 'X'}, 1},
                                               {{.eigsrc = 'X'}, 2},
                                               {{.initv = 'X'}, 3},
                                               {{.n = -1}, 5},
                                               {{.lda = 8}, 7},
                                               {{.ldvl = 8}, vectors + 1},
                                               {{.side = 'L', .ldvr = 0}, vectors + 3},
                                               {{.n = Index{1} << 40}, 7},
                                               {{}, child_killed}};
    for (const auto& [a, expected] : cases) {
      // A sanitizer ends a child that reads past SELECT, or that asks for more memory than there is, with a
      // report and an exit of its own.
      if (sanitized && (expected == child_killed || a.n == Index{1} << 40)) continue;
      for (bool face : {false, true}) EXPECT_EQ(ending(call, face, a), expected) << complex << face;
    }
  }
}

/// With more logicals claimed than there is memory for, the face reports the illegal argument.
TEST(Logicals, AFaceReportsTheArgumentThatTheRoutineRejects) {
  const Arguments a{.n = Index{1} << 40, .lda = 8};
  EXPECT_EQ(ending(trevc<false>, true, a), 6);
  EXPECT_EQ(ending(tgsen<false>, true, a), 7);
}

}  // namespace
}  // namespace vorn::test
