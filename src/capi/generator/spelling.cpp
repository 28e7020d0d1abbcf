/*
 * Turns a parsed routine into the C declarations and symbol names that the generator writes out.
 * The signature functions decide the name, the type spellings and the parameters. The two Fortran
 * faces share one builder, and every signature ends in the helper that puts result, name and
 * parameters together. Type names come from a single table with one spelling for the library and
 * one for callers.
 */
#include "spelling.h"

#include <map>
#include <utility>

namespace vorn::generator {
namespace {

// An empty list becomes `void`, since empty parentheses in C before C23 leave the parameters
// unchecked. The name may also be a pointer declarator, as for procedure arguments.
std::string signature(const std::string& result, const std::string& name, const Words& parameters) {
  return concat(result, " ", name, "(", parameters.empty() ? "void" : join(parameters), ")");
}

/// Every argument by address, then the hidden lengths.
std::string fortran_signature(const Routine& routine, const std::string& name, bool hidden_result,
                              Audience audience) {
  const std::string result = spell(routine.result, audience);
  Words parameters;
  if (hidden_result) parameters.push_back(result + "* result");
  // Both callers hide a character result, so this length directly follows the result pointer.
  if (routine.result == Type::character) parameters.push_back("size_t result_length");
  for (const auto& argument : routine.arguments) parameters.push_back(address_parameter(argument, audience));
  for (const auto& argument : routine.arguments)
    if (argument.is_text()) parameters.push_back("size_t " + length_of(argument));
  return signature(hidden_result ? "void" : result, name, parameters);
}

}  // namespace

bool is_by_value(const Argument& argument) {
  // An explicit passing overrides the rule below; the table directive for complex scalars relies
  // on this.
  if (argument.passing != Passing::usual) return argument.passing == Passing::by_value;
  return argument.form == Form::input && argument.type != Type::string;
}

Words symbols_of(const Routine& routine) {
  Words symbols;
  if (routine.has_fortran_faces) symbols = {upper(routine.name), routine.name + "_"};
  if (routine.has_c_face) symbols.push_back(routine.name);
  return symbols;
}

std::string spell(Type type, Audience audience) {
  // A new Type needs a row here, or `at` throws std::out_of_range.
  static const std::map<Type, std::pair<std::string, std::string>> names = {
      {Type::none, {"void", "void"}},
      {Type::integer, {"Index", "vorn_int"}},
      {Type::logical, {"Index", "vorn_logical"}},
      {Type::character, {"char", "char"}},
      {Type::string, {"char", "char"}},
      {Type::word, {"uint64_t", "uint64_t"}},
      {Type::real, {"float", "float"}},
      {Type::double_real, {"double", "double"}},
      {Type::complex, {"Complex<float>", "vorn_complex"}},
      {Type::double_complex, {"Complex<double>", "vorn_doublecomplex"}}};
  return audience == Audience::library ? names.at(type).first : names.at(type).second;
}

std::string address_parameter(const Argument& argument, Audience audience) {
  const std::string type = spell(argument.type, audience);
  // The parameters recurse, so a procedure takes all of its own by address: a logical `pick` with
  // one real input `x` becomes `Index (*pick)(const float* x)` in the library.
  if (argument.form == Form::procedure) {
    Words parameters;
    for (const auto& parameter : argument.parameters)
      parameters.push_back(address_parameter(parameter, audience));
    return signature(type, "(*" + argument.name + ")", parameters);
  }
  // Callers must not offer read-only memory for an array that is restored. Our own code holds it as an input.
  const bool constant = argument.form == Form::input || argument.access == Access::read_only ||
                        (argument.access == Access::restored && audience == Audience::library);
  return concat(constant ? "const " : "", type, "* ", argument.name);
}

std::string gfortran_signature(const Routine& routine) {
  // Only a character result is hidden here; a complex one is returned, whereas the upper-case
  // entry hides both.
  return fortran_signature(routine, routine.name + "_", routine.result == Type::character, Audience::library);
}

std::string upper_case_signature(const Routine& routine, Audience audience) {
  return fortran_signature(routine, upper(routine.name), has_hidden_result(routine), audience);
}

std::string c_signature(const Routine& routine, Audience audience) {
  Words parameters;
  for (const auto& argument : routine.c_arguments)
    parameters.push_back(is_by_value(argument) ? concat(spell(argument.type, audience), " ", argument.name)
                                               : address_parameter(argument, audience));
  return signature(spell(routine.result, audience), routine.name, parameters);
}

}  // namespace vorn::generator
