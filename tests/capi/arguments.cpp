#include "capi/arguments.h"

#include <map>
#include <numeric>

#include "support/arrays.h"

namespace vorn::test {
namespace {

constexpr Index array_size = 3 * Arguments::ld * Arguments::ld;

/// Read with the common leading dimension it is a positive definite matrix, or its upper triangle. Read as a
/// vector, a band or a packed matrix it is merely finite.
template <Scalar T>
std::vector<T> make_elements(bool triangular) {
  Random random;
  std::vector<T> elements(array_size);
  for (Index at = 0; at < array_size; ++at) {
    const Index i = at % Arguments::ld;
    const Index j = at / Arguments::ld % Arguments::ld;
    const T element = random.uniform<T>();
    if (i == j)
      elements[at] = T(RealOf<T>(2 * Arguments::ld + i) + real(element));
    else
      elements[at] = triangular && i > j ? T(0) : element;
  }
  return elements;
}

}  // namespace

Arguments::Arguments(std::string_view routine, Index m, Index n, std::minstd_rand& engine)
    : stem_(routine.substr(1)), engine_(engine), m_(m), n_(n), k_(draw(min(m, n) / 2, min(m, n))) {}

Index Arguments::draw(Index least, Index most) { return std::uniform_int_distribution(least, most)(engine_); }

Index Arguments::integer(std::string_view name) {
  if (name.starts_with("ld") || name == "mm" || name == "nzc") return ld;
  if (among(name, {"m", "mv"})) return m_;
  if (among(name, {"n", "ihi", "ihiz", "iu", "ilst", "kbot", "clend", "ncols", "bn", "nh", "nv"})) return n_;
  if (name == "k") return k_;
  if (among(name, {"nb", "nw"})) return max(k_, 1);
  if (name == "qsiz") return draw(n_, ld);
  if (name == "cutpnt") return n_ / 2;
  if (name == "l") return min(k_, std::abs(n_ - m_));
  if (among(name, {"p", "q"})) return draw(0, max(m_, n_));
  if (among(name, {"kl", "ku", "kd", "ka", "kb"})) return std::clamp<Index>(n_ - 1, 0, 2);
  if (among(name, {"nrhs", "ncc", "ncvt", "nru"})) return std::array<Index, 3>{1, 3, ld}[draw(0, 2)];
  if (among(name, {"itype", "ijob", "icompq"})) return draw(0, 5);
  if (among(name, {"offset", "sqre", "info"})) return 0;
  if (name == "logical") return -draw(0, 1);
  return name == "smlsiz" ? 3 : 1;
}

char Arguments::option(std::string_view name) {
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
  return among(name, {"t", "h"}) || stem_.starts_with("tg");
}

template <class T>
T* Arguments::keep(std::vector<T> values) {
  auto owner = std::make_shared<std::vector<T>>(std::move(values));
  storage_.push_back(owner);
  return owner->data();
}

template <class T>
T& Arguments::scalar(std::string_view name) {
  if constexpr (std::same_as<T, char>) {
    return *keep<T>({option(name)});
  } else if constexpr (std::same_as<T, Index>) {
    return *keep<T>({integer(name)});
  } else {
    return *keep<T>({T(name == "vu" ? 100 : name == "eps" ? 1e-6 : 1e-3)});
  }
}

template <class T>
T* Arguments::array(std::string_view name, [[maybe_unused]] bool read_only) {
  if constexpr (std::same_as<T, Index>) {
    // No interchanges, one block, each half in order, and every other eigenvalue selected.
    std::vector<Index> indices(array_size, name == "isplit" ? n_ : 1);
    if (!among(name, {"isplit", "iblock", "idxq"})) std::iota(indices.begin(), indices.end(), 1);
    if (name == "indxq") std::iota(indices.begin() + integer("cutpnt"), indices.end(), 1);
    return keep(std::move(indices));
  } else {
    static const std::array elements = {make_elements<T>(false), make_elements<T>(true)};
    const std::vector<T>& original = elements[is_triangular(name)];
    T* copy = keep(original);
    if (read_only)
      checks_.emplace_back(copy, [&original, name](const T* after) {
        EXPECT_TRUE(std::equal(original.begin(), original.end(), after)) << name << " is declared const";
      });
    return copy;
  }
}

template char& Arguments::scalar<char>(std::string_view);
template Index& Arguments::scalar<Index>(std::string_view);
template float& Arguments::scalar<float>(std::string_view);
template double& Arguments::scalar<double>(std::string_view);
template Complex32& Arguments::scalar<Complex32>(std::string_view);
template Complex64& Arguments::scalar<Complex64>(std::string_view);
template Index* Arguments::array<Index>(std::string_view, bool);
template float* Arguments::array<float>(std::string_view, bool);
template double* Arguments::array<double>(std::string_view, bool);
template Complex32* Arguments::array<Complex32>(std::string_view, bool);
template Complex64* Arguments::array<Complex64>(std::string_view, bool);

}  // namespace vorn::test
