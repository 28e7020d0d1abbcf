// Times small level-3 calls of two builds of the library on one thread and on a team, and prints how fast
// each setting runs against the old build on one thread: the share of one thread's speed that a team keeps.
//
//     g++ -std=c++20 -O2 -Ibench -fopenmp scripts/compare/time_small_products.cpp -ldl -o time_small_products
//     taskset -c 0-7 ./time_small_products OLD/libvorn.so NEW/libvorn.so 5 old:1,old:8,new:8,new:1
//         d gemm NN 64 64 64  s trmm LUN 100 100 0  z syrk UN 64 0 64 ...
//
// The third argument is the number of rounds; each round times every setting, in the reverse order every
// other round, and keeps the best time of batches of calls. A case is a precision (s, d, c or z), a routine
// (gemm, symm, syrk, herk, syr2k, her2k, trmm, trsm), its options and M N K: GEMM multiplies M by K by K by
// N; SYMM and TRMM and TRSM work from the left on an M by N matrix; the rank updates update an order M with
// depth K. Each setting prints the range and the median over the rounds. Teams of a shared machine are slow
// at random: repeat, on fixed cores.
#include <omp.h>

#include <complex>
#include <functional>
#include <memory>

#include "level3_faces.h"
#include "timing.h"
#include "two_builds.h"

namespace {

template <class T>
using Syrk = void(const char*, const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*,
                  T*, const Int*, Length, Length);

struct Case {
  std::string name;
  std::function<void(const Library&)> call;
};

/// `count` values in [-1, 1]; with `order`, a diagonal that keeps a triangular solve in range.
template <class T>
std::shared_ptr<std::vector<T>> values(Int count, unsigned seed, Int order = 0) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  auto v = std::make_shared<std::vector<T>>(std::max<Int>(count, 1));
  for (T& x : *v) x = T(uniform(generator));
  for (Int i = 0; i < order; ++i) (*v)[i + i * order] = T(order + 1);
  return v;
}

std::string letter(const std::string& options, std::size_t i) { return options.substr(i, 1); }

template <class T>
Case make(const std::string& routine, const std::string& options, Int m, Int n, Int k) {
  const std::string symbol = std::string(1, prefix<T>) + routine + "_";
  const std::string name = symbol.substr(0, symbol.size() - 1) + " " + options + " " + std::to_string(m) +
                           "x" + std::to_string(n) + "x" + std::to_string(k);
  const Int most = std::max({m, n, k});
  const auto a = values<T>(most * most, 1, routine == "trsm" ? m : 0), b = values<T>(most * most, 2),
             c = values<T>(m * std::max(n, m), 3), kept = std::make_shared<std::vector<T>>(*c);
  const T alpha(1), beta(0.5);
  if (routine == "gemm")
    return {name, [=](const Library& l) {
              Int lda = options[0] == 'N' ? m : k, ldb = options[1] == 'N' ? k : n;
              l.find<Gemm<T>>(symbol)(letter(options, 0).c_str(), letter(options, 1).c_str(), &m, &n, &k,
                                      &alpha, a->data(), &lda, b->data(), &ldb, &beta, c->data(), &m, 1, 1);
            }};
  if (routine == "symm")
    return {name, [=](const Library& l) {
              l.find<Symm<T>>(symbol)(letter(options, 0).c_str(), letter(options, 1).c_str(), &m, &n, &alpha,
                                      a->data(), &m, b->data(), &m, &beta, c->data(), &m, 1, 1);
            }};
  if (routine == "syrk")
    return {name, [=](const Library& l) {
              Int lda = options[1] == 'N' ? m : k;
              l.find<Syrk<T>>(symbol)(letter(options, 0).c_str(), letter(options, 1).c_str(), &m, &k, &alpha,
                                      a->data(), &lda, &beta, c->data(), &m, 1, 1);
            }};
  if constexpr (is_complex<T>)
    if (routine == "herk")
      return {name, [=](const Library& l) {
                Int lda = options[1] == 'N' ? m : k;
                const Real<T> one = 1, half = 0.5;
                l.find<Rank<T, Real<T>>>(symbol)(letter(options, 0).c_str(), letter(options, 1).c_str(), &m,
                                                 &k, &one, a->data(), &lda, &half, c->data(), &m, 1, 1);
              }};
  if (routine == "syr2k" || routine == "her2k")
    return {name, [=](const Library& l) {
              Int lda = options[1] == 'N' ? m : k;
              const Real<T> half = 0.5;
              const std::string uplo_letter = letter(options, 0), trans_letter = letter(options, 1);
              const char *uplo = uplo_letter.c_str(), *trans = trans_letter.c_str();
              if constexpr (is_complex<T>)
                if (routine == "her2k")
                  return l.find<Rank2<T, Real<T>>>(symbol)(uplo, trans, &m, &k, &alpha, a->data(), &lda,
                                                           b->data(), &lda, &half, c->data(), &m, 1, 1);
              l.find<Rank2<T, T>>(symbol)(uplo, trans, &m, &k, &alpha, a->data(), &lda, b->data(), &lda,
                                          &beta, c->data(), &m, 1, 1);
            }};
  // B is put back before each call, so that repeated products and solves stay in range.
  return {name, [=](const Library& l) {
            std::copy(kept->begin(), kept->end(), c->begin());
            l.find<Triangular<T>>(symbol)(letter(options, 0).c_str(), letter(options, 1).c_str(),
                                          letter(options, 2).c_str(), "N", &m, &n, &alpha, a->data(), &m,
                                          c->data(), &m, 1, 1, 1, 1);
          }};
}

/// The best seconds of a call, over batches of calls for about `budget` seconds.
double best_time(const Case& c, const Library& l, int threads, double budget) {
  omp_set_num_threads(threads);
  return best_of_batches([&] { c.call(l); }, budget);
}

struct Setting {
  int build;  ///< 0 for the old, 1 for the new
  int threads;
  std::string label;
};

std::vector<Setting> settings_of(const std::string& list) {
  std::vector<Setting> settings;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = std::min(list.find(',', at), list.size());
    std::string item = list.substr(at, end - at);
    std::size_t colon = item.find(':');
    if (colon == std::string::npos)
      std::fprintf(stderr, "no thread count in %s\n", item.c_str()), std::exit(2);
    settings.push_back({item.rfind("new", 0) == 0 ? 1 : 0, std::atoi(item.c_str() + colon + 1), item});
    at = end + 1;
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "ROUNDS old:1,new:8,... {PRECISION ROUTINE OPTIONS M N K}...");
  if (argc < 11) std::fprintf(stderr, "no case\n"), std::exit(2);
  const int rounds = std::max(1, std::atoi(argv[3]));
  const std::vector<Setting> settings = settings_of(argv[4]);
  std::vector<Case> cases;
  for (int i = 5; i + 5 < argc; i += 6) {
    std::string p = argv[i], routine = argv[i + 1], options = argv[i + 2];
    Int m = std::atoll(argv[i + 3]), n = std::atoll(argv[i + 4]), k = std::atoll(argv[i + 5]);
    if (p == "s") cases.push_back(make<float>(routine, options, m, n, k));
    if (p == "d") cases.push_back(make<double>(routine, options, m, n, k));
    if (p == "c") cases.push_back(make<std::complex<float>>(routine, options, m, n, k));
    if (p == "z") cases.push_back(make<std::complex<double>>(routine, options, m, n, k));
  }
  for (const Case& c : cases) {
    std::vector<std::vector<double>> seconds(settings.size());
    for (int r = 0; r < rounds; ++r)
      for (std::size_t j = 0; j < settings.size(); ++j) {
        std::size_t i = r % 2 ? settings.size() - 1 - j : j;
        seconds[i].push_back(best_time(c, libraries[settings[i].build], settings[i].threads, 0.015));
      }
    std::printf("%-22s %8.2f us", c.name.c_str(),
                *std::min_element(seconds[0].begin(), seconds[0].end()) * 1e6);
    for (std::size_t i = 1; i < settings.size(); ++i) {
      std::vector<double> share(rounds);
      for (int r = 0; r < rounds; ++r) share[r] = seconds[0][r] / seconds[i][r];
      std::sort(share.begin(), share.end());
      std::printf(" | %s %.2f-%.2f, median %.2f", settings[i].label.c_str(), share.front(), share.back(),
                  share[share.size() / 2]);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}
