// Writes the definitions of the three faces. Each calls the next: the C entry adds workspace and
// calls the upper-case entry, which converts logicals and calls the gfortran face, which is either
// the reference routine or a call of our entry function. A subroutine of ours whose logicals are only flags
// that it reads is called from the upper-case entry directly.
#include "routine.h"
#include "spelling.h"

#include <utility>

namespace vorn::generator {
namespace {

std::string statement(const std::string& text) { return "  " + text + ";\n"; }

std::string definition(const std::string& signature, const std::string& body) {
  return concat("\n", signature, " {\n", body, "}\n");
}

template <class Condition>
const Argument* find_argument(const std::vector<Argument>& arguments, Condition condition) {
  const auto found = std::ranges::find_if(arguments, condition);
  return found == arguments.end() ? nullptr : &*found;
}

const Argument* find_named(const std::vector<Argument>& arguments, const std::string& name) {
  return find_argument(arguments, [&](const Argument& other) { return other.name == name; });
}

bool sets_info(const Routine& routine) {
  const Argument* info = find_named(routine.arguments, "info");
  return info != nullptr && info->form == Form::output;
}

/// Leaves the face, with a report, if the memory for an array could not be had.
std::string check_memory(const Routine& routine, const Argument& array, const std::string& owner,
                         Type result) {
  const auto position = std::to_string(&array - routine.arguments.data() + 1);
  return statement(concat("if (!", owner, ") return no_memory<", spell(result), ">(\"", upper(routine.name),
                          "\", ", position, ", ", sets_info(routine) ? "info" : "nullptr", ")"));
}

/// A formula as C++, its integer arguments made into sizes that cannot overflow, but where they stand in
/// `as_given(...)`. `arguments` are the face's own, which holds them by address if `by_address`.
std::string evaluate(const std::string& formula, const std::vector<Argument>& arguments, bool by_address) {
  bool as_given = false;
  return rename_words(formula, [&](const std::string& word) {
    const bool given = std::exchange(as_given, word == "as_given");
    const Argument* argument = find_named(arguments, word);
    if (argument == nullptr) return word;
    const std::string value = (by_address ? "*" : "") + word;
    return argument->type == Type::integer && !given ? "dimension(" + value + ")" : value;
  });
}

// The gfortran face, and C entries that call our function directly.

std::string entry_value(const Argument& argument, bool from_c) {
  const std::string& name = argument.name;
  if (argument.form == Form::array || argument.form == Form::procedure) return name;
  if (argument.type == Type::string) return from_c ? name : concat("{", name, ", ", length_of(argument), "}");
  const std::string value = (from_c && is_by_value(argument) ? "" : "*") + name;
  const bool is_flag = argument.type == Type::logical && argument.form == Form::input;
  return is_flag ? "is_true(" + value + ")" : value;
}

std::string entry_call(const Routine& routine, bool from_c) {
  Words values;
  if (routine.entry_takes_name)
    values.push_back(concat("\"", from_c ? routine.name : upper(routine.name), "\""));
  for (const auto& argument : from_c ? routine.c_arguments : routine.arguments)
    values.push_back(entry_value(argument, from_c));
  return concat(routine.entry, "(", join(values), ")");
}

std::string gfortran_face(const Routine& routine) {
  const std::string lead = routine.result == Type::character ? "*result = " : "return ";
  return definition(gfortran_signature(routine), statement(lead + entry_call(routine, false)));
}

// The upper-case face.

/// The class of capi/border.h that stands between a caller's logical and gfortran's, if it needs one.
std::string converter(const Argument& argument) {
  if (argument.type != Type::logical || argument.is_supplied()) return "";
  if (argument.form == Form::procedure) return "Selector";
  return argument.form == Form::array ? "Logicals" : "Logical";
}

std::string return_result(const Routine& routine, const std::string& call) {
  return "return " + (routine.result == Type::logical ? "to_logical(" + call + ")" : call);
}

/// Whether the upper-case face may call our entry function itself, as the gfortran face does: a subroutine of
/// ours whose logicals are all flags that it only reads, which both faces read by their lowest bit alike. It
/// then saves a call of the gfortran face and the copies of the flags. Not `xerbla`, whose gfortran face a
/// program may replace (../replaceable.list), and which every face then reaches through it.
bool calls_entry_directly(const Routine& routine) {
  if (routine.entry.empty() || routine.result != Type::none || routine.name == "xerbla") return false;
  return std::ranges::none_of(routine.arguments, [](const Argument& argument) {
    return argument.type == Type::logical && !argument.is_supplied() && argument.form != Form::input;
  });
}

std::string upper_case_face(const Routine& routine) {
  if (calls_entry_directly(routine))
    return definition(upper_case_signature(routine, Audience::library),
                      statement("return " + entry_call(routine, false)));
  std::string body;
  Words values;
  if (routine.result == Type::character) values = {"result", "result_length"};
  for (const auto& argument : routine.arguments) {
    if (converter(argument).empty()) {
      values.push_back(argument.name);
      continue;
    }
    const std::string copy = argument.name + "_copy";
    Words sources = {argument.name};
    if (!argument.extent.empty()) sources.push_back(evaluate(argument.extent, routine.arguments, true));
    body += statement(concat(converter(argument), " ", copy, "(", join(sources), ")"));
    if (!argument.extent.empty()) body += check_memory(routine, argument, copy, routine.result);
    values.push_back(copy + ".get()");
  }
  for (const auto& argument : routine.arguments)
    if (argument.is_text()) values.push_back(length_of(argument));

  const std::string call = concat("f77::", routine.name, "_(", join(values), ")");
  body += statement(is_complex(routine.result) ? "*result = " + call : return_result(routine, call));
  return definition(upper_case_signature(routine, Audience::library), body);
}

// The C face.

/// The queried length that is this array's size, if there is one.
const Argument* queried_length(const Routine& routine, const Argument& array) {
  const Argument* length = find_named(routine.arguments, array.formula);
  return length != nullptr && is_queried(*length) ? length : nullptr;
}

std::string upper_case_call(const Routine& routine, bool is_query) {
  Words values;
  if (has_hidden_result(routine)) values.push_back("&result");
  if (routine.result == Type::character) values.push_back("1");
  for (const auto& argument : routine.arguments) {
    const std::string& name = argument.name;
    if (!argument.is_supplied())
      values.push_back((is_by_value(*find_named(routine.c_arguments, name)) ? "&" : "") + name);
    else if (argument.form != Form::array)
      values.push_back("&" + name);
    else if (is_query && queried_length(routine, argument) != nullptr)
      values.push_back("&" + name + "_answer");
    else
      values.push_back(name + ".data()");
  }
  for (const auto& argument : routine.arguments)
    if (argument.is_text())
      values.push_back(argument.type == Type::string ? "std::strlen(" + argument.name + ")" : "1");
  return concat(upper(routine.name), "(", join(values), ")");
}

std::string count(const Routine& routine, const std::string& formula) {
  return "count(" + evaluate(formula, routine.arguments, false) + ")";
}

std::string allocate(const Routine& routine, const Argument& array) {
  return statement(concat("Workspace<", spell(array.type), "> ", array.name, "(",
                          count(routine, array.formula), ")")) +
         check_memory(routine, array, array.name, routine.result);
}

/// The caller's integers other than leading dimensions, any of which may make the problem empty (see
/// `queried`). The formula in which they stand makes them sizes.
std::string dimensions(const Routine& routine) {
  Words values;
  for (const auto& argument : routine.c_arguments)
    if (argument.type == Type::integer && is_by_value(argument) && !argument.name.starts_with("ld"))
      values.push_back(argument.name);
  return join(values);
}

/// A queried length's formula with the answer in the place of `query`. `query(m, n)` names the integers of
/// which one is 0 where the problem is empty; a plain `query` takes them all.
std::string with_answer(const Routine& routine, const std::string& formula, const std::string& answer) {
  const auto at = formula.find("query");
  const auto after = at + std::string_view("query").size();
  std::string empties = dimensions(routine);
  auto rest = after;
  if (after < formula.size() && formula[after] == '(') {
    rest = formula.find(')', after) + 1;
    empties = formula.substr(after + 1, rest - after - 2);
  }
  return concat(formula.substr(0, at), "queried(", answer, ", {", empties, "})", formula.substr(rest));
}

/// Declares the lengths and arrays that the C entry supplies, asking the routine where it must.
std::string supply_workspace(const Routine& routine) {
  std::string lengths;
  std::string before_query;
  std::string after_query;
  for (const auto& argument : routine.arguments) {
    const std::string& name = argument.name;
    if (!argument.is_supplied()) continue;
    if (argument.form != Form::array) {
      const std::string value = is_queried(argument) ? "-1" : count(routine, argument.formula);
      lengths += statement(concat("Index ", name, " = ", value));
    } else if (const Argument* length = queried_length(routine, argument)) {
      const std::string formula = with_answer(routine, length->formula, name + "_answer");
      before_query += statement(concat(spell(argument.type), " ", name, "_answer{}"));
      after_query += statement(length->name + " = " + count(routine, formula));
      after_query += allocate(routine, argument);
    } else {
      before_query += allocate(routine, argument);
    }
  }
  if (after_query.empty()) return lengths + before_query;
  const std::string idle =
      routine.idle_where.empty()
          ? ""
          : statement("if (is_empty({" + evaluate(routine.idle_where, routine.arguments, false) +
                      "})) return");
  return concat(lengths, before_query, statement(upper_case_call(routine, true)),
                sets_info(routine) ? statement("if (*info != 0) return") : "", idle, after_query);
}

std::string c_face_body(const Routine& routine) {
  if (routine.entry_takes_name || !routine.has_fortran_faces)
    return statement(return_result(routine, entry_call(routine, true)));

  const std::string workspace = supply_workspace(routine);
  const std::string call = upper_case_call(routine, false);
  if (has_hidden_result(routine))
    return concat(workspace, statement(spell(routine.result) + " result{}"), statement(call),
                  statement("return result"));
  const Argument* extra =
      find_argument(routine.c_arguments, [](const Argument& argument) { return !argument.source.empty(); });
  if (extra == nullptr) return workspace + statement("return " + call);
  // The routine leaves the element alone when it rejects an argument.
  const std::string element = extra->source + ".data()[0]";
  return concat(workspace, statement(element + " = 0"), statement(call),
                statement(concat("*", extra->name, " = ", element)));
}

}  // namespace

std::string c_face(const Routine& routine) {
  return definition(c_signature(routine, Audience::library), c_face_body(routine));
}

std::string faces_source(const Table& table) {
  std::string text = concat(banner, "#include \"f77/", table.name, ".h\"\n\n#include <cstring>\n\n",
                            "#include \"capi/border.h\"\n#include \"capi/formulas.h\"\n");
  for (const auto& header : table.includes) text += "#include " + header + "\n";
  text += "\nnamespace vorn::capi {\n#pragma GCC visibility push(default)\nextern \"C\" {\n";
  for (const auto& routine : table.routines) {
    if (routine.has_fortran_faces && !routine.entry.empty()) text += gfortran_face(routine);
    if (routine.has_fortran_faces) text += upper_case_face(routine);
    if (routine.has_c_face) text += c_face(routine);
  }
  return text + "}\n#pragma GCC visibility pop\n}\n";
}

}  // namespace vorn::generator
