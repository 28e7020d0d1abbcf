// Times the small and thin complex products (CGEMM, ZGEMM) of two builds of the library, and of a yardstick
// library with the same gfortran entries if a third is named, turn about in one process on one thread.
//
//     g++ -std=c++20 -O2 -Ibench -fopenmp scripts/compare/time_complex_products.cpp -ldl -o
//     time_complex_products OPENBLAS_NUM_THREADS=1 taskset -c 3 ./time_complex_products OLD/libvorn.so
//     NEW/libvorn.so [YARD.so]
//         [rounds=N] [only=TEXT] [c|z] [square|thin|random|draws|edges|stored|columns|few] [sizes=MxNxK,...]
//         [threads=N] [alpha=X] [beta=X] [seed=N] [count=N]
//
// The groups: square orders 2 to 64 with NN, NT, TN and CN, beta 0 and 1; the thin shapes 256×256×1,
// 64×64×1, 64×64×4, 8×8×1, 4×4×64 and 256×256×4; 40 random sizes from 1 to 64 with random operations; the
// bench's 16 draws of random sizes (`draws`, not in the default groups); and, drawn from `seed` as the sweep
// of small calls draws them, `count` products (40) of one step, of one to three rows and of one to three
// columns, with orders up to 128 and the sweep's scalars and leading dimensions (`edges`, not in the default
// groups either); `count` products of two or three rows of an A as it lies beside a B as it lies or
// conjugated, drawn alike (`stored`, not in the default groups); and from the same seed 120 products of one
// or two columns, a complex alpha or beta one time in six (`columns`, not in the default groups); and `count`
// products of one to three columns beside 33 to 128 rows and a depth of 1 to 20 (`few`, nor that). Each round
// times every library, in the reverse order every other round, by the best of batches of calls. A line gives
// the median over the rounds of the old build's time over the new one's, and of the yardstick's time over the
// new one's: above 1 the new build is faster. `only` keeps the cases whose names hold TEXT. `sizes` times the
// shapes given instead, each with beta 0 and 1, NN unless the operations lead it (TC:5x52x51), with the
// leading dimensions of the shape unless they follow it (TC:57x35x1@128,35,59); `threads` runs
// on N threads, not one; `alpha` multiplies by the real X, not by one; `beta` takes the real X as the one
// beta of the square group and of the sizes given, in place of 0 and 1. Each group ends with the geometric
// means.
#include <omp.h>

#include <cctype>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "draws.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
template <class T>
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                  const Int*, const T*, const Int*, const T*, T*, const Int*, std::int64_t, std::int64_t);

/// The real part of alpha; its imaginary part is 0.
double alpha_value = 1;
/// The betas of the square group and of the sizes given.
std::vector<double> betas = {0.0, 1.0};

struct Case {
  std::string group, name;
  std::function<void(void*)> call;  ///< given the entry of a library
  std::string symbol;
};

/// The seed and the count of each family of the group `edges`.
unsigned edges_seed = 71;
int edges_count = 40;

/// A case of random elements; leading dimensions of 0 are those of the shape.
template <class T>
Case make(const std::string& group, char ta, char tb, Int m, Int n, Int k, T beta, T alpha, Int lda = 0,
          Int ldb = 0, Int ldc = 0) {
  lda = lda ? lda : ta == 'N' ? m : k, ldb = ldb ? ldb : tb == 'N' ? k : n, ldc = ldc ? ldc : m;
  auto a = std::make_shared<std::vector<T>>(std::max<Int>(lda * (ta == 'N' ? k : m), 1));
  auto b = std::make_shared<std::vector<T>>(std::max<Int>(ldb * (tb == 'N' ? n : k), 1));
  auto c = std::make_shared<std::vector<T>>(std::max<Int>(ldc * n, 1));
  std::mt19937 engine(unsigned(m * 131 + n * 7 + k));
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (auto* v : {a.get(), b.get(), c.get()})
    for (T& x : *v) x = T(uniform(engine), uniform(engine));
  char name[128];
  std::snprintf(name, sizeof name, "%cgemm %c%c %ldx%ldx%ld b%g", sizeof(T) == 8 ? 'c' : 'z', ta, tb, long(m),
                long(n), long(k), double(beta.real()));
  if (alpha != T(1) || ldc != m)
    std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name), " a%g ld%ld,%ld,%ld",
                  double(alpha.real()), long(lda), long(ldb), long(ldc));
  return {group, name,
          [=](void* entry) {
            const char sa[2] = {ta, 0}, sb[2] = {tb, 0};
            reinterpret_cast<Gemm<T>*>(entry)(sa, sb, &m, &n, &k, &alpha, a->data(), &lda, b->data(), &ldb,
                                              &beta, c->data(), &ldc, 1, 1);
          },
          sizeof(T) == 8 ? "cgemm_" : "zgemm_"};
}

template <class T>
void add_cases(std::vector<Case>& cases, const std::string& groups) {
  if (groups.find("square") != std::string::npos)
    for (Int n : {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64})
      for (const char* ops : {"NN", "NT", "TN", "CN"})
        for (double beta : betas)
          cases.push_back(make<T>("square", ops[0], ops[1], n, n, n, T(beta), T(alpha_value)));
  if (groups.find("thin") != std::string::npos)
    for (auto [m, n, k] :
         {std::array<Int, 3>{256, 256, 1}, {64, 64, 1}, {64, 64, 4}, {8, 8, 1}, {4, 4, 64}, {256, 256, 4}})
      for (double beta : {0.0, 1.0})
        cases.push_back(make<T>("thin", 'N', 'N', m, n, k, T(beta), T(alpha_value)));
  if (groups.find("random") != std::string::npos) {
    std::mt19937 engine(17);
    std::uniform_int_distribution<Int> size(1, 64);
    const char ops[] = "NTC";
    for (int i = 0; i < 40; ++i) {
      Int m = size(engine), n = size(engine), k = size(engine);
      cases.push_back(make<T>("random", ops[engine() % 3], ops[engine() % 3], m, n, k,
                              T(double(engine() % 2)), T(alpha_value)));
    }
  }
  const bool edges = groups.find("edges") != std::string::npos,
             stored = groups.find("stored") != std::string::npos;
  if (edges || stored) {
    // Products of one step, and of one to three rows or columns, with orders drawn as the sweep of small
    // calls draws them (half evenly, half evenly in the logarithm), its scalars and its leading dimensions;
    // and two or three rows of an A as it lies beside a B as it lies or conjugated.
    Draw draw(edges_seed);
    const char ops[] = "NTC";
    const double alphas[] = {1, 1, -1, 2, 0.5}, betas_drawn[] = {0, 0, 1, 0.5, -1};
    for (const std::string family : {"step", "rows", "cols", "stored"}) {
      if (!(family == "stored" ? stored : edges)) continue;
      for (int i = 0; i < edges_count; ++i) {
        char ta = ops[draw.next() % 3], tb = ops[draw.next() % 3];
        Int m = draw.order(128), n = draw.order(128), k = draw.order(128);
        if (family == "step") k = 1;
        if (family == "rows") m = draw.between(1, 3);
        if (family == "cols") n = draw.between(1, 3);
        if (family == "stored") m = draw.between(2, 3), ta = 'N', tb = tb == 'T' ? 'N' : tb;
        const T alpha(draw.pick(alphas)), beta(draw.pick(betas_drawn));
        const Int lda = draw.leading(ta == 'N' ? m : k), ldb = draw.leading(tb == 'N' ? k : n),
                  ldc = draw.leading(m);
        cases.push_back(make<T>("edges " + family, ta, tb, m, n, k, beta, alpha, lda, ldb, ldc));
      }
    }
  }
  if (groups.find("columns") != std::string::npos) {
    Draw draw(edges_seed);
    const char ops[] = "NTC";
    auto scalar = [&](std::initializer_list<double> among, T complex) {
      if (draw.next() % 6 == 0) return complex;
      return T(among.begin()[draw.next() % among.size()]);
    };
    for (int i = 0; i < 120; ++i) {
      const char ta = ops[draw.next() % 3], tb = ops[draw.next() % 3];
      const Int m = draw.order(128), n = draw.between(1, 2), k = draw.order(128);
      const T alpha = scalar({1, 1, -1, 2, 0.5}, T(0.6, 0.8)),
              beta = scalar({0, 0, 1, 0.5, -1}, T(0.6, -0.8));
      const Int lda = draw.leading(ta == 'N' ? m : k), ldb = draw.leading(tb == 'N' ? k : n),
                ldc = draw.leading(m);
      cases.push_back(make<T>("columns", ta, tb, m, n, k, beta, alpha, lda, ldb, ldc));
    }
  }
  if (groups.find("few") != std::string::npos) {
    // One to three columns beside 33 to 128 rows and a short depth, every operation, beta 0, 1 or another,
    // and C's columns tight or one element longer, so that about half of them start off 8-byte pairs.
    Draw draw(edges_seed);
    const char ops[] = "NTC";
    const double alphas[] = {1, -1, 0.5}, betas_drawn[] = {0, 1, 0.5};
    for (int i = 0; i < edges_count; ++i) {
      const char ta = ops[draw.next() % 3], tb = ops[draw.next() % 3];
      const Int m = draw.between(33, 128), n = draw.between(1, 3), k = draw.between(1, 20);
      const T alpha = draw.next() % 4 == 0 ? T(0.6, 0.8) : T(draw.pick(alphas)),
              beta = draw.next() % 4 == 0 ? T(0.6, -0.8) : T(draw.pick(betas_drawn));
      const Int lda = ta == 'N' ? m : k, ldb = tb == 'N' ? k : n, ldc = m + Int(draw.next() % 2);
      cases.push_back(make<T>("few", ta, tb, m, n, k, beta, alpha, lda, ldb, ldc));
    }
  }
  if (groups.find("draws") != std::string::npos) {
    // The bench's own draws of random sizes, with its operations and betas.
    std::mt19937 engine(64);
    std::uniform_int_distribution<Int> size(1, 64);
    const char* const ops[] = {"NN", "NT", "TN", "CN"};
    for (int draw = 0; draw < 16; ++draw) {
      Int m = size(engine), n = size(engine), k = size(engine);
      cases.push_back(
          make<T>("draws", ops[draw % 4][0], ops[draw % 4][1], m, n, k, T(double(draw % 2)), T(alpha_value)));
    }
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds,
              "[YARD.so] [rounds=N] [only=TEXT] [c|z] [square|thin|random|draws|edges|stored|columns|few] "
              "[sizes=MxNxK,...] "
              "[threads=N] [alpha=X] [beta=X] [seed=N] [count=N]");
  std::vector<void*> handles = {builds[0].handle, builds[1].handle};
  int rounds = 7, threads = 1;
  std::string precisions, groups, only;
  struct Shape {
    char ta, tb;
    Int m, n, k;
    Int lda = 0, ldb = 0, ldc = 0;
  };
  std::vector<Shape> sizes;
  for (int i = 3; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(word.c_str() + 7));
    } else if (word.rfind("only=", 0) == 0) {
      only = word.substr(5);
    } else if (word.rfind("beta=", 0) == 0) {
      betas = {std::atof(word.c_str() + 5)};
    } else if (word.rfind("alpha=", 0) == 0) {
      alpha_value = std::atof(word.c_str() + 6);
    } else if (word.rfind("threads=", 0) == 0) {
      threads = std::max(1, std::atoi(word.c_str() + 8));
    } else if (word.rfind("sizes=", 0) == 0) {
      std::istringstream list(word.substr(6));
      char x, comma;
      for (;;) {
        Shape size{'N', 'N', 0, 0, 0};
        if (std::isalpha(list.peek())) list >> size.ta >> size.tb >> x;
        if (!(list >> size.m >> x >> size.n >> x >> size.k)) break;
        if (list.peek() == '@') list >> x >> size.lda >> x >> size.ldb >> x >> size.ldc;
        sizes.push_back(size);
        list >> comma;
      }
    } else if (word == "c" || word == "z") {
      precisions += word;
    } else if (word.rfind("seed=", 0) == 0) {
      edges_seed = unsigned(std::atoi(word.c_str() + 5));
    } else if (word.rfind("count=", 0) == 0) {
      edges_count = std::max(1, std::atoi(word.c_str() + 6));
    } else if (word == "square" || word == "thin" || word == "random" || word == "draws" || word == "edges" ||
               word == "stored" || word == "columns" || word == "few") {
      groups += word;
    } else {
      void* yard = dlopen(word.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!yard) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
      handles.push_back(yard);
    }
  }
  if (precisions.empty()) precisions = "cz";
  if (groups.empty()) groups = "square thin random";
  omp_set_num_threads(threads);
  std::vector<Case> cases;
  auto add = [&]<class T>(T) {
    if (sizes.empty()) return add_cases<T>(cases, groups);
    for (auto [ta, tb, m, n, k, lda, ldb, ldc] : sizes)
      for (double beta : betas)
        cases.push_back(make<T>("sizes", ta, tb, m, n, k, T(beta), T(alpha_value), lda, ldb, ldc));
  };
  if (precisions.find('c') != std::string::npos) add(std::complex<float>{});
  if (precisions.find('z') != std::string::npos) add(std::complex<double>{});

  const std::size_t libraries = handles.size();
  std::map<std::string, std::vector<double>> logs[2];  // of the ratios, by group
  for (const Case& c : cases) {
    if (c.name.find(only) == std::string::npos) continue;
    std::vector<void*> entries;
    entries.reserve(handles.size());
    for (void* h : handles) entries.push_back(dlsym(h, c.symbol.c_str()));
    std::vector<std::vector<double>> seconds(libraries);
    for (int r = 0; r < rounds; ++r)
      for (std::size_t j = 0; j < libraries; ++j) {
        std::size_t i = r % 2 ? libraries - 1 - j : j;
        seconds[i].push_back(best_of_batches([&] { c.call(entries[i]); }, 0.004));
      }
    std::printf("%-28s new %8.3f us", c.name.c_str(), median(seconds[1]) * 1e6);
    std::string precision = c.name.substr(0, 1) + " " + c.group;
    for (std::size_t i = 0; i < libraries; ++i) {
      if (i == 1) continue;
      std::vector<double> share(rounds);
      for (int r = 0; r < rounds; ++r) share[r] = seconds[i][r] / seconds[1][r];
      double m = median(share);
      logs[i == 0 ? 0 : 1][precision].push_back(std::log(m));
      std::printf(" | %s %.2f", i == 0 ? "old/new" : "yard/new", m);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  for (int w = 0; w < 2; ++w)
    for (auto& [group, values] : logs[w]) {
      double sum = 0, least = 1e9;
      int below = 0;
      for (double v : values) sum += v, least = std::min(least, std::exp(v)), below += std::exp(v) < 0.8;
      std::printf("%s %-14s geometric mean %.2f, median %.2f, least %.2f, %d below 0.8 over %zu\n",
                  w == 0 ? "old/new " : "yard/new", group.c_str(), std::exp(sum / double(values.size())),
                  std::exp(median(values)), least, below, values.size());
    }
}
