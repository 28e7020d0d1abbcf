// Times batches of 1,000 small factorisations and solves, symmetric eigenproblems and singular value
// decompositions of two builds of the library, and of a third library of the same gfortran entries where one
// is named, turn about in one process, with the workspace that the bench gives them.
//
//     g++ -std=c++20 -O2 scripts/compare/time_batches.cpp -ldl -o time_batches
//     OMP_NUM_THREADS=1 taskset -c 0 ./time_batches OLD/libvorn.so NEW/libvorn.so [OTHER.so [KIND...]]
//
// Kinds named after the third library (potrf+potrs, geqrf+ormqr, getrf+getrs, syev, gesvd, and, timed only
// when named, gelqf+ormlq, geqlf+ormql and gerqf+ormrq) are the only ones timed.
// For each kind and order, prints the median over 9 rounds of the time of one problem in each library, and
// the old build's and the other library's time over the new build's.
#include <chrono>

#include "two_builds.h"

namespace {

using I = std::int64_t;
using Potrf = void(const char*, const I*, double*, const I*, I*, std::size_t);
using Potrs = void(const char*, const I*, const I*, const double*, const I*, double*, const I*, I*,
                   std::size_t);
using Geqrf = void(const I*, const I*, double*, const I*, double*, double*, const I*, I*);
using Ormqr = void(const char*, const char*, const I*, const I*, const I*, const double*, const I*,
                   const double*, double*, const I*, double*, const I*, I*, std::size_t, std::size_t);
using Getrf = void(const I*, const I*, double*, const I*, I*, I*);
using Syev = void(const char*, const char*, const I*, double*, const I*, double*, double*, const I*, I*,
                  std::size_t, std::size_t);
using Gesvd = void(const char*, const char*, const I*, const I*, double*, const I*, double*, double*,
                   const I*, double*, const I*, double*, const I*, I*, std::size_t, std::size_t);
using Getrs = void(const char*, const I*, const I*, const double*, const I*, const I*, double*, const I*, I*,
                   std::size_t);

constexpr int problems = 1000;

struct Batch {
  I n;
  std::vector<double> a, b, work, tau, u, vt;
  std::vector<I> ipiv;
  explicit Batch(I order) : n(order), ipiv(order) {
    std::mt19937_64 engine(order);
    std::uniform_real_distribution<double> uniform(-1, 1);
    a.resize(std::size_t(n * n));
    for (double& x : a) x = uniform(engine);
    for (I i = 0; i < n; ++i)
      for (I j = 0; j <= i; ++j) a[i + j * n] = a[j + i * n] = i == j ? double(n) + 1 : a[i + j * n];
    b.resize(std::size_t(n));
    for (double& x : b) x = uniform(engine);
    work.resize(std::size_t(4 * n * n + 64 * n + 64));
    tau.resize(std::size_t(n));
    u.resize(std::size_t(n * n));
    vt.resize(std::size_t(n * n));
  }
};

/// The time of one problem, in nanoseconds, of `kind` in `library`.
double time_one(void* library, const std::string& kind, Batch& p) {
  auto find = [&](const char* name) { return dlsym(library, name); };
  std::vector<double> a(p.a), b(p.b);
  I n = p.n, one = 1, info, lwork = I(p.work.size());
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < problems; ++k) {
    std::copy(p.a.begin(), p.a.end(), a.begin());
    std::copy(p.b.begin(), p.b.end(), b.begin());
    if (kind == "potrf+potrs") {
      reinterpret_cast<Potrf*>(find("dpotrf_"))("L", &n, a.data(), &n, &info, 1);
      reinterpret_cast<Potrs*>(find("dpotrs_"))("L", &n, &one, a.data(), &n, b.data(), &n, &info, 1);
    } else if (kind == "geqrf+ormqr") {
      reinterpret_cast<Geqrf*>(find("dgeqrf_"))(&n, &n, a.data(), &n, p.tau.data(), p.work.data(), &lwork,
                                                &info);
      reinterpret_cast<Ormqr*>(find("dormqr_"))("L", "T", &n, &one, &n, a.data(), &n, p.tau.data(), b.data(),
                                                &n, p.work.data(), &lwork, &info, 1, 1);
    } else if (kind == "gelqf+ormlq" || kind == "geqlf+ormql" || kind == "gerqf+ormrq") {
      const std::string factor = "d" + kind.substr(0, 5) + "_", multiply = "d" + kind.substr(6) + "_";
      reinterpret_cast<Geqrf*>(find(factor.c_str()))(&n, &n, a.data(), &n, p.tau.data(), p.work.data(),
                                                     &lwork, &info);
      reinterpret_cast<Ormqr*>(find(multiply.c_str()))("L", "T", &n, &one, &n, a.data(), &n, p.tau.data(),
                                                       b.data(), &n, p.work.data(), &lwork, &info, 1, 1);
    } else if (kind == "syev") {
      reinterpret_cast<Syev*>(find("dsyev_"))("V", "L", &n, a.data(), &n, p.tau.data(), p.work.data(), &lwork,
                                              &info, 1, 1);
    } else if (kind == "gesvd") {
      reinterpret_cast<Gesvd*>(find("dgesvd_"))("A", "A", &n, &n, a.data(), &n, p.tau.data(), p.u.data(), &n,
                                                p.vt.data(), &n, p.work.data(), &lwork, &info, 1, 1);
    } else {
      reinterpret_cast<Getrf*>(find("dgetrf_"))(&n, &n, a.data(), &n, p.ipiv.data(), &info);
      reinterpret_cast<Getrs*>(find("dgetrs_"))("N", &n, &one, a.data(), &n, p.ipiv.data(), b.data(), &n,
                                                &info, 1);
    }
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         problems;
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "[OTHER.so [KIND...]]");
  std::vector<void*> opened = {libraries[0].handle, libraries[1].handle};
  if (argc > 3) opened.push_back(dlopen(argv[3], RTLD_NOW | RTLD_LOCAL));
  if (opened.back() == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  std::printf("%-12s %5s %10s %10s %10s %8s %8s\n", "kind", "order", "old ns", "new ns", "other ns",
              "old/new", "other/new");
  std::vector<std::string> kinds(argv + std::min(argc, 4), argv + argc);
  if (kinds.empty()) kinds = {"potrf+potrs", "geqrf+ormqr", "getrf+getrs", "syev", "gesvd"};
  for (const std::string& kind : kinds)
    for (I n : {4, 8, 16, 32, 64}) {
      Batch p(n);
      std::vector<std::vector<double>> times(opened.size());
      for (int round = 0; round < 9; ++round)
        for (std::size_t k = 0; k < opened.size(); ++k) {
          std::size_t l = round % 2 ? opened.size() - 1 - k : k;
          times[l].push_back(time_one(opened[l], kind, p));
        }
      std::vector<double> median;
      for (auto& t : times) std::sort(t.begin(), t.end()), median.push_back(t[t.size() / 2]);
      double other = median.size() > 2 ? median[2] : 0;
      std::printf("%-12s %5ld %10.0f %10.0f %10.0f %8.2f %8.2f\n", kind.c_str(), long(n), median[0],
                  median[1], other, median[0] / median[1], other / median[1]);
    }
}
