// What the tables say, once a row has been read for one of its precisions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::generator {

enum class Type {
  none,
  integer,
  logical,
  character,
  string,
  word,
  real,
  double_real,
  complex,
  double_complex,
};

enum class Form { input, output, array, procedure };

/// What a routine does to an array. One that is `restored` is an input, but is written in between.
enum class Access { written, restored, read_only };

/// How the C entry takes a scalar where it departs from "inputs by value, outputs by address".
enum class Passing { usual, by_value, by_address };

struct Argument {
  std::string name;
  Type type = Type::integer;
  Form form = Form::input;
  Passing passing = Passing::usual;
  Access access = Access::written;
  /// The elements of a workspace array, or the value of an integer, that the C entry supplies.
  std::string formula;
  /// How many elements of a logical array the routine reads.
  std::string extent;
  /// For an output that only the C entry has: the workspace array whose first element it receives.
  std::string source;
  /// The arguments of a procedure.
  std::vector<Argument> parameters;

  bool is_supplied() const { return !formula.empty(); }
  bool is_text() const { return type == Type::character || type == Type::string; }
};

struct Routine {
  std::string name;                ///< In lower case.
  std::vector<std::string> stems;  ///< The names of its overloads in `f77`.
  Type element = Type::none;       ///< T, or none in a row without precisions.
  Type result = Type::none;
  std::vector<Argument> arguments;    ///< Those of the upper-case entry, without hidden ones.
  std::vector<Argument> c_arguments;  ///< Those of the C entry.
  std::string entry;                  ///< Our function, or empty for the reference library's.
  bool entry_takes_name = false;
  bool has_fortran_faces = true;
  bool has_c_face = true;
  /// The integers of which one is 0 where the routine has nothing to do but check and answer its query, so
  /// that the C entry makes no second call; empty where there are none.
  std::string idle_where;
};

struct Table {
  std::string name;
  std::vector<std::string> includes;
  std::vector<Routine> routines;
};

/// Reads the tables. Throws std::runtime_error, with file and line, at a malformed row.
std::vector<Table> read_tables(const std::vector<std::filesystem::path>& files);

/// The definition of the C entry.
std::string c_face(const Routine& routine);
/// The source file that defines the symbols of a table.
std::string faces_source(const Table& table);
/// The header of by-value overloads through which our own code calls the routines of a table.
std::string overloads_header(const Table& table);
/// The prototypes that <vorn.h> includes.
std::string public_prototypes(const std::vector<Table>& tables);
/// The linker script that exports the faces and hides everything else.
std::string version_script(const std::vector<Table>& tables);
/// How many upper-case and how many C entries the tables declare, on one line.
std::string entry_counts(const std::vector<Table>& tables);

}  // namespace vorn::generator
