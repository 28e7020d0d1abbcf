// How types, names and signatures are written in the generated files.
#pragma once

#include <string>

#include "routine.h"
#include "text.h"

namespace vorn::generator {

/// Inside the library types have the names of src/frame/; for callers, those of <vorn.h>.
enum class Audience { library, callers };

inline constexpr std::string_view banner =
    "/* Generated from the tables in src/capi/tables/. Do not edit. */\n";

inline bool is_complex(Type type) { return type == Type::complex || type == Type::double_complex; }

/// Whether this is a length that the C entry learns from a workspace query.
inline bool is_queried(const Argument& argument) { return mentions(argument.formula, "query"); }

/// Whether the C entry takes the argument by value.
bool is_by_value(const Argument& argument);

/// Whether the upper-case entry returns its result through a hidden first argument.
inline bool has_hidden_result(const Routine& routine) {
  return is_complex(routine.result) || routine.result == Type::character;
}

/// The name of the hidden length of a character argument.
inline std::string length_of(const Argument& argument) { return argument.name + "_length"; }

/// The symbols that the library exports for a routine.
Words symbols_of(const Routine& routine);

std::string spell(Type type, Audience audience = Audience::library);

/// The declaration of an argument that is passed by address.
std::string address_parameter(const Argument& argument, Audience audience = Audience::library);

std::string gfortran_signature(const Routine& routine);
std::string upper_case_signature(const Routine& routine, Audience audience);
std::string c_signature(const Routine& routine, Audience audience);

}  // namespace vorn::generator
