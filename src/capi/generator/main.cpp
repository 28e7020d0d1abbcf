// Turns the entry tables into source files. Usage: generator OUTPUT_DIRECTORY TABLE...
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "routine.h"

namespace {

namespace fs = std::filesystem;

/// Leaves a file that already has this text alone, so that what depends on it is not rebuilt.
void write_if_changed(const fs::path& file, const std::string& text) {
  std::ostringstream present;
  present << std::ifstream(file).rdbuf();
  if (present.str() == text) return;
  fs::create_directories(file.parent_path());
  if (!(std::ofstream(file) << text << std::flush))
    throw std::runtime_error(file.string() + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) try {
  using namespace vorn::generator;
  if (argc < 3) throw std::runtime_error("usage: generator OUTPUT_DIRECTORY TABLE...");
  const fs::path output = argv[1];
  const std::vector<Table> tables = read_tables({argv + 2, argv + argc});
  for (const Table& table : tables) {
    write_if_changed(output / "faces" / (table.name + ".cpp"), faces_source(table));
    write_if_changed(output / "include/f77" / (table.name + ".h"), overloads_header(table));
  }
  write_if_changed(output / "include/vorn_prototypes.h", public_prototypes(tables));
  write_if_changed(output / "faces/exports.map", version_script(tables));
  write_if_changed(output / "faces/entry_counts", entry_counts(tables));
  return EXIT_SUCCESS;
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return EXIT_FAILURE;
}
