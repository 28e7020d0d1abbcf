// Reads table files: their directives, and rows that run over several lines.
#include <fstream>
#include <set>
#include <stdexcept>

#include "row.h"
#include "spelling.h"
#include "text.h"

namespace vorn::generator {
namespace {

struct Statement {
  int line;
  std::string text;
};

/// Drops comments, and joins indented lines to the line before them.
std::vector<Statement> read_statements(const std::filesystem::path& file) {
  std::ifstream stream(file);
  if (!stream) throw std::runtime_error(file.string() + ": cannot be read");
  std::vector<Statement> statements;
  std::string line;
  for (int number = 1; std::getline(stream, line); ++number) {
    const std::string text = trim(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    if (line.starts_with(' ') && !statements.empty())
      statements.back().text += " " + text;
    else
      statements.push_back({number, text});
  }
  return statements;
}

void pass_complex_scalars_by_address(Table& table) {
  for (auto& routine : table.routines)
    for (auto& argument : routine.c_arguments)
      if (argument.form == Form::input && is_complex(argument.type)) argument.passing = Passing::by_address;
}

/// Reads one table and adds its symbols to those that the others have taken.
Table read_table(const std::filesystem::path& file, std::set<std::string>& symbols) {
  constexpr std::string_view include = "include ";
  Table table;
  table.name = file.stem();
  bool complex_by_address = false;
  for (const auto& [line, text] : read_statements(file)) {
    try {
      if (text.starts_with(include)) {
        table.includes.push_back(text.substr(include.size()));
      } else if (text == "complex scalars by address") {
        complex_by_address = true;
      } else {
        for (auto& routine : parse_row(text)) {
          for (const auto& symbol : symbols_of(routine))
            if (!symbols.insert(symbol).second) throw std::runtime_error(symbol + " has two rows");
          table.routines.push_back(std::move(routine));
        }
      }
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(concat(file.string(), ":", std::to_string(line), ": error: ", error.what()));
    }
  }
  if (complex_by_address) pass_complex_scalars_by_address(table);
  return table;
}

/// A twin's stem yields to a routine that has it for its own: on complex data `symv` is CSYMV,
/// although CHEMV is the twin of SSYMV.
void drop_taken_stems(std::vector<Table>& tables) {
  std::set<std::pair<Type, std::string>> taken;
  for (const auto& table : tables)
    for (const auto& routine : table.routines) taken.emplace(routine.element, routine.stems.front());
  for (auto& table : tables)
    for (auto& routine : table.routines)
      std::erase_if(routine.stems, [&, own = routine.stems.front()](const std::string& stem) {
        return stem != own && taken.contains({routine.element, stem});
      });
}

}  // namespace

std::vector<Table> read_tables(const std::vector<std::filesystem::path>& files) {
  std::vector<Table> tables;
  tables.reserve(files.size());
  std::set<std::string> symbols;
  for (const auto& file : files) tables.push_back(read_table(file, symbols));
  drop_taken_stems(tables);
  return tables;
}

}  // namespace vorn::generator
