// Writes what declares the routines: the overloads for our code, the prototypes for callers, and
// the list for the linker.
#include "routine.h"
#include "spelling.h"

namespace vorn::generator {
namespace {

/// The declaration of an argument as entry functions and the overloads take it.
std::string value_parameter(const Argument& argument) {
  // Arrays and procedures are neither input nor output, so they keep the address form and reach
  // the routine unchanged.
  const bool input = argument.form == Form::input;
  if (!input && argument.form != Form::output) return address_parameter(argument);
  // Both string types carry their length, which `overload_body` reads back with `.size()` for the
  // hidden argument.
  if (argument.type == Type::string)
    return (input ? "std::string_view " : "std::span<char> ") + argument.name;
  if (argument.type == Type::logical && input) return "bool " + argument.name;
  return concat(spell(argument.type), input ? " " : "& ", argument.name);
}

/// Statements that call the gfortran face with the parameters of an overload.
std::string overload_body(const Routine& routine) {
  std::string body;
  Words values;
  for (const auto& argument : routine.arguments) {
    const std::string& name = argument.name;
    if (argument.form == Form::array || argument.form == Form::procedure) {
      values.push_back(name);
    } else if (argument.type == Type::string) {
      values.push_back(name + ".data()");
    } else if (argument.type == Type::logical && argument.form == Form::input) {
      // The face takes an address of an Index, which a bool parameter cannot give, so the flag is
      // widened into a local first: `upper` yields `const Index upper_word = upper;` and passes
      // `&upper_word`.
      body += concat("  const Index ", name, "_word = ", name, ";\n");
      values.push_back("&" + name + "_word");
    } else {
      values.push_back("&" + name);
    }
  }
  // Hidden text lengths follow all the visible arguments, in the same order, hence a second pass.
  // A single character counts as 1.
  for (const auto& argument : routine.arguments)
    if (argument.is_text()) values.push_back(argument.type == Type::string ? argument.name + ".size()" : "1");

  // gfortran returns a character through a leading address and length, so these two stand before
  // the visible arguments.
  if (routine.result == Type::character)
    return concat(body, "  char result{};\n  ", routine.name, "_(&result, 1, ", join(values),
                  ");\n  return result;\n");
  // A routine without a result takes this path too, since C++ lets a void function return a void
  // call.
  return concat(body, "  return ", routine.name, "_(", join(values), ");\n");
}

/// The template parameter lets a caller name the precision where no argument shows it.
std::string overload(const Routine& routine, const std::string& stem) {
  // The constraint admits only this row's element, so a call that names another precision drops
  // this overload. A row without precisions makes a plain function, which must be inline to stand
  // in a header.
  const std::string element = spell(routine.element);
  const std::string head = routine.element == Type::none
                               ? "inline "
                               : concat("template <std::same_as<", element, "> = ", element, ">\n");
  Words parameters;
  for (const auto& argument : routine.arguments) parameters.push_back(value_parameter(argument));
  return concat(head, routine.result == Type::logical ? "bool" : spell(routine.result), " ", stem, "(",
                join(parameters), ") {\n", overload_body(routine), "}\n");
}

}  // namespace

// Prototypes and overloads are gathered separately because overloads sharing a stem, and templates
// at all, cannot have C linkage. A routine is declared once but gets an overload for each stem.
std::string overloads_header(const Table& table) {
  std::string declarations;
  std::string overloads;
  for (const auto& routine : table.routines) {
    if (!routine.has_fortran_faces) continue;
    declarations += gfortran_signature(routine) + ";\n";
    for (const auto& stem : routine.stems) overloads += "\n" + overload(routine, stem);
  }
  return concat(banner, R"(#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "frame/scalar.h"

namespace vorn::f77 {

#pragma GCC visibility push(default)
extern "C" {
)",
                declarations, "}\n#pragma GCC visibility pop\n", overloads, "\n}\n");
}

std::string public_prototypes(const std::vector<Table>& tables) {
  std::string text(banner);
  for (const auto& table : tables) {
    text += "\n/* " + table.name + " */\n";
    for (const auto& routine : table.routines) {
      if (routine.has_c_face) text += c_signature(routine, Audience::callers) + ";\n";
      if (routine.has_fortran_faces) text += upper_case_signature(routine, Audience::callers) + ";\n";
    }
  }
  return text;
}

// Whatever `symbols_of` leaves out falls under `local: *` and is hidden, whatever its visibility
// in the source.
std::string version_script(const std::vector<Table>& tables) {
  std::string text = concat(banner, "{\n  global:\n");
  for (const auto& table : tables)
    for (const auto& routine : table.routines) text += "    " + join(symbols_of(routine), "; ") + ";\n";
  return text + "  local: *;\n};\n";
}

// Each flag adds 0 or 1. Three routines, one of them `no c` and another `c only`, give `2 2`,
// upper-case count first.
std::string entry_counts(const std::vector<Table>& tables) {
  std::size_t upper = 0, lower = 0;
  for (const auto& table : tables)
    for (const auto& routine : table.routines) {
      upper += routine.has_fortran_faces;
      lower += routine.has_c_face;
    }
  return std::to_string(upper) + " " + std::to_string(lower) + "\n";
}

}  // namespace vorn::generator
