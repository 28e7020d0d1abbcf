#include "frame/tuning.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "f77/auxiliary.h"
#include "frame/entries.h"
#include "frame/options.h"
#include "frame/plans.h"
#include "frame/threads.h"

namespace vorn {
namespace {

using Slot = std::atomic<Index>;

/// A setting, or its absence: then the query has its default, or asks a plan.
struct Cell {
  Slot slot = 0;
  bool exists = false;

  constexpr Cell() = default;
  constexpr Cell(Index value) : slot(value), exists(true) {}
};

/// A stem of up to seven letters as one word, its length in the top byte, so that two stems are equal just
/// when their keys are: a query compares words, not strings. Longer stems share one key that no row has.
constexpr std::uint64_t stem_key(std::string_view stem) {
  if (stem.size() > 7) return ~std::uint64_t{0};
  std::uint64_t key = std::uint64_t(stem.size()) << 56;
  if (!std::is_constant_evaluated() && stem.size() == 5) {  // a routine's name always gives five letters
    std::uint32_t head;
    std::memcpy(&head, stem.data(), sizeof head);
    return key | head | std::uint64_t(std::uint8_t(stem[4])) << 32;
  }
  for (std::size_t i = 0; i < stem.size(); ++i) key |= std::uint64_t(std::uint8_t(stem[i])) << (8 * i);
  return key;
}
constexpr std::uint64_t gbtrf_key = stem_key("GBTRF"), pbtrf_key = stem_key("PBTRF");

/// The block size, the least block size and the crossover point of a family, in its real and complex members.
struct Row {
  std::string_view real_stem, complex_stem;
  Cell real[3], complex[3];
};

// clang-format off
constinit Row routines[] = {
    {"GETRF", "GETRF", {84},           {64}},
    {"GEQRF", "GEQRF", {{}, 16, 0},    {{}, 2, 0}},
    {"GERQF", "GERQF", {56, 8, 0},     {56, 8, 256}},
    {"GELQF", "GELQF", {56, 8, 0},     {64, 8, 256}},
    {"GEQLF", "GEQLF", {32, 2, 128},   {32, 2, 128}},
    {"GEHRD", "GEHRD", {56, 8, 0},     {32, 8, 128}},
    {"GEBRD", "GEBRD", {28, {}, 128},  {32, {}, 256}},
    {"GETRI", "GETRI", {112, 8},       {96, 8}},
    {"POTRF", "POTRF", {84},           {2}},
    {"SYTRF", "SYTRF", {84, 16},       {64, 16}},
    {"",      "HETRF", {},             {64}},
    {"SYTRD", "HETRD", {{}, 8, 256},   {{}, 8, 256}},
    {"SYGST", "HEGST", {84},           {64}},
    {"ORGQR", "UNGQR", {84, 8, 128},   {64, 8, 128}},
    {"ORGRQ", "UNGRQ", {32, 2, 128},   {32, 2, 128}},
    {"ORGLQ", "UNGLQ", {56, 8, 0},     {64, 8, 128}},
    {"ORGQL", "UNGQL", {84, 8, 0},     {64, 8, 128}},
    {"ORGHR", "UNGHR", {32, 2, 128},   {32, 2, 128}},
    {"ORGTR", "UNGTR", {32, 2, 128},   {32, 2, 128}},
    {"ORGBR", "UNGBR", {32, 2, 128},   {32, 2, 128}},
    {"ORMQR", "UNMQR", {56, 8},        {64, 8}},
    {"ORMRQ", "UNMRQ", {56, 8},        {64, 8}},
    {"ORMLQ", "UNMLQ", {56, 8},        {64, 8}},
    {"ORMQL", "UNMQL", {56, 8},        {64, 8}},
    {"ORMHR", "UNMHR", {32, 2},        {32, 2}},
    {"ORMTR", "UNMTR", {32, 2},        {32, 2}},
    {"ORMBR", "UNMBR", {32, 2},        {32, 2}},
    {"GBTRF", "GBTRF", {28},           {32}},
    {"PBTRF", "PBTRF", {28},           {32}},
    {"TRTRI", "TRTRI", {112},          {96}},
    {"LAUUM", "LAUUM", {64},           {64}},
    {"STEBZ", "",      {0},            {}}};

constexpr Index widest_narrow_band = 64;
constinit Row narrow_band_routines[] = {
    {"GBTRF", "GBTRF", {1},            {1}},
    {"PBTRF", "PBTRF", {1},            {1}}};
// clang-format on

/// The rows of each class by their stems' keys, in an open table twice as long as a power of two above the
/// rows, so that a query finds its row in a probe or two. A stem is found at its first row, as in a scan.
class RowIndex {
 public:
  RowIndex() {
    for (auto& rows : rows_) rows.fill(none);
    for (std::size_t i = 0; i < std::size(routines); ++i)
      for (bool complex : {false, true}) {
        std::uint64_t key = stem_key(complex ? routines[i].complex_stem : routines[i].real_stem);
        std::size_t at = place(complex, key);
        if (rows_[complex][at] == none) rows_[complex][at] = std::uint8_t(i), keys_[complex][at] = key;
      }
  }

  Row* find(bool complex, std::uint64_t key) const {
    std::uint8_t row = rows_[complex][place(complex, key)];
    return row == none ? nullptr : &routines[row];
  }

 private:
  static constexpr std::size_t size = 128;
  static constexpr std::uint8_t none = 0xff;
  static_assert(2 * std::size(routines) <= size && size < none);

  /// Where `key` stands, or the empty place where it would.
  std::size_t place(bool complex, std::uint64_t key) const {
    std::size_t at = std::size_t((key * 0x9e3779b97f4a7c15u) >> 57);
    while (rows_[complex][at] != none && keys_[complex][at] != key) at = (at + 1) % size;
    return at;
  }

  std::array<std::uint8_t, size> rows_[2];
  std::array<std::uint64_t, size> keys_[2];
};
const RowIndex routine_index;

constexpr Index routine_defaults[] = {1, 2, 0};

constexpr Index shifts_query = 4, svd_crossover_query = 6, first_iparmq_query = 12, last_query = 16;
constexpr Index from_the_sizes = -1, ask_iparmq = -11111;

constinit Slot shifts[2] = {2, 2};  // real, complex
constinit Slot general[last_query - shifts_query] = {
    2, from_the_sizes, 1, 50, 25, 0, 0, ask_iparmq, ask_iparmq, ask_iparmq, ask_iparmq, ask_iparmq};

/// The first six characters of a routine's name. It is folded to upper case only if it starts in lower case.
class Name {
 public:
  explicit Name(std::string_view text) {
    text.copy(letters_.data(), letters_.size());
    if (upper_case(letters_[0]) != letters_[0])
      std::ranges::transform(letters_, letters_.begin(), upper_case);
  }
  char precision() const { return letters_[0]; }
  std::string_view stem() const { return {&letters_[1], letters_.size() - 1}; }

 private:
  std::array<char, 6> letters_ = {' ', ' ', ' ', ' ', ' ', ' '};
};

bool complex_letter(char precision) { return precision == 'C' || precision == 'Z'; }
bool known_letter(char precision) {
  return precision == 'S' || precision == 'D' || complex_letter(precision);
}

Slot* routine_slot(Query query, char precision, std::string_view stem, Index n2, Index n4) {
  bool complex = complex_letter(precision);
  const std::uint64_t key = stem_key(stem);
  bool narrow =
      (key == gbtrf_key && n4 <= widest_narrow_band) || (key == pbtrf_key && n2 <= widest_narrow_band);
  auto slot_in = [&](Row& row) {
    // The row's cells are chosen before the subscript: g++ 12 checking for undefined behaviour can build a
    // subscript of a choice of two arrays as two subscripts, and reads the index uninitialised in one.
    Cell* cells = complex ? row.complex : row.real;
    Cell& cell = cells[Index(query) - 1];
    return cell.exists ? &cell.slot : nullptr;
  };
  if (narrow) {
    for (Row& row : narrow_band_routines)
      if (key == stem_key(complex ? row.complex_stem : row.real_stem)) return slot_in(row);
    return nullptr;
  }
  Row* row = routine_index.find(complex, key);
  return row != nullptr ? slot_in(*row) : nullptr;
}

template <Scalar T>
std::optional<Index> planned(Query query, std::string_view stem, Index n1, Index n2) {
  // At least 1, or a caller that sizes its workspace by it would reject its own answer for an empty matrix.
  if (query == Query::block_size && stem == "GEQRF")
    return max(1, geqrf_plan<T>(ompaaz(), 1, n2, min(n1, n2)).nb);
  if (query == Query::block_size && stem == (is_complex<T> ? "HETRD" : "SYTRD"))
    return sytrd_plan<T>(ompaaz(), n1).nb;
  if (query == Query::least_block_size && stem == "GEBRD") return gebrd_plan<T>(ompaaz()).nb;
  return std::nullopt;
}

std::optional<Index> planned(Query query, char precision, std::string_view stem, Index n1, Index n2) {
  switch (precision) {
    case 'S': return planned<float>(query, stem, n1, n2);
    case 'D': return planned<double>(query, stem, n1, n2);
    case 'C': return planned<Complex32>(query, stem, n1, n2);
    default: return planned<Complex64>(query, stem, n1, n2);
  }
}

/// Only the low 32 bits of ISPEC count. 0 if it is no query.
Index query_number(Index ispec) {
  Index number = static_cast<std::int32_t>(ispec);
  return number >= 1 && number <= last_query ? number : 0;
}

Slot* slot_of(Index query, const Name& name, Index n2, Index n4) {
  if (query > shifts_query) return &general[query - shifts_query - 1];
  if (!known_letter(name.precision())) return nullptr;
  if (query == shifts_query) return &shifts[complex_letter(name.precision()) ? 1 : 0];
  return routine_slot(Query{query}, name.precision(), name.stem(), n2, n4);
}

}  // namespace

Index tuned(Query query, char precision, std::string_view stem, Index n1, Index n2, Index, Index n4) {
  if (!known_letter(precision)) return 1;
  if (Slot* slot = routine_slot(query, precision, stem, n2, n4)) return slot->load(std::memory_order_relaxed);
  return planned(query, precision, stem, n1, n2).value_or(routine_defaults[Index(query) - 1]);
}

Index frame::entry::ilaenv(Index ispec, std::string_view name, std::string_view opts, Index n1, Index n2,
                           Index n3, Index n4) {
  Index query = query_number(ispec);
  if (query == 0) return -1;
  Name routine(name);
  if (query < shifts_query) return tuned(Query{query}, routine.precision(), routine.stem(), n1, n2, n3, n4);

  Slot* slot = slot_of(query, routine, n2, n4);
  Index value = slot != nullptr ? slot->load(std::memory_order_relaxed) : 1;
  if (query == svd_crossover_query && value == from_the_sizes) return Index(float(min(n1, n2)) * 1.6f);
  if (query >= first_iparmq_query && value == ask_iparmq)
    return f77::iparmq(query, name, opts, n1, n2, n3, n4);
  return value;
}

void frame::entry::ilaenvset(Index ispec, std::string_view name, std::string_view, Index, Index n2, Index,
                             Index n4, Index nvalue, Index& info) {
  Index query = query_number(ispec);
  info = query == 0 ? -1 : 0;
  if (query == 0) return;
  if (Slot* slot = slot_of(query, Name(name), n2, n4)) slot->store(nvalue, std::memory_order_relaxed);
}

}  // namespace vorn
