// Times CSYMM, CHEMM, ZSYMM and ZHEMM of two builds of the library and of a yardstick library, turn about in
// one process on one thread, over calls drawn as the sweep of small calls draws them (orders 1 to 128, both
// sides and triangles, its scalars and leading dimensions), and checks that the two builds give the same
// bits.
//
//     cmake --build build --target script_time_complex_symm
//     OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/time_complex_symm OLD.so NEW.so YARD.so
//         [SEED] [CALLS] [list|slow] [ROUTINE...]
//
// For each routine, on each side and on both, and in each class of calls (side, order of A below a tile of
// 32, up to 64 or above, and the count of right-hand sides below 4, below 32 or more), it prints the medians
// over the calls of the old build's time over the new one's and of the yardstick's over the new one's, and
// how many of the calls the yardstick makes in less than 0.8 of the new build's time; each time is the median
// over 5 rounds. `list` prints each call and its times in nanoseconds as well, `slow` only the calls below
// 0.8. Names such as `csymm chemm` keep only those routines (all four by default). `SIDE=L` or `SIDE=R` keeps
// the calls of one side, and `ORDERS=4-17` those whose A has an order in that range, drawing on until CALLS
// of them are timed.
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "symm_draws.h"

namespace {

template <class T>
using SymmOf = void(const char*, const char*, const Int*, const Int*, const T*, const T*, const Int*,
                    const T*, const Int*, const T*, T*, const Int*, std::size_t, std::size_t);

template <class T>
SymmOf<T>* routine(const char* path, const std::string& name) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return reinterpret_cast<SymmOf<T>*>(dlsym(library, name.c_str()));
}

template <class T>
std::vector<T> values(Int count, Draw& draw) {
  std::vector<T> v(std::size_t(std::max<Int>(count, 1)));
  for (T& x : v) x = {Real<T>(draw.real(-1, 1)), Real<T>(draw.real(-1, 1))};
  return v;
}

struct Times {
  std::string label;
  double old_over_new, yard_over_new;
};

enum class Listing { none, all, slow };

void summarize(const std::string& name, const std::vector<Times>& results) {
  std::map<std::string, std::vector<const Times*>> classes;
  for (const Times& r : results) {
    classes[std::string(1, r.label[0])].push_back(&r);
    classes["B"].push_back(&r);
    classes[r.label].push_back(&r);
  }
  std::printf("%-6s %-20s %6s %9s %10s %6s\n", "", "class", "calls", "old/new", "yard/new", "< 0.8");
  for (const auto& [label, members] : classes) {
    std::vector<double> old_over_new, yard_over_new;
    for (const Times* r : members)
      old_over_new.push_back(r->old_over_new), yard_over_new.push_back(r->yard_over_new);
    const long below =
        std::count_if(yard_over_new.begin(), yard_over_new.end(), [](double x) { return x < 0.8; });
    std::printf("%-6s %-20s %6zu %9.3f %10.3f %6ld\n", name.c_str(), label.c_str(), old_over_new.size(),
                median(old_over_new), median(yard_over_new), below);
  }
}

/// Whether a call of `side` and an A of `order` is kept, as `SIDE` and `ORDERS` say.
bool kept(char side, Int order) {
  static const char* sides = std::getenv("SIDE");
  static const char* orders = std::getenv("ORDERS");
  if (sides != nullptr && *sides != side) return false;
  if (orders == nullptr) return true;
  long least = 0, most = 0;
  return std::sscanf(orders, "%ld-%ld", &least, &most) == 2 && order >= least && order <= most;
}

/// Times `calls` drawn calls of `name` in each library; returns how many gave other bits in the two builds.
template <class T>
long time_routine(char** paths, const std::string& name, Draw& draw, int calls, Listing listing) {
  SymmOf<T>* f[3] = {routine<T>(paths[0], name), routine<T>(paths[1], name), routine<T>(paths[2], name)};
  std::vector<Times> results;
  long differ = 0;
  for (int i = 0; i < calls; ++i) {
    const char side = draw.pick({'L', 'R'}), uplo = draw.pick({'U', 'L'});
    const Int m = draw.order(128), n = draw.order(128), order = side == 'L' ? m : n;
    const T alpha = alpha_of<T>(draw), beta = beta_of<T>(draw);
    const Int lda = draw.leading(order), ldb = draw.leading(m), ldc = draw.leading(m);
    const std::vector<T> a = values<T>(lda * order, draw), b = values<T>(ldb * n, draw),
                         c = values<T>(ldc * n, draw);
    if (!kept(side, order)) {
      --i;
      continue;
    }
    std::vector<T> out[3] = {c, c, c};
    std::function<void()> run[3];
    for (int l = 0; l < 3; ++l)
      run[l] = [&, l] {
        f[l](&side, &uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb, &beta, out[l].data(), &ldc, 1, 1);
      };
    run[0](), run[1]();
    differ += std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(T)) != 0;
    std::vector<double> times[3];
    for (int round = 0; round < 5; ++round)
      for (int k = 0; k < 3; ++k) {
        const int l = round % 2 == 0 ? k : 2 - k;
        // Each call starts from the same C, so that a beta of -1 does not leave zeros for the next.
        out[l] = c;
        times[l].push_back(nanoseconds_a_call(run[l]));
      }
    const double t[3] = {median(times[0]), median(times[1]), median(times[2])};
    results.push_back({symm_class(side, order, side == 'L' ? n : m), t[0] / t[1], t[2] / t[1]});
    if (listing == Listing::all || (listing == Listing::slow && t[2] / t[1] < 0.8))
      std::printf("%s('%c','%c', %ld,%ld, (%g,%g), lda %ld, ldb %ld, (%g,%g), ldc %ld) %9.0f %9.0f %9.0f\n",
                  name.c_str(), side, uplo, long(m), long(n), double(alpha.real()), double(alpha.imag()),
                  long(lda), long(ldb), double(beta.real()), double(beta.imag()), long(ldc), t[0], t[1],
                  t[2]);
  }
  summarize(name.substr(0, 5), results);
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    return std::fprintf(stderr, "usage: %s OLD NEW YARD [SEED] [CALLS] [list|slow] [ROUTINE...]\n", argv[0]),
           2;
  std::printf("%s\n", openblas_kernels.c_str());
  const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  const int calls = argc > 5 ? std::atoi(argv[5]) : 150;
  const std::string how = argc > 6 ? argv[6] : "";
  const Listing listing = how == "list" ? Listing::all : how == "slow" ? Listing::slow : Listing::none;
  std::vector<std::string> names;
  for (int i = 7; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty()) names = {"csymm", "chemm", "zsymm", "zhemm"};
  Draw draw(seed);
  long differ = 0;
  for (const std::string& name : names) {
    const std::string symbol = name + "_";
    differ += name[0] == 'c' ? time_routine<std::complex<float>>(argv + 1, symbol, draw, calls, listing)
                             : time_routine<std::complex<double>>(argv + 1, symbol, draw, calls, listing);
  }
  std::printf("calls whose bits differ between the builds: %ld\n", differ);
  return differ != 0;
}
