// The workspace that the C entries supply: enough of it, and a report where it cannot be had.
#include <vorn.h>

#include <bit>
#include <sstream>

#include "capi/trials.h"
#include "support/child.h"
#include "support/guard_page.h"
#include "support/settings.h"

#ifdef __SANITIZE_ADDRESS__
// A face whose routine answers a huge workspace asks for it, and is refused it as a lack of memory, not taken
// for a fault.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace vorn::test {
namespace {

using capi::guarded::Trial;

/// Whether a report comes from the routine's own checks, and not from one that it calls.
bool is_own(const Report& report, std::string_view routine) {
  if (report.name == "xORBDB" || routine.ends_with("stegr")) return true;  // These go by other names.
  return std::ranges::equal(report.name.substr(0, report.name.find_first_of(" /")), routine, lsame);
}

/// Some auxiliaries have no meaning for an order below 2. xLARRV does not even end unless
/// xLARRE has prepared its arguments.
bool may_try(std::string_view routine, Index n) {
  const std::string_view stem = routine.substr(1);
  if (n < 2 && among(stem, {"laein", "lar1v", "larrf", "laed1", "laed7", "gsvj0", "gsvj1"})) return false;
  return stem != "larrv";
}

/// Draws arguments until the routine has taken a few sets of them, and returns how many it took. It may
/// reject what was drawn, but never what its C entry supplied.
int accepted_calls(const Trial& trial, Index m, Index n) {
  constexpr int wanted = 6, attempts = 150;
  std::minstd_rand engine;
  int accepted = 0;
  for (int attempt = 0; attempt < attempts && accepted < wanted; ++attempt) {
    SCOPED_TRACE(testing::Message() << trial.name << ", m = " << m << ", n = " << n << ", draw " << attempt);
    Arguments arguments(trial.name, m, n, engine);
    const Report report = reported([&] { trial.call(arguments); });
    if (report == Report{}) {
      ++accepted;
    } else if (!is_own(report, trial.name) || trial.supplied[report.position]) {
      ADD_FAILURE() << report;
      break;
    }
  }
  return accepted;
}

TEST(Workspace, EveryRowSuppliesEnough) {
  constexpr std::pair<Index, Index> shapes[] = {{0, 5}, {5, 0}, {1, 1}, {4, 13}, {13, 4}, {27, 27}};
  ScopedThreads one(1);
  for (const Trial& trial : capi::guarded::trials) {
    int accepted = 0;
    for (auto [m, n] : shapes)
      if (may_try(trial.name, n)) accepted += accepted_calls(trial, m, n);
    EXPECT_EQ(accepted > 0, may_try(trial.name, 2)) << trial.name;
  }
}

/// The complex factorisations inside xSYSVXX and xHESVXX take all the workspace that they are told of, in
/// blocks, once their block sizes are small enough for the order.
TEST(Workspace, SymmetricExpertDriversHaveRoomForBlockedFactors) {
  struct Setting {
    Index ispec;
    const char* name;
    Index value;
  };
  constexpr Setting small_blocks[] = {{1, "CSYTRF", 8}, {2, "CSYTRF", 2}, {1, "CHETRF", 8}};
  const auto tune = [](const Setting& setting, Index value) {
    Index info = 0;
    ilaenvset(setting.ispec, setting.name, "", 0, 0, 0, 0, value, &info);
  };
  std::vector<Index> before;
  for (const Setting& setting : small_blocks) {
    before.push_back(ilaenv(setting.ispec, setting.name, "", 0, 0, 0, 0));
    tune(setting, setting.value);
  }
  ScopedThreads one(1);
  for (const Trial& trial : capi::guarded::trials) {
    if (!among(trial.name, {"csysvxx", "zsysvxx", "chesvxx", "zhesvxx"})) continue;
    EXPECT_GT(accepted_calls(trial, 27, 27), 0) << trial.name;
  }
  for (std::size_t i = 0; i < before.size(); ++i) tune(small_blocks[i], before[i]);
}

/// A triangular pencil with the eigenvalues 16, 15, ... 1. Reordering needs most room when half of them move.
struct Pencil {
  static constexpr Index n = 16;
  Dense<double> a{n, n, [](Index i, Index j) { return i == j ? n - i : i < j ? 0.25 : 0; }};
  Dense<double> b = identity<double>(n);
  std::array<double, n> re{}, im{}, beta{};
  std::array<double, 2> projections{}, separations{};
  Index selected = 0, info = 0;

  void expect_reordered(const std::function<void()>& call) const {
    EXPECT_EQ(reported(call), Report{});
    EXPECT_EQ(selected, n / 2);
    EXPECT_NEAR(re[0] / beta[0], 8, 1e-12);
  }
};

TEST(Workspace, GgesxHasRoomToReorder) {
  const auto smaller_half = [](const double* re, const double*, const double* beta) -> vorn_logical {
    return *re / *beta < 8.5;
  };
  Pencil p;
  p.expect_reordered([&] {
    dggesx('N', 'N', 'S', smaller_half, 'B', p.n, p.a.data(), p.a.ld(), p.b.data(), p.b.ld(), &p.selected,
           p.re.data(), p.im.data(), p.beta.data(), nullptr, 1, nullptr, 1, p.projections.data(),
           p.separations.data(), &p.info);
  });
}

TEST(Workspace, TgsenHasRoomToReorder) {
  std::array<vorn_logical, Pencil::n> select{};
  std::fill(select.begin() + Pencil::n / 2, select.end(), -1);
  for (Index ijob : {1, 2, 4}) {
    Pencil p;
    p.expect_reordered([&] {
      dtgsen(ijob, 0, 0, select.data(), p.n, p.a.data(), p.a.ld(), p.b.data(), p.b.ld(), p.re.data(),
             p.im.data(), p.beta.data(), nullptr, 1, nullptr, 1, &p.selected, &p.projections[0],
             &p.projections[1], p.separations.data(), &p.info);
    });
  }
}

TEST(Workspace, AnswerOfAQueryBecomesALength) {
  constexpr Index wraps = Index{1} << 61;
  const auto length = [](auto answer, std::initializer_list<capi::Size> dimensions = {5, 4}) {
    return capi::count(capi::queried(answer, dimensions));
  };
  EXPECT_EQ(length(7.9), 7);
  EXPECT_EQ(length(Complex64(321, 7)), 321);
  EXPECT_EQ(length(Index{1}), 1);
  // Below 1 the routine's arithmetic has wrapped, but for a routine that needs nothing for an empty problem,
  // whatever its other integers.
  EXPECT_EQ(length(0.0, {5, 0}), 1);
  EXPECT_EQ(length(Index{0}, {0, 5}), 1);
  EXPECT_EQ(length(0.0, {0, wraps}), 1);
  for (Index too_large :
       {length(0.5F), length(nan<double>), length(-9.2e18), length(Index{-4}), length(Index{0}),
        length(0.0, {wraps, wraps}), length(Complex32(-1, 3), {0, 1}), length(1e30F)})
    EXPECT_EQ(too_large, capi::Size::too_large);
  // The first is what SSYEVD needs for n = 2895. Single precision rounds both down.
  for (Index needed : {1 + 6 * 2895 + 2 * 2895 * 2895, (1 << 24) + 1}) {
    EXPECT_GE(length(static_cast<float>(needed)), needed);
    EXPECT_GE(length(Complex32(static_cast<float>(needed))), needed);
  }
}

/// At orders whose workspace does not fit in 64 bits, each routine that sizes an array by a query either
/// rejects an argument of its own, or has its C entry report that array as one for which there is no memory:
/// never a length that the entry made up, and never a fault. The arrays are short, as no caller's could be
/// so long; xTGEXC is left out, as its query reads the pair at ILST before it answers.
TEST(Workspace, QueriesOfOrdersThatWrapAreRefused) {
  ScopedThreads one(1);
  for (const Trial& trial : capi::guarded::trials) {
    if (trial.call_library == nullptr || trial.name.ends_with("tgexc")) continue;
    for (Index order : {Index{1} << 61, Index{1} << 62}) {
      std::minstd_rand engine;
      for (int draw = 0; draw < 2; ++draw) {
        SCOPED_TRACE(testing::Message() << trial.name << ", order 2^"
                                        << std::countr_zero(std::uint64_t(order)) << ", draw " << draw);
        Arguments arguments(trial.name, order, order, engine, order);
        const Ending ending = printed_in_child(
            [&] {
              const Report report = reported([&] { trial.call_library(arguments); });
              std::printf("%s\n%ld", report.name.c_str(), report.position);
              return 0;
            },
            std::chrono::seconds(20));
        if (ending.status != 0) {
          ADD_FAILURE() << "the child ended with " << ending.status;
          continue;
        }
        std::istringstream lines(ending.output);
        Report report;
        std::getline(lines, report.name);
        lines >> report.position;
        EXPECT_TRUE(report.position > 0 && is_own(report, trial.name)) << report;
        EXPECT_FALSE(trial.lengths[report.position]) << report;
      }
    }
  }
}

/// Small arrays next to guard pages, filled with a pattern, for calls at sizes that no caller's arrays could
/// have, or with nothing to do: any element that such a call reads or writes past them ends its child.
struct FewElements {
  static constexpr Index elements = 512;
  BeforeGuardPage<Complex64> a{elements, 1, pattern}, b{elements, 1, pattern}, c{elements, 1, pattern};

  static Complex64 pattern(Index i, Index) { return {double(i) + 0.5, -double(i)}; }
  /// The arrays as the C entries of one precision take them.
  template <class Element>
  Element* as(BeforeGuardPage<Complex64>& array) {
    return reinterpret_cast<Element*>(array.data());
  }
  bool untouched() const {
    for (const auto* array : {&a, &b, &c})
      for (Index i = 0; i < elements; ++i)
        if (!((*array)(i, 0) == pattern(i, 0))) return false;
    return true;
  }
};

struct HugeCase {
  std::string what;
  std::function<void(FewElements&, Index& info)> call;
  Index info;  ///< as the call is to end; an array that the C entry refuses leaves the others untouched
};

/// Each case in a child of its own, with the INFO that it ends with and its arrays as the case says.
void expect_endings(const std::vector<HugeCase>& cases) {
  for (const HugeCase& each : cases) {
    const int ending = limited_child([&] {
      FewElements arrays;
      Index info = 1;
      reported([&] { each.call(arrays, info); });
      return info == each.info && arrays.untouched() ? 0 : 1;
    });
    EXPECT_EQ(ending, 0) << each.what << ", expected INFO " << each.info;
  }
}

std::string order_text(Index n) {
  const int power = std::bit_width(std::uint64_t(n)) - 1;
  const Index rest = n - (Index{1} << power);
  return "2^" + std::to_string(power) + (rest == 0 ? "" : " + " + std::to_string(rest));
}

/// The queries of the symmetric and Hermitian indefinite factorisations answer N·NB modulo 2^64, a few
/// elements at these orders; their least workspace, of N elements, cannot be had, and the face reports WORK.
/// The eigenvalue drivers' answers wrap to 1, and their faces refuse WORK at once, without a look at A (the
/// complex ones RWORK, which they allocate first).
TEST(Workspace, AnswersThatWrappedToAFewElementsAreRefused) {
  std::vector<HugeCase> cases;
  auto add = [&](const char* name, Index n, Index work_position, auto call) {
    cases.push_back({std::string(name) + " of order " + order_text(n),
                     [=](FewElements& x, Index& info) { call(x, n, &info); }, -work_position});
  };
  for (int power = 58; power <= 62; ++power) {
    const Index n = (Index{1} << power) + 1;
#define FACTOR(P, E, NAME)                                                                                  \
  add(#NAME, n, 6,                                                                                          \
      [](FewElements& x, Index n, Index* info) { NAME('U', n, x.as<E>(x.a), n, x.as<Index>(x.b), info); }); \
  add(#P "sv", n, 9, [](FewElements& x, Index n, Index* info) {                                             \
    P##sv('L', n, 1, x.as<E>(x.a), n, x.as<Index>(x.b), x.as<E>(x.c), n, info);                             \
  })
    FACTOR(ssy, float, ssytrf);
    FACTOR(dsy, double, dsytrf);
    FACTOR(csy, vorn_complex, csytrf);
    FACTOR(zsy, vorn_doublecomplex, zsytrf);
    FACTOR(che, vorn_complex, chetrf);
    FACTOR(zhe, vorn_doublecomplex, zhetrf);
#undef FACTOR
  }
  for (Index n : {Index{1} << 61, (Index{1} << 61) + 1, Index{1} << 62, (Index{1} << 62) + 1}) {
#define EIGEN(NAME, E, R, EV, GV)                                                   \
  add(#NAME "ev", n, EV, [](FewElements& x, Index n, Index* info) {                 \
    NAME##ev('N', 'U', n, x.as<E>(x.a), n, x.as<R>(x.c), info);                     \
  });                                                                               \
  add(#NAME "gv", n, GV, [](FewElements& x, Index n, Index* info) {                 \
    NAME##gv(1, 'N', 'U', n, x.as<E>(x.a), n, x.as<E>(x.b), n, x.as<R>(x.c), info); \
  })
    EIGEN(ssy, float, float, 7, 10);
    EIGEN(dsy, double, double, 7, 10);
    EIGEN(che, vorn_complex, float, 9, 12);
    EIGEN(zhe, vorn_doublecomplex, double, 9, 12);
#undef EIGEN
  }
  expect_endings(cases);
}

/// A problem with nothing to do runs, however large its other integers, and touches nothing.
TEST(Workspace, EmptyProblemsRun) {
  constexpr Index big = Index{1} << 40;
  std::vector<HugeCase> cases;
  auto add = [&](std::string what, auto call) { cases.push_back({std::move(what), call, 0}); };
#define EMPTY(P, E, R, MQR, MLQ)                                                                      \
  add(#P "gelqf(0, 2^40)",                                                                            \
      [](FewElements& x, Index& info) { P##gelqf(0, big, x.as<E>(x.a), 1, x.as<E>(x.b), &info); });   \
  add(#P "geqlf(2^40, 0)",                                                                            \
      [](FewElements& x, Index& info) { P##geqlf(big, 0, x.as<E>(x.a), big, x.as<E>(x.b), &info); }); \
  add(#P "gebrd(0, 2^40)", [](FewElements& x, Index& info) {                                          \
    P##gebrd(0, big, x.as<E>(x.a), 1, x.as<R>(x.b), x.as<R>(x.b), x.as<E>(x.c), x.as<E>(x.c), &info); \
  });                                                                                                 \
  add(#MQR "('L', 0, 2^40, 0)", [](FewElements& x, Index& info) {                                     \
    MQR('L', 'N', 0, big, 0, x.as<E>(x.a), 1, x.as<E>(x.b), x.as<E>(x.c), 1, &info);                  \
  });                                                                                                 \
  add(#MQR "('R', 2^40, 0, 0)", [](FewElements& x, Index& info) {                                     \
    MQR('R', 'N', big, 0, 0, x.as<E>(x.a), 1, x.as<E>(x.b), x.as<E>(x.c), big, &info);                \
  });                                                                                                 \
  add(#MLQ "('L', 0, 2^40, 0)", [](FewElements& x, Index& info) {                                     \
    MLQ('L', 'N', 0, big, 0, x.as<E>(x.a), 1, x.as<E>(x.b), x.as<E>(x.c), 1, &info);                  \
  });                                                                                                 \
  add(#P "gels(0, 0, 2^40)",                                                                          \
      [](FewElements& x, Index& info) { P##gels('N', 0, 0, big, x.as<E>(x.a), 1, x.as<E>(x.b), 1, &info); })
  EMPTY(s, float, float, sormqr, sormlq);
  EMPTY(d, double, double, dormqr, dormlq);
  EMPTY(c, vorn_complex, float, cunmqr, cunmlq);
  EMPTY(z, vorn_doublecomplex, double, zunmqr, zunmlq);
#undef EMPTY
  expect_endings(cases);
}

/// An empty problem that the routine still answers with values reaches it: the general linear model of no
/// equations gives y = 0, from the C entry as from the routine.
TEST(Workspace, EmptyProblemsStillReachTheRoutine) {
  double a[1] = {}, b[2] = {1, 2}, d[1] = {}, x[1] = {5}, y[2] = {5, 5};
  Index info = -1;
  dggglm(0, 0, 2, a, 1, b, 1, d, x, y, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[1], 0);
}

TEST(Workspace, MissingMemoryIsReportedAndTheRoutineIsNotCalled) {
  double a = 4, rcond = -1;
  Index pivot = 1, info = 0;
  constexpr Index wraps_to_zero = Index{1} << 62;  // when multiplied by 4
  EXPECT_EQ(reported([&] { dgecon('1', wraps_to_zero, &a, wraps_to_zero, 1, &rcond, &info); }),
            (Report{"DGECON", 7}));
  EXPECT_EQ(info, -7);

  ScopedMemoryLimit none;
  EXPECT_EQ(reported([&] { dgetri(1, &a, 1, &pivot, &info); }), (Report{"DGETRI", 5}));
  EXPECT_EQ(info, -5);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(reported([&] { EXPECT_TRUE(is_nan(dlange('I', 1, 1, &a, 1))); }), (Report{"DLANGE", 6}));
}

// The name is padded as in every other report, so the message has two blanks after a name of five letters.
TEST(Workspace, MissingMemoryIsReportedUnderThePaddedName) {
  std::vector<double> a(16), w(4);
  Index info = 0;
  ScopedMemoryLimit none;
  EXPECT_EQ(reported([&] { dsyev('N', 'U', 4, a.data(), 4, w.data(), &info); }), (Report{"DSYEV ", 7}));
  Ending ending = printed_in_child(
      [&] {
        unsetenv("VORNTESTING");
        dsyev('N', 'U', 4, a.data(), 4, w.data(), &info);
        return 0;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(ending.status, EXIT_FAILURE);
  EXPECT_EQ(ending.output, " ** VORN error: on entry to DSYEV  parameter number  7 had an illegal value\n");
}

TEST(Workspace, NegativeSizeIsReportedAsItself) {
  double a = 0;
  Index info = 0;
  const Index huge_square = -(Index{1} << 40);
  EXPECT_EQ(reported([&] { dbdsdc('U', 'I', huge_square, &a, &a, &a, 1, &a, 1, &a, &info, &info); }),
            (Report{"DBDSDC", 3}));
}

TEST(Workspace, SmallArraysLieOnTheStack) {
  Dense<double> a = identity<double>(8);
  double rcond = 0;
  Index info = 0;
  EXPECT_EQ(footprint([&] { dgecon('1', 8, a.data(), a.ld(), 1, &rcond, &info); }).heap_blocks, 0);
  EXPECT_EQ(rcond, 1);
}

}  // namespace
}  // namespace vorn::test
