// Runs the least squares drivers xGELSS, xGELSD and xGELSY, the band drivers xSBEVD and xHBEVD, the
// generalised band drivers xSBGV, xSBGVD and xSBGVX (xHBGV ... for complex), the complex xTGSEN, the real
// xGTSV and DSPOSV, the packed indefinite factorisations xSPTRF and xHPTRF, the eigensolvers xSTEMR and
// xSTEGR and the block reflector xTPRFB of two builds of the library on the same inputs, and compares every
// bit of what they return.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_reference_drivers.cpp -ldl -o compare_reference_drivers
//     OMP_NUM_THREADS=3 ./compare_reference_drivers OLD/libvorn.so NEW/libvorn.so [mended]
//
// All four precisions; for the least squares drivers every shape of a list to 64 rows and columns, 0 to 5
// right-hand sides, two RCOND and three LWORK: the query's answer, the least that the driver states, and one
// less; for the band drivers orders to 50, bandwidths to 5, both triangles and both jobs; for the generalised
// band drivers orders to 15 and bandwidths of B to 3 past the order, with B's diagonal raised or not; for
// xTGSEN orders to 12, every IJOB and every count of selected eigenvalues; for xGTSV and DSPOSV orders to 30
// and 0 to 4 right-hand sides; for the packed factorisations orders to 30 and both triangles; for the
// eigensolvers orders to 40, both jobs, every range, with and without TRYRAC, and an interval without
// eigenvalues; for the block reflector every branch, M to 9, N to 12, K to 4 and L of 0, 1 and K, with B's
// leading dimension above the least LDWORK. Each case takes one of three inputs in turn: random numbers with
// -0 among them; the same with a NaN and infinities; and signed zeros around a single 1 (the eigensolvers,
// whose bisection does not end on a NaN, take the first and the last). Every array lies between guard words,
// which must stay, and a refused call returns.
//
// With `mended`, the calls that the library now mends count apart and fail nothing: xGELSS and xGELSD with
// no right-hand sides or with an A that holds an Inf or a NaN, the real xGELSY with an LWORK below its stated
// minimum, the band drivers of order 1 on an upper band of width 1 or more or on an Inf or a NaN, the
// generalised band drivers on a
// pencil that holds an Inf or a NaN where they read it, the Difl estimate of xTGSEN with
// IJOB 3 or 5, the packed factorisations where today's build ends on a pivot past the matrix, xSTEMR and
// xSTEGR of order 0 with eigenvectors in an interval, and xTPRFB from the left with its reflectors forward in
// rows on more than one column; and these, which write past the old build's arrays, are not run on it: the
// generalised band drivers with KB > N + 1, the real xSBGVD of order 1 with eigenvectors and its least
// workspace, and xGTSV and DSPOSV with no right-hand sides. Without it, those cases may end the program.
// Prints each difference; the exit code is 1 if a result differs.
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
              // xGELSS and xGELSD now report an A that holds an Inf or a NaN, and leave A and B alone.
              bool nonfinite_a = false;
              for (Int j = 0; j < n; ++j)
                for (Int i = 0; i < m; ++i)
                  nonfinite_a = nonfinite_a || !std::isfinite(std::real(a.data()[i + j * lda])) ||
                                !std::isfinite(std::imag(a.data()[i + j * lda]));
              const bool mended = mend && ((driver < 2 && nrhs == 0 && mn > 0) ||
                                           (driver == 2 && short_of_least) || (driver < 2 && nonfinite_a));
              compare<R>(what, mended, {as_reals(a), as_reals(b), as_reals(s)}, run);
            }
}

/// Whether the band of order n with k diagonals on the side `uplo`, stored at `ab`, holds an Inf or a NaN
/// where the matrix has elements and the drivers read them: of the diagonal, the real part alone, unless
/// `whole`.
template <class T>
bool band_reads_nonfinite(char uplo, Int n, Int k, const T* ab, Int ldab, bool whole = false) {
  for (Int j = 0; j < n; ++j)
    for (Int d = 0; d <= std::min(k, uplo == 'U' ? j : n - 1 - j); ++d) {
      const T x = ab[(uplo == 'U' ? k - d : d) + j * ldab];
      if (!std::isfinite(std::real(x)) || ((whole || d > 0) && !std::isfinite(std::imag(x)))) return true;
    }
  return false;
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
          // Of order 1 an Inf or a NaN is now refused, as at any other order; and the imaginary part of the
          // diagonal, which the old build looked at, is not read.
          const bool reads = band_reads_nonfinite(uplo, n, kd, ab.data(), ldab);
          const bool mended = mend && ((n == 1 && ((kd > 0 && uplo == 'U') || reads)) ||
                                       reads != band_reads_nonfinite(uplo, n, kd, ab.data(), ldab, true));
          compare<R>(what, mended, {as_reals(ab), as_reals(w), as_reals(z)}, run);
        }
}

/// Counts a case that the library mends and the old build cannot be run on: it writes past the arrays.
void mended_unrun() { ++mended_cases; }

/// The generalised band drivers xSBGV, xSBGVD and xSBGVX (xHBGV ... for complex) on bands to 3 wider than
/// the order; with B's diagonal raised in turn, so that its split factorisation goes through. With `mended`,
/// a pencil that holds an Inf or a NaN where the drivers read it, which the library now refuses, counts
/// apart.
template <class T>
void generalised_band(bool mend) {
  using R = Real<T>;
  const std::string stems[3] = {is_complex<T> ? "hbgv" : "sbgv", is_complex<T> ? "hbgvd" : "sbgvd",
                                is_complex<T> ? "hbgvx" : "sbgvx"};
  unsigned seed = 101;
  for (Int n : {0, 1, 2, 3, 6, 15})
    for (Int kb : {Int(0), Int(1), n - 1, n, n + 1, n + 2, n + 3})
      for (Int ka : {kb, kb + 2})
        for (char uplo : {'U', 'L'})
          for (char jobz : {'N', 'V'})
            for (int driver = 0; driver < 3; ++driver)
              for (bool definite : {false, true}) {
                if (kb < 0) continue;
                const Input kind = inputs[seed % 3];
                const std::string name = named<T>(stems[driver], stems[driver]);
                const std::string what = name + " n=" + std::to_string(n) + " ka=" + std::to_string(ka) +
                                         " kb=" + std::to_string(kb) + " " + uplo + jobz +
                                         (definite ? " definite " : " ") + name_of(kind);
                // The real xSBGVD of order 1 with eigenvectors is given the least workspace that it states.
                const bool least = driver == 1 && !is_complex<T> && n == 1 && jobz == 'V';
                if (mend && (kb > n + 1 || least)) {
                  mended_unrun();
                  continue;
                }
                const Int ldab = ka + 1, ldbb = kb + 1, ldz = std::max<Int>(n, 1) + 1,
                          nn = std::max<Int>(n, 1);
                Guarded<T> ab(kind, ldab * nn, seed), bb(kind, ldbb * nn, seed + 1);
                if (definite)
                  for (Int j = 0; j < n; ++j)
                    bb.data()[(uplo == 'U' ? kb : 0) + j * ldbb] += T(R(2 * kb + 2));
                Guarded<R> w(Input::zeros, nn, seed + 2);
                Guarded<T> z(Input::zeros, ldz * nn, seed + 3);
                ++seed;
                auto run = [&, n, ka, kb, uplo, jobz, driver, least](const Library& build,
                                                                     std::vector<std::vector<R>>& arrays) {
                  Int nn = n, a = ka, b = kb, lab = ldab, lbb = ldbb, lz = ldz, info = -99, m = -5, il = 1,
                      iu = n, ldq = std::max<Int>(n, 1);
                  Int lwork = least ? 1 : 3 * n * n + 8 * n + 8, lrwork = 3 * n * n + 8 * n + 8,
                      liwork = least ? 1 : 5 * n + 8;
                  R vl = 0, vu = 0, abstol = 0;
                  char job = jobz, triangle = uplo, range = 'A';
                  Guarded<T> work(Input::zeros, lwork, 3);
                  Guarded<R> rwork(Input::zeros, lrwork, 4);
                  std::vector<Int> iwork(liwork), ifail(n + 1);
                  std::vector<T> q(ldq * ldq);
                  T* pab = elements<T>(arrays[0]);
                  T* pbb = elements<T>(arrays[1]);
                  R* pw = elements<R>(arrays[2]);
                  T* pz = elements<T>(arrays[3]);
                  const std::string& name = named<T>(stems[driver], stems[driver]);
                  using C = char*;
                  if (driver == 0) {
                    if constexpr (is_complex<T>)
                      build.find<void(C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, R*, T*, Int*, T*, R*, Int*,
                                      Length, Length)>(name)(&job, &triangle, &nn, &a, &b, pab, &lab, pbb,
                                                             &lbb, pw, pz, &lz, work.data(), rwork.data(),
                                                             &info, 1, 1);
                    else
                      build.find<void(C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, R*, T*, Int*, T*, Int*,
                                      Length, Length)>(name)(&job, &triangle, &nn, &a, &b, pab, &lab, pbb,
                                                             &lbb, pw, pz, &lz, work.data(), &info, 1, 1);
                  } else if (driver == 1) {
                    if constexpr (is_complex<T>)
                      build.find<void(C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, R*,
                                      Int*, Int*, Int*, Int*, Length, Length)>(name)(
                          &job, &triangle, &nn, &a, &b, pab, &lab, pbb, &lbb, pw, pz, &lz, work.data(),
                          &lwork, rwork.data(), &lrwork, iwork.data(), &liwork, &info, 1, 1);
                    else
                      build.find<void(C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, R*, T*, Int*, T*, Int*,
                                      Int*, Int*, Int*, Length, Length)>(name)(
                          &job, &triangle, &nn, &a, &b, pab, &lab, pbb, &lbb, pw, pz, &lz, work.data(),
                          &lwork, iwork.data(), &liwork, &info, 1, 1);
                  } else {
                    if constexpr (is_complex<T>)
                      build.find<void(C, C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, T*, Int*, R*, R*, Int*,
                                      Int*, R*, Int*, R*, T*, Int*, T*, R*, Int*, Int*, Int*, Length, Length,
                                      Length)>(name)(&job, &range, &triangle, &nn, &a, &b, pab, &lab, pbb,
                                                     &lbb, q.data(), &ldq, &vl, &vu, &il, &iu, &abstol, &m,
                                                     pw, pz, &lz, work.data(), rwork.data(), iwork.data(),
                                                     ifail.data(), &info, 1, 1, 1);
                    else
                      build.find<void(C, C, C, Int*, Int*, Int*, T*, Int*, T*, Int*, T*, Int*, R*, R*, Int*,
                                      Int*, R*, Int*, R*, T*, Int*, T*, Int*, Int*, Int*, Length, Length,
                                      Length)>(name)(&job, &range, &triangle, &nn, &a, &b, pab, &lab, pbb,
                                                     &lbb, q.data(), &ldq, &vl, &vu, &il, &iu, &abstol, &m,
                                                     pw, pz, &lz, work.data(), iwork.data(), ifail.data(),
                                                     &info, 1, 1, 1);
                  }
                  arrays.push_back({R(info), R(m)});
                  if (!least) arrays.push_back(as_reals(work));
                  return info;
                };
                const bool refused = band_reads_nonfinite(uplo, n, ka, ab.data(), ldab) ||
                                     band_reads_nonfinite(uplo, n, kb, bb.data(), ldbb);
                compare<R>(what, mend && refused, {as_reals(ab), as_reals(bb), as_reals(w), as_reals(z)},
                           run);
              }
}

/// The complex reordering of a generalised Schur form, xTGSEN, for every IJOB and every count of selected
/// eigenvalues. With IJOB 3 or 5 and a count between 0 and N, Difl, DIF(2), is now estimated from the right
/// blocks: it is counted apart, and all else compared.
template <class T>
void reordering(bool mend, long& difl_cases, long& difl_differ) {
  using R = Real<T>;
  const std::string name = named<T>("", "tgsen");
  unsigned seed = 301;
  for (Int n : {1, 2, 3, 5, 8, 12})
    for (Int selected = 0; selected <= n; ++selected)
      for (Int ijob = 0; ijob <= 5; ++ijob) {
        const Input kind = inputs[seed % 3];
        const std::string what = name + " n=" + std::to_string(n) + " selected " + std::to_string(selected) +
                                 " ijob " + std::to_string(ijob) + " " + name_of(kind);
        const Int ld = n + 1;
        // An upper triangular pencil whose diagonal of B is raised from 0, so that most are regular.
        Guarded<T> a(kind, ld * n, seed), b(kind, ld * n + n * ld, seed + 1);
        for (Int j = 0; j < n; ++j)
          for (Int i = j + 1; i < ld; ++i) a.data()[i + j * ld] = b.data()[i + j * ld] = T(0);
        for (Int j = 0; j < n; ++j) b.data()[j + j * ld] += T(R(2));
        ++seed;
        const bool difl = mend && (ijob == 3 || ijob == 5) && selected > 0 && selected < n;
        R dif_of[2] = {0, 0};
        auto run = [&, n, selected, ijob](const Library& build, std::vector<std::vector<R>>& arrays) {
          Int order = n, job = ijob, lda = ld, ldb = ld, one = 1, m = -5, info = -99, lwork = 4 * n * n + 16,
              liwork = 4 * n + 16;
          std::vector<Int> select(n), iwork(liwork);
          for (Int i = 0; i < n; ++i) select[i] = i >= n - selected;
          R pl = -5, pr = -5, dif[2] = {-5, -5};
          std::vector<T> alpha(n + 1), beta(n + 1), q(n * n + 1), z(n * n + 1), work(lwork);
          for (Int i = 0; i < n; ++i) q[i + i * n] = z[i + i * n] = T(1);
          Int ldq = std::max<Int>(n, 1);
          build.find<void(Int*, Int*, Int*, Int*, Int*, T*, Int*, T*, Int*, T*, T*, T*, Int*, T*, Int*, Int*,
                          R*, R*, R*, T*, Int*, Int*, Int*, Int*)>(name)(
              &job, &one, &one, select.data(), &order, elements<T>(arrays[0]), &lda, elements<T>(arrays[1]),
              &ldb, alpha.data(), beta.data(), q.data(), &ldq, z.data(), &ldq, &m, &pl, &pr, dif, work.data(),
              &lwork, iwork.data(), &liwork, &info);
          dif_of[&build == &builds[1]] = dif[1];
          if (difl) dif[1] = 0;
          std::vector<R> rest = {R(m), pl, pr, dif[0], dif[1]};
          for (auto* v : {&alpha, &beta, &q, &z})
            for (T x : *v) {
              rest.push_back(std::real(x));
              rest.push_back(std::imag(x));
            }
          arrays.push_back(rest);
          return info;
        };
        // Only the first N columns of B are the caller's; the old build reads the rest.
        compare<R>(what, false, {as_reals(a), as_reals(b)}, run);
        if (difl) {
          ++difl_cases;
          difl_differ += !(dif_of[0] == dif_of[1]);
        }
      }
}

/// The real xGTSV and DSPOSV, which the library now mends with no right-hand sides only.
template <class T>
void tridiagonal_and_mixed(bool mend) {
  using R = Real<T>;
  unsigned seed = 501;
  for (Int n : {0, 1, 2, 3, 7, 30})
    for (Int nrhs : {0, 1, 2, 4}) {
      const Input kind = inputs[seed % 3];
      const bool none = mend && nrhs == 0 && n > 0;
      for (int driver = 0; driver < 2; ++driver) {
        if (driver == 1 && !std::is_same_v<T, double>) continue;
        ++seed;
        if (none) {
          mended_unrun();
          continue;
        }
        const std::string name = driver == 0 ? named<T>("gtsv", "") : std::string("dsposv_");
        const std::string what =
            name + " n=" + std::to_string(n) + " nrhs=" + std::to_string(nrhs) + " " + name_of(kind);
        const Int ld = std::max<Int>(n, 1) + 1, cols = std::max<Int>(nrhs, 1);
        Guarded<T> first(kind, driver == 0 ? std::max<Int>(n, 1) * 3 : ld * std::max<Int>(n, 1), seed),
            b(kind, ld * cols, seed + 1);
        if (driver == 1)
          for (Int j = 0; j < n; ++j) {
            for (Int i = 0; i < n; ++i)
              first.data()[i + j * ld] = first.data()[std::min(i, j) + std::max(i, j) * ld];
            first.data()[j + j * ld] += T(2 * n);
          }
        auto run = [&, n, nrhs, driver](const Library& build, std::vector<std::vector<R>>& arrays) {
          Int order = n, rhs = nrhs, lead = ld, info = -99, iter = -99;
          T* p = elements<T>(arrays[0]);
          T* pb = elements<T>(arrays[1]);
          if (driver == 0) {
            const Int m = std::max<Int>(n, 1);
            build.find<void(Int*, Int*, T*, T*, T*, T*, Int*, Int*)>(name)(&order, &rhs, p, p + m, p + 2 * m,
                                                                           pb, &lead, &info);
          } else {
            Guarded<T> x(Input::zeros, ld * cols, 5), work(Input::zeros, std::max<Int>(n * nrhs, 1), 6);
            std::vector<float> swork(n * (n + nrhs) + 1);
            char uplo = seed % 2 ? 'U' : 'L';
            build.find<void(char*, Int*, Int*, T*, Int*, T*, Int*, T*, Int*, T*, float*, Int*, Int*, Length)>(
                name)(&uplo, &order, &rhs, p, &lead, pb, &lead, x.data(), &lead, work.data(), swork.data(),
                      &iter, &info, 1);
            arrays.push_back(as_reals(x));
            arrays.push_back({R(iter)});
          }
          return info;
        };
        compare<R>(what, false, {as_reals(first), as_reals(b)}, run);
      }
    }
}

/// Whether IPIV, read as xSPTRS reads it, ends on a 2-by-2 block with a row past the matrix.
bool ends_past_the_matrix(bool upper, Int n, const Int* ipiv) {
  if (upper) {
    for (Int k = n; k >= 1; k -= ipiv[k - 1] > 0 ? 1 : 2)
      if (k == 1 && ipiv[0] <= 0) return true;
  } else {
    for (Int k = 1; k <= n; k += ipiv[k - 1] > 0 ? 1 : 2)
      if (k == n && ipiv[n - 1] <= 0) return true;
  }
  return false;
}

template <class T>
void packed_indefinite(bool mend) {
  using R = Real<T>;
  unsigned seed = 31;
  for (bool hermitian : {false, true}) {
    if (hermitian && !is_complex<T>) continue;
    const std::string name = named<T>("sptrf", hermitian ? "hptrf" : "sptrf");
    for (Int n : {0, 1, 2, 3, 4, 5, 8, 13, 30})
      for (char uplo : {'U', 'L'})
        for (Input kind : inputs) {
          // Of order 1 with a NaN, the reference takes a row from whatever its stack held, and reads
          // anywhere.
          if (n == 1 && kind == Input::nonfinite) continue;
          const Int count = n * (n + 1) / 2;
          Guarded<T> ap(kind, std::max<Int>(count, 1), seed++);
          const std::string what = name + " n=" + std::to_string(n) + " " + uplo + " " + name_of(kind);
          auto run = [&, n, uplo](const Library& build, std::vector<std::vector<R>>& arrays) {
            Int order = n, info = -99;
            char triangle = uplo;
            std::vector<Int> ipiv(n + 2, -777);
            build.find<void(char*, Int*, T*, Int*, Int*, std::size_t)>(name)(
                &triangle, &order, elements<T>(arrays[0]), ipiv.data() + 1, &info, 1);
            arrays.push_back(std::vector<R>(ipiv.begin(), ipiv.end()));
            return info;
          };
          // The cases that today's build ends on a pivot past the matrix, having written past AP and IPIV.
          std::vector<std::vector<R>> probe = {as_reals(ap)};
          run(builds[0], probe);
          std::vector<Int> pivots(probe[1].begin() + 1, probe[1].end() - 1);
          const bool mended = mend && n > 0 && ends_past_the_matrix(uplo == 'U', n, pivots.data());
          compare<R>(what, mended, {as_reals(ap)}, run);
        }
  }
}

template <class T>
void relatively_robust(bool mend) {
  using R = Real<T>;
  unsigned seed = 41;
  for (bool driver : {false, true}) {
    const std::string name = named<T>(driver ? "stegr" : "stemr", driver ? "stegr" : "stemr");
    for (Int n : {0, 1, 2, 3, 5, 8, 13, 20, 40})
      for (char jobz : {'N', 'V'})
        for (char range : {'A', 'V', 'I'})
          for (int interval = 0; interval < (range == 'V' ? 2 : 1); ++interval)
            for (Int tryrac : {0, 1}) {
              if (driver && tryrac) continue;
              // Its bisection does not end on a NaN or an infinity in either build: random numbers and zeros.
              const Input kind = seed % 2 ? Input::random : Input::zeros;
              const Int ldz = std::max<Int>(n, 1) + 1;
              Guarded<R> d(kind, std::max<Int>(n, 1), seed), e(kind, std::max<Int>(n, 1), seed + 1);
              if (interval == 1)  // well clear of the interval (-7, -6]: xSTEMR finds no eigenvalue in it
                for (Int i = 0; i < n; ++i) d.data()[i] += 4;
              Guarded<R> w(Input::zeros, std::max<Int>(n, 1), 3);
              Guarded<T> z(Input::zeros, ldz * std::max<Int>(n, 1), 4);
              ++seed;
              const std::string what = name + " n=" + std::to_string(n) + " " + jobz + range +
                                       (interval ? " empty interval" : "") + (tryrac ? " tryrac " : " ") +
                                       name_of(kind);
              auto run = [&, n, jobz, range, interval, tryrac, driver](const Library& build,
                                                                       std::vector<std::vector<R>>& arrays) {
                char job = jobz, which = range;
                Int order = n, il = 1, iu = std::max<Int>(1, n / 2), lz = ldz, nzc = n, m = -5, info = -99,
                    rac = tryrac;
                R vl = interval ? R(-7) : R(-0.5), vu = interval ? R(-6) : R(0.5), abstol = 0;
                std::vector<Int> isuppz(2 * std::max<Int>(n, 1), -5);
                auto call = [&](R* work, Int lwork, Int* iwork, Int liwork) {
                  R* pd = elements<R>(arrays[0]);
                  R* pe = elements<R>(arrays[1]);
                  R* pw = elements<R>(arrays[2]);
                  T* pz = elements<T>(arrays[3]);
                  if (driver)
                    build.find<void(char*, char*, Int*, R*, R*, R*, R*, Int*, Int*, R*, Int*, R*, T*, Int*,
                                    Int*, R*, Int*, Int*, Int*, Int*, std::size_t, std::size_t)>(name)(
                        &job, &which, &order, pd, pe, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &lz,
                        isuppz.data(), work, &lwork, iwork, &liwork, &info, 1, 1);
                  else
                    build.find<void(char*, char*, Int*, R*, R*, R*, R*, Int*, Int*, Int*, R*, T*, Int*, Int*,
                                    Int*, Int*, R*, Int*, Int*, Int*, Int*, std::size_t, std::size_t)>(name)(
                        &job, &which, &order, pd, pe, &vl, &vu, &il, &iu, &m, pw, pz, &lz, &nzc,
                        isuppz.data(), &rac, work, &lwork, iwork, &liwork, &info, 1, 1);
                };
                R work_answer = 0;
                Int iwork_answer = 0;
                call(&work_answer, -1, &iwork_answer, -1);
                Guarded<R> work(Input::zeros, std::max<Int>(1, Int(work_answer)), 5);
                std::vector<Int> iwork(std::max<Int>(1, iwork_answer));
                call(work.data(), Int(work.storage.size()) - 2 * Guarded<R>::guard, iwork.data(),
                     Int(iwork.size()));
                arrays.push_back({R(m), R(rac)});
                for (Int i : isuppz) arrays.back().push_back(R(i));
                return info;
              };
              // Today's build compares NZC with a count that its stack held.
              const bool mended = mend && n == 0 && jobz == 'V' && range == 'V';
              compare<R>(what, mended, {as_reals(d), as_reals(e), as_reals(w), as_reals(z)}, run);
            }
  }
}

template <class T>
void block_reflector(bool mend) {
  using R = Real<T>;
  const std::string name = named<T>("tprfb", "tprfb");
  unsigned seed = 51;
  for (char side : {'L', 'R'})
    for (char trans : {'N', is_complex<T> ? 'C' : 'T'})
      for (char direct : {'F', 'B'})
        for (char storev : {'C', 'R'})
          for (Int m : {1, 2, 5, 9})
            for (Int n : {1, 2, 7, 12})
              for (Int k : {1, 2, 4})
                for (Int l : {Int{0}, Int{1}, k}) {
                  const Int order = side == 'L' ? m : n;
                  if (l > order || l > k) continue;
                  const Input kind = inputs[seed % 3];
                  const Int ldv = (storev == 'C' ? order : k) + 1, vcols = storev == 'C' ? k : order,
                            lda = (side == 'L' ? k : m) + 1, acols = side == 'L' ? n : k, ldb = m + 2,
                            ldwork = side == 'L' ? k : m, wcols = side == 'L' ? n : k;
                  Guarded<T> v(kind, ldv * vcols, seed), t(kind, (k + 1) * k, seed + 1),
                      a(kind, lda * acols, seed + 2), b(kind, ldb * n, seed + 3);
                  ++seed;
                  const std::string what = name + " " + side + trans + direct + storev +
                                           " m=" + std::to_string(m) + " n=" + std::to_string(n) +
                                           " k=" + std::to_string(k) + " l=" + std::to_string(l) + " " +
                                           name_of(kind);
                  auto run = [&, side, trans, direct, storev, m, n, k, l](
                                 const Library& build, std::vector<std::vector<R>>& arrays) {
                    char s = side, tr = trans, di = direct, st = storev;
                    Int mm = m, nn = n, kk = k, ll = l, lv = ldv, lt = k + 1, la = lda, lb = ldb, lw = ldwork;
                    // Room for what today's build writes with LDB in the mended branch.
                    Guarded<T> work(Input::zeros, std::max(ldwork, ldb) * wcols, 6);
                    build.find<void(char*, char*, char*, char*, Int*, Int*, Int*, Int*, T*, Int*, T*, Int*,
                                    T*, Int*, T*, Int*, T*, Int*, std::size_t, std::size_t, std::size_t,
                                    std::size_t)>(name)(
                        &s, &tr, &di, &st, &mm, &nn, &kk, &ll, elements<T>(arrays[0]), &lv,
                        elements<T>(arrays[1]), &lt, elements<T>(arrays[2]), &la, elements<T>(arrays[3]), &lb,
                        work.data(), &lw, 1, 1, 1, 1);
                    arrays.push_back(as_reals(work));
                    return Int(0);
                  };
                  // Today's build takes WORK with LDB in one product of this branch.
                  const bool mended = mend && side == 'L' && direct == 'F' && storev == 'R' && n > 1;
                  compare<R>(what, mended, {as_reals(v), as_reals(t), as_reals(a), as_reals(b)}, run);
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
  packed_indefinite<float>(mend);
  packed_indefinite<double>(mend);
  packed_indefinite<std::complex<float>>(mend);
  packed_indefinite<std::complex<double>>(mend);
  relatively_robust<float>(mend);
  relatively_robust<double>(mend);
  relatively_robust<std::complex<float>>(mend);
  relatively_robust<std::complex<double>>(mend);
  block_reflector<float>(mend);
  block_reflector<double>(mend);
  block_reflector<std::complex<float>>(mend);
  block_reflector<std::complex<double>>(mend);
  generalised_band<float>(mend);
  generalised_band<double>(mend);
  generalised_band<std::complex<float>>(mend);
  generalised_band<std::complex<double>>(mend);
  long difl_cases = 0, difl_differ = 0;
  reordering<std::complex<float>>(mend, difl_cases, difl_differ);
  reordering<std::complex<double>>(mend, difl_cases, difl_differ);
  tridiagonal_and_mixed<float>(mend);
  tridiagonal_and_mixed<double>(mend);
  if (mend)
    std::printf(
        "%ld reorderings whose Difl is now estimated from the right blocks, %ld of them to another value\n",
        difl_cases, difl_differ);
  if (mend) std::printf("%ld cases that the library mends, counted apart\n", mended_cases);
  return tally.report(false);
}
