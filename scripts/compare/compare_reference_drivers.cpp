// Runs the least squares drivers xGELSS, xGELSD and xGELSY and the band drivers xSBEVD and xHBEVD of two
// builds of the library on the same inputs, and compares every bit of what they return.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_reference_drivers.cpp -ldl -o compare_reference_drivers
//     OMP_NUM_THREADS=3 ./compare_reference_drivers OLD/libvorn.so NEW/libvorn.so [mended]
//
// All four precisions; for the least squares drivers every shape of a list to 64 rows and columns, 0 to 5
// right-hand sides, two RCOND and three LWORK: the query's answer, the least that the driver states, and one
// less; for the band drivers orders to 50, bandwidths to 5, both triangles and both jobs. Each case takes one
// of three inputs in turn: random numbers with -0 among them; the same with a NaN and infinities; and signed
// zeros around a single 1. Every array lies between guard words, which must stay, and a refused call returns.
//
// With `mended`, the calls that the library now mends count apart and fail nothing: xGELSS and xGELSD with
// no right-hand sides, the real xGELSY with an LWORK below its stated minimum, and the band drivers of order
// 1 on an upper band of width 1 or more. Prints each difference; the exit code is 1 if a result differs.
#include <complex>
#include <functional>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

Library builds[2];
Tally tally;
long mended_cases = 0;

template <class T>
std::string named(const std::string& real_stem, const std::string& complex_stem) {
  return prefix<T> + (is_complex<T> ? complex_stem : real_stem) + "_";
}

/// An array of `count` elements of one input, between guard words.
template <class T>
struct Guarded {
  static constexpr std::size_t guard = 8;
  std::vector<T> storage;

  Guarded(Input kind, std::size_t count, unsigned seed) : storage(count + 2 * guard) {
    using R = Real<T>;
    std::vector<R> parts = input_of<R>(kind, count * sizeof(T) / sizeof(R), seed);
    std::memcpy(static_cast<void*>(data()), parts.data(), count * sizeof(T));
    for (std::size_t i = 0; i < guard; ++i) storage[i] = storage[storage.size() - 1 - i] = T(-77);
  }
  T* data() { return storage.data() + guard; }
  const Real<T>* reals() const { return reinterpret_cast<const Real<T>*>(storage.data()); }
  std::size_t reals_count() const { return storage.size() * sizeof(T) / sizeof(Real<T>); }
};

/// Runs `call(build, arrays)` in both builds on copies of the same arrays, and compares them all, guards
/// included, and the INFO that the call returns.
template <class R>
void compare(const std::string& what, bool mended, const std::vector<std::vector<R>>& arrays,
             const std::function<Int(const Library&, std::vector<std::vector<R>>&)>& call) {
  std::vector<std::vector<R>> results[2] = {arrays, arrays};
  Int info[2];
  for (int b = 0; b < 2; ++b) info[b] = call(builds[b], results[b]);
  std::vector<R> joined[2];
  for (int b = 0; b < 2; ++b)
    for (const auto& array : results[b]) joined[b].insert(joined[b].end(), array.begin(), array.end());
  if (mended) {
    ++mended_cases;
    return;
  }
  tally.results(joined[0].data(), joined[1].data(), joined[0].size(), long(info[0]), long(info[1]), what);
}

template <class T>
std::vector<Real<T>> as_reals(Guarded<T>& array) {
  return {array.reals(), array.reals() + array.reals_count()};
}

template <class T>
T* elements(std::vector<Real<T>>& reals) {
  return reinterpret_cast<T*>(reals.data()) + Guarded<T>::guard;
}

template <class T>
void least_squares(bool mend) {
  using R = Real<T>;
  const Int orders[] = {0, 1, 2, 3, 5, 8, 13, 30, 64};
  unsigned seed = 1;
  for (Int m : orders)
    for (Int n : orders)
      for (Int nrhs : {0, 1, 2, 5})
        for (R rcond : {R(-1), R(0.01)})
          for (int driver = 0; driver < 3; ++driver)
            for (int size = 0; size < 3; ++size) {
              const Input kind = inputs[seed % 3];
              const Int mn = std::min(m, n), lda = std::max<Int>(1, m) + 1,
                        ldb = std::max<Int>({1, m, n}) + 2;
              // The least that each driver states.
              Int least = driver == 0   ? (is_complex<T> ? 2 * mn + std::max({m, n, nrhs})
                                                         : 3 * mn + std::max({2 * mn, m, n, nrhs}))
                          : driver == 2 ? (is_complex<T> ? mn + std::max({2 * mn, n + 1, mn + nrhs})
                                                         : std::max(mn + 3 * n + 1, 2 * mn + nrhs))
                                        : 0;
              least = std::max<Int>(least, 1);
              if (driver == 1 && size > 0) continue;  // xGELSD's least is long to state: its query answers
              Guarded<T> a(kind, lda * std::max<Int>(n, 1), seed),
                  b(kind, ldb * std::max<Int>(nrhs, 1), seed + 1);
              Guarded<R> s(Input::zeros, std::max<Int>(mn, 1), seed + 2);
              const std::string name = named<T>(driver == 0   ? "gelss"
                                                : driver == 1 ? "gelsd"
                                                              : "gelsy",
                                                driver == 0   ? "gelss"
                                                : driver == 1 ? "gelsd"
                                                              : "gelsy");
              const std::string what = name + " m=" + std::to_string(m) + " n=" + std::to_string(n) +
                                       " nrhs=" + std::to_string(nrhs) + " size " + std::to_string(size) +
                                       " " + name_of(kind);
              ++seed;
              auto run = [&, m, n, nrhs, rcond, driver, size, least](const Library& build,
                                                                     std::vector<std::vector<R>>& arrays) {
                Int mm = m, nn = n, rhs = nrhs, la = lda, lb = ldb, rank = -5, info = -99;
                R rc = rcond;
                Int liwork = 64 * (m + n) + 1000, lrwork = 400 * (m + n) + 2000;
                std::vector<Int> iwork(liwork), jpvt(std::max<Int>(n, 1), 0);
                std::vector<R> rwork(lrwork);
                auto call = [&](T* work, Int lwork) {
                  T* pa = elements<T>(arrays[0]);
                  T* pb = elements<T>(arrays[1]);
                  R* ps = elements<R>(arrays[2]);
                  if (driver == 0) {
                    if constexpr (is_complex<T>)
                      build
                          .find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, T*, Int*, R*, Int*)>(
                              name)(&mm, &nn, &rhs, pa, &la, pb, &lb, ps, &rc, &rank, work, &lwork,
                                    rwork.data(), &info);
                    else
                      build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, T*, Int*, Int*)>(
                          name)(&mm, &nn, &rhs, pa, &la, pb, &lb, ps, &rc, &rank, work, &lwork, &info);
                  } else if (driver == 1) {
                    if constexpr (is_complex<T>)
                      build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, T*, Int*, R*, Int*,
                                      Int*)>(name)(&mm, &nn, &rhs, pa, &la, pb, &lb, ps, &rc, &rank, work,
                                                   &lwork, rwork.data(), iwork.data(), &info);
                    else
                      build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, T*, Int*, Int*,
                                      Int*)>(name)(&mm, &nn, &rhs, pa, &la, pb, &lb, ps, &rc, &rank, work,
                                                   &lwork, iwork.data(), &info);
                  } else {
                    if constexpr (is_complex<T>)
                      build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, Int*, R*,
                                      Int*)>(name)(&mm, &nn, &rhs, pa, &la, pb, &lb, jpvt.data(), &rc, &rank,
                                                   work, &lwork, rwork.data(), &info);
                    else
                      build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, Int*, Int*)>(
                          name)(&mm, &nn, &rhs, pa, &la, pb, &lb, jpvt.data(), &rc, &rank, work, &lwork,
                                &info);
                  }
                };
                Int lwork = size == 1 ? least : least - 1;
                if (size == 0) {
                  T answer{};
                  call(&answer, -1);
                  lwork = std::max<Int>(1, Int(std::real(answer)));
                  info = -99;
                }
                Guarded<T> work(Input::zeros, std::max<Int>(lwork, 1), 7);
                call(work.data(), lwork);
                arrays.push_back(as_reals(work));
                arrays.push_back({R(rank), R(info)});
                for (Int p : jpvt) arrays.back().push_back(R(p));
                return info;
              };
              // The real xGELSY refuses such an LWORK where the reference's test let it through.
              const Int short_lwork = size == 1 ? least : least - 1;
              const bool short_of_least = !is_complex<T> && mn > 0 && nrhs > 0 && size > 0 &&
                                          short_lwork < mn + 3 * n + 1 &&
                                          short_lwork >= mn + std::max({2 * mn, n + 1, mn + nrhs});
              const bool mended =
                  mend && ((driver < 2 && nrhs == 0 && mn > 0) || (driver == 2 && short_of_least));
              compare<R>(what, mended, {as_reals(a), as_reals(b), as_reals(s)}, run);
            }
}

template <class T>
void band(bool mend) {
  using R = Real<T>;
  const std::string name = named<T>("sbevd", "hbevd");
  unsigned seed = 11;
  for (Int n : {0, 1, 2, 3, 7, 20, 50})
    for (Int kd : {0, 1, 2, 5})
      for (char uplo : {'U', 'L'})
        for (char jobz : {'N', 'V'}) {
          const Input kind = inputs[seed % 3];
          const Int ldab = kd + 2, ldz = std::max<Int>(n, 1) + 1;
          Guarded<T> ab(kind, ldab * std::max<Int>(n, 1), seed);
          Guarded<R> w(Input::zeros, std::max<Int>(n, 1), seed + 1);
          Guarded<T> z(Input::zeros, ldz * std::max<Int>(n, 1), seed + 2);
          ++seed;
          const std::string what = name + " n=" + std::to_string(n) + " kd=" + std::to_string(kd) + " " +
                                   uplo + jobz + " " + name_of(kind);
          auto run = [&, n, kd, uplo, jobz](const Library& build, std::vector<std::vector<R>>& arrays) {
            Int nn = n, k = kd, lab = ldab, lz = ldz, info = -99;
            Int lwork = 2 * n * n + 6 * n + 2, lrwork = 2 * n * n + 6 * n + 2, liwork = 5 * n + 4;
            Guarded<T> work(Input::zeros, lwork, 3);
            Guarded<R> rwork(Input::zeros, lrwork, 4);
            std::vector<Int> iwork(liwork);
            char job = jobz, triangle = uplo;
            T* pab = elements<T>(arrays[0]);
            R* pw = elements<R>(arrays[1]);
            T* pz = elements<T>(arrays[2]);
            if constexpr (is_complex<T>)
              build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, R*, Int*, Int*,
                              Int*, Int*, std::size_t, std::size_t)>(name)(
                  &job, &triangle, &nn, &k, pab, &lab, pw, pz, &lz, work.data(), &lwork, rwork.data(),
                  &lrwork, iwork.data(), &liwork, &info, 1, 1);
            else
              build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, Int*, Int*, Int*,
                              std::size_t, std::size_t)>(name)(&job, &triangle, &nn, &k, pab, &lab, pw, pz,
                                                               &lz, work.data(), &lwork, iwork.data(),
                                                               &liwork, &info, 1, 1);
            arrays.push_back({R(info)});
            return info;
          };
          const bool mended = mend && n == 1 && kd > 0 && uplo == 'U';
          compare<R>(what, mended, {as_reals(ab), as_reals(w), as_reals(z)}, run);
        }
}

}  // namespace

int main(int argc, char** argv) {
  open_builds(argc, argv, builds, "[mended]");
  const bool mend = given(argc, argv, "mended");
  least_squares<float>(mend);
  least_squares<double>(mend);
  least_squares<std::complex<float>>(mend);
  least_squares<std::complex<double>>(mend);
  band<float>(mend);
  band<double>(mend);
  band<std::complex<float>>(mend);
  band<std::complex<double>>(mend);
  if (mend) std::printf("%ld cases that the library mends, counted apart\n", mended_cases);
  return tally.report(false);
}
