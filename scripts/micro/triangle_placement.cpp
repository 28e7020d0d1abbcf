// What a short triangular call of any precision costs in two builds wherever its arrays lie: for each of 16
// places of A and B in a page, 256 bytes apart and moving in opposite directions, the two builds turn about,
// each by the best of batches of calls, and B is put back before each call. It answers whether a build that
// is slower on such a call with the same instructions is slower because of where the arrays happened to lie,
// as the sweep of small calls leaves them, or wherever they lie. It prints, for each call and build, the
// least, the median and the largest time in nanoseconds, and the old build's median over the new one's.
//
//     cmake --build build --target script_triangle_placement
//     taskset -c 11 build/scripts/triangle_placement OLD/libvorn.so NEW/libvorn.so [CALLS]
//
// CALLS, a file of lines that hold calls as the sweep of small calls writes them
// (`ZTRMM('R','L','T','U', 13,1, 1.0, A,13, B,13)`), replaces the calls below; other lines are skipped.
//
//     triangle_placement --once BUILD/libvorn.so CALLS
//
// makes each call of CALLS a few times in the one build and times nothing, for a profile of the code that
// the calls run (scripts/tools/hot_functions).
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

using Z = std::complex<double>;

/// A call of xTRMM or xTRSM, as the sweep of small calls writes it; its name's first letter sets the
/// precision, and a real one takes alpha's real part.
struct Call {
  const char* name;
  char side, uplo, trans, diag;
  Int m, n;
  Z alpha;
  Int lda, ldb;
};

/// Calls that stayed below the builds before in the sweep, all shorter than half a microsecond; the last
/// four run the same instructions as the head before to within 2%.
const Call built_in[] = {
    {"ztrmm_", 'L', 'U', 'C', 'U', 3, 1, 1.0, 3, 3},
    {"ztrmm_", 'R', 'U', 'T', 'U', 2, 3, 2.0, 5, 2},
    {"ztrmm_", 'R', 'L', 'T', 'N', 13, 5, 1.0, 5, 13},
    {"ztrmm_", 'L', 'L', 'C', 'N', 5, 1, 0.5, 128, 6},
    {"ztrmm_", 'L', 'U', 'N', 'U', 10, 10, -1.0, 10, 11},
    {"ztrsm_", 'L', 'U', 'C', 'U', 1, 38, 1.0, 1, 1},
    {"ctrmm_", 'L', 'L', 'T', 'U', 2, 78, {0.6, 0.8}, 4, 2},
    {"strsm_", 'L', 'U', 'T', 'U', 2, 83, 0.5, 2, 2},
    {"ztrmm_", 'L', 'L', 'T', 'N', 8, 8, -1.0, 9, 8},
    {"dtrsm_", 'L', 'L', 'T', 'N', 2, 21, -1.0, 2, 2},
};

constexpr int places = 16;

/// Whether each call is only made a few times, in the first build, untimed.
bool once = false;

/// The calls of the file at `path`, each kept as the line's text for its name.
std::vector<Call> calls_in(const char* path, std::vector<std::string>& names) {
  std::vector<Call> calls;
  FILE* file = std::fopen(path, "r");
  if (!file) return calls;
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    const char* at = std::strstr(line, "TR");
    if (!at || at == line || !std::strchr("SDCZ", at[-1]) || !std::strchr("MS", at[2])) continue;
    Call c{};
    char letter = at[-1], routine = at[2];
    double re = 0, im = 0;
    int read = std::sscanf(at + 4, "('%c','%c','%c','%c', %ld,%ld, (%lf,%lf), A,%ld, B,%ld)", &c.side,
                           &c.uplo, &c.trans, &c.diag, &c.m, &c.n, &re, &im, &c.lda, &c.ldb);
    if (read != 10) {
      read = std::sscanf(at + 4, "('%c','%c','%c','%c', %ld,%ld, %lf, A,%ld, B,%ld)", &c.side, &c.uplo,
                         &c.trans, &c.diag, &c.m, &c.n, &re, &c.lda, &c.ldb);
      if (read != 9) continue;
    }
    c.alpha = {re, im};
    names.push_back(std::string{char(letter - 'A' + 'a'), 't', 'r', routine == 'M' ? 'm' : 's', 'm', '_'});
    calls.push_back(c);
  }
  std::fclose(file);
  return calls;
}

/// The least, median and largest times of `c` in each build over the places, in nanoseconds.
template <class T>
std::array<std::array<double, 3>, 2> times_of(const Call& c, void* const (&builds)[2]) {
  constexpr Int spacing = 256 / sizeof(T);
  Int order = c.side == 'L' ? c.m : c.n;
  std::vector<T> a(c.lda * order + places * spacing), b(c.ldb * c.n + places * spacing), given(c.ldb * c.n);
  for (Int j = 0; j < order; ++j)
    for (Int i = 0; i < c.lda; ++i) a[i + j * c.lda] = i == j ? T(1.5) : T(0.5) / Real<T>(order);
  for (Int k = 0; k < Int(given.size()); ++k) given[k] = T(Real<T>(k % 7) - 3);
  T alpha;
  if constexpr (is_complex<T>) {
    alpha = T(c.alpha);
  } else {
    alpha = T(c.alpha.real());
  }
  std::vector<double> times[2];
  for (int place = 0; place < places; ++place) {
    // The two arrays move apart, so that each place also sets them differently beside each other.
    const T* at_a = a.data() + place * spacing;
    T* at_b = b.data() + (places - 1 - place) * spacing;
    for (int turn = 0; turn < 2; ++turn)
      for (int k = 0; k < 2; ++k) {
        int which = (k + place + turn) % 2;
        auto* f = reinterpret_cast<Triangular<T>*>(dlsym(builds[which], c.name));
        auto call = [&] {
          std::copy(given.begin(), given.end(), at_b);
          f(&c.side, &c.uplo, &c.trans, &c.diag, &c.m, &c.n, &alpha, at_a, &c.lda, at_b, &c.ldb, 1, 1, 1, 1);
        };
        if (once) {
          for (int r = 0; r < 3; ++r) call();
          return {};
        }
        double best = nanoseconds_a_call(call);
        if (turn == 1) times[which].push_back(best);
      }
  }
  std::array<std::array<double, 3>, 2> spread;
  for (int b = 0; b < 2; ++b) {
    std::sort(times[b].begin(), times[b].end());
    spread[b] = {times[b].front(), times[b][places / 2], times[b].back()};
  }
  return spread;
}

}  // namespace

int main(int argc, char** argv) {
  // In a profile both builds are the one named; the same path loads it once.
  once = argc == 4 && std::strcmp(argv[1], "--once") == 0;
  if (once) argv[1] = argv[2];
  if (argc < 3) return std::fprintf(stderr, "usage: %s OLD/libvorn.so NEW/libvorn.so\n", argv[0]), 2;
  void* builds[2];
  for (int b = 0; b < 2; ++b) {
    builds[b] = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL);
    if (!builds[b]) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  }
  std::vector<std::string> names;
  std::vector<Call> calls =
      argc > 3 ? calls_in(argv[3], names) : std::vector<Call>(std::begin(built_in), std::end(built_in));
  for (std::size_t k = 0; k < names.size(); ++k) calls[k].name = names[k].c_str();
  std::printf("%-46s %21s %21s %9s\n", "call", "old: least median most", "new: least median most", "old/new");
  for (const Call& c : calls) {
    std::array<std::array<double, 3>, 2> spread;
    switch (c.name[0]) {
      case 's': spread = times_of<float>(c, builds); break;
      case 'd': spread = times_of<double>(c, builds); break;
      case 'c': spread = times_of<std::complex<float>>(c, builds); break;
      default: spread = times_of<Z>(c, builds);
    }
    if (once) continue;
    char label[64];
    std::snprintf(label, sizeof label, "%s('%c','%c','%c','%c', %ld,%ld, A,%ld, B,%ld)", c.name, c.side,
                  c.uplo, c.trans, c.diag, long(c.m), long(c.n), long(c.lda), long(c.ldb));
    std::printf("%-46s", label);
    for (int b = 0; b < 2; ++b) std::printf(" %6.1f %6.1f %6.1f  ", spread[b][0], spread[b][1], spread[b][2]);
    std::printf(" %7.3f\n", spread[0][1] / spread[1][1]);
  }
}
