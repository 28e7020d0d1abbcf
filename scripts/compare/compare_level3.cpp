// Runs the level-3 routines and the LU and Cholesky factorisations of two builds of the library on the same
// inputs, in the four precisions, and compares every bit of the output array, the parts that must not be
// written included, and of the pivots.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_level3.cpp -ldl -o compare_level3
//     OMP_NUM_THREADS=3 ./compare_level3 OLD/libvorn.so NEW/libvorn.so [quick] [beta1] [zeros] [program]
//         [NAME...]
//
// NAME picks the routines whose names contain it (gemm, syrk, trsm, zherk, ...); without one, all run;
// `products` and `panels` add dense sets of small real products and of small triangular calls. Every
// option of each routine, two sets of scalars (one with alpha 1 and beta 0; `beta1` adds a third with beta 1
// for the products; the complex symmetric and Hermitian products take two more, with parts of zero; `thin`
// runs the complex products of a short depth, `rows` those of one to three rows beyond a multiple of four
// and the symmetric and Hermitian ones of orders 4 to 8 beside 1 to 16 lines, `pieces` those whose depth
// ends in a tile of one to four steps, `narrow` the double-complex ones of at most 64 columns, `columns`
// those of one to four columns, `spaced` those of one to eight rows, and 17, beside a C whose columns lie
// 0.5 to 8 KB apart, and the real ones of one to three rows beside 0.5 to 16 KB), shapes from 1 to 1200
// (orders to 2000 for the symmetric and triangular routines), and each shape once more with NaNs (of both
// signs, with payloads), Inf, -Inf, -0, subnormals and -3e38 scattered through every input; with `zeros`,
// that second time every input is signed zeros and a few ones of either sign, whose sums are -0 often. The
// thread count is the runtime's; run it under VORN_FMA=0, or under `qemu-x86_64 -cpu NAME`, for the other
// kernels. `program` makes every call on a thread that the program starts, whose teams run on the library's
// own threads, and whose small calls make the shares of their teams in turn.
//
// IEEE arithmetic leaves which NaN a result is open, its sign and its payload, so outputs that differ only
// there are counted apart. The exit code is 1 if any other bit, or INFO, differs.
#include "level3_faces.h"
#include "two_builds.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

bool quick = false;
/// Products also take a beta of one, whose copy of C is a full product all the same.
bool beta_one = false;
/// The inputs that would scatter special values are signed zeros instead, with a few ones of either sign: a
/// sum of such products is -0 often enough to show which operations meet it, and in which order.
bool zeros = false;
std::vector<std::string> wanted;

bool runs(const std::string& name) {
  if (wanted.empty()) return true;
  for (const std::string& w : wanted)
    if (name.find(w) != std::string::npos) return true;
  return false;
}

Tally tally;

/// A matrix of `rows` by `cols` with `lead` rows stored, of values in [-1, 1]; `special` scatters NaN, ±Inf,
/// -0, subnormals and -3e38 through it, one of them in about one element of 97.
template <class T>
std::vector<T> matrix(Int lead, Int cols, unsigned seed, bool special) {
  using R = Real<T>;
  std::mt19937 generator(seed);
  std::uniform_real_distribution<R> part(-1, 1);
  std::vector<T> m(std::max<Int>(lead * cols, 1));
  // NaNs of either sign and with payloads of their own must leave NaN where any other NaN would; subnormals
  // and numbers near the top of the range meet the edges of rounding.
  using Bits = std::conditional_t<sizeof(R) == 4, std::uint32_t, std::uint64_t>;
  auto nan_with = [](Bits payload, bool negative) {
    Bits bits;
    R nan = std::numeric_limits<R>::quiet_NaN();
    std::memcpy(&bits, &nan, sizeof bits);
    bits |= payload | (negative ? Bits(1) << (8 * sizeof(R) - 1) : 0);
    std::memcpy(&nan, &bits, sizeof bits);
    return nan;
  };
  const R odd[] = {std::numeric_limits<R>::quiet_NaN(),
                   std::numeric_limits<R>::infinity(),
                   -std::numeric_limits<R>::infinity(),
                   R(-0.0),
                   nan_with(0x15, true),
                   nan_with(0x2a3, false),
                   std::numeric_limits<R>::denorm_min() * 5,
                   R(-3e38)};
  auto value = [&](std::size_t i) {
    R x = part(generator);
    if (special && zeros) return R(std::copysign(x < -0.75 || x > 0.75 ? 1 : 0, x));
    return special && (i * 7 + seed) % 97 == 3 ? odd[(i / 97 + seed) % std::size(odd)] : x;
  };
  for (std::size_t i = 0; i < m.size(); ++i) {
    if constexpr (is_complex<T>) {
      R re = value(2 * i), im = value(2 * i + 1);
      m[i] = T(re, im);
    } else {
      m[i] = value(i);
    }
  }
  return m;
}

template <class T>
T conjugate(T x) {
  if constexpr (is_complex<T>)
    return std::conj(x);
  else
    return x;
}

/// Keeps a triangular factor's diagonal away from zero, so that a solve stays in range.
template <class T>
void firm_diagonal(std::vector<T>& a, Int lead, Int order) {
  for (Int i = 0; i < order; ++i) {
    T& d = a[i + i * lead];
    if (std::isfinite(std::abs(d))) d += T(std::real(d) < 0 ? -1 : 1);
  }
}

template <class T>
std::string describe(const char* name, std::initializer_list<Int> sizes, const std::string& options,
                     bool special, int scalars) {
  std::string s = std::string(1, prefix<T>) + name + " " + options;
  for (Int n : sizes) s += " " + std::to_string(n);
  if (scalars) s += " scalars" + std::to_string(scalars);
  if (special) s += zeros ? " zeros" : " special";
  return s;
}

/// Runs `call(library, out)` in both builds on copies of `c` and compares them.
template <class T>
void compare(const Library (&libraries)[2], const std::string& what, const std::vector<T>& c, auto call) {
  std::vector<T> out[2] = {c, c};
  Int info[2] = {0, 0};
  for (int b = 0; b < 2; ++b) info[b] = call(libraries[b], out[b].data());
  constexpr std::size_t reals = is_complex<T> ? 2 : 1;
  tally.results(reinterpret_cast<const Real<T>*>(out[0].data()),
                reinterpret_cast<const Real<T>*>(out[1].data()), c.size() * reals, info[0], info[1], what);
}

template <class T>
std::string symbol(const char* name) {
  return std::string(1, prefix<T>) + name + "_";
}

template <class T>
std::pair<T, T> scalars_of(int set) {
  if (set == 0) return {T(1), T(0)};
  if (set == 2) return {T(0.75), T(1)};
  if (set == 3) return {T(1), T(1)};
  if (set == 4) return {T(-1.5), T(-0.0)};
  if constexpr (is_complex<T>) {
    // Parts of zero, whose products by a Hermitian diagonal keep the sign of a zero or lose it.
    if (set == 5) return {T(-0.0, 1.25), T(0.5, -0.0)};
    if (set == 6) return {T(2, -0.0), T(0)};
  }
  if constexpr (is_complex<T>)
    return {T(0.75, -0.5), T(1.25, 0.375)};
  else
    return {T(0.75), T(1.25)};
}

const char* const real_ops[] = {"N", "T"};
const char* const complex_ops[] = {"N", "T", "C"};

template <class T>
std::vector<const char*> ops() {
  if constexpr (is_complex<T>)
    return {std::begin(complex_ops), std::end(complex_ops)};
  else
    return {std::begin(real_ops), std::end(real_ops)};
}

/// Where `spaced` is not 0, C's columns lie that many elements apart.
template <class T>
void gemm_case(const Library (&l)[2], Int m, Int n, Int k, bool special, bool products = false,
               Int spaced = 0) {
  const Int lda = std::max(m, k) + 1, ldb = std::max(n, k) + 2, ldc = spaced > 0 ? spaced : m + 3;
  const auto a = matrix<T>(lda, std::max(m, k), unsigned(m * 7919 + k), special);
  const auto b = matrix<T>(ldb, std::max(n, k), unsigned(n * 104729 + k + 1), special);
  const auto c = matrix<T>(ldc, n, unsigned(m + n + k + 2), special);
  std::vector<int> sets = products   ? std::vector{0, 1, 3, 4}
                          : beta_one ? std::vector{0, 1, 2}
                                     : std::vector{0, 1};
  for (int set : sets) {
    auto [alpha, beta] = scalars_of<T>(set);
    for (const char* ta : ops<T>())
      for (const char* tb : ops<T>())
        compare(l, describe<T>("gemm", {m, n, k}, std::string(ta) + tb, special, set), c,
                [&](const Library& lib, T* out) {
                  lib.find<Gemm<T>>(symbol<T>("gemm"))(ta, tb, &m, &n, &k, &alpha, a.data(), &lda, b.data(),
                                                       &ldb, &beta, out, &ldc, 1, 1);
                  return Int(0);
                });
  }
}

template <class T>
void symm_case(const Library (&l)[2], Int m, Int n, bool special) {
  const Int ld = std::max(m, n) + 2, ldc = m + 1;
  const auto a = matrix<T>(ld, std::max(m, n), unsigned(m * 31 + n), special);
  const auto b = matrix<T>(ld, n, unsigned(m * 37 + n + 1), special);
  const auto c = matrix<T>(ldc, n, unsigned(m + n * 5), special);
  std::vector<const char*> names = {"symm"};
  if constexpr (is_complex<T>) names.push_back("hemm");
  std::vector<int> sets = {0, 1};
  if constexpr (is_complex<T>) sets.insert(sets.end(), {5, 6});
  for (const char* name : names)
    for (int set : sets) {
      auto [alpha, beta] = scalars_of<T>(set);
      for (const char* side : {"L", "R"})
        for (const char* uplo : {"U", "L"})
          compare(l, describe<T>(name, {m, n}, std::string(side) + uplo, special, set), c,
                  [&](const Library& lib, T* out) {
                    lib.find<Symm<T>>(symbol<T>(name))(side, uplo, &m, &n, &alpha, a.data(), &ld, b.data(),
                                                       &ld, &beta, out, &ldc, 1, 1);
                    return Int(0);
                  });
    }
}

template <class T>
void rank_case(const Library (&l)[2], Int n, Int k, bool special) {
  using R = Real<T>;
  const Int lda = std::max(n, k) + 2, ldc = n + 3;
  const auto a = matrix<T>(lda, std::max(n, k), unsigned(n * 1000 + k), special);
  const auto b = matrix<T>(lda, std::max(n, k), unsigned(n * 1000 + k + 7), special);
  const auto c = matrix<T>(ldc, n, unsigned(n + 5 * k), special);
  // The rank-k and rank-2k updates of one kind: symmetric, whose scalars S are T, or Hermitian, whose
  // scalars are real but for the alpha of the rank-2k update.
  auto updates = [&]<class S>(const char* rank_k, const char* rank_2k, std::initializer_list<const char*> ops,
                              S alpha, T alpha_2k, S beta, const char* uplo, int set) {
    for (const char* trans : ops) {
      compare(l, describe<T>(rank_k, {n, k}, std::string(uplo) + trans, special, set), c,
              [&](const Library& lib, T* out) {
                lib.find<Rank<T, S>>(symbol<T>(rank_k))(uplo, trans, &n, &k, &alpha, a.data(), &lda, &beta,
                                                        out, &ldc, 1, 1);
                return Int(0);
              });
      compare(l, describe<T>(rank_2k, {n, k}, std::string(uplo) + trans, special, set), c,
              [&](const Library& lib, T* out) {
                lib.find<Rank2<T, S>>(symbol<T>(rank_2k))(uplo, trans, &n, &k, &alpha_2k, a.data(), &lda,
                                                          b.data(), &lda, &beta, out, &ldc, 1, 1);
                return Int(0);
              });
    }
  };
  for (int set = 0; set < 2; ++set) {
    auto [alpha, beta] = scalars_of<T>(set);
    for (const char* uplo : {"U", "L"}) {
      updates("syrk", "syr2k", {"N", "T"}, alpha, alpha, beta, uplo, set);
      if constexpr (is_complex<T>)
        updates("herk", "her2k", {"N", "C"}, R(std::real(alpha) - std::imag(alpha)), alpha,
                R(std::real(beta)), uplo, set);
    }
  }
}

template <class T>
void triangular_case(const Library (&l)[2], Int m, Int n, bool special) {
  const Int lda = std::max(m, n) + 1, ldb = m + 2;
  auto a = matrix<T>(lda, std::max(m, n), unsigned(m * 13 + n), special);
  firm_diagonal(a, lda, std::max(m, n));
  const auto b = matrix<T>(ldb, n, unsigned(m * 17 + n + 3), special);
  // The third set is a zero alpha, which clears B without reading A.
  for (int set = 0; set < 3; ++set) {
    T alpha = set == 2 ? T(0) : scalars_of<T>(set).first;
    for (const char* name : {"trmm", "trsm"})
      for (const char* side : {"L", "R"})
        for (const char* uplo : {"U", "L"})
          for (const char* trans : ops<T>())
            for (const char* diag : {"N", "U"})
              compare(l, describe<T>(name, {m, n}, std::string(side) + uplo + trans + diag, special, set), b,
                      [&](const Library& lib, T* out) {
                        lib.find<Triangular<T>>(symbol<T>(name))(side, uplo, trans, diag, &m, &n, &alpha,
                                                                 a.data(), &lda, out, &ldb, 1, 1, 1, 1);
                        return Int(0);
                      });
  }
}

/// A Hermitian matrix whose diagonal n + 1 outweighs each row, so positive definite, with `special` values
/// scattered in after it is formed.
template <class T>
void potrf_case(const Library (&l)[2], Int n, bool special) {
  const Int lda = n + 2;
  std::vector<T> a = matrix<T>(lda, n, unsigned(n * 3 + 11), false);
  for (Int j = 0; j < n; ++j) {
    for (Int i = 0; i < j; ++i) a[j + i * lda] = conjugate(a[i + j * lda]);
    a[j + j * lda] = T(n + 1);
  }
  if (special) {
    const auto odd = matrix<T>(lda, n, unsigned(n), true);
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!std::isfinite(std::abs(odd[i])) || (std::abs(odd[i]) == 0 && i % 3 == 0)) a[i] = odd[i];
  }
  for (const char* uplo : {"U", "L"})
    compare(l, describe<T>("potrf", {n}, uplo, special, 0), a, [&](const Library& lib, T* out) {
      Int info = 0;
      lib.find<Potrf<T>>(symbol<T>("potrf"))(uplo, &n, out, &lda, &info, 1);
      return info;
    });
}

/// An LU of an m by n matrix, with `special` values scattered through it. The pivots are compared as well:
/// they are written as numbers after the last column.
template <class T>
void getrf_case(const Library (&l)[2], Int m, Int n, bool special) {
  const Int lda = m + 2, k = std::min(m, n);
  std::vector<T> a = matrix<T>(lda, n + 1 + k / lda, unsigned(m * 7 + n), special);
  compare(l, describe<T>("getrf", {m, n}, "", special, 0), a, [&](const Library& lib, T* out) {
    Int info = 0;
    std::vector<Int> pivots(k + 1);
    lib.find<Getrf<T>>(symbol<T>("getrf"))(&m, &n, out, &lda, pivots.data(), &info);
    for (Int i = 0; i < k; ++i) out[lda * n + i] = T(pivots[i]);
    return info;
  });
}

/// Sizes for each kind of shape; the quick set keeps a few of each.
struct Sizes {
  std::vector<Int> small, edges, large;
};

Sizes sizes() {
  Sizes s;
  for (Int n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 48, 63, 64, 65})
    if (!quick || n % 4 == 1 || n == 32 || n == 64) s.small.push_back(n);
  for (Int n : {96, 127, 128, 129, 200, 255, 256, 257, 300, 384, 450, 511, 513})
    if (!quick || n % 2 == 1) s.edges.push_back(n);
  s.large = quick ? std::vector<Int>{1000} : std::vector<Int>{1000, 1200};
  return s;
}

/// Real products of up to a few hundred rows and columns and a few chunks of depth, densely, with beta 1 and
/// -0 as well: they run only when "products" is named.
template <class T>
void compare_products(const Library (&l)[2]) {
  if (is_complex<T> || std::ranges::find(wanted, "products") == wanted.end()) return;
  std::vector<Int> rows, cols;
  for (Int m = 1; m <= 20; ++m) rows.push_back(m);
  for (Int m : {23, 24, 25, 31, 32, 33, 40, 47, 48, 49, 63, 64, 65, 70, 128, 200}) rows.push_back(m);
  for (Int n : {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 17, 18,
                23, 24, 25, 30, 35, 36, 47, 48, 60, 63, 64, 65, 70, 256})
    cols.push_back(n);
  for (Int m : rows)
    for (Int n : cols)
      for (Int k :
           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 32, 33, 64, 65, 103, 104, 105, 167, 168, 169})
        if (!quick || (m + n + k) % 5 == 0)
          for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
}

/// Triangular multiplies and solves of every order that one diagonal block takes, on every count of
/// right-hand sides up to 72, past the widest panel, and the other way round: they run only when
/// "panels" is named.
template <class T>
void compare_panels(const Library (&l)[2]) {
  if (std::ranges::find(wanted, "panels") == wanted.end()) return;
  for (Int m = 1; m <= 72; ++m)
    for (Int n = 1; n <= 72; ++n)
      if ((std::min(m, n) <= 32 || m == n) && (!quick || (m + n) % 3 == 0))
        for (bool special : {false, true}) triangular_case<T>(l, m, n, special);
}

/// Complex products of a short depth, narrow and wide, with odd and even blocks of columns, densely: they run
/// only when "thin" is named.
template <class T>
void compare_thin(const Library (&l)[2]) {
  if (!is_complex<T> || std::ranges::find(wanted, "thin") == wanted.end()) return;
  for (Int m : {4, 5, 7, 8, 13, 64, 127, 128, 129, 130, 256, 300})
    for (Int n :
         {4, 5, 7, 8, 13, 32, 33, 63, 64, 65, 66, 67, 68, 69, 70, 129, 136, 137, 256, 257, 339, 340, 341})
      for (Int k : {1, 2, 3, 4, 5})
        for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
}

/// Complex products of one to three rows, or of one to three beyond a multiple of four, on every depth
/// about the tile's and the vector path's edges, densely: they run only when "rows" is named.
template <class T>
void compare_rows(const Library (&l)[2]) {
  if (!is_complex<T> || std::ranges::find(wanted, "rows") == wanted.end()) return;
  for (Int m : {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 19, 31, 35})
    for (Int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 23, 24, 25, 31, 33, 64, 65})
      for (Int k : {1, 3, 4, 5, 6, 7, 17, 31, 32, 33, 54, 64, 65, 70})
        if (!quick || (m + n + k) % 3 == 0)
          for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
  // The symmetric and Hermitian products of orders 4 to 8 beside 1 to 16 lines, every one.
  if (!runs(symbol<T>("symm")) && !runs(symbol<T>("hemm"))) return;
  for (Int m = 4; m <= 8; ++m)
    for (Int n = 1; n <= 16; ++n)
      for (bool special : {false, true}) symm_case<T>(l, m, n, special);
}

/// Complex products whose last tile of the depth holds one to four steps, after one to three whole tiles,
/// densely: they run only when "pieces" is named.
template <class T>
void compare_pieces(const Library (&l)[2]) {
  if (!is_complex<T> || std::ranges::find(wanted, "pieces") == wanted.end()) return;
  for (Int m : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 19, 24, 31, 32, 33, 42, 64})
    for (Int n : {1, 2, 3, 4, 5, 6, 7, 12, 18, 31, 32, 33, 40})
      for (Int k : {33, 34, 35, 36, 37, 65, 66, 67, 68, 69, 97, 98, 99, 100, 129, 132})
        if (!quick || (m + n + k) % 3 == 0)
          for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
}

/// Complex products of one to four columns and up to a few tiles of rows, about the depth's edges, densely:
/// they run only when "columns" is named.
template <class T>
void compare_columns(const Library (&l)[2]) {
  if (!is_complex<T> || std::ranges::find(wanted, "columns") == wanted.end()) return;
  for (Int m : {4, 8, 12, 13, 20, 31, 32, 36, 64, 65, 71, 96, 100, 121, 127, 128, 131})
    for (Int n : {1, 2, 3, 4})
      for (Int k :
           {4, 5, 6, 7, 8, 16, 17, 31, 32, 33, 34, 36, 37, 63, 64, 65, 68, 69, 100, 101, 127, 128, 129})
        if (!quick || (m + n + k) % 3 == 0)
          for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
}

/// Double-complex products of at most 64 columns and of a depth beyond the short ones, about the sizes at
/// which they stop going on C where it lies, densely: they run only when "narrow" is named.
template <class T>
void compare_narrow(const Library (&l)[2]) {
  if (!std::is_same_v<T, std::complex<double>> || std::ranges::find(wanted, "narrow") == wanted.end()) return;
  for (Int m : {4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 21, 24, 31, 33, 48, 64, 65, 130})
    for (Int n : {4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 33, 48, 64})
      for (Int k : {5, 6, 7, 8, 12, 16, 31, 32, 33, 47, 48, 64, 65})
        if (!quick || (m + n + k) % 5 == 0)
          for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true);
}

/// Complex products of one to eight rows, and of 17, beside a C whose columns lie 0.5 to 8 KB apart, where
/// the small paths walk C a few columns at a time, and real ones of one to three rows beside such a C, where
/// the thin path walks its rows in stretches or down its columns, densely: they run only when "spaced" is
/// named.
template <class T>
void compare_spaced(const Library (&l)[2]) {
  if (std::ranges::find(wanted, "spaced") == wanted.end()) return;
  if constexpr (!is_complex<T>) {
    for (Int m : {1, 2, 3})
      for (Int n : {20, 25, 33, 48, 49, 50, 64, 65, 100, 116, 128})
        for (Int k : {1, 2, 3, 4, 6, 9, 16, 17, 33})
          for (Int ldc : {128, 256, 512, 1024, 2048})
            if (!quick || (m + n + k) % 3 == 0)
              for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true, ldc);
    return;
  }
  for (Int m : {1, 2, 3, 4, 5, 6, 7, 8, 17})
    for (Int n : {13, 14, 15, 21, 22, 24, 25, 26, 27, 33, 64, 101})
      for (Int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 34})
        for (Int ldc : {64, 128, 256, 512})
          if (!quick || (m + n + k) % 3 == 0)
            for (bool special : {false, true}) gemm_case<T>(l, m, n, k, special, true, ldc);
}

template <class T>
void compare_all(const Library (&l)[2]) {
  compare_narrow<T>(l);
  compare_spaced<T>(l);
  compare_products<T>(l);
  compare_panels<T>(l);
  compare_thin<T>(l);
  compare_rows<T>(l);
  compare_pieces<T>(l);
  compare_columns<T>(l);
  const Sizes s = sizes();
  auto both = [](auto run) {
    run(false);
    run(true);
  };
  if (runs(symbol<T>("gemm"))) {
    for (Int m : s.small)
      for (Int n : s.small)
        for (Int k : s.small)
          if (!quick || (m + n + k) % 3 == 0) both([&](bool special) { gemm_case<T>(l, m, n, k, special); });
    std::mt19937 generator(5);
    std::vector<Int> all = s.small;
    all.insert(all.end(), s.edges.begin(), s.edges.end());
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    for (int i = 0; i < (quick ? 40 : 300); ++i) {
      Int m = all[pick(generator)], n = all[pick(generator)], k = all[pick(generator)];
      both([&](bool special) { gemm_case<T>(l, m, n, k, special); });
    }
    // Orders about the size at which a product stops running its shares on the calling thread.
    const std::vector<Int> shared = {40, 51, 56, 60, 64, 70, 80, 90, 100, 101, 110, 128, 140, 160, 200, 256};
    for (Int n : shared)
      if (!quick || n % 2 == 0) both([&](bool special) { gemm_case<T>(l, n, n, n, special); });
    std::uniform_int_distribution<std::size_t> pick_shared(0, shared.size() - 1);
    for (int i = 0; i < (quick ? 10 : 60); ++i) {
      Int m = shared[pick_shared(generator)], n = shared[pick_shared(generator)] / (i % 3 + 1),
          k = shared[pick_shared(generator)];
      both([&](bool special) { gemm_case<T>(l, m, n, k, special); });
    }
    for (Int n : s.large) {
      both([&](bool special) { gemm_case<T>(l, n, n, n, special); });
      for (Int narrow : {1, 24, 32, 64, 65})
        both([&](bool special) { gemm_case<T>(l, n, narrow, n, special); });
      gemm_case<T>(l, n, n, 33, false);
      gemm_case<T>(l, 32, n, 300, false);
    }
  }
  // Pairs of a small size with any, and each edge size with itself.
  std::vector<Int> orders = s.small, depths = s.small;
  orders.insert(orders.end(), s.edges.begin(), s.edges.end());
  std::vector<std::pair<Int, Int>> pairs;
  for (Int m : orders)
    for (Int n : orders)
      if ((m <= s.small.back() || n <= s.small.back() || m == n) && (!quick || (m + n) % 3 == 0))
        pairs.push_back({m, n});
  if (runs(symbol<T>("symm")) || runs(symbol<T>("hemm"))) {
    for (auto [m, n] : pairs) both([&](bool special) { symm_case<T>(l, m, n, special); });
    for (Int n : s.large) symm_case<T>(l, n, n, false);
    // B in slabs of right-hand sides, with its lines packed once for each.
    for (bool special : {false, true}) symm_case<T>(l, 2000, 2100, special);
  }
  if (runs(symbol<T>("syrk")) || runs(symbol<T>("herk")) || runs(symbol<T>("syr2k")) ||
      runs(symbol<T>("her2k"))) {
    for (Int n : orders)
      for (Int k : depths) both([&](bool special) { rank_case<T>(l, n, k, special); });
    for (Int n : s.edges)
      for (Int k : {255, 256, 257, 513}) rank_case<T>(l, n, k, false);
    for (Int n : s.large) {
      for (Int k : {1, 33, 64, 65, 257}) both([&](bool special) { rank_case<T>(l, n, k, special); });
      rank_case<T>(l, n, n, false);
    }
    if (!quick) rank_case<T>(l, 2000, 100, true);
  }
  if (runs(symbol<T>("trmm")) || runs(symbol<T>("trsm"))) {
    for (auto [m, n] : pairs) both([&](bool special) { triangular_case<T>(l, m, n, special); });
    for (Int n : s.large) {
      both([&](bool special) { triangular_case<T>(l, n, 64, special); });
      triangular_case<T>(l, n, n, false);
    }
    if (!quick) triangular_case<T>(l, 2000, 2000, false);
  }
  if (runs(symbol<T>("getrf"))) {
    for (Int n : orders) both([&](bool special) { getrf_case<T>(l, n, n, special); });
    for (auto [m, n] : pairs) getrf_case<T>(l, m, n, false);
    for (Int n : {1000, 1500}) getrf_case<T>(l, n, n, n == 1000);
    if (!quick) getrf_case<T>(l, 2000, 2000, false);
  }
  if (runs(symbol<T>("potrf"))) {
    for (Int n : orders) both([&](bool special) { potrf_case<T>(l, n, special); });
    for (Int n : {1000, 1500}) potrf_case<T>(l, n, n == 1000);
    if (!quick) potrf_case<T>(l, 2000, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "[quick] [beta1] [zeros] [program] [NAME...]");
  bool on_program_thread = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "quick")
      quick = true;
    else if (std::string(argv[i]) == "program")
      on_program_thread = true;
    else if (std::string(argv[i]) == "beta1")
      beta_one = true;
    else if (std::string(argv[i]) == "zeros")
      zeros = true;
    else
      wanted.push_back(argv[i]);
  }
  auto all = [&] {
    compare_all<float>(libraries);
    compare_all<double>(libraries);
    compare_all<std::complex<float>>(libraries);
    compare_all<std::complex<double>>(libraries);
  };
  if (on_program_thread)
    std::thread(all).join();
  else
    all();
  return tally.report(false);
}
