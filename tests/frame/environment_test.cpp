// A variable that is read at every call, and searched for only when the list of variables has changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "frame/platform/platform.h"

namespace vorn::test {
namespace {

constexpr platform::WatchedVariable watched{"VORN_WATCHED_FOR_TEST"};

// Each step changes the list as a program may, and the value must follow it at once. The others set, put
// and unset around the watched one, so that its entry moves and the list grows and shrinks in place.
TEST(WatchedVariable, FollowsEveryChangeOfTheList) {
  static char put[] = "VORN_WATCHED_FOR_TEST=put";
  static char other[] = "VORN_OTHER_FOR_TEST=0";
  struct Step {
    const char* what;
    void (*change)();
    std::string_view value;
  };
  const Step steps[] = {
      {"first read", [] {}, ""},
      {"set", [] { setenv("VORN_WATCHED_FOR_TEST", "1", 1); }, "1"},
      {"set again", [] { setenv("VORN_WATCHED_FOR_TEST", "22", 1); }, "22"},
      {"set to empty", [] { setenv("VORN_WATCHED_FOR_TEST", "", 1); }, ""},
      {"another set after it", [] { setenv("VORN_AFTER_FOR_TEST", "x", 1); }, ""},
      {"set once more", [] { setenv("VORN_WATCHED_FOR_TEST", "3", 1); }, "3"},
      {"unset", [] { unsetenv("VORN_WATCHED_FOR_TEST"); }, ""},
      {"another unset, then set",
       [] {
         unsetenv("VORN_AFTER_FOR_TEST");
         setenv("VORN_WATCHED_FOR_TEST", "4", 1);
       },
       "4"},
      {"another set before it is unset",
       [] {
         setenv("VORN_AFTER_FOR_TEST", "y", 1);
         unsetenv("VORN_WATCHED_FOR_TEST");
       },
       ""},
      {"put", [] { putenv(put); }, "put"},
      {"its text changed", [] { put[sizeof put - 2] = 'T'; }, "puT"},
      {"another put, then unset",
       [] {
         putenv(other);
         unsetenv("VORN_WATCHED_FOR_TEST");
       },
       ""},
      {"the last unset, then set",
       [] {
         unsetenv("VORN_OTHER_FOR_TEST");
         unsetenv("VORN_AFTER_FOR_TEST");
         setenv("VORN_WATCHED_FOR_TEST", "5", 1);
       },
       "5"},
      {"cleared", [] { clearenv(); }, ""},
      {"set in an empty list", [] { setenv("VORN_WATCHED_FOR_TEST", "6", 1); }, "6"},
  };
  std::string saved;  // clearenv() drops the test's own variables, which other tests of this process read
  for (char** entry = environ; *entry != nullptr; ++entry) saved += std::string(*entry) + '\n';
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(watched.value(), step.value) << step.what;
    EXPECT_EQ(watched.value(), step.value) << step.what << ", read twice";
    std::thread([&] { EXPECT_EQ(watched.value(), step.value) << step.what << ", on another thread"; }).join();
  }
  unsetenv("VORN_WATCHED_FOR_TEST");
  for (std::size_t from = 0, end; (end = saved.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string entry = saved.substr(from, end - from);
    std::size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

}  // namespace
}  // namespace vorn::test
