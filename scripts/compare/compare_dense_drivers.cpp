// Runs the dense eigenvalue and singular value drivers (xSYEV, xHEEV, xSYEVD, xHEEVD, xSYEVR, xHEEVR, xSYEVX,
// xHEEVX, xGEES, xGEESX, xGEEV, xGEEVX, xGESVD, xGESDD), the one-sided Jacobi xGESVJ and xGEJSV, the least
// squares xGELS, xGELSY and xGELSX, the tridiagonal xSTEV, xSTEVD, xSTEVR and xSTEVX, the packed xSPEV,
// xSPEVD, xSPEVX, the band xSBEV, xSBEVD, xSBEVX and their Hermitian twins, xGGEV, xGGEVX, xGGES, xGGESX,
// the real xTGSEN, and the definite pencils' xSYGV, xSPGV, xSBGV, their D and X forms and their Hermitian
// twins of two builds of the library on the same inputs, and compares every bit of what they
// return, with WORK of the length that the query answers (xGGESX and xTGSEN: enough for any count of selected
// eigenvalues).
//
//     g++ -std=c++20 -O2 scripts/compare/compare_dense_drivers.cpp -ldl -o compare_dense_drivers
//     OMP_NUM_THREADS=3 ./compare_dense_drivers OLD/libvorn.so NEW/libvorn.so [mended]
//
// All four precisions (the tridiagonal drivers: the real ones), orders 0 to 64, every JOBZ, RANGE, UPLO,
// BALANC and the jobs of the singular vectors, square and oblong shapes. Each case takes one of three inputs
// in turn: random numbers with -0 among them; the same with a NaN and infinities; and signed zeros around a
// single 1. Every array lies between guard words, which must stay, and a refused call returns.
//
// With `mended`, a case whose data that the driver reads hold an infinity or a NaN is not run on the old
// build, which may loop for ever, end, or write past W on it; the new build must report it with the INFO
// that its documents give, leave the guard words, and then it counts apart. A NaN that lies where the driver
// does not read it (the other triangle, the rows past M) is compared as any other input. Without `mended`,
// such cases run on both builds and may end the program. Prints each difference; the exit code is 1 if a
// result differs.
#include <complex>
#include <functional>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

// Opened by main before any case runs, in the order of the command line: 0 is the old build and 1
// the new one. compare hands one of them to the `run` of a case, which looks its routine up there
// by name; a case that must be refused under `mended` uses 1 alone.
Library builds[2];
// Takes the outcome of the cases that ran on both builds; main turns it into the exit code at the
// end.
Tally tally;
// Counted in compare for the cases that go to the new build alone. The tally does not see these,
// so main adds refusals_wrong to the exit code separately; without that, a wrong INFO would be
// printed and the program could still end with 0.
long refused_cases = 0, refusals_wrong = 0;

/// `count` elements of one input with guard words round them, as reals.
template <class T>
struct Array {
  // Counted in reals, not in elements: 8 words on each side are 8 elements of a real T but 4 of a
  // complex one. data(), intact() and the casts to real pointers in the cases below all step over
  // this many reals.
  static constexpr std::size_t guard = 8;
  // The guard words, the data and the guard words again, in one run. Kept as reals even for a
  // complex T, so that compare can join all arrays of a case and match them bit by bit, guards
  // included.
  std::vector<Real<T>> reals;

  // Fills the data with input `kind`, then puts the guards round it. `count` is in elements of T,
  // and a count of 0 still gives one element, so that a driver of order 0 gets a pointer to
  // storage that exists. A complex T then has 2 reals of data and 18 in all; 5 real elements make
  // 21.
  Array(Input kind, Int count, unsigned seed) {
    const std::size_t parts = is_complex<T> ? 2 : 1, n = std::max<Int>(count, 1) * parts;
    reals = input_of<Real<T>>(kind, n, seed);
    reals.insert(reals.begin(), guard, Real<T>(-77));
    reals.insert(reals.end(), guard, Real<T>(-77));
  }
  /// These reals, as elements of T.
  static Array of(const std::vector<Real<T>>& values) {
    // The count is rounded up to whole elements of T, so three values take 2 complex elements or 4
    // real ones. A real left over keeps what the fill with the fixed seed 0 put there. The cases
    // use this to bring scalars and integers, turned into reals, into the comparison.
    Array array(Input::zeros, Int(values.size() + 1) / (is_complex<T> ? 2 : 1), 0);
    std::copy(values.begin(), values.end(), array.reals.begin() + guard);
    return array;
  }
  // The pointer stays valid while the `arrays` of a `run` grow: when that vector reallocates, each
  // Array is moved, and a moved std::vector keeps its heap block. The runs rely on this, as they
  // take their pointers first and WORK is appended later. A destructor or copy constructor
  // declared in Array would take away the implicit move and leave those pointers dangling.
  T* data() { return reinterpret_cast<T*>(reals.data() + guard); }
  // i counts inwards from both ends at once, so 8 steps cover the 16 guard words. -77 is exact in
  // float and in double, so plain equality is enough.
  bool intact() const {
    for (std::size_t i = 0; i < guard; ++i)
      if (reals[i] != Real<T>(-77) || reals[reals.size() - 1 - i] != Real<T>(-77)) return false;
    return true;
  }
};

/// Whether x is an Inf or a NaN where a driver reads it: of the diagonal of a Hermitian matrix, the real part
/// alone, unless `whole`.
template <class T>
bool nonfinite(const T& x, bool diagonal = false, bool whole = true) {
  // The imaginary part is skipped just where `diagonal` is set and `whole` is not. So 1 + NaN i
  // counts off the diagonal, and on it with `whole`, but not on a diagonal of which the real part
  // alone is read. For a real T std::imag gives 0 and the second half has no effect.
  return !std::isfinite(std::real(x)) || ((whole || !diagonal) && !std::isfinite(std::imag(x)));
}

/// Whether the m×n matrix at `a`, or its triangle `uplo` ('U' or 'L'), holds an Inf or a NaN; of a triangle's
/// diagonal only the real part is looked at, unless `whole`.
template <class T>
bool reads_nonfinite(char uplo, Int m, Int n, const T* a, Int lda, bool whole = false) {
  // Callers pass 'A' for the full matrix; no element then counts as diagonal, so imaginary parts
  // are looked at throughout. Rows m to lda - 1 are not touched. An m or n of 0 or less gives
  // false, which the tridiagonal cases need for their n - 1 off-diagonal elements at order 0.
  for (Int j = 0; j < n; ++j)
    for (Int i = uplo == 'L' ? j : 0; i < (uplo == 'U' ? std::min(j + 1, m) : m); ++i)
      if (nonfinite(a[i + j * lda], uplo != 'A' && i == j, whole)) return true;
  return false;
}

/// The INFO of a driver none of whose elements off the diagonal converged: N - 1, and 1 at order 1.
Int unconverged(Int n) { return std::max<Int>(n - 1, 1); }

/// One call, its inputs, whether it reads an Inf or a NaN, and the INFO that the new build must then give.
template <class T>
struct Case {
  // Names the case where a difference is printed: the routine, the sizes, the option letters and
  // the kind of input.
  std::string what;
  // The inputs as they were made. compare copies them before a run, so that both builds start from
  // the same bits although the drivers overwrite their arguments.
  std::vector<Array<T>> arrays;
  // Calls the routine of the given build on one copy of the arrays and returns INFO. It appends
  // the outputs, WORK and, in most cases, the scalar results to the vector, which is how they
  // reach the comparison.
  std::function<Int(const Library&, std::vector<Array<T>>&)> run;
  // With `mended`, sends the case to the new build alone. It may be set where `refusal` is 0: a
  // NaN that lies only in the imaginary part of a Hermitian diagonal must be ignored and the call
  // must succeed.
  bool nonfinite;
  // Looked at only for a case that goes to the new build alone; where both builds run, their INFO
  // values are compared with each other instead.
  Int refusal;
};

// Sends a case down one of two paths. With `mend` and an Inf or a NaN, the new build alone runs
// and is judged by INFO and the guard words, not by what it leaves in the arrays. Otherwise both
// builds run, each on its own copy, and the tally compares them bit by bit.
template <class T>
void compare(bool mend, const Case<T>& c) {
  if (mend && c.nonfinite) {
    ++refused_cases;
    std::vector<Array<T>> arrays = c.arrays;
    const Int info = c.run(builds[1], arrays);
    bool intact = true;
    // Covers the arrays that `run` appended as well as the inputs, so a write just past the end of
    // W, Z or WORK shows here.
    for (const auto& array : arrays) intact = intact && array.intact();
    if (info != c.refusal || !intact) {
      ++refusals_wrong;
      std::printf("%s: INFO %ld where %ld is due%s\n", c.what.c_str(), long(info), long(c.refusal),
                  intact ? "" : ", and guard words written");
    }
    return;
  }
  std::vector<Array<T>> results[2] = {c.arrays, c.arrays};
  Int info[2];
  for (int b = 0; b < 2; ++b) info[b] = c.run(builds[b], results[b]);
  // One run of reals for each build: the overwritten inputs, the outputs, WORK and the scalars,
  // each with its guards. Joined, they make one entry in the tally for a case. Scratch values left
  // in WORK are part of the comparison; RWORK and IWORK are not, since the cases keep them outside
  // `arrays`.
  std::vector<Real<T>> joined[2];
  for (int b = 0; b < 2; ++b)
    for (const auto& array : results[b])
      joined[b].insert(joined[b].end(), array.reals.begin(), array.reals.end());
  tally.results(joined[0].data(), joined[1].data(), joined[0].size(), long(info[0]), long(info[1]), c.what);
}

/// Calls `driver(work, lwork)` once as a query, then with WORK of the length that it answers, which is the
/// last array of `arrays`.
template <class T>
Int with_queried_work(std::vector<Array<T>>& arrays, const std::function<Int(T*, Int)>& driver) {
  // Zero before the query, so that a driver which refuses its arguments without giving an answer
  // still leads to a definite length, 1, for the second call.
  T answer{};
  driver(&answer, -1);
  // LAPACK returns the length as a floating-point number in the first element of WORK, for a
  // complex T in its real part. An answer of 34 gives 34 elements and an answer of 0 gives 1.
  const Int lwork = std::max<Int>(1, Int(std::real(answer)));
  // This may move the elements of `arrays`, but not their heap blocks, so the pointers that
  // `driver` captured before still hold. The pointer to WORK itself is taken only after this line.
  arrays.emplace_back(Input::zeros, lwork, 9);
  // The INFO of this second call is the one that counts. The lambdas write to the same `info` of
  // their `run` both times, so nothing of the query's value is left.
  return driver(arrays.back().data(), lwork);
}

// The largest order, 64, is built into lmax in the symmetric, packed, band and definite cases; a
// larger one here needs lmax raised with it. Order 0 is the reason why leading dimensions go
// through std::max with 1.
const Int orders[] = {0, 1, 2, 3, 5, 8, 13, 30, 64};

// xSYEV and xHEEV with their D, R and X forms. A case makes a matrix, works out from it which INFO
// an Inf or a NaN must give, and passes compare a `run` that appends W, Z, WORK and the counts to
// the matrix, in that order.
template <class T>
void symmetric(bool mend) {
  using R = Real<T>;
  // Room for the workspaces of fixed length up to order 64: 32768 + 4096 + 256 = 37120 elements.
  // The D and R forms are told this length for their real and integer workspaces, while that of
  // WORK is queried.
  const Int lmax = 8 * 64 * 64 + 64 * 64 + 256;
  // Picks both the kind of input and its numbers, and goes up by one with each case. As 8 drivers
  // are no multiple of 3, a driver meets all three kinds within the four pairs of JOBZ and UPLO of
  // one order.
  unsigned seed = 1;
  for (Int n : orders)
    for (char jobz : {'N', 'V'})
      for (char uplo : {'U', 'L'})
        for (int driver = 0; driver < 8; ++driver) {  // xSYEV, xSYEVD, then xSYEVR and xSYEVX with each RANGE
          const Input kind = inputs[seed % 3];
          // One row more than the matrix needs. Where both builds run, the spare row is compared
          // with the rest, so a write below the matrix is seen between two columns as well, where
          // no guard words lie.
          const Int lda = std::max<Int>(n, 1) + 1;
          Array<T> a(kind, lda * n, seed);
          ++seed;
          // Indexed by `driver`: 2, 3 and 4 are the R form with 'A', 'V' and 'I', and 5, 6 and 7
          // the X form with the same. The first two drivers take no RANGE, and their 'A' shows
          // only in the name of the case.
          const char range = "AAAVIAVI"[driver];
          const bool expert = driver >= 5;
          const std::string stem = driver == 0   ? (is_complex<T> ? "heev" : "syev")
                                   : driver == 1 ? (is_complex<T> ? "heevd" : "syevd")
                                   : expert      ? (is_complex<T> ? "heevx" : "syevx")
                                                 : (is_complex<T> ? "heevr" : "syevr");
          const std::string name = std::string(1, prefix<T>) + stem + "_";
          // An Inf or a NaN in the imaginary part of the diagonal alone is not read: the call must succeed.
          const bool bad = reads_nonfinite(uplo, n, n, a.data(), lda, true);
          // The last argument makes the R form count the whole diagonal and the others its real
          // part. At order 5, a NaN that is read must give 4 from the plain driver, 11 from the D
          // form with vectors and 4 without, and -5 from the R and X forms, where A is argument 5.
          const Int refusal = !reads_nonfinite(uplo, n, n, a.data(), lda, driver >= 2 && !expert) ? 0
                              : driver == 0 ? unconverged(n)
                              : driver == 1 ? (jobz == 'V' ? 2 * n + 1 : unconverged(n))
                                            : -5;
          // Captures by value, since compare calls it through a std::function, once for each
          // build, after the loop variables were packed into the case. Whatever a call changes is
          // a local or an appended array and so starts afresh.
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            // INFO of -99 and M of -5 are values that no call here should return, so an output
            // that was not written can be told. RANGE 'I' asks for the lower half of the
            // eigenvalues, 1 to 32 at order 64, and 'V' for those between -0.5 and 0.5.
            Int nn = n, la = lda, info = -99, m = -5, il = 1, iu = std::max<Int>(1, n / 2), ldz = lda;
            R vl = R(-0.5), vu = R(0.5), abstol = 0;
            char job = jobz, tri = uplo, which = range;
            // RWORK and IWORK are scratch outside `arrays`, neither guarded nor compared. ISUPPZ
            // and IFAIL are outputs: they start at -5 and are copied into the comparison further
            // down.
            std::vector<R> rwork(lmax);
            std::vector<Int> iwork(lmax), isuppz(2 * std::max<Int>(n, 1), -5), ifail(n + 1, -5);
            // The order of these appends fixes the indices: A is 0, W is 1 and Z is 2; WORK then
            // becomes 3 and the counts 4.
            arrays.emplace_back(Input::zeros, n, 3);        // W
            arrays.emplace_back(Input::zeros, ldz * n, 4);  // Z
            auto* pa = arrays[0].data();
            // W is real even for a complex T, so the driver gets the array as reals. It then has
            // room for 2n of them, of which the driver needs n.
            auto* pw = reinterpret_cast<R*>(arrays[1].reals.data() + Array<T>::guard);
            auto* pz = arrays[2].data();
            Int lr = lmax, li = lmax;
            // Runs twice, as a query and then in earnest. Each branch spells out the full
            // signature, because the symbol is found by its name alone and nothing checks the call
            // against the routine. The std::size_t arguments at the end are the lengths of the
            // character arguments, 1 each.
            const Int got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
              if (driver == 0) {
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, Int*, T*, Int*, R*, T*, Int*, R*, Int*, std::size_t,
                                  std::size_t)>(name)(&job, &tri, &nn, pa, &la, pw, work, &lwork,
                                                      rwork.data(), &info, 1, 1);
                else
                  build
                      .find<void(char*, char*, Int*, T*, Int*, R*, T*, Int*, Int*, std::size_t, std::size_t)>(
                          name)(&job, &tri, &nn, pa, &la, pw, work, &lwork, &info, 1, 1);
              } else if (driver == 1) {
                // Only the length of WORK is queried. LIWORK, and the LRWORK that the complex form
                // has in addition, are lmax in both calls.
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, Int*, T*, Int*, R*, T*, Int*, R*, Int*, Int*, Int*, Int*,
                                  std::size_t, std::size_t)>(name)(&job, &tri, &nn, pa, &la, pw, work, &lwork,
                                                                   rwork.data(), &lr, iwork.data(), &li,
                                                                   &info, 1, 1);
                else
                  build.find<void(char*, char*, Int*, T*, Int*, R*, T*, Int*, Int*, Int*, Int*, std::size_t,
                                  std::size_t)>(name)(&job, &tri, &nn, pa, &la, pw, work, &lwork,
                                                      iwork.data(), &li, &info, 1, 1);
              } else if (expert) {
                // The X form takes no length for RWORK or IWORK, and it reports through IFAIL
                // where the R form has ISUPPZ.
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, char*, Int*, T*, Int*, R*, R*, Int*, Int*, R*, Int*, R*, T*,
                                  Int*, T*, Int*, R*, Int*, Int*, Int*, std::size_t, std::size_t,
                                  std::size_t)>(name)(&job, &which, &tri, &nn, pa, &la, &vl, &vu, &il, &iu,
                                                      &abstol, &m, pw, pz, &ldz, work, &lwork, rwork.data(),
                                                      iwork.data(), ifail.data(), &info, 1, 1, 1);
                else
                  build.find<void(char*, char*, char*, Int*, T*, Int*, R*, R*, Int*, Int*, R*, Int*, R*, T*,
                                  Int*, T*, Int*, Int*, Int*, Int*, std::size_t, std::size_t, std::size_t)>(
                      name)(&job, &which, &tri, &nn, pa, &la, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &ldz,
                            work, &lwork, iwork.data(), ifail.data(), &info, 1, 1, 1);
              } else if constexpr (is_complex<T>) {
                build.find<void(char*, char*, char*, Int*, T*, Int*, R*, R*, Int*, Int*, R*, Int*, R*, T*,
                                Int*, Int*, T*, Int*, R*, Int*, Int*, Int*, Int*, std::size_t, std::size_t,
                                std::size_t)>(name)(&job, &which, &tri, &nn, pa, &la, &vl, &vu, &il, &iu,
                                                    &abstol, &m, pw, pz, &ldz, isuppz.data(), work, &lwork,
                                                    rwork.data(), &lr, iwork.data(), &li, &info, 1, 1, 1);
              } else {
                build.find<void(char*, char*, char*, Int*, T*, Int*, R*, R*, Int*, Int*, R*, Int*, R*, T*,
                                Int*, Int*, T*, Int*, Int*, Int*, Int*, std::size_t, std::size_t,
                                std::size_t)>(name)(&job, &which, &tri, &nn, pa, &la, &vl, &vu, &il, &iu,
                                                    &abstol, &m, pw, pz, &ldz, isuppz.data(), work, &lwork,
                                                    iwork.data(), &li, &info, 1, 1, 1);
              }
              return info;
            });
            // Integers travel as reals, so that one comparison covers all results; they are small
            // enough to be exact in float. The plain and D forms do not take M, and for them the
            // -5 goes in.
            std::vector<R> rest = {R(m)};
            if (driver >= 2)
              for (Int i : expert ? ifail : isuppz) rest.push_back(R(i));
            arrays.push_back(Array<T>::of(rest));
            return got;
          };
          const bool refused = bad;
          compare<T>(mend,
                     {name + " n=" + std::to_string(n) + " " + jobz + uplo + range + " " + name_of(kind),
                      {a},
                      run,
                      refused,
                      refusal});
        }
}

// The real xSTEV with its D, R and X forms. Diagonal and off-diagonal come from two seeds of one
// kind of input, and an Inf or a NaN in either makes the case a refusal.
template <class T>
void tridiagonal(bool mend) {
  using R = T;
  unsigned seed = 21;
  for (Int n : orders)
    for (char jobz : {'N', 'V'})
      for (int driver = 0; driver < 8; ++driver) {  // xSTEV, xSTEVD, then xSTEVR and xSTEVX with each RANGE
        const Input kind = inputs[seed % 3];
        // E gets n elements although the matrix has n - 1 off its diagonal. The last one is left
        // out when bad_e is worked out, so a NaN there does not make the case a refusal.
        Array<T> d(kind, n, seed), e(kind, n, seed + 1);
        seed += 2;
        const char range = "AAAVIAVI"[driver];
        const bool counts = driver >= 2, expert = driver >= 5;
        const std::string name = std::string(1, prefix<T>) + (driver == 0   ? "stev_"
                                                              : driver == 1 ? "stevd_"
                                                              : expert      ? "stevx_"
                                                                            : "stevr_");
        const bool bad_d = reads_nonfinite('A', n, 1, d.data(), 1),
                   bad_e = reads_nonfinite('A', n - 1, 1, e.data(), 1);
        auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
          Int nn = n, info = -99, m = -5, il = 1, iu = std::max<Int>(1, n / 2), ldz = std::max<Int>(n, 1);
          R vl = R(-0.5), vu = R(0.5), abstol = 0;
          char job = jobz, which = range;
          // IWORK goes by the order here, 1290 entries at order 64, and LIWORK is told that size.
          // This covers the 10n that the R form asks for and the 5n + 3 of the D form.
          std::vector<Int> isuppz(2 * std::max<Int>(n, 1), -5), iwork(20 * n + 10), ifail(n + 1, -5);
          Int li = Int(iwork.size());
          // W and Z become 2 and 3, after D and E, and WORK follows at 4 on both paths below.
          arrays.emplace_back(Input::zeros, n, 3);
          arrays.emplace_back(Input::zeros, ldz * n, 4);
          T *pd = arrays[0].data(), *pe = arrays[1].data(), *pw = arrays[2].data(), *pz = arrays[3].data();
          Int got = 0;
          // These two forms have no LWORK argument and so no query. They get 5n + 2 elements, of
          // which the X form needs 5n and the plain one 2n - 2.
          if (driver == 0 || expert) {
            arrays.emplace_back(Input::zeros, 5 * n + 2, 9);
            T* work = arrays.back().data();
            if (driver == 0)
              build.find<void(char*, Int*, R*, R*, R*, Int*, R*, Int*, std::size_t)>(name)(
                  &job, &nn, pd, pe, pz, &ldz, work, &info, 1);
            else
              build.find<void(char*, char*, Int*, R*, R*, R*, R*, Int*, Int*, R*, Int*, R*, R*, Int*, R*,
                              Int*, Int*, Int*, std::size_t, std::size_t)>(name)(
                  &job, &which, &nn, pd, pe, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &ldz, work,
                  iwork.data(), ifail.data(), &info, 1, 1);
            got = info;
          } else {
            got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
              if (driver == 1)
                build.find<void(char*, Int*, R*, R*, R*, Int*, R*, Int*, Int*, Int*, Int*, std::size_t)>(
                    name)(&job, &nn, pd, pe, pz, &ldz, work, &lwork, iwork.data(), &li, &info, 1);
              else
                build.find<void(char*, char*, Int*, R*, R*, R*, R*, Int*, Int*, R*, Int*, R*, R*, Int*, Int*,
                                R*, Int*, Int*, Int*, Int*, std::size_t, std::size_t)>(name)(
                    &job, &which, &nn, pd, pe, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &ldz, isuppz.data(),
                    work, &lwork, iwork.data(), &li, &info, 1, 1);
              return info;
            });
          }
          // The plain and D forms take neither M nor ISUPPZ, so for them this adds the -5 that
          // they were filled with.
          std::vector<R> rest = {R(m)};
          for (Int i : expert ? ifail : isuppz) rest.push_back(R(i));
          arrays.push_back(Array<T>::of(rest));
          return got;
        };
        const bool refused = bad_d || bad_e;
        // The R and X forms name the argument: D is the 4th and E the 5th, and D is the one due
        // where both are bad. The plain and D forms must give n - 1, or 1 at order 1, with vectors
        // and without.
        compare<T>(mend, {name + " n=" + std::to_string(n) + " " + jobz + range + " " + name_of(kind),
                          {d, e},
                          run,
                          refused,
                          counts ? (bad_d ? -4 : -5) : unconverged(n)});
      }
}

// xGEEV and xGEEVX. The same `job` goes to both sides, so eigenvectors are wanted on the left and
// on the right or not at all.
template <class T>
void nonsymmetric(bool mend) {
  using R = Real<T>;
  unsigned seed = 41;
  for (Int n : orders)
    for (int driver = 0; driver < 6; ++driver)  // xGEEV, then xGEEVX with BALANC 'N', 'P', 'S', 'B'
      for (char job : {'N', 'V'}) {
        // Driver 1 is a second xGEEV with vectors on another input; without vectors it is left
        // out. The skip comes before the seed moves on, so it uses up no input.
        if (driver == 1 && job == 'N') continue;
        const Input kind = inputs[seed % 3];
        const Int lda = std::max<Int>(n, 1) + 1;
        Array<T> a(kind, lda * n, seed);
        ++seed;
        // Drivers 0 and 1 are xGEEV, whose 'N' shows only in the name of the case; 2 to 5 are
        // xGEEVX with 'N', 'P', 'S' and 'B'.
        const char balanc = "NNNPSB"[driver];
        const bool expert = driver >= 2;
        // SENSE 'B' asks for the vectors on both sides.
        const char sense = expert && job == 'V' ? 'B' : 'N';
        const std::string name = std::string(1, prefix<T>) + (expert ? "geevx_" : "geev_");
        auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
          Int nn = n, la = lda, ldv = std::max<Int>(n, 1), info = -99, ilo = -5, ihi = -5;
          char jl = job, jr = job, bal = balanc, sen = sense;
          R abnrm = -5;
          // These vectors begin as zeros, so the entries of SCALE, RCONDE and RCONDV that a driver
          // leaves alone are equal for both builds when they are copied out below.
          std::vector<R> rwork(4 * n + 4), scale(n + 1), rconde(n + 1), rcondv(n + 1);
          std::vector<Int> iwork(2 * n + 2);
          // A is 0, the eigenvalues are 1 and 2, the left and right vectors 3 and 4, and WORK
          // becomes 5. A complex driver puts its eigenvalues into 1 and is not given 2, which
          // keeps its fill.
          arrays.emplace_back(Input::zeros, n, 3);  // WR or W
          arrays.emplace_back(Input::zeros, n, 4);  // WI
          arrays.emplace_back(Input::zeros, ldv * n, 5);
          arrays.emplace_back(Input::zeros, ldv * n, 6);
          T *pa = arrays[0].data(), *pw = arrays[1].data(), *pwi = arrays[2].data(), *pl = arrays[3].data(),
            *pr = arrays[4].data();
          const Int got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
            if (!expert) {
              if constexpr (is_complex<T>)
                build.find<void(char*, char*, Int*, T*, Int*, T*, T*, Int*, T*, Int*, T*, Int*, R*, Int*,
                                std::size_t, std::size_t)>(name)(
                    &jl, &jr, &nn, pa, &la, pw, pl, &ldv, pr, &ldv, work, &lwork, rwork.data(), &info, 1, 1);
              else
                build.find<void(char*, char*, Int*, T*, Int*, T*, T*, T*, Int*, T*, Int*, T*, Int*, Int*,
                                std::size_t, std::size_t)>(name)(&jl, &jr, &nn, pa, &la, pw, pwi, pl, &ldv,
                                                                 pr, &ldv, work, &lwork, &info, 1, 1);
            } else if constexpr (is_complex<T>) {
              // Four character arguments, hence four lengths at the end. The complex form takes
              // RWORK where the real one takes IWORK.
              build.find<void(char*, char*, char*, char*, Int*, T*, Int*, T*, T*, Int*, T*, Int*, Int*, Int*,
                              R*, R*, R*, R*, T*, Int*, R*, Int*, std::size_t, std::size_t, std::size_t,
                              std::size_t)>(name)(
                  &bal, &jl, &jr, &sen, &nn, pa, &la, pw, pl, &ldv, pr, &ldv, &ilo, &ihi, scale.data(),
                  &abnrm, rconde.data(), rcondv.data(), work, &lwork, rwork.data(), &info, 1, 1, 1, 1);
            } else {
              build.find<void(char*, char*, char*, char*, Int*, T*, Int*, T*, T*, T*, Int*, T*, Int*, Int*,
                              Int*, R*, R*, R*, R*, T*, Int*, Int*, Int*, std::size_t, std::size_t,
                              std::size_t, std::size_t)>(name)(
                  &bal, &jl, &jr, &sen, &nn, pa, &la, pw, pwi, pl, &ldv, pr, &ldv, &ilo, &ihi, scale.data(),
                  &abnrm, rconde.data(), rcondv.data(), work, &lwork, iwork.data(), &info, 1, 1, 1, 1);
            }
            return info;
          });
          // The three scalars, then SCALE, RCONDE and RCONDV taken together index by index. xGEEV
          // has none of these outputs, so for it the scalars stay at -5 and nothing follows them.
          std::vector<R> rest = {R(ilo), R(ihi), abnrm};
          if (expert)
            for (Int i = 0; i < n; ++i)
              for (R x : {scale[i], rconde[i], rcondv[i]}) rest.push_back(x);
          arrays.push_back(Array<T>::of(rest));
          return got;
        };
        // The full matrix counts here, imaginary parts included. A is argument 4 of xGEEV and 6 of
        // xGEEVX, which has BALANC and SENSE before it.
        compare<T>(mend, {name + " n=" + std::to_string(n) + " " + balanc + job + " " + name_of(kind),
                          {a},
                          run,
                          reads_nonfinite('A', n, n, a.data(), lda),
                          expert ? -6 : -4});
      }
}

/// The eigenvalues that the Schur drivers move to the top: those in the left half plane.
template <class R>
Int left_half(const R* re, const R*) {
  // The driver calls this through a pointer, with both parts of an eigenvalue by address. As the
  // imaginary part is not looked at, the two members of a conjugate pair get the same answer,
  // which suits the real Schur form, where they share one block. -0 and NaN are not selected. A 1
  // serves as true, since the library reads the lowest bit.
  return *re < 0;
}
template <class C>
Int left(const C* w) {
  // The same test for the complex drivers, which pass one complex number instead of two reals.
  return std::real(*w) < 0;
}

/// xGEES and xGEESX, unsorted and sorted; xGEESX with both estimates where it sorts.
template <class T>
void schur(bool mend) {
  using R = Real<T>;
  unsigned seed = 51;
  for (Int n : orders)
    for (bool expert : {false, true})
      for (char sort : {'N', 'S'}) {
        const Input kind = inputs[seed % 3];
        const Int lda = std::max<Int>(n, 1) + 1;
        Array<T> a(kind, lda * n, seed);
        ++seed;
        const std::string name = std::string(1, prefix<T>) + (expert ? "geesx_" : "gees_");
        auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
          // LIWORK is for the real xGEESX, which needs SDIM * (N - SDIM) entries. SDIM is not
          // known before the call, so the worst case counts: 1024 at order 64 with half of the
          // eigenvalues selected, where this gives 4097.
          Int nn = n, la = lda, ldv = std::max<Int>(n, 1), sdim = -5, info = -99, liwork = n * n + 1;
          // xGEESX takes a SENSE other than 'N' only together with sorting, so the two letters
          // change together. The Schur vectors are wanted in both cases.
          char jobvs = 'V', order = sort, sense = sort == 'S' ? 'B' : 'N';
          R rconde = -5, rcondv = -5;
          std::vector<R> rwork(n + 1);
          std::vector<Int> iwork(liwork), bwork(n + 1);
          // The eigenvalues go to 1 and 2, of which the complex drivers are given the first alone,
          // the Schur vectors to 3, and WORK becomes 4.
          arrays.emplace_back(Input::zeros, n, 3);
          arrays.emplace_back(Input::zeros, n, 4);
          arrays.emplace_back(Input::zeros, ldv * n, 5);
          T *pa = arrays[0].data(), *pw = arrays[1].data(), *pwi = arrays[2].data(), *pvs = arrays[3].data();
          const Int got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
            // SELECT goes over as a plain function pointer: `left` takes one complex number and
            // `left_half` two reals, so the signature has to follow the type. BWORK serves the
            // sorting and is not compared.
            if constexpr (is_complex<T>) {
              if (expert)
                build.find<void(char*, char*, Int (*)(const T*), char*, Int*, T*, Int*, Int*, T*, T*, Int*,
                                R*, R*, T*, Int*, R*, Int*, Int*, std::size_t, std::size_t, std::size_t)>(
                    name)(&jobvs, &order, left<T>, &sense, &nn, pa, &la, &sdim, pw, pvs, &ldv, &rconde,
                          &rcondv, work, &lwork, rwork.data(), bwork.data(), &info, 1, 1, 1);
              else
                build.find<void(char*, char*, Int (*)(const T*), Int*, T*, Int*, Int*, T*, T*, Int*, T*, Int*,
                                R*, Int*, Int*, std::size_t, std::size_t)>(name)(
                    &jobvs, &order, left<T>, &nn, pa, &la, &sdim, pw, pvs, &ldv, work, &lwork, rwork.data(),
                    bwork.data(), &info, 1, 1);
            } else if (expert) {
              build.find<void(char*, char*, Int (*)(const T*, const T*), char*, Int*, T*, Int*, Int*, T*, T*,
                              T*, Int*, T*, T*, T*, Int*, Int*, Int*, Int*, Int*, std::size_t, std::size_t,
                              std::size_t)>(name)(&jobvs, &order, left_half<T>, &sense, &nn, pa, &la, &sdim,
                                                  pw, pwi, pvs, &ldv, &rconde, &rcondv, work, &lwork,
                                                  iwork.data(), &liwork, bwork.data(), &info, 1, 1, 1);
            } else {
              build.find<void(char*, char*, Int (*)(const T*, const T*), Int*, T*, Int*, Int*, T*, T*, T*,
                              Int*, T*, Int*, Int*, Int*, std::size_t, std::size_t)>(name)(
                  &jobvs, &order, left_half<T>, &nn, pa, &la, &sdim, pw, pwi, pvs, &ldv, work, &lwork,
                  bwork.data(), &info, 1, 1);
            }
            return info;
          });
          // xGEES is given neither RCONDE nor RCONDV, so for it they go in as the -5 that they
          // began with.
          arrays.push_back(Array<T>::of({R(sdim), rconde, rcondv}));
          return got;
        };
        // A is argument 5 of xGEES and 6 of xGEESX, which has SENSE in front of it.
        compare<T>(mend, {name + " n=" + std::to_string(n) + " " + sort + " " + name_of(kind),
                          {a},
                          run,
                          reads_nonfinite('A', n, n, a.data(), lda),
                          expert ? -6 : -5});
      }
}

// xGESVD and xGESDD without vectors, with the leading ones and with all of them. Singular values,
// U and the transposed V are arrays already, so this `run` adds no scalars at the end.
template <class T>
void singular(bool mend) {
  using R = Real<T>;
  unsigned seed = 61;
  for (Int n : orders)
    for (Int extra : {0, 3})
      for (bool tall : {false, true})
        for (char job : {'N', 'S', 'A'})
          for (bool divide : {false, true}) {
            // With nothing extra, tall and wide are the same square, so one of them is skipped.
            // Order 5 with 3 extra gives 8x5 when tall and 5x8 otherwise; order 0 gives 3x0 and
            // 0x3.
            if (extra == 0 && tall) continue;
            const Int m = tall ? n + extra : n, cols = tall ? n : n + extra, lda = std::max<Int>(m, 1) + 1,
                      mn = std::min(m, cols);
            const Input kind = inputs[seed % 3];
            Array<T> a(kind, lda * cols, seed);
            ++seed;
            const std::string name = std::string(1, prefix<T>) + (divide ? "gesdd_" : "gesvd_");
            auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
              Int mm = m, nn = cols, la = lda, ldu = std::max<Int>(m, 1), ldvt = std::max<Int>(cols, 1),
                  info = -99;
              char jz = job;
              // RWORK covers the 5mn^2 + 7mn reals that the complex xGESDD may take with vectors,
              // and IWORK the 8mn entries of xGESDD, where mn is the shorter side.
              std::vector<R> rwork(5 * mn * mn + 7 * mn + 5 * (m + cols) + 10);
              std::vector<Int> iwork(8 * mn + 8);
              arrays.emplace_back(Input::zeros, mn, 3);
              // U and the transposed V get full squares, as job 'A' fills them. Job 'S' needs only
              // the first mn columns of the one and the first mn rows of the other, and 'N'
              // neither, so the rest is there to show stray writes.
              arrays.emplace_back(Input::zeros, ldu * m, 4);
              arrays.emplace_back(Input::zeros, ldvt * cols, 5);
              T *pa = arrays[0].data(), *pu = arrays[2].data(), *pvt = arrays[3].data();
              auto* ps = reinterpret_cast<R*>(arrays[1].reals.data() + Array<T>::guard);
              const Int got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
                // xGESDD has one job letter. xGESVD has one for each side and gets the same letter
                // for both, with one more length at the end.
                if (divide) {
                  if constexpr (is_complex<T>)
                    build.find<void(char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, T*, Int*, R*, Int*,
                                    Int*, std::size_t)>(name)(&jz, &mm, &nn, pa, &la, ps, pu, &ldu, pvt,
                                                              &ldvt, work, &lwork, rwork.data(), iwork.data(),
                                                              &info, 1);
                  else
                    build.find<void(char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, T*, Int*, Int*, Int*,
                                    std::size_t)>(name)(&jz, &mm, &nn, pa, &la, ps, pu, &ldu, pvt, &ldvt,
                                                        work, &lwork, iwork.data(), &info, 1);
                } else if constexpr (is_complex<T>) {
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, T*, Int*, R*,
                                  Int*, std::size_t, std::size_t)>(name)(&jz, &jz, &mm, &nn, pa, &la, ps, pu,
                                                                         &ldu, pvt, &ldvt, work, &lwork,
                                                                         rwork.data(), &info, 1, 1);
                } else {
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, T*, Int*, Int*,
                                  std::size_t, std::size_t)>(name)(&jz, &jz, &mm, &nn, pa, &la, ps, pu, &ldu,
                                                                   pvt, &ldvt, work, &lwork, &info, 1, 1);
                }
                return info;
              });
              return got;
            };
            // A is argument 4 of xGESDD and 5 of xGESVD, where the second job letter moves it on
            // by one.
            compare<T>(mend, {name + " m=" + std::to_string(m) + " n=" + std::to_string(cols) + " " + job +
                                  " " + name_of(kind),
                              {a},
                              run,
                              reads_nonfinite('A', m, cols, a.data(), lda),
                              divide ? -4 : -5});
          }
}

/// The real one-sided Jacobi xGESVJ and xGEJSV, square and tall, with and without vectors.
template <class T>
void jacobi(bool mend) {
  unsigned seed = 83;
  for (Int n : orders)
    for (Int extra : {0, 3})
      for (bool vectors : {false, true})
        for (bool preconditioned : {false, true}) {
          // m is never below n, as both routines require at least as many rows as columns. So
          // there is no wide shape here, unlike in the cases of xGESVD.
          const Int m = n + extra, lda = std::max<Int>(m, 1) + 1, ldu = std::max<Int>(m, 1),
                    ldv = std::max<Int>(n, 1);
          const Input kind = inputs[seed % 3];
          Array<T> a(kind, lda * n, seed++);
          const std::string name = std::string(1, prefix<T>) + (preconditioned ? "gejsv_" : "gesvj_");
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            Int mm = m, nn = n, la = lda, lu = ldu, lv = ldv, mv = 0, info = -99;
            // Neither routine is queried. The first bound is the sum of the 2m + n and the 6n +
            // 2n^2 that xGEJSV may need, plus 10, and so never the smaller of the two: for m 8 and
            // n 5 it is 111 against 90. The 10 also covers the least length of 6 that xGESVJ takes
            // at order 0.
            Int lwork = std::max<Int>(2 * m + n + 6 * n + 2 * n * n + 10, 6 * n + 2 * n * n + 10);
            std::vector<Int> iwork(m + 3 * n + 3);
            // The singular values, U, V and WORK follow A at 1 to 4. xGESVJ returns its left
            // vectors in A and is not given U, so there array 2 keeps its fill.
            arrays.emplace_back(Input::zeros, n, 3);
            arrays.emplace_back(Input::zeros, ldu * n, 4);
            arrays.emplace_back(Input::zeros, ldv * n, 5);
            arrays.emplace_back(Input::zeros, lwork, 6);
            T *pa = arrays[0].data(), *sva = arrays[1].data(), *pu = arrays[2].data(), *pv = arrays[3].data(),
              *work = arrays[4].data();
            if (preconditioned) {
              // Only the two letters for the vectors vary; the other four are the same in all
              // these cases. All six are character arguments, hence the six lengths at the end of
              // the call.
              char ja = 'C', ju = vectors ? 'U' : 'N', jv = vectors ? 'V' : 'N', jr = 'N', jt = 'N', jp = 'N';
              build.find<void(char*, char*, char*, char*, char*, char*, Int*, Int*, T*, Int*, T*, T*, Int*,
                              T*, Int*, T*, Int*, Int*, Int*, std::size_t, std::size_t, std::size_t,
                              std::size_t, std::size_t, std::size_t)>(name)(
                  &ja, &ju, &jv, &jr, &jt, &jp, &mm, &nn, pa, &la, sva, pu, &lu, pv, &lv, work, &lwork,
                  iwork.data(), &info, 1, 1, 1, 1, 1, 1);
            } else {
              // MV is passed as 0 because it matters only where the rotations are applied to a
              // matrix given in V, which neither 'V' nor 'N' asks for.
              char ja = 'G', ju = vectors ? 'U' : 'N', jv = vectors ? 'V' : 'N';
              build.find<void(char*, char*, char*, Int*, Int*, T*, Int*, T*, Int*, T*, Int*, T*, Int*, Int*,
                              std::size_t, std::size_t, std::size_t)>(name)(
                  &ja, &ju, &jv, &mm, &nn, pa, &la, sva, &mv, pv, &lv, work, &lwork, &info, 1, 1, 1);
            }
            return info;
          };
          // A is argument 9 of xGEJSV, after six letters and two sizes, and 6 of xGESVJ, after
          // three letters and two sizes.
          compare<T>(mend, {name + " m=" + std::to_string(m) + " n=" + std::to_string(n) +
                                (vectors ? " vectors " : " ") + name_of(kind),
                            {a},
                            run,
                            reads_nonfinite('A', m, n, a.data(), lda),
                            preconditioned ? -9 : -6});
        }
}

/// The least squares xGELS (both TRANS), xGELSY and xGELSX, square and oblong, with two right-hand sides; the
/// rank and JPVT are compared with the arrays.
template <class T>
void least_squares(bool mend) {
  using R = Real<T>;
  unsigned seed = 71;
  for (Int n : orders)
    for (Int extra : {0, 3})
      for (bool tall : {false, true})
        for (int driver : {0, 1, 2, 3}) {
          if (extra == 0 && tall) continue;
          // LDB goes by the longer side, since B comes in with the rows of one side and the
          // solution goes out with those of the other. For a 5x8 matrix the right-hand sides have
          // 5 rows and the solution 8, so LDB is 9.
          const Int m = tall ? n + extra : n, cols = tall ? n : n + extra, lda = std::max<Int>(m, 1) + 1,
                    ldb = std::max<Int>(std::max(m, cols), 1) + 1, nrhs = 2;
          const Input kind = inputs[seed % 3];
          Array<T> a(kind, lda * cols, seed), b(kind, ldb * nrhs, seed + 1);
          seed += 2;
          // Drivers 0 and 1 are one routine: the first solves with the matrix itself, the second
          // with its transpose, conjugated for a complex T.
          const char* stems[] = {"gels_", "gels_", "gelsy_", "gelsx_"};
          const std::string name = std::string(1, prefix<T>) + stems[driver];
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            Int mm = m, nn = cols, nr = nrhs, la = lda, lb = ldb, rank = -99, info = -99;
            char trans = driver == 1 ? (is_complex<T> ? 'C' : 'T') : 'N';
            R rcond = R(0.001);
            // JPVT at 0 leaves all columns free to be moved by the pivoting. The routines write
            // the permutation over it, so it has to be made anew for each run.
            std::vector<Int> jpvt(std::max<Int>(cols, 1), 0);
            std::vector<R> rwork(2 * cols + 2);
            T *pa = arrays[0].data(), *pb = arrays[1].data();
            if (driver == 3) {
              // xGELSX has no LWORK argument. The fixed length covers both the min(m, n) + 3n and
              // the 2 min(m, n) + nrhs that it may need: for 5x8 with two right-hand sides it is
              // 42, where 29 are wanted.
              arrays.emplace_back(Input::zeros, std::max(m, cols) * 3 + nrhs + 2 * cols, 9);
              if constexpr (is_complex<T>)
                build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, R*, Int*)>(name)(
                    &mm, &nn, &nr, pa, &la, pb, &lb, jpvt.data(), &rcond, &rank, arrays.back().data(),
                    rwork.data(), &info);
              else
                build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, Int*)>(name)(
                    &mm, &nn, &nr, pa, &la, pb, &lb, jpvt.data(), &rcond, &rank, arrays.back().data(), &info);
            } else {
              // The value returned here can be dropped because the lambda writes to the `info` of
              // this `run`, which is returned at the end on both paths.
              with_queried_work<T>(arrays, [&](T* work, Int lwork) {
                if (driver < 2)
                  build.find<void(char*, Int*, Int*, Int*, T*, Int*, T*, Int*, T*, Int*, Int*, std::size_t)>(
                      name)(&trans, &mm, &nn, &nr, pa, &la, pb, &lb, work, &lwork, &info, 1);
                else if constexpr (is_complex<T>)
                  build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, Int*, R*, Int*)>(
                      name)(&mm, &nn, &nr, pa, &la, pb, &lb, jpvt.data(), &rcond, &rank, work, &lwork,
                            rwork.data(), &info);
                else
                  build.find<void(Int*, Int*, Int*, T*, Int*, T*, Int*, Int*, R*, Int*, T*, Int*, Int*)>(
                      name)(&mm, &nn, &nr, pa, &la, pb, &lb, jpvt.data(), &rcond, &rank, work, &lwork, &info);
                return info;
              });
            }
            // RANK and JPVT as reals. xGELS takes neither, so for it these are -99 and zeros.
            std::vector<R> counts{R(rank)};
            for (Int p : jpvt) counts.push_back(R(p));
            arrays.push_back(Array<T>::of(counts));
            return info;
          };
          // Only A counts for a refusal, not B. A is argument 5 of xGELS, after TRANS, and 4 of
          // the other two.
          compare<T>(mend, {name + " m=" + std::to_string(m) + " n=" + std::to_string(cols) + " " +
                                (driver == 1 ? "T " : "") + name_of(kind),
                            {a, b},
                            run,
                            reads_nonfinite('A', m, cols, a.data(), lda),
                            driver < 2 ? -5 : -4});
        }
}

/// The packed xSPEV, xSPEVD and xSPEVX (xHPEV and its kin) with every RANGE, on the triangles that the dense
/// drivers get.
template <class T>
void packed(bool mend) {
  using R = Real<T>;
  // The same length as in the dense cases, but here WORK gets it too, since no packed driver is
  // queried. The real xSPEVD with vectors needs 1 + 6n + n^2 elements there, 4481 at order 64, out
  // of 37120.
  const Int lmax = 8 * 64 * 64 + 64 * 64 + 256;
  unsigned seed = 301;
  for (Int n : orders)
    for (char jobz : {'N', 'V'})
      for (char uplo : {'U', 'L'})
        for (int driver = 0; driver < 5; ++driver) {  // xSPEV, xSPEVD, then xSPEVX with each RANGE
          const Input kind = inputs[seed % 3];
          Array<T> ap(kind, n * (n + 1) / 2, seed);
          ++seed;
          const char range = "AAAVI"[driver];
          const char* stems[] = {is_complex<T> ? "hpev_" : "spev_", is_complex<T> ? "hpevd_" : "spevd_",
                                 is_complex<T> ? "hpevx_" : "spevx_"};
          // Drivers 2 to 4 are the X form with its three ranges and share the third stem.
          const std::string name = std::string(1, prefix<T>) + stems[std::min(driver, 2)];
          // `bad` counts all parts of the stored triangle and decides whether the old build is
          // left out. `reads` leaves out the imaginary parts of the diagonal and decides whether
          // an INFO is due. Where only `bad` is true, the new build must succeed.
          bool bad = false, reads = false;
          // `at` walks the triangle in packed order and runs on from column to column. Column j
          // holds rows 0 to j of the upper triangle or j to n - 1 of the lower, so for order 3 the
          // diagonal element of column 1 is at 2 in the upper form and at 3 in the lower.
          for (Int j = 0, at = 0; j < n; ++j)
            for (Int i = uplo == 'U' ? 0 : j; i < (uplo == 'U' ? j + 1 : n); ++i, ++at) {
              bad = bad || nonfinite(ap.data()[at]);
              reads = reads || nonfinite(ap.data()[at], i == j, false);
            }
          // The codes of the dense drivers hold here too, and AP is argument 5 of the X form.
          // There is no R form for packed storage, so the imaginary part of the diagonal makes no
          // difference to any of them.
          const Int refusal = !reads        ? 0
                              : driver == 0 ? unconverged(n)
                              : driver == 1 ? (jobz == 'V' ? 2 * n + 1 : unconverged(n))
                                            : -5;
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            Int nn = n, info = -99, m = -5, il = 1, iu = std::max<Int>(1, n / 2), ldz = std::max<Int>(n, 1),
                lr = lmax, li = lmax, lw = lmax;
            R vl = R(-0.5), vu = R(0.5), abstol = 0;
            char job = jobz, tri = uplo, which = range;
            std::vector<R> rwork(lmax);
            std::vector<Int> iwork(lmax), ifail(n + 1, -5);
            // AP is 0, W is 1, Z is 2 and WORK 3. WORK has a fixed length but still lies in
            // `arrays`, so it is guarded and compared.
            arrays.emplace_back(Input::zeros, n, 3);        // W
            arrays.emplace_back(Input::zeros, ldz * n, 4);  // Z
            arrays.emplace_back(Input::zeros, lmax, 5);     // WORK
            T *pa = arrays[0].data(), *pz = arrays[2].data(), *work = arrays[3].data();
            auto* pw = reinterpret_cast<R*>(arrays[1].reals.data() + Array<T>::guard);
            if (driver == 0) {
              if constexpr (is_complex<T>)
                build
                    .find<void(char*, char*, Int*, T*, R*, T*, Int*, T*, R*, Int*, std::size_t, std::size_t)>(
                        name)(&job, &tri, &nn, pa, pw, pz, &ldz, work, rwork.data(), &info, 1, 1);
              else
                build.find<void(char*, char*, Int*, T*, R*, T*, Int*, T*, Int*, std::size_t, std::size_t)>(
                    name)(&job, &tri, &nn, pa, pw, pz, &ldz, work, &info, 1, 1);
            } else if (driver == 1) {
              if constexpr (is_complex<T>)
                build.find<void(char*, char*, Int*, T*, R*, T*, Int*, T*, Int*, R*, Int*, Int*, Int*, Int*,
                                std::size_t, std::size_t)>(name)(&job, &tri, &nn, pa, pw, pz, &ldz, work, &lw,
                                                                 rwork.data(), &lr, iwork.data(), &li, &info,
                                                                 1, 1);
              else
                build.find<void(char*, char*, Int*, T*, R*, T*, Int*, T*, Int*, Int*, Int*, Int*, std::size_t,
                                std::size_t)>(name)(&job, &tri, &nn, pa, pw, pz, &ldz, work, &lw,
                                                    iwork.data(), &li, &info, 1, 1);
            } else if constexpr (is_complex<T>) {
              build.find<void(char*, char*, char*, Int*, T*, R*, R*, Int*, Int*, R*, Int*, R*, T*, Int*, T*,
                              R*, Int*, Int*, Int*, std::size_t, std::size_t, std::size_t)>(name)(
                  &job, &which, &tri, &nn, pa, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &ldz, work,
                  rwork.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
            } else {
              build.find<void(char*, char*, char*, Int*, T*, R*, R*, Int*, Int*, R*, Int*, R*, T*, Int*, T*,
                              Int*, Int*, Int*, std::size_t, std::size_t, std::size_t)>(name)(
                  &job, &which, &tri, &nn, pa, &vl, &vu, &il, &iu, &abstol, &m, pw, pz, &ldz, work,
                  iwork.data(), ifail.data(), &info, 1, 1, 1);
            }
            // Of IFAIL only the first entry is compared. The vector has n + 1 entries, so there is
            // one at order 0 as well. The plain and D forms take neither M nor IFAIL and give -5
            // twice.
            arrays.push_back(Array<T>::of({R(m), R(ifail[0])}));
            return info;
          };
          compare<T>(mend,
                     {name + " n=" + std::to_string(n) + " " + jobz + uplo + range + " " + name_of(kind),
                      {ap},
                      run,
                      bad,
                      refusal});
        }
}

/// The band xSBEV, xSBEVD and xSBEVX (xHBEV and its kin) with every RANGE, of widths 1 and 3, with random
/// numbers in the corner of AB that holds no element.
template <class T>
void band(bool mend) {
  using R = Real<T>;
  const Int lmax = 8 * 64 * 64 + 64 * 64 + 256;
  unsigned seed = 601;
  for (Int n : orders)
    for (Int kd : {1, 3})
      for (char jobz : {'N', 'V'})
        for (char uplo : {'U', 'L'})
          for (int driver = 0; driver < 5; ++driver) {  // xSBEV, xSBEVD, then xSBEVX with each RANGE
            const Input kind = inputs[seed % 3];
            // One row more than the kd + 1 that the band takes. At orders 1 to 3 a width of 3
            // reaches past the matrix, and the part of AB that holds no element is larger there.
            const Int ldab = kd + 2;
            Array<T> ab(kind, ldab * n, seed);
            ++seed;
            const char range = "AAAVI"[driver];
            const char* stems[] = {is_complex<T> ? "hbev_" : "sbev_", is_complex<T> ? "hbevd_" : "sbevd_",
                                   is_complex<T> ? "hbevx_" : "sbevx_"};
            const std::string name = std::string(1, prefix<T>) + stems[std::min(driver, 2)];
            bool bad = false, reads = false;
            for (Int j = 0; j < n; ++j)
              for (Int i = 0; i <= kd; ++i) {
                // The element i off the diagonal of column j, where the matrix has one.
                const bool stored = uplo == 'U' ? j - i >= 0 : j + i < n;
                // The upper form keeps the diagonal in row kd and the i-th diagonal above it in
                // row kd - i; the lower form has them in rows 0 and i. With kd 3, column 1 of the
                // upper form has elements in rows 3 and 2, while i = 2 would belong to matrix row
                // -1, so `stored` is false there.
                const T& x = ab.data()[(uplo == 'U' ? kd - i : i) + j * ldab];
                // A NaN in a corner that holds no element does not make the case a refusal: the
                // drivers must not read it, and both builds are then compared as usual.
                bad = bad || (stored && nonfinite(x));
                reads = reads || (stored && nonfinite(x, i == 0, false));
              }
            // AB is argument 6 of the X form, one place after that of packed storage, because KD
            // comes before it.
            const Int refusal = !reads        ? 0
                                : driver == 0 ? unconverged(n)
                                : driver == 1 ? (jobz == 'V' ? 2 * n + 1 : unconverged(n))
                                              : -6;
            auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
              Int nn = n, kk = kd, la = ldab, info = -99, m = -5, il = 1, iu = std::max<Int>(1, n / 2),
                  ldz = std::max<Int>(n, 1), lr = lmax, li = lmax, lw = lmax;
              R vl = R(-0.5), vu = R(0.5), abstol = 0;
              char job = jobz, tri = uplo, which = range;
              std::vector<R> rwork(lmax);
              std::vector<Int> iwork(lmax), ifail(n + 1, -5);
              arrays.emplace_back(Input::zeros, n, 3);        // W
              arrays.emplace_back(Input::zeros, ldz * n, 4);  // Z
              // Q is an argument of the X form alone; for the other two it keeps its fill. It
              // stands before WORK in every case, so that WORK is at 4 whatever the driver.
              arrays.emplace_back(Input::zeros, ldz * n, 5);  // Q
              arrays.emplace_back(Input::zeros, lmax, 6);     // WORK
              T *pa = arrays[0].data(), *pz = arrays[2].data(), *pq = arrays[3].data(),
                *work = arrays[4].data();
              auto* pw = reinterpret_cast<R*>(arrays[1].reals.data() + Array<T>::guard);
              if (driver == 0) {
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, R*, Int*, std::size_t,
                                  std::size_t)>(name)(&job, &tri, &nn, &kk, pa, &la, pw, pz, &ldz, work,
                                                      rwork.data(), &info, 1, 1);
                else
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, std::size_t,
                                  std::size_t)>(name)(&job, &tri, &nn, &kk, pa, &la, pw, pz, &ldz, work,
                                                      &info, 1, 1);
              } else if (driver == 1) {
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, R*, Int*, Int*,
                                  Int*, Int*, std::size_t, std::size_t)>(name)(
                      &job, &tri, &nn, &kk, pa, &la, pw, pz, &ldz, work, &lw, rwork.data(), &lr, iwork.data(),
                      &li, &info, 1, 1);
                else
                  build.find<void(char*, char*, Int*, Int*, T*, Int*, R*, T*, Int*, T*, Int*, Int*, Int*,
                                  Int*, std::size_t, std::size_t)>(name)(
                      &job, &tri, &nn, &kk, pa, &la, pw, pz, &ldz, work, &lw, iwork.data(), &li, &info, 1, 1);
              } else if constexpr (is_complex<T>) {
                // The X form takes Q right after AB. Q and Z are both n by n and share LDZ.
                build.find<void(char*, char*, char*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, Int*, R*,
                                Int*, R*, T*, Int*, T*, R*, Int*, Int*, Int*, std::size_t, std::size_t,
                                std::size_t)>(name)(&job, &which, &tri, &nn, &kk, pa, &la, pq, &ldz, &vl, &vu,
                                                    &il, &iu, &abstol, &m, pw, pz, &ldz, work, rwork.data(),
                                                    iwork.data(), ifail.data(), &info, 1, 1, 1);
              } else {
                build.find<void(char*, char*, char*, Int*, Int*, T*, Int*, T*, Int*, R*, R*, Int*, Int*, R*,
                                Int*, R*, T*, Int*, T*, Int*, Int*, Int*, std::size_t, std::size_t,
                                std::size_t)>(name)(&job, &which, &tri, &nn, &kk, pa, &la, pq, &ldz, &vl, &vu,
                                                    &il, &iu, &abstol, &m, pw, pz, &ldz, work, iwork.data(),
                                                    ifail.data(), &info, 1, 1, 1);
              }
              arrays.push_back(Array<T>::of({R(m), R(ifail[0])}));
              return info;
            };
            compare<T>(mend, {name + " n=" + std::to_string(n) + " kd=" + std::to_string(kd) + " " + jobz +
                                  uplo + range + " " + name_of(kind),
                              {ab},
                              run,
                              bad,
                              refusal});
          }
}

/// Calls the routine `name` of `build` with these arguments, whose types give its signature.
template <class... Args>
void call(const Library& build, const std::string& name, Args... args) {
  // Args are deduced from the values handed over, so their types must be exactly those of the
  // routine: pointers for its arguments and std::size_t for the lengths of the characters. A
  // literal 1 would be deduced as int and give another signature, which neither the compiler nor
  // the loader would notice.
  build.find<void(Args...)>(name)(args...);
}

/// The order of the least leading minor of the Hermitian matrix whose element (i, j) of its stored triangle
/// (i <= j) is `at(i, j)`, within `width` of the diagonal, that holds an Inf or a NaN where the drivers read
/// it; 0 if none does.
template <class At>
Int least_nonfinite_minor(Int n, Int width, At at) {
  // Columns are taken in order, so the first hit belongs to the least minor. A NaN at (1, 3),
  // counted from 0, is met in column 3 and gives 4. A `width` of n - 1 covers the whole triangle.
  // Of the diagonal only the real part counts, and `at` is asked for l <= k alone, so it can map
  // to either triangle.
  for (Int k = 0; k < n; ++k)
    for (Int l = std::max<Int>(0, k - width); l <= k; ++l) {
      if (nonfinite(at(l, k), l == k, false)) return k + 1;
    }
  return 0;
}

/// The definite pencils' drivers xSYGV, xSYGVD, xSYGVX, the packed xSPGV, xSPGVD, xSPGVX and the band xSBGV,
/// xSBGVD, xSBGVX (xHEGV and their kin), of each ITYPE that they take, every JOBZ and UPLO, and the X forms
/// with every RANGE. B is made positive definite from its input: a diagonal of N + 2 where it is finite, and
/// the rest scaled by 1/(N + 1); a NaN or an infinity in it stays. xHEEVR reads the imaginary part of the
/// diagonal too.
template <class T>
void definite(bool mend) {
  using R = Real<T>;
  constexpr bool complex = is_complex<T>;
  // WORK gets this length too, as these drivers are not queried. The real xSYGVD with vectors
  // needs 1 + 6n + 2n^2 elements, 8577 at order 64.
  const Int lmax = 8 * 64 * 64 + 64 * 64 + 256;
  unsigned seed = 1301;
  for (Int n : orders)
    for (int storage = 0; storage < 3; ++storage)  // dense, packed, band
      for (int itype = 1; itype <= (storage == 2 ? 1 : 3); ++itype)
        for (char jobz : {'N', 'V'})
          for (char uplo : {'U', 'L'})
            for (int driver = 0; driver < 5; ++driver) {  // plain, D, then X with each RANGE
              const Input kind = inputs[seed % 3];
              // Dense and packed matrices get the full width n - 1, so that the search for a NaN
              // covers their whole triangle. In the band cases A has 3 diagonals beside the main
              // one for an odd seed and 1 for an even one, and B has 1, since KB may not be larger
              // than KA.
              const Int ka = storage == 2 ? 1 + 2 * (seed % 2) : n - 1, kb = storage == 2 ? 1 : n - 1;
              // Dense and band storage both get one row to spare. The packed cases get a value as
              // well, but neither `place` nor the packed calls use it.
              const Int lda = storage == 0 ? std::max<Int>(n, 1) + 1 : ka + 2,
                        ldb = storage == 0 ? std::max<Int>(n, 1) + 1 : kb + 2;
              const Int count = storage == 1 ? n * (n + 1) / 2 : lda * n,
                        b_count = storage == 1 ? n * (n + 1) / 2 : ldb * n;
              // Both matrices are of the same kind; the distance of 7 between their seeds keeps
              // their numbers apart.
              Array<T> a(kind, count, seed), b(kind, b_count, seed + 7);
              ++seed;
              // Where element (i, j), i <= j, of the stored triangle lies, for A (ld, width) and B.
              auto place = [&](Int i, Int j, Int ld, Int width) -> Int {
                // Callers give i <= j. For a lower triangle the mirror element (j, i) is meant,
                // which holds the same number up to conjugation, so one pair of loops serves both
                // triangles.
                const bool upper = uplo == 'U';
                if (storage == 0) return upper ? i + j * ld : j + i * ld;
                // A packed column begins after the elements of those before it. At order 5,
                // element (1, 2) is at 1 + 3 = 4 in the upper form. In the lower form it is (2,
                // 1), at 2 + 4 = 6, as column 1 begins at 5 with its diagonal.
                if (storage == 1) return upper ? i + j * (j + 1) / 2 : j + i * (2 * n - i - 1) / 2;
                // The diagonal is in row `width` of the upper form and in row 0 of the lower. With
                // width 1 and ld 3, element (1, 2) is at 0 + 6 = 6 in the upper form and at 1 + 3
                // = 4 in the lower.
                return upper ? width + i - j + j * ld : j - i + i * ld;
              };
              // Changes B in place before it is copied into the case, so both builds get the same
              // matrix. Only the stored triangle within kb of the diagonal is touched; the other
              // triangle, the spare row and the corners of a band stay as the input made them.
              for (Int j = 0; j < n; ++j)
                for (Int i = std::max<Int>(0, j - kb); i <= j; ++i) {
                  // Taking off the real part and adding n + 2 leaves the imaginary part of a
                  // complex diagonal as it was. At order 5 a finite diagonal becomes 7, and the
                  // other finite elements are divided by 6.
                  T& x = b.data()[place(i, j, ldb, kb)];
                  // Of the diagonal only the real part is read, and raised where it is finite.
                  if (i == j && std::isfinite(std::real(x)))
                    x = x - T(std::real(x)) + T(R(n + 2));
                  else if (i != j && !nonfinite(x))
                    x /= R(n + 1);
                }
              // The drivers begin with the Cholesky factorisation of B, which stops at the first
              // leading minor that it cannot factor. This is the order of that minor, and 0 if B
              // has nothing to stop at.
              const Int b_minor =
                  least_nonfinite_minor(n, kb, [&](Int i, Int j) { return b.data()[place(i, j, ldb, kb)]; });
              const bool a_bad = least_nonfinite_minor(
                                     n, ka, [&](Int i, Int j) { return a.data()[place(i, j, lda, ka)]; }) > 0;
              const char range = "AAAVI"[driver];
              const char* stems[3][3] = {{"sygv_", "sygvd_", "sygvx_"},
                                         {"spgv_", "spgvd_", "spgvx_"},
                                         {"sbgv_", "sbgvd_", "sbgvx_"}};
              std::string stem = stems[storage][std::min(driver, 2)];
              // Turns sygv_, spgv_ and sbgv_ into hegv_, hpgv_ and hbgv_: the first letter becomes
              // h, and the second changes only for dense storage. The D and X forms follow in the
              // same way.
              if (complex) stem[0] = "hhh"[storage], stem[1] = storage == 0 ? 'e' : stem[1];
              const std::string name = std::string(1, prefix<T>) + stem;
              // A is argument 6 of the dense and packed X forms. In the band one it is argument 7,
              // as KA and KB stand before it and ITYPE is missing.
              const Int a_code = driver >= 2                  ? (storage == 2 ? -7 : -6)
                                 : driver == 1 && jobz == 'V' ? 2 * n + 1
                                                              : unconverged(n);
              // B goes first because it is factored before the eigenvalue problem is solved. At
              // order 5 with the first NaN of B in its minor of order 3, INFO must be 8, whatever
              // A holds.
              const Int refusal = b_minor > 0 ? n + b_minor : a_code;
              auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
                Int nn = n, it = itype, la = lda, lb = ldb, k1 = ka, k2 = kb, info = -99, m = -5, il = 1,
                    iu = std::max<Int>(1, n / 2), ldz = std::max<Int>(n, 1), lw = lmax, lr = lmax, li = lmax;
                R vl = R(-0.5), vu = R(0.5), abstol = 0;
                char job = jobz, tri = uplo, which = range;
                std::vector<R> rwork(lmax);
                std::vector<Int> iwork(lmax), ifail(n + 1, -5);
                // A and B are 0 and 1, so W, Z, Q and WORK become 2 to 5. What a form does not
                // take keeps its fill: the dense plain and D forms return their vectors in A and
                // are given no Z, and Q belongs to the band X form.
                arrays.emplace_back(Input::zeros, n, 3);        // W
                arrays.emplace_back(Input::zeros, ldz * n, 4);  // Z
                arrays.emplace_back(Input::zeros, ldz * n, 5);  // Q
                arrays.emplace_back(Input::zeros, lmax, 6);     // WORK
                T *pa = arrays[0].data(), *pb = arrays[1].data(), *pz = arrays[3].data(),
                  *pq = arrays[4].data(), *work = arrays[5].data();
                R* pw = reinterpret_cast<R*>(arrays[2].reals.data() + Array<T>::guard);
                R* pr = rwork.data();
                Int *pi = iwork.data(), *pf = ifail.data();
                // Has the type that `call` must deduce for the lengths of the character arguments.
                const std::size_t one = 1;
                // 0 to 2 are the dense plain, D and X forms, 3 to 5 the packed ones and 6 to 8 the
                // band ones; packed storage with driver 1 is form 4. The value is never outside 0
                // to 8, so exactly one of the tests below holds in a run.
                const int form = storage * 3 + std::min(driver, 2);
                // The complex routines take RWORK, and their D forms its length as well. Apart
                // from that, a form has the same argument list in both halves, so a change to one
                // belongs in the other too.
                if constexpr (complex) {
                  if (form == 0)
                    call(build, name, &it, &job, &tri, &nn, pa, &la, pb, &lb, pw, work, &lw, pr, &info, one,
                         one);
                  if (form == 1)
                    call(build, name, &it, &job, &tri, &nn, pa, &la, pb, &lb, pw, work, &lw, pr, &lr, pi, &li,
                         &info, one, one);
                  if (form == 2)
                    call(build, name, &it, &job, &which, &tri, &nn, pa, &la, pb, &lb, &vl, &vu, &il, &iu,
                         &abstol, &m, pw, pz, &ldz, work, &lw, pr, pi, pf, &info, one, one, one);
                  if (form == 3)
                    call(build, name, &it, &job, &tri, &nn, pa, pb, pw, pz, &ldz, work, pr, &info, one, one);
                  if (form == 4)
                    call(build, name, &it, &job, &tri, &nn, pa, pb, pw, pz, &ldz, work, &lw, pr, &lr, pi, &li,
                         &info, one, one);
                  if (form == 5)
                    call(build, name, &it, &job, &which, &tri, &nn, pa, pb, &vl, &vu, &il, &iu, &abstol, &m,
                         pw, pz, &ldz, work, pr, pi, pf, &info, one, one, one);
                  // The band forms have no ITYPE, so from here on the lists begin with JOBZ.
                  if (form == 6)
                    call(build, name, &job, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pw, pz, &ldz, work, pr,
                         &info, one, one);
                  if (form == 7)
                    call(build, name, &job, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pw, pz, &ldz, work, &lw,
                         pr, &lr, pi, &li, &info, one, one);
                  if (form == 8)
                    call(build, name, &job, &which, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pq, &ldz, &vl, &vu,
                         &il, &iu, &abstol, &m, pw, pz, &ldz, work, pr, pi, pf, &info, one, one, one);
                } else {
                  if (form == 0)
                    call(build, name, &it, &job, &tri, &nn, pa, &la, pb, &lb, pw, work, &lw, &info, one, one);
                  if (form == 1)
                    call(build, name, &it, &job, &tri, &nn, pa, &la, pb, &lb, pw, work, &lw, pi, &li, &info,
                         one, one);
                  if (form == 2)
                    call(build, name, &it, &job, &which, &tri, &nn, pa, &la, pb, &lb, &vl, &vu, &il, &iu,
                         &abstol, &m, pw, pz, &ldz, work, &lw, pi, pf, &info, one, one, one);
                  if (form == 3)
                    call(build, name, &it, &job, &tri, &nn, pa, pb, pw, pz, &ldz, work, &info, one, one);
                  if (form == 4)
                    call(build, name, &it, &job, &tri, &nn, pa, pb, pw, pz, &ldz, work, &lw, pi, &li, &info,
                         one, one);
                  if (form == 5)
                    call(build, name, &it, &job, &which, &tri, &nn, pa, pb, &vl, &vu, &il, &iu, &abstol, &m,
                         pw, pz, &ldz, work, pi, pf, &info, one, one, one);
                  if (form == 6)
                    call(build, name, &job, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pw, pz, &ldz, work, &info,
                         one, one);
                  if (form == 7)
                    call(build, name, &job, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pw, pz, &ldz, work, &lw,
                         pi, &li, &info, one, one);
                  if (form == 8)
                    call(build, name, &job, &which, &tri, &nn, &k1, &k2, pa, &la, pb, &lb, pq, &ldz, &vl, &vu,
                         &il, &iu, &abstol, &m, pw, pz, &ldz, work, pi, pf, &info, one, one, one);
                }
                arrays.push_back(Array<T>::of({R(m), R(ifail[0])}));
                return info;
              };
              // Neither flag is set by a NaN that lies only in the imaginary part of a diagonal.
              // Such a case runs on both builds even with `mended`, unlike in the packed and band
              // cases with a single matrix.
              compare<T>(mend,
                         {name + " n=" + std::to_string(n) + " itype=" + std::to_string(itype) +
                              " ka=" + std::to_string(ka) + " " + jobz + uplo + range + " " + name_of(kind),
                          {a, b},
                          run,
                          b_minor > 0 || a_bad,
                          refusal});
            }
}

/// The eigenvalues that xGGESX moves to the top: those with a positive real part.
template <class R>
Int positive_real(const R* alphar, const R*, const R* beta) {
  // The real part of the eigenvalue is alphar / beta, and the product has the same sign without a
  // division. With a beta of 0, an infinite eigenvalue, the product is not positive and nothing is
  // selected. alphai plays no part.
  return *alphar * *beta > 0;
}
template <class C>
Int positive(const C* alpha, const C* beta) {
  // alpha / beta equals alpha conj(beta) divided by |beta|^2, so the sign of the real part is the
  // same. For alpha 1 + 2i and beta i, both are 2 - i and the eigenvalue is selected.
  return std::real(*alpha * std::conj(*beta)) > 0;
}

/// The INFO of the generalised drivers on a pencil of order n whose A or B holds an Inf or a NaN, or 0.
template <class T>
Int pencil_refusal(Int n, Array<T> a, Array<T> b, Int lda, Int a_code) {
  // Takes its arrays by copy, as data() is not const. A is looked at first and so is the one due
  // where both are bad. B stands two places after A in the argument lists, with LDA between them,
  // so -7 for A goes with -9 for B.
  return reads_nonfinite('A', n, n, a.data(), lda)   ? a_code
         : reads_nonfinite('A', n, n, b.data(), lda) ? a_code - 2
                                                     : 0;
}

/// xGGESX with every SENSE, and the real xTGSEN, which the library now reaches through copies of the
/// reference's, with WORK enough for any count of selected eigenvalues.
template <class T>
void generalised(bool mend) {
  using R = Real<T>;
  // One seed runs through the three groups below: xGGESX with a fixed workspace, then xGGEV,
  // xGGEVX and xGGES with a queried one, then the real xTGSEN. A case added to one group changes
  // the inputs of all that follow.
  unsigned seed = 81;
  for (Int n : orders)
    for (char sense : {'N', 'E', 'V', 'B'}) {
      const Input kind = inputs[seed % 3];
      const Int lda = std::max<Int>(n, 1) + 1;
      Array<T> a(kind, lda * n, seed), b(kind, lda * n, seed + 1);
      seed += 2;
      const std::string name = std::string(1, prefix<T>) + "ggesx_";
      auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
        // The estimates need 2 SDIM (N - SDIM) elements, at most n^2 / 2, when half of the
        // eigenvalues are selected. At order 64 that is 2048, and LWORK is 2049 + 128 = 2177;
        // orders up to 13 go by 8n + 24.
        Int nn = n, la = lda, ldv = std::max<Int>(n, 1), sdim = -5, info = -99,
            lwork = std::max<Int>(8 * n + 24, n * n / 2 + 1) + 2 * n, liwork = n + 6;
        char jl = 'V', jr = 'V', sort = 'S', sen = sense;
        R rconde[2] = {-5, -5}, rcondv[2] = {-5, -5};
        std::vector<R> rwork(8 * n + 8);
        std::vector<Int> iwork(liwork), bwork(n + 1);
        // These become 2 to 6: three for the eigenvalues, then the left and right Schur vectors. A
        // complex driver is given 2 and 3 for ALPHA and BETA, and 4 keeps its fill, so the vectors
        // have the same indices for both kinds of T. WORK follows at 7.
        for (int k = 0; k < 5; ++k) arrays.emplace_back(Input::zeros, std::max<Int>(ldv * n, n), 3 + k);
        arrays.emplace_back(Input::zeros, lwork, 9);
        T *pa = arrays[0].data(), *pb = arrays[1].data(), *p1 = arrays[2].data(), *p2 = arrays[3].data(),
          *p3 = arrays[4].data(), *pl = arrays[5].data(), *pr = arrays[6].data(), *work = arrays[7].data();
        // The length of WORK is fixed above, so there is one call and no query. The selection
        // function takes ALPHA and BETA for a complex T and three reals for a real one.
        if constexpr (is_complex<T>)
          build.find<void(char*, char*, char*, Int (*)(const T*, const T*), char*, Int*, T*, Int*, T*, Int*,
                          Int*, T*, T*, T*, Int*, T*, Int*, R*, R*, T*, Int*, R*, Int*, Int*, Int*, Int*,
                          std::size_t, std::size_t, std::size_t, std::size_t)>(name)(
              &jl, &jr, &sort, positive<T>, &sen, &nn, pa, &la, pb, &la, &sdim, p1, p2, pl, &ldv, pr, &ldv,
              rconde, rcondv, work, &lwork, rwork.data(), iwork.data(), &liwork, bwork.data(), &info, 1, 1, 1,
              1);
        else
          build.find<void(char*, char*, char*, Int (*)(const T*, const T*, const T*), char*, Int*, T*, Int*,
                          T*, Int*, Int*, T*, T*, T*, T*, Int*, T*, Int*, R*, R*, T*, Int*, Int*, Int*, Int*,
                          Int*, std::size_t, std::size_t, std::size_t, std::size_t)>(name)(
              &jl, &jr, &sort, positive_real<T>, &sen, &nn, pa, &la, pb, &la, &sdim, p1, p2, p3, pl, &ldv, pr,
              &ldv, rconde, rcondv, work, &lwork, iwork.data(), &liwork, bwork.data(), &info, 1, 1, 1, 1);
        arrays.push_back(Array<T>::of({R(sdim), rconde[0], rconde[1], rcondv[0], rcondv[1]}));
        return info;
      };
      // The arguments before A are three letters, the selection function, SENSE and N, which makes
      // A the 7th and B the 9th.
      compare<T>(mend, {name + " n=" + std::to_string(n) + " " + sense + " " + name_of(kind),
                        {a, b},
                        run,
                        pencil_refusal(n, a, b, lda, -7) != 0,
                        pencil_refusal(n, a, b, lda, -7)});
    }
  // xGGEV, xGGEVX (every BALANC, with every SENSE that wants both sides' vectors) and xGGES, with WORK of
  // the queried length.
  for (Int n : orders)
    for (int routine : {0, 1, 2})
      for (char job : {'N', 'V'})
        for (char balanc : routine == 1 ? std::string("NPSB") : std::string("N")) {
          const Input kind = inputs[seed % 3];
          const Int lda = std::max<Int>(n, 1) + 1;
          Array<T> a(kind, lda * n, seed), b(kind, lda * n, seed + 1);
          seed += 2;
          const char* stems[] = {"ggev_", "ggevx_", "gges_"};
          const std::string name = std::string(1, prefix<T>) + stems[routine];
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            Int nn = n, la = lda, ldv = std::max<Int>(n, 1), sdim = -5, info = -99, ilo = -5, ihi = -5;
            // Job 'V' asks for all at once: vectors on both sides, sorting in xGGES and both kinds
            // of estimates in xGGEVX. With 'N' none of these is wanted.
            char jl = job, jr = job, sort = job == 'V' ? 'S' : 'N', bal = balanc,
                 sen = job == 'V' ? 'B' : 'N';
            R abnrm = -5, bbnrm = -5;
            std::vector<R> rwork(8 * n + 8);
            std::vector<Int> iwork(n + 6), bwork(n + 1);
            // Indices 2 to 6 serve as in the cases of xGGESX. The next four, 7 to 10, are real
            // outputs of xGGEVX. Made of elements of T, they hold at least n reals for either kind
            // of T, and for the other two routines they keep their fill. WORK becomes 11.
            for (int k = 0; k < 5; ++k) arrays.emplace_back(Input::zeros, std::max<Int>(ldv * n, n), 3 + k);
            for (int k = 0; k < 4; ++k) arrays.emplace_back(Input::zeros, std::max<Int>(n, 1), 20 + k);
            T *pa = arrays[0].data(), *pb = arrays[1].data(), *p1 = arrays[2].data(), *p2 = arrays[3].data(),
              *p3 = arrays[4].data(), *pl = arrays[5].data(), *pr = arrays[6].data();
            R *lscale = reinterpret_cast<R*>(arrays[7].data()),
              *rscale = reinterpret_cast<R*>(arrays[8].data()),
              *rconde = reinterpret_cast<R*>(arrays[9].data()),
              *rcondv = reinterpret_cast<R*>(arrays[10].data());
            const Int got = with_queried_work<T>(arrays, [&](T* work, Int lwork) {
              if (routine == 0) {
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, Int*, T*, Int*, T*, Int*, T*, T*, T*, Int*, T*, Int*, T*,
                                  Int*, R*, Int*, std::size_t, std::size_t)>(name)(
                      &jl, &jr, &nn, pa, &la, pb, &la, p1, p2, pl, &ldv, pr, &ldv, work, &lwork, rwork.data(),
                      &info, 1, 1);
                else
                  build.find<void(char*, char*, Int*, T*, Int*, T*, Int*, T*, T*, T*, T*, Int*, T*, Int*, T*,
                                  Int*, Int*, std::size_t, std::size_t)>(name)(
                      &jl, &jr, &nn, pa, &la, pb, &la, p1, p2, p3, pl, &ldv, pr, &ldv, work, &lwork, &info, 1,
                      1);
              } else if (routine == 1) {
                if constexpr (is_complex<T>)
                  build.find<void(char*, char*, char*, char*, Int*, T*, Int*, T*, Int*, T*, T*, T*, Int*, T*,
                                  Int*, Int*, Int*, R*, R*, R*, R*, R*, R*, T*, Int*, R*, Int*, Int*, Int*,
                                  std::size_t, std::size_t, std::size_t, std::size_t)>(name)(
                      &bal, &jl, &jr, &sen, &nn, pa, &la, pb, &la, p1, p2, pl, &ldv, pr, &ldv, &ilo, &ihi,
                      lscale, rscale, &abnrm, &bbnrm, rconde, rcondv, work, &lwork, rwork.data(),
                      iwork.data(), bwork.data(), &info, 1, 1, 1, 1);
                else
                  build.find<void(char*, char*, char*, char*, Int*, T*, Int*, T*, Int*, T*, T*, T*, T*, Int*,
                                  T*, Int*, Int*, Int*, R*, R*, R*, R*, R*, R*, T*, Int*, Int*, Int*, Int*,
                                  std::size_t, std::size_t, std::size_t, std::size_t)>(name)(
                      &bal, &jl, &jr, &sen, &nn, pa, &la, pb, &la, p1, p2, p3, pl, &ldv, pr, &ldv, &ilo, &ihi,
                      lscale, rscale, &abnrm, &bbnrm, rconde, rcondv, work, &lwork, iwork.data(),
                      bwork.data(), &info, 1, 1, 1, 1);
              } else if constexpr (is_complex<T>) {
                // xGGES is the one of the three that sorts, so it alone takes a selection function
                // and SDIM.
                build.find<void(char*, char*, char*, Int (*)(const T*, const T*), Int*, T*, Int*, T*, Int*,
                                Int*, T*, T*, T*, Int*, T*, Int*, T*, Int*, R*, Int*, Int*, std::size_t,
                                std::size_t, std::size_t)>(name)(
                    &jl, &jr, &sort, positive<T>, &nn, pa, &la, pb, &la, &sdim, p1, p2, pl, &ldv, pr, &ldv,
                    work, &lwork, rwork.data(), bwork.data(), &info, 1, 1, 1);
              } else {
                build.find<void(char*, char*, char*, Int (*)(const T*, const T*, const T*), Int*, T*, Int*,
                                T*, Int*, Int*, T*, T*, T*, T*, Int*, T*, Int*, T*, Int*, Int*, Int*,
                                std::size_t, std::size_t, std::size_t)>(name)(
                    &jl, &jr, &sort, positive_real<T>, &nn, pa, &la, pb, &la, &sdim, p1, p2, p3, pl, &ldv, pr,
                    &ldv, work, &lwork, bwork.data(), &info, 1, 1, 1);
              }
              return info;
            });
            // SDIM belongs to xGGES and the other four to xGGEVX; what a routine does not take
            // goes in as -5.
            arrays.push_back(Array<T>::of({R(sdim), R(ilo), R(ihi), abnrm, bbnrm}));
            return got;
          };
          // A is argument 4 of xGGEV and 6 of the other two. In all three B comes two places
          // later.
          const Int refusal = pencil_refusal(n, a, b, lda, routine == 0 ? -4 : -6);
          compare<T>(mend, {name + " n=" + std::to_string(n) + " " + job + balanc + " " + name_of(kind),
                            {a, b},
                            run,
                            refusal != 0,
                            refusal});
        }
  // xTGSEN reorders a pencil that is already triangular, here for each number of selected
  // eigenvalues from 0 to n and each IJOB from 0 to 5. Only the real instances get these cases.
  if constexpr (!is_complex<T>)
    for (Int n : {1, 2, 3, 5, 8, 12})
      for (Int selected = 0; selected <= n; ++selected)
        for (Int ijob = 0; ijob <= 5; ++ijob) {
          const Input kind = inputs[seed % 3];
          const Int ld = n + 1;
          // An upper triangular pencil whose diagonal of B is raised from 0.
          Array<T> a(kind, ld * n, seed), b(kind, ld * n, seed + 1);
          ++seed;
          for (Int j = 0; j < n; ++j) {
            // Runs up to ld, so the spare row below the matrix is cleared too. An Inf or a NaN
            // below the diagonal goes with the rest, and one on or above it stays.
            for (Int i = j + 1; i < ld; ++i) a.data()[i + j * ld] = b.data()[i + j * ld] = T(0);
            b.data()[j + j * ld] += T(2);
          }
          const std::string name = std::string(1, prefix<T>) + "tgsen_";
          auto run = [=](const Library& build, std::vector<Array<T>>& arrays) -> Int {
            // LWORK covers the 4n + 16 that xTGSEN wants in any case and the 4m(n - m) of its
            // larger estimates, which is at most n^2, however many eigenvalues m are selected.
            Int order = n, job = ijob, lda = ld, one = 1, m = -5, info = -99, lwork = 4 * n * n + 16,
                liwork = 4 * n + 16, ldq = n;
            std::vector<Int> select(n), iwork(liwork);
            // Selects the last eigenvalues, which then have to be moved up past the others. Order
            // 5 with 2 selected takes those at 3 and 4; with none or all selected there is nothing
            // to move.
            for (Int i = 0; i < n; ++i) select[i] = i >= n - selected;
            R pl = -5, pr = -5, dif[2] = {-5, -5};
            // Indices 2 to 6 are ALPHAR, ALPHAI, BETA, Q and Z, and WORK follows at 7.
            for (int k = 0; k < 5; ++k) arrays.emplace_back(Input::zeros, n * n, 3 + k);
            arrays.emplace_back(Input::zeros, lwork, 9);
            T *q = arrays[5].data(), *z = arrays[6].data();
            // The driver multiplies its rotations into Q and Z, so they are inputs as well and
            // need their diagonal of ones before the call.
            for (Int i = 0; i < n; ++i) q[i + i * n] = z[i + i * n] = T(1);
            // There are no character arguments and so no lengths at the end. WANTQ and WANTZ share
            // the address of `one`, which is true by its lowest bit.
            build.find<void(Int*, Int*, Int*, Int*, Int*, T*, Int*, T*, Int*, T*, T*, T*, T*, Int*, T*, Int*,
                            Int*, R*, R*, R*, T*, Int*, Int*, Int*, Int*)>(name)(
                &job, &one, &one, select.data(), &order, arrays[0].data(), &lda, arrays[1].data(), &lda,
                arrays[2].data(), arrays[3].data(), arrays[4].data(), q, &ldq, z, &ldq, &m, &pl, &pr, dif,
                arrays[7].data(), &lwork, iwork.data(), &liwork, &info);
            arrays.push_back(Array<T>::of({R(m), pl, pr, dif[0], dif[1]}));
            return info;
          };
          // `nonfinite` is false here, so with `mended` too the case runs on both builds, and the
          // refusal of 0 is not looked at.
          compare<T>(mend, {name + " n=" + std::to_string(n) + " selected " + std::to_string(selected) +
                                " ijob " + std::to_string(ijob) + " " + name_of(kind),
                            {a, b},
                            run,
                            false,
                            0});
        }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first, as the cases look their routines up in `builds` at each call.
  open_builds(argc, argv, builds, "[mended]");
  const bool mend = given(argc, argv, "mended");
  symmetric<float>(mend);
  symmetric<double>(mend);
  symmetric<std::complex<float>>(mend);
  symmetric<std::complex<double>>(mend);
  // The tridiagonal and the Jacobi cases run for the two real types; all others run in the four
  // precisions.
  tridiagonal<float>(mend);
  tridiagonal<double>(mend);
  nonsymmetric<float>(mend);
  nonsymmetric<double>(mend);
  nonsymmetric<std::complex<float>>(mend);
  nonsymmetric<std::complex<double>>(mend);
  schur<float>(mend);
  schur<double>(mend);
  schur<std::complex<float>>(mend);
  schur<std::complex<double>>(mend);
  singular<float>(mend);
  singular<double>(mend);
  singular<std::complex<float>>(mend);
  singular<std::complex<double>>(mend);
  jacobi<float>(mend);
  jacobi<double>(mend);
  least_squares<float>(mend);
  least_squares<double>(mend);
  least_squares<std::complex<float>>(mend);
  least_squares<std::complex<double>>(mend);
  packed<float>(mend);
  packed<double>(mend);
  packed<std::complex<float>>(mend);
  packed<std::complex<double>>(mend);
  band<float>(mend);
  band<double>(mend);
  band<std::complex<float>>(mend);
  band<std::complex<double>>(mend);
  generalised<float>(mend);
  generalised<double>(mend);
  generalised<std::complex<float>>(mend);
  generalised<std::complex<double>>(mend);
  definite<float>(mend);
  definite<double>(mend);
  definite<std::complex<float>>(mend);
  definite<std::complex<double>>(mend);
  // Printed apart from the tally's report, since these cases never ran on the old build and are
  // not in it.
  if (mend)
    std::printf("%ld calls on an Inf or a NaN that the new build reports, %ld of them wrongly\n",
                refused_cases, refusals_wrong);
  // Not 0 if the builds differ or if a refusal was wrong: the comparison gives 0 or 1, which is
  // joined to the code that the tally returns.
  return tally.report(false) | (refusals_wrong > 0);
}
