// Runs the expert drivers of linear systems (xGESVX, xGBSVX, xGTSVX, xPOSVX, xPPSVX, xPBSVX, xPTSVX,
// xSYSVX, xHESVX, xSPSVX, xHPSVX) and the estimators of the reciprocal condition number (xGECON, xGBCON,
// xGTCON, xPOCON, xPPCON, xPBCON, xPTCON, xSYCON, xHECON, xSPCON, xHPCON, xTRCON, xTPCON, xTBCON) of two
// builds of the library on the same inputs, and compares every bit of what they return.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_expert_drivers.cpp -ldl -o compare_expert_drivers
//     OMP_NUM_THREADS=3 ./compare_expert_drivers OLD/libvorn.so NEW/libvorn.so [mended]
//
// All four precisions, orders to 30, 1 and 3 right-hand sides, every FACT that needs no factors, TRANS, UPLO
// and NORM; the estimators are given the factors that their driver returned, or the matrix itself where it
// is triangular. Each case takes one of four inputs in turn: random numbers with -0 among them; the same with
// a NaN and infinities; the same with infinities alone; and signed zeros around a single 1. The diagonal of
// each matrix is raised, so that most factorisations go through. The packed symmetric indefinite drivers and
// estimators take no NaN: their factorisation can write outside its arrays on one. Every array lies between
// guard words, which must stay.
//
// With `mended`, a call whose only differences are these counts apart and fails nothing: an estimate (the
// driver's, its estimator's or the triangular one's) that the old build gave as NaN and the new one as 0, and
// a driver's INFO 0 with a NaN RCOND that the new one gives as N + 1. Prints each difference; the exit code
// is 1 if a result differs.
#include <complex>
#include <map>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

Library builds[2];
Tally tally;
std::map<std::string, long> mended_calls;
long mended_cases = 0;

/// How a routine holds its matrix.
enum class Storage { dense, general_band, definite_band, packed, tridiagonal, definite_tridiagonal };

/// A routine's arguments in order, a letter each:
///   F fact, T trans, U uplo, O norm, E equed       n order, r right-hand sides, l kl, u ku, k kd
///   A the matrix, a its leading dimension          X its factor, x the factor's leading dimension
///   P pivots        S, C scalings                  B right-hand sides, b their leading dimension
///   Y solution, y its leading dimension            c RCOND, d ANORM, f FERR, g BERR
///   W work, w its length, I IWORK or RWORK, K IWORK of real elements alone, J RWORK of complex elements
///   alone, V WORK of real elements or RWORK of complex ones, i INFO, 1 a hidden length, G DIAG
///   for the tridiagonal ones: 0 DL, D, 2 DU, 3 DLF, 4 DF, 5 DUF, 6 DU2 (for the definite one D and E, DF and
///   EF)
struct Routine {
  std::string stem;  // without its precision letter
  Storage storage;
  std::string arguments;
  bool complex_only = false;
};

const Routine drivers[] = {
    {"gesvx", Storage::dense, "FTnrAaXxPESCBbYycfgWIi111"},
    {"gbsvx", Storage::general_band, "FTnlurAaXxPESCBbYycfgWIi111"},
    {"gtsvx", Storage::tridiagonal, "FTnr0D23456PBbYycfgWIi11"},
    {"posvx", Storage::dense, "FUnrAaXxESBbYycfgWIi111"},
    {"ppsvx", Storage::packed, "FUnrAXESBbYycfgWIi111"},
    {"pbsvx", Storage::definite_band, "FUnkrAaXxESBbYycfgWIi111"},
    {"ptsvx", Storage::definite_tridiagonal, "FnrD034BbYycfgWJi1"},
    {"sysvx", Storage::dense, "FUnrAaXxPBbYycfgWwIi11"},
    {"hesvx", Storage::dense, "FUnrAaXxPBbYycfgWwIi11", true},
    {"spsvx", Storage::packed, "FUnrAXPBbYycfgWIi11"},
    {"hpsvx", Storage::packed, "FUnrAXPBbYycfgWIi11", true},
};

/// The estimator of each driver, given the factor that the driver returned (in A's place).
const std::map<std::string, std::string> estimators = {
    {"gesvx", "OnXxdcWIi1"}, {"gbsvx", "OnluXxPdcWIi1"}, {"gtsvx", "On3456PdcWKi1"}, {"posvx", "UnXxdcWIi1"},
    {"ppsvx", "UnXdcWIi1"},  {"pbsvx", "UnkXxdcWIi1"},   {"ptsvx", "n34dcVi"},       {"sysvx", "UnXxPdcWKi1"},
    {"hesvx", "UnXxPdcWi1"}, {"spsvx", "UnXPdcWKi1"},    {"hpsvx", "UnXPdcWi1"},
};

/// The triangular estimator that a driver's matrix is also given, as it stands.
const std::map<std::string, std::pair<const char*, std::string>> triangular = {
    {"gesvx", {"trcon", "OUGnAacWIi111"}},
    {"ppsvx", {"tpcon", "OUGnAcWIi111"}},
    {"pbsvx", {"tbcon", "OUGnkAacWIi111"}},
};

const char* estimator_stem(const std::string& driver) {
  static const std::map<std::string, const char*> stems = {
      {"gesvx", "gecon"}, {"gbsvx", "gbcon"}, {"gtsvx", "gtcon"}, {"posvx", "pocon"},
      {"ppsvx", "ppcon"}, {"pbsvx", "pbcon"}, {"ptsvx", "ptcon"}, {"sysvx", "sycon"},
      {"hesvx", "hecon"}, {"spsvx", "spcon"}, {"hpsvx", "hpcon"}};
  return stems.at(driver);
}

/// The inputs of the two_builds.h, and one more: the same as their second with no NaN.
enum class Kind { random, nonfinite, infinite, zeros };
const char* name_of(Kind kind) {
  return kind == Kind::infinite ? "Inf alone" : name_of(Input(int(kind) == 3 ? 2 : int(kind)));
}

template <class R>
std::vector<R> reals_of(Kind kind, std::size_t count, unsigned seed) {
  const Input input = kind == Kind::zeros    ? Input::zeros
                      : kind == Kind::random ? Input::random
                                             : Input::nonfinite;
  std::vector<R> x = input_of<R>(input, count, seed);
  if (kind == Kind::infinite)
    for (R& v : x)
      if (std::isnan(v)) v = std::numeric_limits<R>::infinity();
  return x;
}

constexpr std::size_t guard = 8;

/// A call's arrays, between guard words, as reals: one vector for each letter that names an array.
template <class T>
struct Arrays {
  using R = Real<T>;
  std::map<char, std::vector<R>> reals;
  std::map<char, std::vector<Int>> integers;
};

/// The positions of the diagonal in a matrix of order n, as elements.
std::vector<Int> diagonal(Storage storage, char uplo, Int n, Int lda, Int ku) {
  std::vector<Int> at;
  for (Int j = 0; j < n; ++j) switch (storage) {
      case Storage::dense: at.push_back(j + j * lda); break;
      case Storage::general_band: at.push_back(ku + j * lda); break;
      case Storage::definite_band: at.push_back((uplo == 'U' ? ku : 0) + j * lda); break;
      case Storage::packed: at.push_back(uplo == 'U' ? j + j * (j + 1) / 2 : j * (2 * n - j + 1) / 2); break;
      default: at.push_back(j);
    }
  return at;
}

template <class T>
void fill(std::vector<Real<T>>& reals, Kind kind, std::size_t elements, unsigned seed) {
  constexpr std::size_t parts = is_complex<T> ? 2 : 1;
  std::vector<Real<T>> content = reals_of<Real<T>>(kind, elements * parts, seed);
  reals.assign((elements + 2 * guard) * parts, Real<T>(-77));
  std::copy(content.begin(), content.end(), reals.begin() + guard * parts);
}

template <class T>
T* at(std::vector<Real<T>>& reals) {
  return reinterpret_cast<T*>(reals.data()) + guard;
}

/// Calls a routine whose arguments are all addresses or lengths, as many as `arguments` holds.
void invoke(void* routine, const std::vector<void*>& a) {
  std::vector<void*> p(a);
  p.resize(28, nullptr);
  using Any =
      void(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
           void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
  reinterpret_cast<Any*>(routine)(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                                  p[12], p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22],
                                  p[23], p[24], p[25], p[26], p[27]);
}

/// The length of WORK, enough for every routine here.
Int work_length(Int n) { return 64 * std::max<Int>(n, 1) + 64; }

struct Options {
  char fact, trans, uplo, norm, triangle, diag;
  Int n, nrhs, kl, ku;
};

/// Runs one driver and then its estimator in one build, and returns every real they wrote, guards
/// included, then RCOND of each, INFO of each and EQUED.
template <class T>
std::vector<Real<T>> run(const Library& build, const Routine& driver, const Options& o, Arrays<T> arrays,
                         Int& driver_info, Real<T>& driver_rcond) {
  using R = Real<T>;
  char fact = o.fact, trans = o.trans, uplo = o.uplo, norm = o.norm, equed = 'N';
  Int n = o.n, nrhs = o.nrhs, kl = o.kl, ku = o.ku, lda = 0, ldx = 0, ldb = std::max<Int>(n, 1);
  Int lwork = work_length(n), info[3] = {-99, -99, -99};
  R rcond[3] = {-1, -1, -1}, anorm = 1;
  char diag = o.diag;
  switch (driver.storage) {
    case Storage::dense: lda = ldx = std::max<Int>(n, 1); break;
    case Storage::general_band: lda = kl + ku + 1, ldx = 2 * kl + ku + 1; break;
    case Storage::definite_band: lda = ldx = ku + 1; break;
    default: break;
  }
  const std::size_t length = 1;
  // The arrays of reals; the rest hold elements.
  const std::string of_reals = driver.storage == Storage::definite_tridiagonal ? "JSCfgD3" : "JSCfg";
  auto arguments = [&](const std::string& letters, int which) {
    std::vector<void*> list;
    for (char letter : letters) {
      void* p = nullptr;
      switch (letter) {
        case 'F': p = &fact; break;
        case 'T': p = &trans; break;
        case 'U': p = &uplo; break;
        case 'O': p = &norm; break;
        case 'E': p = &equed; break;
        case 'G': p = &diag; break;
        case 'n': p = &n; break;
        case 'r': p = &nrhs; break;
        case 'l': p = &kl; break;
        case 'u':
        case 'k': p = &ku; break;
        case 'a': p = &lda; break;
        case 'x': p = &ldx; break;
        case 'b':
        case 'y': p = &ldb; break;
        case 'w': p = &lwork; break;
        case 'c': p = &rcond[which]; break;
        case 'd': p = &anorm; break;
        case 'i': p = &info[which]; break;
        case '1': p = std::bit_cast<void*>(length); break;
        case 'P': p = arrays.integers['P'].data() + guard; break;
        case 'K':
          if (is_complex<T>) continue;
          [[fallthrough]];
        case 'I':
          p = is_complex<T> ? static_cast<void*>(at<R>(arrays.reals['J']))
                            : static_cast<void*>(arrays.integers['I'].data() + guard);
          break;
        case 'J':
          if (!is_complex<T>) continue;
          p = at<R>(arrays.reals['J']);
          break;
        case 'V': p = is_complex<T> ? at<R>(arrays.reals['J']) : at<R>(arrays.reals['W']); break;
        default:
          p = of_reals.find(letter) != std::string::npos ? static_cast<void*>(at<R>(arrays.reals[letter]))
                                                         : static_cast<void*>(at<T>(arrays.reals[letter]));
      }
      list.push_back(p);
    }
    return list;
  };
  const std::string letter(1, prefix<T>);
  invoke(build.find(letter + driver.stem + "_"), arguments(driver.arguments, 0));
  driver_info = info[0];
  driver_rcond = rcond[0];
  if (info[0] == 0 || info[0] == n + 1)
    invoke(build.find(letter + estimator_stem(driver.stem) + "_"), arguments(estimators.at(driver.stem), 1));
  if (auto t = triangular.find(driver.stem); t != triangular.end()) {
    uplo = o.triangle;
    invoke(build.find(letter + t->second.first + "_"), arguments(t->second.second, 2));
  }
  std::vector<R> all;
  for (auto& [letter, reals] : arrays.reals) all.insert(all.end(), reals.begin(), reals.end());
  for (auto& [letter, integers] : arrays.integers)
    for (Int k : integers) all.push_back(R(k));
  all.insert(all.end(), {rcond[1], rcond[2], R(info[1]), R(info[2]), R(equed), rcond[0], R(info[0])});
  return all;
}

template <class T>
void expert(bool mend) {
  using R = Real<T>;
  unsigned seed = 1;
  for (const Routine& driver : drivers) {
    if (driver.complex_only && !is_complex<T>) continue;
    const bool packed_indefinite = driver.stem == "spsvx" || driver.stem == "hpsvx";
    const bool equilibrates = driver.arguments.find('S') != std::string::npos;
    const bool transposes = driver.arguments[1] == 'T';
    const bool triangles = driver.arguments.find('U') != std::string::npos;
    for (Int n : {0, 1, 2, 3, 5, 8, 13, 30})
      for (Int nrhs : {1, 3})
        for (char fact : {'N', 'E'})
          for (char option : {'N', 'T', 'C', 'U', 'L'})
            for (char norm : {'O', 'I'}) {
              if (fact == 'E' && !equilibrates) continue;
              if (transposes ? (option == 'U' || option == 'L')
                             : (option == 'N' || option == 'T' || option == 'C'))
                continue;
              if (!triangles && !transposes && option != 'U') continue;
              Kind kind = Kind(seed % 4);
              if (packed_indefinite && kind == Kind::nonfinite) kind = Kind::infinite;
              const Int kl = std::min<Int>(2, std::max<Int>(n - 1, 0)), ku = std::max<Int>(n - 1, 0) / 2 + 1;
              Options o{fact, option, option, norm, triangles ? option : "UL"[seed % 2], "NU"[seed / 2 % 2],
                        n,    nrhs,   kl,     ku};
              const Int nn = std::max<Int>(n, 1);
              Int size = 0, factor = 0, lda = nn;
              switch (driver.storage) {
                case Storage::dense: size = factor = nn * nn; break;
                case Storage::general_band:
                  size = (kl + ku + 1) * nn, factor = (2 * kl + ku + 1) * nn, lda = kl + ku + 1;
                  break;
                case Storage::definite_band: size = factor = (ku + 1) * nn, lda = ku + 1; break;
                case Storage::packed: size = factor = nn * (nn + 1) / 2; break;
                default: size = factor = nn;
              }
              Arrays<T> arrays;
              fill<T>(arrays.reals['A'], kind, size, seed);
              fill<T>(arrays.reals['X'], Kind::zeros, factor, seed + 1);
              fill<T>(arrays.reals['B'], kind == Kind::zeros ? Kind::zeros : Kind::random, nn * nrhs,
                      seed + 2);
              fill<T>(arrays.reals['Y'], Kind::zeros, nn * nrhs, seed + 3);
              fill<T>(arrays.reals['W'], Kind::zeros, work_length(n), seed + 4);
              for (char letter : {'S', 'C', 'f', 'g', 'J'})
                fill<R>(arrays.reals[letter], Kind::zeros, (letter == 'f' || letter == 'g' ? nrhs : 2 * nn),
                        seed + 5);
              arrays.integers['P'].assign(nn + 2 * guard, -7);
              arrays.integers['I'].assign(nn + 2 * guard, -7);
              const char uplo = triangles ? option : 'U';
              // Raise the diagonal of the matrix, so that most factorisations go through.
              const auto raise = [&](std::vector<R>& reals, Storage storage, Int ld) {
                for (Int k : diagonal(storage, uplo, n, ld, ku)) {
                  T* p = at<T>(reals) + k;
                  if (!std::isfinite(std::real(*p))) continue;
                  *p = T(std::real(*p) + R(n + 2));
                }
              };
              if (driver.storage == Storage::tridiagonal) {
                for (char letter : {'0', '2'}) fill<T>(arrays.reals[letter], kind, nn, seed + 6);
                arrays.reals['D'] = arrays.reals['A'];
                for (char letter : {'3', '4', '5', '6'})
                  fill<T>(arrays.reals[letter], Kind::zeros, nn, seed + 7);
                raise(arrays.reals['D'], Storage::tridiagonal, 1);
                arrays.reals.erase('A');
                arrays.reals.erase('X');
              } else if (driver.storage == Storage::definite_tridiagonal) {
                fill<R>(arrays.reals['D'], kind, nn, seed + 6);
                for (R& v : arrays.reals['D'])
                  v = std::isfinite(v) && v != R(-77) ? std::abs(v) + R(n + 2) : v;
                fill<T>(arrays.reals['0'], kind, nn, seed + 8);
                fill<R>(arrays.reals['3'], Kind::zeros, nn, seed + 7);
                fill<T>(arrays.reals['4'], Kind::zeros, nn, seed + 7);
                arrays.reals.erase('A');
                arrays.reals.erase('X');
              } else {
                raise(arrays.reals['A'], driver.storage, lda);
              }
              ++seed;
              const std::string what = std::string(1, prefix<T>) + driver.stem + " n=" + std::to_string(n) +
                                       " nrhs=" + std::to_string(nrhs) + " " + fact + option + norm + " " +
                                       name_of(kind);
              Int info[2];
              R rcond[2];
              std::vector<R> result[2];
              for (int b = 0; b < 2; ++b) result[b] = run<T>(builds[b], driver, o, arrays, info[b], rcond[b]);
              if (mend) {
                // The old results as the mends would leave them: each NaN estimate that the new build gives
                // as 0 (the driver's, its estimator's, the triangular one's), and a driver's INFO 0 with a
                // NaN estimate as N + 1.
                std::vector<R> as_mended = result[0];
                const std::size_t count = as_mended.size(), driver_rcond = count - 2, driver_info = count - 1;
                bool estimates = false, verdict = false;
                for (std::size_t k : {count - 7, count - 6, driver_rcond})
                  if (std::isnan(as_mended[k]) && result[1][k] == 0) as_mended[k] = 0, estimates = true;
                if (info[0] == 0 && std::isnan(rcond[0]) && info[1] == n + 1)
                  as_mended[driver_info] = R(n + 1), verdict = true;
                Tally check;
                check.results(as_mended.data(), result[1].data(), count, 0, 0, what);
                if ((estimates || verdict) && check.differ == 0) {
                  const std::string name = std::string(1, prefix<T>) + driver.stem;
                  if (verdict) ++mended_calls[name + ": a NaN RCOND now ends with INFO N + 1"];
                  if (estimates) ++mended_calls[name + ": a NaN estimate now 0"];
                  ++mended_cases;
                  continue;
                }
              }
              tally.results(result[0].data(), result[1].data(), result[0].size(), long(info[0]),
                            long(info[1]), what);
            }
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_builds(argc, argv, builds, "[mended]");
  const bool mend = given(argc, argv, "mended");
  expert<float>(mend);
  expert<double>(mend);
  expert<std::complex<float>>(mend);
  expert<std::complex<double>>(mend);
  if (mend) {
    for (auto& [name, count] : mended_calls) std::printf("%s: %ld calls\n", name.c_str(), count);
    std::printf("%ld cases that the library mends, counted apart\n", mended_cases);
  }
  return tally.report(false);
}
