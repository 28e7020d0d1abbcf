/*
 * Makes up arguments from their names alone. Scalars and arrays that a routine may write are fresh
 * cells in storage that lives as long as the `Arguments` object, while floating-point arrays start
 * from shared, write-protected pages, either as copies or as the pages themselves. A restored
 * array is compared with its page when the object dies. Sizes and options are drawn from the
 * caller's engine, so the order in which arguments are requested decides their values.
 */
#include "capi/arguments.h"

#include <sys/mman.h>

#include <map>
#include <numeric>

#include "support/arrays.h"

namespace vorn::test {
namespace {

// Room for three matrices of order `ld`, 3072 elements in all.
constexpr Index array_size = 3 * Arguments::ld * Arguments::ld;

/// Read with the common leading dimension it is a positive definite matrix, or its upper triangle. Read as a
/// vector, a band or a packed matrix it is merely finite. Its pages cannot be written.
template <Scalar T>
const T* frozen_elements(bool triangular) {
  constexpr std::size_t bytes = array_size * sizeof(T);
  Random random;
  auto* elements =
      static_cast<T*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // The pattern starts again every 1024 elements: element 1030 is row 6 of column 0 in the second
  // matrix. The diagonal is real and grows from about 64, to outweigh the rest of its row.
  for (Index at = 0; at < array_size; ++at) {
    const Index i = at % Arguments::ld;
    const Index j = at / Arguments::ld % Arguments::ld;
    const T element = random.uniform<T>();
    if (i == j)
      elements[at] = T(RealOf<T>(2 * Arguments::ld + i) + real(element));
    else
      elements[at] = triangular && i > j ? T(0) : element;
  }
  // From here on a routine that writes to an input faults at once, even if it writes back the same
  // value.
  EXPECT_EQ(mprotect(elements, bytes, PROT_READ), 0);
  return elements;
}

}  // namespace

// The stem is the name without its type letter, "getrf" for "dgetrf". It is a view, so the
// caller's string must outlive this object. `k_` is drawn last because `draw` needs `engine_`; for
// m = 7 and n = 5 it lies between 2 and 5.
Arguments::Arguments(std::string_view routine, Index m, Index n, std::minstd_rand& engine, Index leading)
    : stem_(routine.substr(1)),
      engine_(engine),
      m_(m),
      n_(n),
      leading_(leading),
      k_(draw(min(m, n) / 2, min(m, n))) {}

Index Arguments::draw(Index least, Index most) { return std::uniform_int_distribution(least, most)(engine_); }

// The first match wins, and a name that nothing matches, such as an increment, gets 1.
Index Arguments::integer(std::string_view name) {
  if (name.starts_with("ld") || name == "mm" || name == "nzc") return leading_;
  if (among(name, {"m", "mv"})) return m_;
  if (among(name, {"n", "ihi", "ihiz", "iu", "ilst", "kbot", "clend", "ncols", "bn", "nh", "nv"})) return n_;
  if (name == "k") return k_;
  if (among(name, {"nb", "nw"})) return max(k_, 1);
  if (name == "qsiz") return draw(n_, leading_);
  if (name == "cutpnt") return n_ / 2;
  if (name == "l") return min(k_, std::abs(n_ - m_));
  if (among(name, {"p", "q"})) return draw(0, max(m_, n_));
  // Keeps a bandwidth below the order: 0 for n = 0 or 1, 1 for n = 2, and 2 from there on.
  if (among(name, {"kl", "ku", "kd", "ka", "kb"})) return std::clamp<Index>(n_ - 1, 0, 2);
  if (among(name, {"nrhs", "ncc", "ncvt", "nru"})) return std::array<Index, 3>{1, 3, ld}[draw(0, 2)];
  if (among(name, {"itype", "ijob", "icompq"})) return draw(0, 5);
  if (among(name, {"offset", "sqre", "info"})) return 0;
  if (name == "logical") return -draw(0, 1);
  return name == "smlsiz" ? 3 : 1;
}

char Arguments::option(std::string_view name) {
  // A name missing from this table chooses between N and V.
  static const std::map<std::string_view, std::string_view> letters = {
      {"balanc", "NB"},  {"compq", "NVIP"}, {"compz", "NVI"}, {"diag", "NU"},    {"direct", "B"},
      {"eigsrc", "QN"},  {"equed", "N"},    {"fact", "NE"},   {"howmny", "AS"},  {"initv", "N"},
      {"job", "NESVB"},  {"jobq", "QN"},    {"jobu", "UNAS"}, {"jobvt", "NASO"}, {"jobz", "NVASO"},
      {"norm", "1IOMF"}, {"order", "BE"},   {"range", "AVI"}, {"sense", "NEVB"}, {"side", "LR"},
      {"signs", "OD"},   {"sort", "S"},     {"storev", "R"},  {"trans", "NTC"},  {"transr", "N"},
      {"uplo", "UL"},    {"vect", "NVQPB"}, {"jobu1", "YN"},  {"jobu2", "YN"},   {"jobv1t", "YN"},
      {"jobv2t", "YN"}};
  const std::string_view choices = letters.contains(name) ? letters.at(name) : "NV";
  const char capital = choices[draw(0, std::ssize(choices) - 1)];
  return draw(0, 1) == 0 ? capital : static_cast<char>(std::tolower(capital));
}

/// Schur forms, Hessenberg matrices and triangular factors.
bool Arguments::is_triangular(std::string_view name) const {
  // In the routines whose stem starts with "tg" every array counts as triangular, whatever its
  // name.
  return among(name, {"t", "h"}) || stem_.starts_with("tg");
}

template <class T>
T* Arguments::keep(std::vector<T> values) {
  // `shared_ptr<void>` remembers how to delete each vector, so one list can own elements of any
  // type. The pointer handed out stays valid as the list grows, since only the owners move.
  auto owner = std::make_shared<std::vector<T>>(std::move(values));
  storage_.push_back(owner);
  return owner->data();
}

template <class T>
T& Arguments::scalar(std::string_view name) {
  if constexpr (std::same_as<T, char>) {
    return *keep<T>({option(name)});
  } else if constexpr (std::same_as<T, Index>) {
    // The inner braces make a vector of one element with this value, not a vector of this length.
    return *keep<T>({integer(name)});
  } else {
    // With `vl` at 1e-3 and `vu` at 100, the interval between them is never empty.
    return *keep<T>({T(name == "vu" ? 100 : name == "eps" ? 1e-6 : 1e-3)});
  }
}

template <class T>
T* Arguments::array(std::string_view name) {
  if constexpr (std::same_as<T, Index>) {
    // No interchanges, one block, each half in order, and every other eigenvalue selected.
    std::vector<Index> indices(array_size, name == "isplit" ? n_ : 1);
    // Counting from 1 makes pivots that exchange nothing, and logicals that alternate between true
    // and false when bit 0 decides.
    if (!among(name, {"isplit", "iblock", "idxq"})) std::iota(indices.begin(), indices.end(), 1);
    // Starts again at the cut: for n = 7 the cut is 3 and the indices run 1, 2, 3, 1, 2, 3, 4.
    if (name == "indxq") std::iota(indices.begin() + integer("cutpnt"), indices.end(), 1);
    return keep(std::move(indices));
  } else {
    return keep<T>({read_only<T>(name), read_only<T>(name) + array_size});
  }
}

template <Scalar T>
const T* Arguments::restored(std::string_view name) {
  T* copy = array<T>(name);
  // The deleter frees nothing; it is the check itself, run when `checks_` is destroyed. It
  // compares the whole array, so writes beyond the part that the routine should use are found too.
  // `name` is a view and must last until then.
  checks_.emplace_back(copy, [original = read_only<T>(name), name](const T* after) {
    EXPECT_TRUE(std::equal(after, after + array_size, original)) << name << " is not restored";
  });
  return copy;
}

template <Scalar T>
const T* Arguments::read_only(std::string_view name) const {
  // Made once for each type at first use and shared by all objects, so `restored` can compare with
  // the same pages later.
  static const std::array elements = {frozen_elements<T>(false), frozen_elements<T>(true)};
  return elements[is_triangular(name)];
}

// The templates are defined in this file only, so each type that a test uses has to be
// instantiated here.
template char& Arguments::scalar<char>(std::string_view);
template Index& Arguments::scalar<Index>(std::string_view);
template Index* Arguments::array<Index>(std::string_view);

// NOLINTBEGIN(bugprone-macro-parentheses): a type in a template's arguments cannot stand in parentheses.
#define VORN_INSTANTIATE_ARGUMENTS(T)                         \
  template T& Arguments::scalar<T>(std::string_view);         \
  template T* Arguments::array<T>(std::string_view);          \
  template const T* Arguments::restored<T>(std::string_view); \
  template const T* Arguments::read_only<T>(std::string_view) const
// NOLINTEND(bugprone-macro-parentheses)
VORN_INSTANTIATE_ARGUMENTS(float);
VORN_INSTANTIATE_ARGUMENTS(double);
VORN_INSTANTIATE_ARGUMENTS(Complex32);
VORN_INSTANTIATE_ARGUMENTS(Complex64);

}  // namespace vorn::test
