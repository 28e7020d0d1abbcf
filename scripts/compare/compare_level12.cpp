// Runs the level-1 and level-2 entries of two builds of the library on the same inputs, with the arrays at a
// cache line and at each multiple of a real past one, and compares every bit of their results.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/compare_level12.cpp -ldl -o compare_level12
//     OMP_NUM_THREADS=3 ./compare_level12 OLD/libvorn.so NEW/libvorn.so [aligned]
//
// xDOT (xDOTU and xDOTC), xAXPY, xSCAL, xGEMV in every transposition (also with vectors by -1 and 2), xGER
// (xGERU and xGERC), xTRSV and xTRMV, and the band and packed solves xTBTRS and xTPTRS of 8 right-hand sides,
// in the four precisions, lengths 1 to 70 and a few longer, at the three inputs of two_builds.h. `aligned`
// keeps every array at a cache line. Prints the counts at each offset; the exit code is 1 if a result
// differs.
#include "level3_faces.h"
#include "two_builds.h"

namespace {

/// `count` elements of one input, `offset` bytes past a cache line.
template <class T>
struct Placed {
  // Elements are stored as plain reals, so a complex element takes two neighbouring entries.
  // `data` points into this vector, which is why a copy has to work out its own pointer.
  std::vector<Real<T>> storage;
  T* data;
  Int count;

  Placed(Input kind, Int count, unsigned seed, Int offset) : count(count) {
    constexpr Int per = is_complex<T> ? 2 : 1, real = sizeof(Real<T>);
    // The 64 spare reals leave room for the shift to the next cache line (at most 63 bytes) plus
    // the offset, which `main` keeps to 40 bytes or less.
    storage.assign(per * count + 64, Real<T>(0));
    auto past_line = Int(reinterpret_cast<std::uintptr_t>(storage.data()) % 64);
    // The shift is worked out in bytes, then divided into reals, so `offset` has to be a multiple
    // of the real's size. With storage 16 bytes past a line and offset 8, doubles start (48 + 8) /
    // 8 = 7 entries in, at byte 72, which is 8 past the next line. The outer `% 64` gives 0 rather
    // than 64 when storage already starts on a line.
    Real<T>* first = storage.data() + ((64 - past_line) % 64 + offset) / real;
    auto values = input_of<Real<T>>(kind, per * count, seed);
    std::copy(values.begin(), values.end(), first);
    data = reinterpret_cast<T*>(first);
  }
  Placed(const Placed& other) : Placed(other, 0) {}
  // The copied vector has memory of its own, so `data` is set to the same entry index in the new
  // storage; the other object's pointer would make both builds write into one array. The unused
  // int lets `Placed<T>(y, 0)` spell out a copy.
  Placed(const Placed& other, int) : storage(other.storage), count(other.count) {
    data = reinterpret_cast<T*>(storage.data() +
                                (reinterpret_cast<Real<T>*>(other.data) - other.storage.data()));
  }
  const Real<T>* reals() const { return reinterpret_cast<const Real<T>*>(data); }
};

// Runs on over all offsets and types; `main` subtracts a snapshot to get the figures of one
// offset.
Tally tally;
/// The differences by routine, and by whether all columns of the matrix lie alike.
std::map<std::string, long> differences;

// Compares a complex array as twice as many reals, and files a difference under a routine name.
template <class T>
void compare(const Placed<T>& a, const Placed<T>& b, const std::string& what, bool columns_alike = true) {
  constexpr Int per = is_complex<T> ? 2 : 1;
  long before = tally.differ;
  tally.results(a.reals(), b.reals(), per * a.count, 0, 0, what);
  // The key is the label up to its first space, so every label must put a space straight after the
  // routine name. One call adds at most one here, however many elements differ.
  if (tally.differ > before)
    ++differences[what.substr(0, what.find(' ')) + (columns_alike ? "" : ", columns at two boundaries")];
}

template <class T>
void level12(const Library (&builds)[2], Int offset) {
  using R = Real<T>;
  const char p = prefix<T>;
  auto name = [&](const char* rest) { return std::string(1, p) + rest; };
  const Int one = 1;
  std::vector<Int> lengths;
  for (Int n = 1; n <= 70; ++n) lengths.push_back(n);
  for (Int n : {95, 128, 129, 200, 256, 300, 1031}) lengths.push_back(n);
  for (Input kind : inputs)
    for (Int n : lengths) {
      std::string at = " " + std::to_string(n) + " " + name_of(kind) + " at " + std::to_string(offset);
      Placed<T> x(kind, n, 1 + n, offset), y(kind, n, 2 + n, offset), alpha(kind, 1, 3, 0),
          beta(kind, 1, 4, 0);
      // A BLAS routine may return early or skip the product when alpha is 0, so the zeros input
      // gets fixed nonzero scalars instead of drawn ones.
      if (kind == Input::zeros) *alpha.data = T(-1), *beta.data = T(1);
      // Dot products
      for (const char* dot : is_complex<T> ? std::vector{"dotu_", "dotc_"} : std::vector{"dot_"}) {
        // The single result sits in a `Placed` so that `compare` can take it; the drawn value is
        // overwritten. Complex results are returned by value, not through a hidden first argument,
        // so both builds must follow that convention.
        Placed<T> r[2] = {Placed<T>(kind, 1, 0, 0), Placed<T>(kind, 1, 0, 0)};
        for (int b = 0; b < 2; ++b)
          *r[b].data = builds[b].find<T(const Int*, const T*, const Int*, const T*, const Int*)>(name(dot))(
              &n, x.data, &one, y.data, &one);
        compare(r[0], r[1], name(dot) + at);
      }
      {
        // The routine overwrites its vector, so each build gets a fresh copy and `y` stays intact,
        // as `x` does for the scaling below.
        Placed<T> out[2] = {Placed<T>(y, 0), Placed<T>(y, 0)};
        for (int b = 0; b < 2; ++b)
          builds[b].find<void(const Int*, const T*, const T*, const Int*, T*, const Int*)>(name("axpy_"))(
              &n, alpha.data, x.data, &one, out[b].data, &one);
        compare(out[0], out[1], name("axpy_") + at);
        Placed<T> scaled[2] = {Placed<T>(x, 0), Placed<T>(x, 0)};
        for (int b = 0; b < 2; ++b)
          builds[b].find<void(const Int*, const T*, T*, const Int*)>(name("scal_"))(&n, alpha.data,
                                                                                    scaled[b].data, &one);
        compare(scaled[0], scaled[1], name("scal_") + at);
      }
      // Lengths 95, 129, 200, 300 and 1031 stop here, with only the vector routines run.
      if (n > 70 && n != 128 && n != 256) continue;
      // A square and a taller matrix; as 3 is odd, one of the two row counts is even and the other
      // odd.
      for (Int m : {n, n + 3}) {
        std::string shape = " " + std::to_string(m) + "x" + std::to_string(n) + " " + name_of(kind) + " at " +
                            std::to_string(offset);
        Placed<T> a(kind, m * n, 5 + n, offset), xm(kind, m, 6 + n, offset);
        // The input's own alpha and beta, then alpha 1 with beta 0 and alpha 0 with beta 1.
        const T scalars[3][2] = {{*alpha.data, *beta.data}, {T(1), T(0)}, {T(0), T(1)}};
        for (const auto& [alpha_is, beta_is] : scalars)
          for (char trans : {'N', 'T', 'C'}) {
            // Untransposed, the product reads n elements and writes m; transposed it is the
            // reverse, so `x` and `xm` swap roles.
            const Placed<T>& in = trans == 'N' ? x : xm;
            Placed<T> out[2] = {Placed<T>(trans == 'N' ? xm : x, 0), Placed<T>(trans == 'N' ? xm : x, 0)};
            // The closing 1 is the hidden length of the character argument, passed by value after
            // the others in the Fortran convention. Routines with three character arguments take
            // three.
            for (int b = 0; b < 2; ++b)
              builds[b]
                  .find<void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*,
                             const Int*, const T*, T*, const Int*, std::size_t)>(name("gemv_"))(
                      &trans, &m, &n, &alpha_is, a.data, &m, in.data, &one, &beta_is, out[b].data, &one, 1);
            // Column j starts j * m elements into the matrix. For doubles and m = 5, column 1 is
            // 40 bytes on, which shifts it by 8 against a 16-byte boundary; with m = 8 it is 64
            // bytes on and lies like column 0.
            compare(out[0], out[1], name("gemv_") + " " + trans + shape, m % 2 == 0 || sizeof(T) >= 16);
          }
        // Strided vectors, backward and forward, and a leading dimension past the rows.
        for (Int inc : {Int{-1}, Int{2}}) {
          // Each column has one row the routine must not use. A vector needs length times |inc|
          // elements: 5 elements by 2 use indices 0 to 8 of 10. By -1, BLAS still takes the lowest
          // address and walks from index 4 down to 0.
          const Int lda = m + 1, reach = inc < 0 ? -inc : inc;
          Placed<T> wide(kind, lda * n, 15 + n, offset);
          for (char trans : {'N', 'T', 'C'}) {
            const Int in_length = trans == 'N' ? n : m, out_length = trans == 'N' ? m : n;
            Placed<T> in(kind, in_length * reach, 16 + n, offset),
                start(kind, out_length * reach, 17 + n, offset);
            // The whole array is compared, gaps included, so a stray write between strided
            // elements by one build shows up too.
            Placed<T> out[2] = {Placed<T>(start, 0), Placed<T>(start, 0)};
            for (int b = 0; b < 2; ++b)
              builds[b]
                  .find<void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*,
                             const Int*, const T*, T*, const Int*, std::size_t)>(name("gemv_"))(
                      &trans, &m, &n, alpha.data, wide.data, &lda, in.data, &inc, beta.data, out[b].data,
                      &inc, 1);
            compare(out[0], out[1], name("gemv_") + " " + trans + " by " + std::to_string(inc) + shape,
                    false);
          }
        }
        for (const char* ger : is_complex<T> ? std::vector{"geru_", "gerc_"} : std::vector{"ger_"}) {
          Placed<T> out[2] = {Placed<T>(a, 0), Placed<T>(a, 0)};
          for (int b = 0; b < 2; ++b)
            builds[b]
                .find<void(const Int*, const Int*, const T*, const T*, const Int*, const T*, const Int*, T*,
                           const Int*)>(name(ger))(&m, &n, alpha.data, xm.data, &one, x.data, &one,
                                                   out[b].data, &m);
          compare(out[0], out[1], name(ger) + shape, m % 2 == 0 || sizeof(T) >= 16);
        }
        Placed<T> t(a, 0);
        // The non-unit solve divides by the diagonal, and BLAS does not test it for zero, so n is
        // added to each entry. With m = 7 these are elements 0, 8, 16 and so on.
        for (Int j = 0; j < n; ++j) t.data[j * m + j] += T(R(n));
        for (const char* routine : {"trsv_", "trmv_"})
          for (char uplo : {'L', 'U'})
            for (char trans : {'N', 'T', 'C'})
              for (char diag : {'N', 'U'}) {
                // With 'U' the diagonal counts as 1 and is not read, so the n added above has no
                // effect. Random input thus runs 24 cases per shape, the others 12.
                if (kind != Input::random && diag == 'U') continue;
                Placed<T> out[2] = {Placed<T>(x, 0), Placed<T>(x, 0)};
                for (int b = 0; b < 2; ++b)
                  builds[b]
                      .find<void(const char*, const char*, const char*, const Int*, const T*, const Int*, T*,
                                 const Int*, std::size_t, std::size_t, std::size_t)>(name(routine))(
                          &uplo, &trans, &diag, &n, t.data, &m, out[b].data, &one, 1, 1, 1);
                compare(out[0], out[1], name(routine) + " " + uplo + trans + diag + shape,
                        m % 2 == 0 || sizeof(T) >= 16);
              }
        if (kind != Input::random) continue;
        // The band and packed solves of several right-hand sides, four at a time.
        if (m != n || n > 40) continue;
        // The bandwidth shrinks to n - 1 for small matrices, down to 0 at n = 1. Upper band
        // storage needs kd + 1 rows, so `ldab` leaves one spare.
        const Int kd = std::min<Int>(5, n - 1), ldab = kd + 2, nrhs = 8;
        Placed<T> band(kind, ldab * n, 7 + n, offset), packed(kind, n * (n + 1) / 2, 8 + n, offset),
            rhs(kind, n * nrhs, 9 + n, offset);
        // Upper band storage keeps the diagonal in row kd of each column, and packed storage ends
        // column j with it: for j = 2 that is element 3 + 2 = 5.
        for (Int j = 0; j < n; ++j)
          band.data[j * ldab + kd] += T(R(4)), packed.data[j * (j + 1) / 2 + j] += T(R(4));
        for (char trans : {'N', 'T', 'C'}) {
          // The solution replaces the right-hand sides, so each build solves its own copy, n rows
          // by 8 columns.
          Placed<T> out[2] = {Placed<T>(rhs, 0), Placed<T>(rhs, 0)};
          const char up = 'U', diag = 'N';
          Int info = 0;
          for (int b = 0; b < 2; ++b)
            builds[b]
                .find<void(const char*, const char*, const char*, const Int*, const Int*, const Int*,
                           const T*, const Int*, T*, const Int*, Int*, std::size_t, std::size_t,
                           std::size_t)>(name("tbtrs_"))(&up, &trans, &diag, &n, &kd, &nrhs, band.data, &ldab,
                                                         out[b].data, &n, &info, 1, 1, 1);
          compare(out[0], out[1], name("tbtrs_") + " " + trans + shape, false);
          Placed<T> solved[2] = {Placed<T>(rhs, 0), Placed<T>(rhs, 0)};
          for (int b = 0; b < 2; ++b)
            builds[b]
                .find<void(const char*, const char*, const char*, const Int*, const Int*, const T*, T*,
                           const Int*, Int*, std::size_t, std::size_t, std::size_t)>(name("tptrs_"))(
                    &up, &trans, &diag, &n, &nrhs, packed.data, solved[b].data, &n, &info, 1, 1, 1);
          compare(solved[0], solved[1], name("tptrs_") + " " + trans + shape, false);
        }
      }
    }
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "[aligned]");
  bool aligned = given(argc, argv, "aligned");
  for (Int offset : {0, 4, 8, 16, 24, 40}) {
    // Offset 0 has to stay first in the list, since `aligned` ends the loop after that pass.
    if (aligned && offset > 0) break;
    Tally before = tally;
    // Doubles skip offset 4: `Placed` would round 4 / 8 down to 0 and repeat the aligned run.
    if (offset % 8 == 0) level12<double>(builds, offset), level12<std::complex<double>>(builds, offset);
    level12<float>(builds, offset), level12<std::complex<float>>(builds, offset);
    std::printf("offset %2ld: %ld cases, %ld differ\n", long(offset), tally.cases - before.cases,
                tally.differ - before.differ);
    for (const auto& [what, count] : differences) std::printf("  %s: %ld\n", what.c_str(), count);
    // Unlike the tally, these counts belong to one offset and start again for the next.
    differences.clear();
  }
  return tally.report(false);
}
