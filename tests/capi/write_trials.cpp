// Prints the source of `trials` (see trials.h) for the tables named on the command line.
#include <iostream>

#include "capi/generator/spelling.h"

namespace {

using namespace vorn::generator;

// Builds the source text of one argument in a trial's call. A procedure is answered first because
// it has no drawn value, and all logicals share the name "logical" in place of their own.
std::string drawn(const Argument& argument) {
  if (argument.form == Form::procedure) return "every_other";
  const std::string name = argument.type == Type::logical ? "logical" : argument.name;
  const std::string call = concat("<", spell(argument.type), ">(\"", name, "\"");
  if (argument.form == Form::array) {
    // Written arrays, and integer or logical arrays whatever their access, use the plain accessor.
    // The others split into restored and read-only ones.
    if (argument.access == Access::written || argument.type == Type::integer ||
        argument.type == Type::logical)
      return concat("arguments.array", call, ")");
    return concat(argument.access == Access::restored ? "arguments.restored" : "arguments.read_only", call,
                  ")");
  }
  // A scalar goes in as it is when the C entry takes it by value, and with "&" in front otherwise.
  return concat(is_by_value(argument) ? "" : "&", "arguments.scalar", call, ")");
}

std::string trial_function(const Routine& routine) {
  Words values;
  for (const auto& argument : routine.c_arguments) values.push_back(drawn(argument));
  return concat("void try_", routine.name, "(Arguments& arguments) { ", routine.name, "(", join(values),
                "); }\n");
}

/// The same call of the library's own C entry, for a routine that asks a query.
std::string library_trial_function(const Routine& routine) {
  Words values;
  for (const auto& argument : routine.c_arguments) values.push_back(drawn(argument));
  return concat("void library_", routine.name, "(Arguments& arguments) { library::", routine.name, "(",
                join(values), "); }\n");
}

/// A set of bits: the positions, in the upper-case list, of what the C entry supplies, or of the lengths
/// that it supplies if `lengths`.
std::uint64_t supplied_positions(const Routine& routine, bool lengths = false) {
  // Argument i sets bit i + 1, so the number of a bit is the 1-based position and bit 0 stays
  // clear. Arguments 0 and 2 give 2 | 8 = 10. The 64 bits hold positions up to 63.
  std::uint64_t positions = 0;
  for (std::size_t i = 0; i < routine.arguments.size(); ++i)
    if (const Argument& argument = routine.arguments[i];
        argument.is_supplied() && (!lengths || argument.form != Form::array))
      positions |= std::uint64_t{2} << i;
  return positions;
}

bool asks_a_query(const Routine& routine) { return std::ranges::any_of(routine.arguments, is_queried); }

}  // namespace

int main(int argc, char** argv) {
  std::string declarations;
  std::string library_declarations;
  std::string definitions;
  std::string list;
  for (const auto& table : read_tables({argv + 1, argv + argc})) {
    for (const auto& routine : table.routines) {
      const std::uint64_t supplied = supplied_positions(routine);
      // Skipping comes before anything is appended, so that the declarations, definitions and list
      // stay in step.
      if (!routine.has_c_face || supplied == 0) continue;
      declarations += upper_case_signature(routine, Audience::library) + ";\n";
      definitions += c_face(routine) + trial_function(routine);
      // Stays the null entry of the row unless the routine asks a query; only then is there a
      // library trial to name.
      std::string library_call = "nullptr";
      if (asks_a_query(routine)) {
        library_declarations += c_signature(routine, Audience::library) + ";\n";
        definitions += library_trial_function(routine);
        library_call = "library_" + routine.name;
      }
      // One row of the table, in the field order that Trial must have: name, supplied positions,
      // trial, supplied lengths, library trial.
      list += concat("  {\"", routine.name, "\", ", std::to_string(supplied), ", try_", routine.name, ", ",
                     std::to_string(supplied_positions(routine, true)), ", ", library_call, "},\n");
    }
  }
  // The library's declarations come first, in a sibling namespace, so that `library::` in the
  // trials below them resolves from inside `guarded`.
  std::cout << banner << "#include \"capi/trials.h\"\n\nnamespace vorn::capi::library {\nextern \"C\" {\n"
            << library_declarations << "}\n}\n\nnamespace vorn::capi::guarded {\n\nextern \"C\" {\n"
            << declarations << "}\n"
            << definitions << "\nconst Trial all[] = {\n"
            << list << "};\nconst std::span<const Trial> trials = all;\n\n}\n";
}
