// What the small QR factorisation and the Cholesky solve cost in their matrix-vector calls. xGEQR2 and xORM2R
// are the reference's code in both libraries, each over its own BLAS, so their times set the level-1 and
// level-2 calls of the two libraries side by side; xGEQRF and xORMQR add this library's blocked path, whose
// steps are fixed, on top of them; DTRSV and DGEMV of the same order are the calls themselves. xLARFT, also
// the reference's code in both, forms the triangular factor of all the reflectors of the order, which the
// blocked application of Q forms before it touches C: by itself it costs more than applying the reflectors
// one at a time to a single column. Below its block size the Cholesky factorisation is the unblocked xPOTF2,
// a matrix-vector product a column, whose sums it keeps; the other library's xPOTF2 beside its xPOTRF shows
// what its blocked factorisation saves there.
//
// The singular value decomposition of a small matrix spends itself in three places: xGEBD2 and xLARF are the
// reference's code in both libraries, a matrix-vector product and a rank-1 update a reflector, so they set
// the two libraries' level-2 calls side by side at the orders that the drivers give them; xBDSQR is each
// library's own iteration on a bidiagonal matrix, with both sets of vectors. xORGQR and xORGLQ, which xORGBR
// calls for its two factors, form the Q of a QR factorisation from its columns and, transposed, from its
// rows.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/micro/small_factor_calls.cpp -ldl -o sfc
//     OMP_NUM_THREADS=1 taskset -c 0 ./sfc OURS/libvorn.so OTHER.so
//
// Prints, for each call and order, the median nanoseconds of one call in each library over 9 rounds and the
// other library's time over ours: below 1 we are slower.
#include <chrono>

#include "two_builds.h"

namespace {

using I = std::int64_t;
using Geqr2 = void(const I*, const I*, double*, const I*, double*, double*, I*);
using Orm2r = void(const char*, const char*, const I*, const I*, const I*, const double*, const I*,
                   const double*, double*, const I*, double*, I*, std::size_t, std::size_t);
using Geqrf = void(const I*, const I*, double*, const I*, double*, double*, const I*, I*);
using Ormqr = void(const char*, const char*, const I*, const I*, const I*, const double*, const I*,
                   const double*, double*, const I*, double*, const I*, I*, std::size_t, std::size_t);
using Potrf = void(const char*, const I*, double*, const I*, I*, std::size_t);
using Larft = void(const char*, const char*, const I*, const I*, const double*, const I*, const double*,
                   double*, const I*, std::size_t, std::size_t);
using Trsv = void(const char*, const char*, const char*, const I*, const double*, const I*, double*, const I*,
                  std::size_t, std::size_t, std::size_t);
using Larf = void(const char*, const I*, const I*, const double*, const I*, const double*, double*, const I*,
                  double*, std::size_t);
using Gebd2 = void(const I*, const I*, double*, const I*, double*, double*, double*, double*, double*, I*);
using Bdsqr = void(const char*, const I*, const I*, const I*, const I*, double*, double*, double*, const I*,
                   double*, const I*, double*, const I*, double*, I*, std::size_t);
using Orgbr = void(const char*, const I*, const I*, const I*, double*, const I*, const double*, double*,
                   const I*, I*, std::size_t);
using Orgqr = void(const I*, const I*, const I*, double*, const I*, const double*, double*, const I*, I*);
using Gemv = void(const char*, const I*, const I*, const double*, const double*, const I*, const double*,
                  const I*, const double*, double*, const I*, std::size_t);

constexpr int repeats = 2000;

/// Nanoseconds of one call of `name` of order n from `library`.
double time_call(void* library, const std::string& name, I n) {
  std::mt19937_64 engine{std::uint64_t(n)};
  std::uniform_real_distribution<double> uniform(-1, 1);
  const std::size_t order = std::size_t(n);
  std::vector<double> given(order * order), a, b(order, 1), tau(order), work(64 * order + 64), d(order),
      e(order), u(order * order), vt(order * order);
  for (double& x : given) x = uniform(engine);
  for (I i = 0; i < n; ++i) given[std::size_t(i + i * n)] = double(n);
  I one = 1, zero = 0, info, lwork = I(work.size());
  const double minus_one = -1, plus_one = 1;
  void* f = dlsym(library, (name + "_").c_str());
  if (!f) std::fprintf(stderr, "no %s\n", name.c_str()), std::exit(2);
  a = given;
  // The solves and products leave their matrix as it is, and run on one factored by the same library.
  reinterpret_cast<Geqrf*>(dlsym(library, "dgeqrf_"))(&n, &n, a.data(), &n, tau.data(), work.data(), &lwork,
                                                      &info);
  // xORGQR forms Q from this factorisation; xORGLQ forms it, transposed, from the reflectors as rows.
  const std::vector<double> factored = a;
  std::vector<double> rows(order * order);
  for (std::size_t i = 0; i < order; ++i)
    for (std::size_t j = 0; j < order; ++j) rows[j + i * order] = factored[i + j * order];
  std::vector<double> reduced = given, taup(order);
  if (name == "dorgbr")
    reinterpret_cast<Gebd2*>(dlsym(library, "dgebd2_"))(&n, &n, reduced.data(), &n, d.data(), e.data(),
                                                        tau.data(), taup.data(), work.data(), &info);
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) {
    if (name == "dgeqr2") {
      std::copy(given.begin(), given.end(), a.begin());
      reinterpret_cast<Geqr2*>(f)(&n, &n, a.data(), &n, tau.data(), work.data(), &info);
    } else if (name == "dgeqrf") {
      std::copy(given.begin(), given.end(), a.begin());
      reinterpret_cast<Geqrf*>(f)(&n, &n, a.data(), &n, tau.data(), work.data(), &lwork, &info);
    } else if (name == "dorm2r") {
      reinterpret_cast<Orm2r*>(f)("L", "T", &n, &one, &n, a.data(), &n, tau.data(), b.data(), &n, work.data(),
                                  &info, 1, 1);
    } else if (name == "dormqr") {
      reinterpret_cast<Ormqr*>(f)("L", "T", &n, &one, &n, a.data(), &n, tau.data(), b.data(), &n, work.data(),
                                  &lwork, &info, 1, 1);
    } else if (name == "dpotrf" || name == "dpotf2") {
      std::copy(given.begin(), given.end(), a.begin());
      reinterpret_cast<Potrf*>(f)("L", &n, a.data(), &n, &info, 1);
    } else if (name == "dlarft") {
      reinterpret_cast<Larft*>(f)("F", "C", &n, &n, a.data(), &n, tau.data(), work.data(), &n, 1, 1);
    } else if (name == "dtrsv") {
      reinterpret_cast<Trsv*>(f)("U", "T", "N", &n, a.data(), &n, b.data(), &one, 1, 1, 1);
    } else if (name == "dlarf") {
      std::copy(given.begin(), given.end(), a.begin());
      reinterpret_cast<Larf*>(f)("L", &n, &n, b.data(), &one, &tau[0], a.data(), &n, work.data(), 1);
    } else if (name == "dgebd2") {
      std::copy(given.begin(), given.end(), a.begin());
      reinterpret_cast<Gebd2*>(f)(&n, &n, a.data(), &n, d.data(), e.data(), tau.data(), work.data() + n,
                                  work.data() + 2 * n, &info);
    } else if (name == "dorgbr") {
      std::copy(reduced.begin(), reduced.end(), a.begin());
      std::copy(reduced.begin(), reduced.end(), u.begin());
      reinterpret_cast<Orgbr*>(f)("Q", &n, &n, &n, a.data(), &n, tau.data(), work.data(), &lwork, &info, 1);
      reinterpret_cast<Orgbr*>(f)("P", &n, &n, &n, u.data(), &n, taup.data(), work.data(), &lwork, &info, 1);
    } else if (name == "dorgqr" || name == "dorglq") {
      const std::vector<double>& vectors = name == "dorgqr" ? factored : rows;
      std::copy(vectors.begin(), vectors.end(), u.begin());
      reinterpret_cast<Orgqr*>(f)(&n, &n, &n, u.data(), &n, tau.data(), work.data(), &lwork, &info);
    } else if (name == "dbdsqr") {
      for (I i = 0; i < n; ++i)
        d[std::size_t(i)] = given[std::size_t(i + i * n)], e[std::size_t(i)] = b[0] / 2;
      std::fill(u.begin(), u.end(), 0.0), std::fill(vt.begin(), vt.end(), 0.0);
      for (I i = 0; i < n; ++i) u[std::size_t(i + i * n)] = vt[std::size_t(i + i * n)] = 1;
      reinterpret_cast<Bdsqr*>(f)("U", &n, &n, &n, &zero, d.data(), e.data(), vt.data(), &n, u.data(), &n,
                                  work.data(), &one, work.data(), &info, 1);
    } else {
      reinterpret_cast<Gemv*>(f)("T", &n, &n, &minus_one, a.data(), &n, b.data(), &one, &plus_one, tau.data(),
                                 &one, 1);
    }
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) std::fprintf(stderr, "usage: %s OURS/libvorn.so OTHER.so\n", argv[0]), std::exit(2);
  void* libraries[2] = {dlopen(argv[1], RTLD_NOW | RTLD_LOCAL),
                        dlopen(argv[2], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)};
  for (void* l : libraries)
    if (!l) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  std::printf("%-8s %5s %10s %10s %8s\n", "call", "order", "ours ns", "other ns", "share");
  for (std::string name : {"dgeqr2", "dgeqrf", "dorm2r", "dormqr", "dlarft", "dpotf2", "dpotrf", "dtrsv",
                           "dgemv", "dlarf", "dgebd2", "dorgbr", "dorgqr", "dorglq", "dbdsqr"})
    for (I n : {4, 8, 16, 32, 64}) {
      std::vector<double> times[2];
      for (int round = 0; round < 9; ++round)
        for (int k = 0; k < 2; ++k) {
          int l = round % 2 ? 1 - k : k;
          times[l].push_back(time_call(libraries[l], name, n));
        }
      for (auto& t : times) std::sort(t.begin(), t.end());
      double ours = times[0][4], other = times[1][4];
      std::printf("%-8s %5ld %10.0f %10.0f %8.2f\n", name.c_str(), long(n), ours, other, other / ours);
    }
}
