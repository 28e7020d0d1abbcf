/*
 * Tests the entry points around the numerical routines: error reports, overflow-checked sizes,
 * environment strings, timers, thread counts and floating-point traps. VORNTESTING selects how an
 * error is reported, and the BLAS modes keep their state from call to call as text in
 * VORNTESTBLASENV, so a test sets these variables before it reports. Calls that end the process
 * run in the child of a death test.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cfenv>
#include <csignal>
#include <thread>

#include "frame/entries.h"
#include "frame/errors.h"
#include "frame/workspace.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using namespace frame::entry;

std::string variable(std::string_view name, std::size_t length) {
  // The question marks show any character that vorngetenv fails to overwrite, padding included.
  std::string value(length, '?');
  vorngetenv(name, value);
  return value;
}

TEST(XerblaDeathTest, NormalModePrintsAndFails) {
  // This style runs the test program afresh for the child instead of carrying on from a bare fork,
  // which matters once the process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With its leading blank the value does not select the BLAS mode, so the report is printed and
  // the process exits with 1.
  ScopedVariable mode("VORNTESTING", " BLAS");
  auto fail = [](Index position) {
    std::fflush(stdout);
    // EXPECT_EXIT matches standard error only, so standard output is sent there. The flush comes
    // first, or text still in the buffer would precede the report and break the anchored pattern.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    report<double>("GEMM", position);
  };
  EXPECT_EXIT(fail(3), testing::ExitedWithCode(1),
              "^ \\*\\* VORN error: on entry to DGEMM  parameter number  3 had an illegal value\n$");
  // 100 does not fit the field of two characters, which is then filled with stars, as Fortran
  // does.
  EXPECT_EXIT(fail(100), testing::ExitedWithCode(1), "number \\*\\* had");

  ScopedVariable harness("VORNTESTING", "BLAS"), state("VORNTESTBLASENV", "     6  six");
  // The second field of the state is no number, which ends the process instead of being read as 0.
  EXPECT_EXIT(fail(3), testing::ExitedWithCode(1), "bad integer");
}

TEST(Xerbla, BlasModeHoldsTheReportToTheHarnesssExpectation) {
  struct Case {
    const char *before, *name;
    Index info;
    const char *after, *message;
  };
  // The state is a row of integers, six columns each. The first is carried through, the second is
  // the expected info, the third drops to 0 on a mismatch and the fourth becomes 1 once XERBLA was
  // called. In the second case info 4 against an expected 3 turns "6 3 1" into "6 3 0 1". Where
  // the expected info is missing it counts as 0, and the message leaves out "INSTEAD OF".
  ScopedVariable mode("VORNTESTING", "BLASTEST"), expected_name("VORNTESTBLASENVSRNAMT", "DGER");
  for (Case c : std::initializer_list<Case>{
           {"     6     3     1     0", "DGER    ", 3, "     6     3     1     1", ""},
           {"     6     3     1", "DGER", 4, "     6     3     0     1",
            " ******* XERBLA WAS CALLED WITH INFO =      4 INSTEAD OF  3 *******\n"},
           {"6", "DGER", 4, "     6     0     0     1",
            " ******* XERBLA WAS CALLED WITH INFO =      4 *******\n"},
           {"     6     3     1", "SGER", 3, "     6     3     0     1",
            " ******* XERBLA WAS CALLED WITH SRNAME =   SGER INSTEAD OF DGER   *******\n"}}) {
    ScopedVariable state("VORNTESTBLASENV", c.before);
    EXPECT_EQ(printed([&] { xerbla(c.name, c.info); }), c.message);
    // The state is written back at a fixed length: 24 columns of integers and 76 blanks make 100.
    EXPECT_EQ(std::getenv("VORNTESTBLASENV"), c.after + std::string(76, ' '));
  }
}

TEST(Xerbla, BlasModeWithoutAnExpectationComplainsOnStandardError) {
  ScopedVariable mode("VORNTESTING", "BLAS"), state("VORNTESTBLASENV", "");
  testing::internal::CaptureStderr();
  xerbla("DGBSVXX", 3);
  // The seven letters of DGBSVXX are cut to six in the message, and the absent expected name
  // prints as six blanks.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " ******* XERBLA WAS CALLED WITH INFO =      3 *******\n"
            " ******* XERBLA WAS CALLED WITH SRNAME = DGBSVX INSTEAD OF        *******\n");
  EXPECT_EQ(variable("VORNTESTBLASENV", 24), "     0     0     0     1");
}

TEST(Xerbla, LapackModeRecordsAndAnyOtherIsSilent) {
  // A full name is recorded at any length, whereas one built from a precision and a stem is padded
  // to six: C and GER give "CGER  ".
  EXPECT_EQ(reported([] { report("DRANDINITIALIZE", 12); }), (Report{"DRANDINITIALIZE", 12}));
  EXPECT_EQ(reported([] { report<Complex32>("GER", 2); }), (Report{"CGER  ", 2}));
  ScopedVariable mode("VORNTESTING", "quiet");
  EXPECT_EQ(printed([] { xerbla("DGEMM ", 1); }), "");
}

TEST(Sizes, AStepThatOverflowsStaysTooLargeAndNoWorkspaceIsGrantedForIt) {
  constexpr Index big = Index{1} << 62;
  struct Case {
    Size size;
    Index value;
  };
  // too_large is 2^63 - 1 and sticks: 2^62 * 2 overflows, and subtracting 2^62 afterwards does not
  // bring it back to a plausible size. Falling below -2^63 leads to the same value. The factors
  // 2^21, 2^21 and 2^22 would wrap to 0, while a last factor of 2^20 gives 2^62, which fits. The
  // last sum, 2^63 - 2, is the largest that is still exact.
  for (auto [size, value] : std::initializer_list<Case>{
           {Size(big) * 2, Size::too_large},
           {Size(big) * 4 + 36, Size::too_large},
           {Size(3) * big, Size::too_large},
           {Size(big) + big, Size::too_large},
           {(Size(big) * 2) - big, Size::too_large},
           {(Size(big) * 4) / 4, Size::too_large},
           {Size(-big) - big - big, Size::too_large},
           {product(Size(Index{1} << 21), Index{1} << 21, Index{1} << 22), Size::too_large},
           {product(Size(Index{1} << 21), Index{1} << 21, Index{1} << 20), Index{1} << 62},
           {Size(big) - 1 + (big - 1), Size::too_large - 1},
       })
    EXPECT_EQ(size.value(), value);

  // 2^62 reals of 8 bytes wrap to 0 bytes in plain arithmetic, and would be granted from the object's own
  // buffer.
  Workspace<double> block;
  EXPECT_FALSE(block.reserve(Size(big)));
  EXPECT_FALSE(block.reserve(Size(big) * 4));
  // A negative size is refused too, not taken as a huge unsigned one.
  EXPECT_FALSE(block.reserve(-1));
  EXPECT_TRUE(block.reserve(Size(16) * 16));
}

TEST(Utilities, LsameFoldsLettersOnly) {
  EXPECT_TRUE(lsame('a', 'A') && lsame('1', '1'));
  // '[' and '{' differ in the same single bit as a letter and its capital, so a comparison that
  // merely masked that bit would call them equal.
  EXPECT_FALSE(lsame('a', 'B') || lsame('[', '{'));
}

TEST(Utilities, StringsAreCutOrPaddedAndNeverTrimmed) {
  ScopedVariable restore("VORN_TRIAL", "");
  EXPECT_EQ(vornputenv("VORN_TRIAL", "abc "), 0);
  EXPECT_STREQ(std::getenv("VORN_TRIAL"), "abc ");
  EXPECT_EQ(variable("VORN_TRIAL", 2), "ab");
  EXPECT_EQ(variable("VORN_TRIAL", 6), "abc   ");
  // A trailing blank belongs to the name, so this variable is not found and the result is all
  // blanks; nor does a mere prefix match, as the next line checks.
  EXPECT_EQ(variable("VORN_TRIAL ", 2), "  ");
  EXPECT_EQ(variable("VORN_TRI", 2), "  ");
  EXPECT_EQ(vornputenv("", "abc"), -1);

  const void* address = reinterpret_cast<const void*>(0xABC0);
  // The full text has 20 characters, so 22 leave two blanks at the end and 5 cut it after the
  // first zero digit.
  std::string roomy(22, '?'), tight(5, '?');
  vornlocationstring("x", address, roomy);
  vornlocationstring("x", address, tight);
  EXPECT_EQ(roomy, "x 0x000000000000abc0  ");
  EXPECT_EQ(tight, "x 0x0");
  EXPECT_EQ(printed([&] { vornlocation("x", address); }), "x 0x000000000000abc0\n");
}

TEST(Utilities, BuildDescriptionHasSevenLines) {
  std::string text = printed(vorninfo);
  EXPECT_EQ(std::ranges::count(text, '\n'), 7);
  EXPECT_NE(text.find("version 5.3.0.55  (for 8-byte integers)"), std::string::npos);
}

TEST(Utilities, ThreadCountCanBeSet) {
  ScopedThreads restore(1);
  vornsetnumthreads(3);
  EXPECT_EQ(vorngetmaxthreads(), 3);
  // Outside a parallel region OpenMP's own omp_get_num_threads gives 1; this call must give the
  // number that was set.
  EXPECT_EQ(vorngetnumthreads(), 3);
  EXPECT_GE(vorngetnumprocs(), 1);
}

TEST(Utilities, TimersCountElapsedTimeFromOneOrigin) {
  double before = dsecnd();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  float between = second();
  // The sleep lasts at least 0.020 s; the margin of 0.001 s absorbs the rounding of `between` to
  // float.
  EXPECT_GE(between - before, 0.019);
  // The later time is rounded to float as well, or rounding up in `between` could make it look
  // earlier.
  EXPECT_GE(float(dsecnd()), between);
  // The origin must be recent: below 1024 s a float still resolves 0.0001 s, but in seconds since
  // 1970 it could not show a pause of 20 ms.
  EXPECT_LT(before, 600);
}

TEST(UtilitiesDeathTest, TrapsActOnBothFloatingPointUnits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // fegetexcept gives one unit's traps; the other's are in MXCSR, whose bits 7 to 12 are masks. A
  // set bit there means no trap, hence the complement, and the shift brings them into the order of
  // the FE_ constants.
  auto trapping = [] { return std::pair{fegetexcept(), int(~_mm_getcsr() >> 7 & 63)}; };
  constexpr int nasty = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  trap<platform::nasty>();
  EXPECT_EQ(trapping(), std::pair(nasty, nasty));
  // nonstop clears only the traps it is given, so division by zero still traps.
  nonstop<platform::overflow | platform::invalid>();
  EXPECT_EQ(trapping(), std::pair(FE_DIVBYZERO, FE_DIVBYZERO));
  nonstop<platform::every>();
  EXPECT_EQ(trapping(), std::pair(0, 0));

  auto divide_by_zero = [] {
    std::signal(SIGFPE, SIG_DFL);
    trap<platform::div_by_zero>();
    // volatile keeps the compiler from folding the division, which has to trap at run time.
    volatile double x = 0;
    x = 1 / x;
  };
  EXPECT_EXIT(divide_by_zero(), testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
}  // namespace vorn::test
