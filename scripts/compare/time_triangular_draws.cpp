// Times triangular multiplies or solves of shapes drawn from a seed in several libraries, turn about on one
// thread, and prints for each call every other library's time over the first's (above 1 where the first is
// faster), then the median, the least and the geometric mean of each ratio over the calls.
//
//     cmake --build build --target script_time_triangular_draws
//     taskset -c 13 build/scripts/time_triangular_draws build/libvorn.so OLD/libvorn.so OTHER.so
//         ztrmm 200 1 side=R n=1-4
//
// After the libraries (arguments with a '/' in them) come the routine, the number of calls and the seed, then
// filters: side=, uplo=, trans= and diag= list the letters that may be drawn, and m= and n= a range of orders
// (m=1-16). Orders are drawn from 1 to 128 as the sweep of small calls draws them, half evenly and half
// evenly over their logarithm, with alpha 1, -1, 2 or 0.5 (or a complex one), leading dimensions that fit, 1
// to 3 more, or 64, 128 or 256, and a triangle whose diagonal is near 1 in size. The libraries work on the
// same arrays and B is put back before each call, which is timed with it. A ratio is the median over 5
// rounds of each library's best time of batches of calls.
#include <omp.h>

#include <complex>
#include <functional>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

struct Filters {
  std::string side = "LR", uplo = "UL", trans = "NTC", diag = "NU";
  Int m_low = 1, m_high = 128, n_low = 1, n_high = 128;
};

Filters filters_of(int argc, char** argv, int first) {
  Filters f;
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    std::size_t at = word.find('=');
    if (at == std::string::npos) continue;
    std::string key = word.substr(0, at), value = word.substr(at + 1);
    auto range = [&](Int& low, Int& high) {
      std::size_t dash = value.find('-');
      low = std::atol(value.c_str());
      high = dash == std::string::npos ? low : std::atol(value.c_str() + dash + 1);
    };
    if (key == "side") f.side = value;
    if (key == "uplo") f.uplo = value;
    if (key == "trans") f.trans = value;
    if (key == "diag") f.diag = value;
    if (key == "m") range(f.m_low, f.m_high);
    if (key == "n") range(f.n_low, f.n_high);
  }
  return f;
}

struct Draw {
  std::mt19937_64 engine;
  char pick(const std::string& letters) { return letters[engine() % letters.size()]; }
  Int order(Int low, Int high) {
    if (engine() % 2) return low + Int(engine() % std::uint64_t(high - low + 1));
    double u = std::uniform_real_distribution<double>(std::log(double(low)), std::log(high + 1.0))(engine);
    return std::clamp(Int(std::exp(u)), low, high);
  }
  Int leading(Int rows) {
    switch (engine() % 4) {
      case 0: return std::max<Int>(rows, 1);
      case 1: return rows + 1 + Int(engine() % 3);
      default: return std::max<Int>(rows, Int{64} << (engine() % 3));
    }
  }
};

template <class T>
int run(const std::vector<Library>& libraries, const std::string& routine, int calls, unsigned seed,
        const Filters& f) {
  Draw draw{std::mt19937_64(seed)};
  const std::size_t count = libraries.size();
  std::vector<std::vector<double>> ratios(count);
  for (int c = 0; c < calls; ++c) {
    const char side = draw.pick(f.side), uplo = draw.pick(f.uplo), diag = draw.pick(f.diag);
    char trans = draw.pick(f.trans);
    if (!is_complex<T> && trans == 'C') trans = 'T';
    const Int m = draw.order(f.m_low, f.m_high), n = draw.order(f.n_low, f.n_high);
    const Int order = side == 'L' ? m : n, lda = draw.leading(order), ldb = draw.leading(m);
    const double alphas[] = {1, -1, 2, 0.5};
    T alpha = T(alphas[draw.engine() % 4]);
    if constexpr (is_complex<T>)
      if (draw.engine() % 3 == 0) alpha = T(0.6, 0.8);
    std::vector<Real<T>> reals = input_of<Real<T>>(
        Input::random, (is_complex<T> ? 2 : 1) * (lda * order + ldb * n), seed + unsigned(c));
    // B lies a few lines past a multiple of 4 KB from the copy that restores it, which would slow the copy.
    const Int apart = 320 / Int(sizeof(T));
    std::vector<T> a(lda * order), given(ldb * n), room(ldb * n + apart);
    T* b = room.data() + apart;
    std::memcpy(static_cast<void*>(a.data()), reals.data(), a.size() * sizeof(T));
    std::memcpy(static_cast<void*>(given.data()), reals.data() + (is_complex<T> ? 2 : 1) * a.size(),
                given.size() * sizeof(T));
    for (Int j = 0; j < order; ++j)
      for (Int i = 0; i < order; ++i) {
        T& x = a[i + j * lda];
        x = i == j ? (std::real(x) < 0 ? T(-1) : T(1)) + x : x / T(Real<T>(order));
      }
    std::vector<std::function<void()>> runs;
    for (const Library& library : libraries) {
      auto call = library.find<Triangular<T>>(routine + "_");
      runs.push_back([&, call] {
        std::copy(given.begin(), given.end(), b);
        call(&side, &uplo, &trans, &diag, &m, &n, &alpha, a.data(), &lda, b, &ldb, 1, 1, 1, 1);
      });
    }
    constexpr int rounds = 5;
    std::vector<std::vector<double>> times(count);
    for (int round = 0; round < rounds; ++round)
      for (std::size_t k = 0; k < count; ++k) {
        std::size_t which = (k + std::size_t(round)) % count;
        times[which].push_back(best_of_batches(runs[which], 2e-3));
      }
    std::vector<double> median(count);
    for (std::size_t k = 0; k < count; ++k) {
      std::sort(times[k].begin(), times[k].end());
      median[k] = times[k][rounds / 2];
    }
    std::printf("%8.1f ns", 1e9 * median[0]);
    for (std::size_t k = 1; k < count; ++k) {
      ratios[k].push_back(median[k] / median[0]);
      std::printf(" %7.3f", median[k] / median[0]);
    }
    std::string text = routine;
    for (char& x : text) x = char(std::toupper(x));
    std::printf("  %s('%c','%c','%c','%c', %ld,%ld, %s, A,%ld, B,%ld)\n", text.c_str(), side, uplo, trans,
                diag, long(m), long(n),
                is_complex<T> && std::imag(alpha) != 0
                    ? "(0.6,0.8)"
                    : std::to_string(std::real(alpha)).substr(0, 4).c_str(),
                long(lda), long(ldb));
  }
  std::printf("\nlibrary   median   least  geomean  below 0.95  below 0.8 (its time over the first's)\n");
  for (std::size_t k = 1; k < count; ++k) {
    std::vector<double>& r = ratios[k];
    std::sort(r.begin(), r.end());
    double log_sum = 0;
    for (double x : r) log_sum += std::log(x);
    auto below = [&](double floor) {
      return std::count_if(r.begin(), r.end(), [&](double x) { return x < floor; });
    };
    std::printf("lib%zu   %8.3f %7.3f %8.3f %11ld %10ld\n", k + 1, r[r.size() / 2], r.front(),
                std::exp(log_sum / double(r.size())), long(below(0.95)), long(below(0.8)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  std::vector<Library> libraries;
  int i = 1;
  for (; i < argc && std::strchr(argv[i], '/'); ++i) {
    void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    if (std::strstr(argv[i], "openblas")) std::printf("%s\n", openblas_kernels.c_str());
    libraries.push_back({handle});
  }
  if (libraries.empty() || i + 3 > argc)
    return std::fprintf(stderr, "usage: %s FIRST.so [OTHER.so]... ROUTINE CALLS SEED [key=value]...\n",
                        argv[0]),
           2;
  const std::string routine = argv[i];
  const int calls = std::atoi(argv[i + 1]);
  const unsigned seed = unsigned(std::atol(argv[i + 2]));
  const Filters f = filters_of(argc, argv, i + 3);
  switch (routine[0]) {
    case 's': return run<float>(libraries, routine, calls, seed, f);
    case 'd': return run<double>(libraries, routine, calls, seed, f);
    case 'c': return run<std::complex<float>>(libraries, routine, calls, seed, f);
    default: return run<std::complex<double>>(libraries, routine, calls, seed, f);
  }
}
