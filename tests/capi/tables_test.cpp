// The generator's reading of the tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "capi/generator/routine.h"

namespace vorn::generator {
namespace {

// Writes the text to a temporary file and returns the routines read from it. The process id in the
// file name keeps test processes that run at once apart.
std::vector<Routine> read(const std::string& text) {
  const std::filesystem::path file = testing::TempDir() + std::to_string(getpid()) + "table.rows";
  // The unnamed stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(file) << text;
  // A shared_ptr runs its deleter even for a null pointer, so the file goes also when read_tables
  // throws.
  const std::shared_ptr<void> remover(nullptr, [&](void*) { std::filesystem::remove(file); });
  return read_tables({file}).front().routines;
}

TEST(Tables, MalformedRowIsNamedByFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"sq ?f(n)", "precisions"},
      {"sd ?f(n, T a[]", "not closed"},
      {"sd ?f(real x)", "unexpected 'x'"},
      {"sd ?f(n, n)", "repeats"},
      {"sdcz ?f({a|b|c})", "a choice for each precision"},
      {"sd ?f(T work[], lwork = query)", "no array has the queried length"},
      {"sd ?f(bool select[])", "how many elements"},
      {"sd ?f(n) -> real", "expected a type"},
      {"sd ?f(n) = getrf", "area::function"},
      {"sd ?f(n); no fortran", "unknown clause"},
      {"sd ?f(n); c only", "needs an entry function"},
      {"d ?good(n)", "two rows"}};
  for (const auto& [row, complaint] : cases) {
    try {
      read("# A comment\nsd ?good(m,\n    n)\n\n" + row);
      ADD_FAILURE() << "accepted " << row;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("table.rows:5: "), std::string::npos) << message;
      EXPECT_NE(message.find(complaint), std::string::npos) << message;
    }
  }
}

TEST(Tables, TwinsShareStemsUnlessOneIsTaken) {
  const auto routines = read("sdcz ?{sy|he}mv(n) = blas::hemv for sdc\ncz ?symv(n)");
  using Stems = std::vector<std::string>;
  // Index 1 is the d routine of the first row. The second row takes symv for c and z only, so
  // chemv at index 2 keeps hemv alone.
  EXPECT_EQ(routines[1].stems, (Stems{"symv", "hemv"}));
  EXPECT_EQ(routines[2].stems, Stems{"hemv"});
  EXPECT_EQ(routines[2].entry, "vorn::blas::entry::hemv<Complex<float>>");
  EXPECT_EQ(routines[3].name, "zhemv");
  // "for sdc" leaves out z, so zhemv has no entry.
  EXPECT_EQ(routines[3].entry, "");
}

}  // namespace
}  // namespace vorn::generator
