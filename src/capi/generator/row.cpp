/*
 * Turns one table row into a `Routine` for each precision letter it starts with. `parse_row` cuts
 * off the letters and the name pattern, then `parse_routine` reads the same remaining text afresh
 * for every letter. Alternatives in braces are settled first, so the `Cursor` that reads
 * arguments, result, entry and clauses sees plain text for one precision. Anything malformed or
 * left over throws std::runtime_error, so no partly read row is returned.
 */
#include "row.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "spelling.h"
#include "text.h"

namespace vorn::generator {
namespace {

constexpr auto npos = std::string_view::npos;

// The complaint is built even when the condition holds, so its expression must be valid in both
// cases.
void require(bool condition, const std::string& complaint) {
  if (!condition) throw std::runtime_error(complaint);
}

template <class Value>
Value required(std::optional<Value> value, const std::string& complaint) {
  if (!value) throw std::runtime_error(complaint);
  return *std::move(value);
}

/// The precision for which a row is being read.
struct Precision {
  std::string_view all;  ///< The letters of the row.
  // The position in `all` also picks from alternatives that give one choice for each letter.
  std::size_t index;

  char letter() const { return all[index]; }
  bool is_complex() const { return letter() == 'c' || letter() == 'z'; }
  bool is_single() const { return letter() == 's' || letter() == 'c'; }
  Type real() const { return is_single() ? Type::real : Type::double_real; }
  Type complex() const { return is_single() ? Type::complex : Type::double_complex; }
  // In a `-` row there is no element, though `real()` and `complex()` still answer with the double
  // types.
  Type element() const {
    if (letter() == '-') return Type::none;
    return is_complex() ? complex() : real();
  }
};

/// Reads a piece of a row from left to right.
class Cursor {
 public:
  // `rest_` is trimmed here and after every `take`, so the other methods never have to skip
  // blanks.
  explicit Cursor(std::string_view text) : rest_(trim(text)) {}

  bool at_end() const { return rest_.empty(); }
  std::string peek_word() const {
    return {rest_.begin(), std::ranges::find_if_not(rest_, is_word_character)};
  }
  std::string word() {
    require(!peek_word().empty(), "expected a name before '" + rest_ + "'");
    return take(peek_word().size());
  }
  std::string rest() { return take(rest_.size()); }
  // Stops before the mark, or takes everything if the mark does not occur.
  std::string until(std::string_view mark) { return take(std::min(rest_.find(mark), rest_.size())); }

  /// Steps over a word or a sign if it comes next.
  bool accept(std::string_view token) {
    // A word must match whole, so `of` is not accepted at `offset`, while a sign need only be a
    // prefix. The token must not be empty.
    if (is_word_character(token[0]) ? peek_word() != token : !rest_.starts_with(token)) return false;
    take(token.size());
    return true;
  }

  /// The text between a pair of brackets, if the opening one comes next.
  std::optional<std::string> enclosed(char open, char close) {
    // Empty brackets give an empty string, not nullopt. `parse_argument` relies on this to tell
    // `a[]`, an array of the caller's, from a scalar `a`.
    if (!rest_.starts_with(open)) return std::nullopt;
    int depth = 0;
    for (std::size_t i = 0; i < rest_.size(); ++i) {
      // Only this kind of bracket is counted: in `(f(x), n) -> int` the depth runs 1, 2, 1, 0 and
      // the outer pair is taken.
      depth += (rest_[i] == open) - (rest_[i] == close);
      if (depth == 0) return trim(take(i + 1).substr(1, i - 1));
    }
    throw std::runtime_error(concat("'", open, "' is not closed"));
  }

  void finish() const { require(at_end(), "unexpected '" + rest_ + "'"); }

 private:
  std::string take(std::size_t count) {
    std::string taken = trim(rest_.substr(0, count));
    rest_ = trim(rest_.substr(count));
    return taken;
  }

  std::string rest_;
};

/// Replaces each {a|b|...} by the alternative for this precision.
std::string choose_alternatives(std::string text, Precision precision) {
  for (auto open = text.find('{'); open != npos; open = text.find('{')) {
    const auto close = text.find('}', open);
    require(close != npos, "'{' is not closed");
    const Words choices = split(text.substr(open + 1, close - open - 1), '|');
    // One choice for each letter takes precedence over real and complex. In a row `sdcz`, `{a|b}`
    // gives b for c and z, but in a row `sd` it gives a for s and b for d.
    const bool one_each = choices.size() == precision.all.size();
    require(one_each || choices.size() == 2, "give {real|complex}, or a choice for each precision");
    text.replace(open, close + 1 - open, choices[one_each ? precision.index : precision.is_complex()]);
  }
  return text;
}

/// Spells out T, R and C in a formula or in the template arguments of an entry.
std::string spell_out_types(std::string_view text, Precision precision) {
  return rename_words(text, [&](const std::string& word) {
    if (word == "T") return spell(precision.element());
    if (word == "R") return spell(precision.real());
    return word == "C" ? spell(precision.complex()) : word;
  });
}

// Leaves the cursor where it was if the next word is no type, so that `parse_argument` can read
// `n` as a name and default to an integer.
std::optional<Type> accept_type(Cursor& cursor, Precision precision) {
  std::map<std::string, Type> types = {
      {"void", Type::none},          {"int", Type::integer},
      {"bool", Type::logical},       {"char", Type::character},
      {"string", Type::string},      {"word", Type::word},
      {"float", Type::real},         {"complex", Type::complex},
      {"double", Type::double_real}, {"doublecomplex", Type::double_complex}};
  // Without precisions, T, R and C are ordinary names.
  if (precision.element() != Type::none)
    types.insert({{"T", precision.element()}, {"R", precision.real()}, {"C", precision.complex()}});
  if (!types.contains(cursor.peek_word())) return std::nullopt;
  return types[cursor.word()];
}

// Declared ahead because a procedure's parameters are themselves arguments.
std::vector<Argument> parse_arguments(std::string_view list, Precision precision);

// The order is fixed: passing, access, type, `&`, name, then at most one of brackets, parentheses
// or `=`. A modifier out of place is read as a name or left for `finish` to reject.
Argument parse_argument(std::string_view text, Precision precision) {
  Cursor cursor(text);
  Argument argument;
  if (cursor.accept("byvalue")) argument.passing = Passing::by_value;
  if (cursor.accept("byaddress")) argument.passing = Passing::by_address;
  if (cursor.accept("const")) argument.access = Access::read_only;
  if (cursor.accept("restored")) argument.access = Access::restored;
  argument.type = accept_type(cursor, precision).value_or(Type::integer);
  if (cursor.accept("&")) argument.form = Form::output;
  argument.name = cursor.word();

  if (const auto size = cursor.enclosed('[', ']')) {
    argument.form = Form::array;
    argument.formula = spell_out_types(*size, precision);
    if (cursor.accept("of")) argument.extent = cursor.rest();
    // The upper-case face converts a caller's logical array into a copy, for which it must know
    // the length.
    require(argument.type != Type::logical || argument.is_supplied() || !argument.extent.empty(),
            "say how many elements of '" + argument.name + "' are read: [] of n");
  } else if (const auto list = cursor.enclosed('(', ')')) {
    argument.form = Form::procedure;
    argument.parameters = parse_arguments(*list, precision);
  } else if (cursor.accept("=")) {
    (argument.form == Form::output ? argument.source : argument.formula) =
        spell_out_types(cursor.rest(), precision);
  }
  cursor.finish();
  return argument;
}

std::vector<Argument> parse_arguments(std::string_view list, Precision precision) {
  std::vector<Argument> arguments;
  std::set<std::string> names;
  for (const auto& text : split(list, ',')) {
    if (text.empty()) continue;  // An alternative that leaves the argument out.
    arguments.push_back(parse_argument(text, precision));
    // Formulas refer to arguments by name, so a repeated name would be ambiguous.
    require(names.insert(arguments.back().name).second, "'" + text + "' repeats a name");
  }
  return arguments;
}

// An ordinary argument goes into both lists, one with a source only into the C entry's, and a
// supplied one only into the Fortran one. Both keep the order of the row.
void set_arguments(Routine& routine, const std::vector<Argument>& arguments) {
  for (const auto& argument : arguments) {
    if (argument.source.empty()) routine.arguments.push_back(argument);
    if (!argument.is_supplied()) routine.c_arguments.push_back(argument);
    // The array's size must be the bare name, as in `work[lwork]`, which is how the C face pairs
    // the two. The whole list is searched, so the array may come before or after its length.
    const auto sized_by_it = [&](const Argument& array) { return array.formula == argument.name; };
    require(!is_queried(argument) || std::ranges::any_of(arguments, sized_by_it),
            "no array has the queried length '" + argument.name + "'");
    require(
        !is_queried(argument) || argument.formula.starts_with("max(query"),
        "the queried length '" + argument.name + "' takes the routine's least as a floor: max(query, least)");
  }
}

/// Turns `area::function<arguments> for precisions` into a qualified name; empty if this precision
/// is left to the reference library.
std::string parse_binding(Cursor& cursor, Precision precision) {
  std::string entry = "vorn::" + cursor.word() + "::entry::";
  require(cursor.accept("::"), "expected area::function after '='");
  entry += cursor.word();
  const std::string usual = precision.element() == Type::none ? "" : "T";
  // Writing `<>` gives an entry without template arguments even in a row with precisions.
  const std::string parameters = cursor.enclosed('<', '>').value_or(usual);
  if (!parameters.empty()) entry += "<" + spell_out_types(parameters, precision) + ">";
  // Tested last, so that the binding is read to its end for the precisions left out as well, and
  // `finish` finds nothing over.
  if (cursor.accept("for") && cursor.word().find(precision.letter()) == npos) return "";
  return entry;
}

// A failed `accept` does not move the cursor, so one cursor serves the later branches. `stem`
// replaces all the stems, those of twins included.
void apply_clause(Routine& routine, const std::string& clause) {
  if (clause == "no c")
    routine.has_c_face = false;
  else if (clause == "c only")
    routine.has_fortran_faces = false;
  else if (clause == "named")
    routine.entry_takes_name = true;
  else if (Cursor cursor(clause); cursor.accept("stem"))
    routine.stems = {cursor.word()};
  else if (cursor.accept("idle") && cursor.accept("where"))
    routine.idle_where = cursor.rest();
  else
    throw std::runtime_error("unknown clause '" + clause + "'");
}

/// The name without whatever stands for the precision: a '?', or else alternatives at its start.
std::string stem_of(std::string pattern, Precision precision) {
  // Leading alternatives are dropped only if there was no '?'. `{s|d|sc|dz}nrm2` becomes `nrm2`,
  // but `?{or|un}gqr` keeps its choice and becomes `orgqr` or `ungqr`.
  if (std::erase(pattern, '?') == 0 && pattern.starts_with('{')) pattern.erase(0, pattern.find('}') + 1);
  return choose_alternatives(pattern, precision);
}

/// The routine's own stem, then those of its twins.
Words stems_of(const std::string& pattern, Precision precision) {
  // For `?{or|un}gqr` in a row `sdcz`, s gets `orgqr` and then `ungqr`, so either stem can be
  // called at every precision. Equal stems are dropped, or the same overload would be defined
  // twice.
  Words stems = {stem_of(pattern, precision)};
  for (std::size_t twin = 0; twin < precision.all.size(); ++twin) {
    const auto stem = stem_of(pattern, {precision.all, twin});
    if (std::ranges::count(stems, stem) == 0) stems.push_back(stem);
  }
  return stems;
}

Routine parse_routine(const std::string& pattern, const std::string& rest, Precision precision) {
  Routine routine;
  routine.name = choose_alternatives(pattern, precision);
  std::ranges::replace(routine.name, '?', precision.letter());
  require(!routine.name.empty() && std::ranges::all_of(routine.name, is_word_character),
          "'" + pattern + "' is not a name");
  // Taken from the pattern, since the finished name no longer shows where the precision stood.
  routine.stems = stems_of(pattern, precision);
  routine.element = precision.element();

  // Alternatives are settled before the text is split, so a choice may hold whole arguments or
  // clauses. One that comes out empty for this precision is skipped below.
  const Words clauses = split(choose_alternatives(rest, precision), ';');
  Cursor cursor(clauses.front());
  const std::string list = required(cursor.enclosed('(', ')'), "expected an argument list");
  set_arguments(routine, parse_arguments(list, precision));
  if (cursor.accept("->"))
    routine.result = required(accept_type(cursor, precision), "expected a type after '->'");
  if (cursor.accept("=")) routine.entry = parse_binding(cursor, precision);
  cursor.finish();

  for (std::size_t i = 1; i < clauses.size(); ++i)
    if (!clauses[i].empty()) apply_clause(routine, clauses[i]);
  // Checked after the clauses, which set both flags. Without Fortran faces, or with a name to
  // pass, the C face calls the entry function itself and so needs one.
  require(!routine.entry.empty() || (routine.has_fortran_faces && !routine.entry_takes_name),
          "the row needs an entry function");
  return routine;
}

}  // namespace

std::vector<Routine> parse_row(std::string_view row) {
  Cursor cursor(row);
  const std::string letters = cursor.until(" ");
  require(letters == "-" || letters.find_first_not_of("sdcz") == npos,
          "a row starts with its precisions (of sdcz) or with '-'");
  const std::string pattern = cursor.until("(");
  const std::string rest = cursor.rest();

  std::vector<Routine> routines(letters.size());
  // `Precision` only views `letters`, which must outlive these calls.
  for (std::size_t index = 0; index < letters.size(); ++index)
    routines[index] = parse_routine(pattern, rest, {letters, index});
  return routines;
}

}  // namespace vorn::generator
