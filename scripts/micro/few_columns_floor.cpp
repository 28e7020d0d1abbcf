// What a single-complex product of one to three columns and a depth short of a tile costs at least, with the
// operations that the tiles fix for each element of C, against the same product in a free order. It times, on
// an M by N by K product in the first-level cache (N of 1 to 3, K below 32), CGEMM of each library named with
// A as stored and transposed, and two loops of AVX on A as stored, four rows of C a register with each
// element's parts side by side: `fixed` does for each element what the library's kernels do in one short tile
// (A times alpha as the A tile holds it, two rounded products and a sum a part; C times beta as the copy into
// a C tile forms it; the first products rounded, C added to re·re and re·im, the four sums of the scalar path
// up to a depth of four and the eight of the vector path beyond, unfused and met in the tiles' order, two
// inner sums to a register; the +0 of the step that completes an odd depth and the product by one of the
// copy out, which after it come to adding the other part less itself), and `free` sums A·B with
// fused multiply-adds, two sums an element, and applies alpha and beta once, as a library that fixes no order
// may. It prints nanoseconds a call and elements of C a nanosecond, and whether `fixed` gives the first
// library's bits; and `fixed` on two and four registers of rows at once, where M is a multiple of eight or
// sixteen, and on two with A transposed and turned two steps at a time as the library turns it, beside
// whether that gives the first library's bits with A transposed. Alpha and beta are 0.5 unless ALPHA and
// BETA name other reals; a real part of one leaves out its products, as the library's copies do, so that
// beta 1, which another library may take without a pass over C, costs `fixed` no more than it must.
//
//     cmake --build build --target script_few_columns_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/few_columns_floor build/libvorn.so [OTHER.so] [M N K
//         [ALPHA BETA]]
#include <immintrin.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using C = std::complex<float>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const C*, const C*,
                  const Int*, const C*, const Int*, const C*, C*, const Int*, std::size_t, std::size_t);

__m256 exchanged(__m256 x) { return _mm256_permute_ps(x, 0xB1); }

/// A factor as the copies into the tiles take it: x·re + exchanged(x)·(im·-1, im·1).
struct Factor {
  __m256 re, im;
  bool unit;
  explicit Factor(C f)
      : re(_mm256_set1_ps(f.real())),
        im(_mm256_setr_ps(-f.imag(), f.imag(), -f.imag(), f.imag(), -f.imag(), f.imag(), -f.imag(),
                          f.imag())),
        unit(f.real() == 1.0F) {}
  /// x·1 is x, bit for bit.
  __m256 operator()(__m256 x) const {
    return _mm256_add_ps(unit ? x : _mm256_mul_ps(x, re), _mm256_mul_ps(exchanged(x), im));
  }
};

/// The most steps that `fixed` turns.
constexpr Int most_turned_steps = 32;

/// C = beta·C + alpha·A·B with the operations of the tiles, unfused as a short tile is; m a multiple of four,
/// A and C tight. If `Turned`, A is transposed (K by M) and each register's rows are turned two steps at a
/// time before the sums, and multiplied by alpha there.
template <int Cols, int Regs = 1, bool Turned = false>
[[gnu::noinline]] void fixed(Int m, Int k, C alpha, const C* a, const C* b, C beta, C* c) {
  const Factor times_alpha(alpha), times_beta(beta), times_one(C(1));
  const __m256 minus_zero = _mm256_set1_ps(-0.0F);
  const float* bs = reinterpret_cast<const float*>(b);
  for (Int i = 0; i < m; i += 4 * Regs) {
    __m256 e[Regs][Cols][2], d[Regs][Cols][2], element[Regs][Cols];
#pragma GCC unroll 4
    for (int r = 0; r < Regs; ++r)
#pragma GCC unroll 3
      for (int j = 0; j < Cols; ++j) {
        element[r][j] = times_beta(_mm256_loadu_ps(reinterpret_cast<const float*>(c + i + 4 * r + j * m)));
      }
    __m256 turned[Turned ? Regs : 1][Turned ? most_turned_steps : 1];
    if constexpr (Turned)
#pragma GCC unroll 4
      for (int r = 0; r < Regs; ++r) {
        auto two = [&](Int row, Int l) {
          return _mm256_castps_pd(_mm256_castps128_ps256(
              _mm_loadu_ps(reinterpret_cast<const float*>(a + (i + 4 * r + row) * k + l))));
        };
        Int l = 0;
        for (; l + 2 <= k; l += 2) {
          const __m256d x = _mm256_insertf128_pd(two(0, l), _mm256_castpd256_pd128(two(2, l)), 1),
                        y = _mm256_insertf128_pd(two(1, l), _mm256_castpd256_pd128(two(3, l)), 1);
          turned[r][l] = times_alpha(_mm256_castpd_ps(_mm256_unpacklo_pd(x, y)));
          turned[r][l + 1] = times_alpha(_mm256_castpd_ps(_mm256_unpackhi_pd(x, y)));
        }
        if (l < k) {
          const float* at = reinterpret_cast<const float*>(a + (i + 4 * r) * k + l);
          const __m128 low = _mm_loadh_pi(
                           _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                           reinterpret_cast<const __m64*>(at + 2 * k)),
                       high = _mm_loadh_pi(
                           _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 4 * k))),
                           reinterpret_cast<const __m64*>(at + 6 * k));
          turned[r][l] = times_alpha(_mm256_set_m128(high, low));
        }
      }
    auto a_of = [&](int r, Int l) {
      if constexpr (Turned) return turned[r][l];
      return times_alpha(_mm256_loadu_ps(reinterpret_cast<const float*>(a + i + 4 * r + l * m)));
    };
    auto b_of = [&](int j, Int l, int part) { return _mm256_broadcast_ss(bs + 2 * (l + j * k) + part); };
    auto take = [&](__m256(&s)[Regs][Cols][2], Int l) {
#pragma GCC unroll 4
      for (int r = 0; r < Regs; ++r) {
        const __m256 x = a_of(r, l);
#pragma GCC unroll 3
        for (int j = 0; j < Cols; ++j)
#pragma GCC unroll 2
          for (int part = 0; part < 2; ++part)
            s[r][j][part] = _mm256_add_ps(_mm256_mul_ps(x, b_of(j, l, part)), s[r][j][part]);
      }
    };
#pragma GCC unroll 4
    for (int r = 0; r < Regs; ++r) {
      const __m256 x = a_of(r, 0);
#pragma GCC unroll 3
      for (int j = 0; j < Cols; ++j) {
        e[r][j][0] =
            _mm256_add_ps(_mm256_mul_ps(x, b_of(j, 0, 0)), _mm256_blend_ps(element[r][j], minus_zero, 0xAA));
        e[r][j][1] = _mm256_add_ps(_mm256_mul_ps(x, b_of(j, 0, 1)),
                                   _mm256_blend_ps(exchanged(element[r][j]), minus_zero, 0xAA));
      }
    }
    if (k > 4) {
#pragma GCC unroll 4
      for (int r = 0; r < Regs; ++r) {
        const __m256 x = a_of(r, 1);
#pragma GCC unroll 3
        for (int j = 0; j < Cols; ++j)
#pragma GCC unroll 2
          for (int part = 0; part < 2; ++part) d[r][j][part] = _mm256_mul_ps(x, b_of(j, 1, part));
      }
      Int l = 2;
      for (; l + 1 < k; l += 2) take(e, l), take(d, l + 1);
      if (l < k) take(e, l);
#pragma GCC unroll 4
      for (int r = 0; r < Regs; ++r)
#pragma GCC unroll 3
        for (int j = 0; j < Cols; ++j) {
          // The four inner sums two to a register, and one subtraction and addition to meet them.
          const __m256 x = _mm256_add_ps(e[r][j][0],
                                         _mm256_blend_ps(d[r][j][0], _mm256_moveldup_ps(e[r][j][1]), 0xAA)),
                       y = _mm256_add_ps(exchanged(d[r][j][1]),
                                         _mm256_blend_ps(_mm256_movehdup_ps(e[r][j][1]), d[r][j][0], 0xAA));
          element[r][j] = _mm256_addsub_ps(x, y);
        }
    } else {
      for (Int l = 1; l < k; ++l) take(e, l);
#pragma GCC unroll 4
      for (int r = 0; r < Regs; ++r)
#pragma GCC unroll 3
        for (int j = 0; j < Cols; ++j) element[r][j] = _mm256_addsub_ps(e[r][j][0], exchanged(e[r][j][1]));
    }
#pragma GCC unroll 4
    for (int r = 0; r < Regs; ++r)
#pragma GCC unroll 3
      for (int j = 0; j < Cols; ++j) {
        // After the +0 of an odd depth, the other part times ±0 adds what it less itself does.
        const __m256 other = exchanged(element[r][j]);
        _mm256_storeu_ps(reinterpret_cast<float*>(c + i + 4 * r + j * m),
                         k % 2 == 1 ? _mm256_add_ps(element[r][j], _mm256_sub_ps(other, other))
                                    : times_one(element[r][j]));
      }
  }
}

/// The same in a free order: two fused sums an element, alpha and beta applied once at the end.
template <int Cols>
[[gnu::noinline]] void free_order(Int m, Int k, C alpha, const C* a, const C* b, C beta, C* c) {
  const Factor times_alpha(alpha), times_beta(beta);
  const float* bs = reinterpret_cast<const float*>(b);
  for (Int i = 0; i < m; i += 4) {
    __m256 s[Cols][2] = {};
    for (Int l = 0; l < k; ++l) {
      const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(a + i + l * m));
#pragma GCC unroll 3
      for (int j = 0; j < Cols; ++j) {
        s[j][0] = _mm256_fmadd_ps(x, _mm256_broadcast_ss(bs + 2 * (l + j * k)), s[j][0]);
        s[j][1] = _mm256_fmadd_ps(x, _mm256_broadcast_ss(bs + 2 * (l + j * k) + 1), s[j][1]);
      }
    }
#pragma GCC unroll 3
    for (int j = 0; j < Cols; ++j) {
      float* at = reinterpret_cast<float*>(c + i + j * m);
      const __m256 sum = _mm256_addsub_ps(s[j][0], exchanged(s[j][1]));
      _mm256_storeu_ps(at, _mm256_add_ps(times_alpha(sum), times_beta(_mm256_loadu_ps(at))));
    }
  }
}

/// `fixed` or `free_order` of `n` columns.
template <int Regs = 1, bool Turned = false>
auto fixed_of(Int n) {
  return n == 1 ? fixed<1, Regs, Turned> : n == 2 ? fixed<2, Regs, Turned> : fixed<3, Regs, Turned>;
}
auto free_of(Int n) { return n == 1 ? free_order<1> : n == 2 ? free_order<2> : free_order<3>; }

/// Nanoseconds of one `run()`, the best over batches.
double nanoseconds(const auto& run) { return 1e9 * best_of_batches(run, 0.02); }

}  // namespace

int main(int argc, char** argv) {
  int first_size = 1;
  const std::vector<Gemm*> entries = entries_named<Gemm>(argc, argv, "cgemm_", first_size);
  const Int m = first_size < argc ? std::atol(argv[first_size]) / 4 * 4 : 68,
            n = first_size + 1 < argc ? std::atol(argv[first_size + 1]) : 1,
            k = first_size + 2 < argc ? std::atol(argv[first_size + 2]) : 5;
  if (n < 1 || n > 3) return std::fprintf(stderr, "N is 1 to 3\n"), 2;
  std::mt19937 engine(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  auto random = [&](Int count) {
    std::vector<C> x(static_cast<std::size_t>(count));
    for (C& y : x) y = C(uniform(engine), uniform(engine));
    return x;
  };
  const std::vector<C> a = random(m * k), b = random(k * n);
  std::vector<C> c = random(m * n);
  const C alpha(first_size + 3 < argc ? std::strtof(argv[first_size + 3], nullptr) : 0.5F, 0),
      beta(first_size + 4 < argc ? std::strtof(argv[first_size + 4], nullptr) : 0.5F, 0);
  auto report = [&](const char* what, double ns) {
    std::printf("%-48s %9.1f ns  %6.2f elements a ns\n", what, ns, double(m * n) / ns);
  };
  std::printf("cgemm %ldx%ldx%ld, alpha %g, beta %g\n", long(m), long(n), long(k), double(alpha.real()),
              double(beta.real()));
  for (std::size_t l = 0; l < entries.size(); ++l)
    for (const char* op : {"N", "T"}) {
      const Int lda = *op == 'N' ? m : k;
      char what[96];
      std::snprintf(what, sizeof what, "%s, A %s", argv[1 + l], op);
      report(what, nanoseconds([&] {
               entries[l](op, "N", &m, &n, &k, &alpha, a.data(), &lda, b.data(), &k, &beta, c.data(), &m, 1,
                          1);
             }));
    }
  const auto fixed_run = fixed_of(n);
  if (!entries.empty()) {
    std::vector<C> by_library = c, by_loop = c;
    entries[0]("N", "N", &m, &n, &k, &alpha, a.data(), &m, b.data(), &k, &beta, by_library.data(), &m, 1, 1);
    fixed_run(m, k, alpha, a.data(), b.data(), beta, by_loop.data());
    std::printf("fixed gives the bits of %s: %s\n", argv[1],
                std::memcmp(by_library.data(), by_loop.data(), c.size() * sizeof(C)) == 0 ? "yes" : "no");
  }
  // The same operations on two and four registers of rows at once, whose chains then wait beside each other.
  auto at_once = [&](int regs, auto run) {
    if (m % (4 * regs) != 0) return;
    std::vector<C> by_loop = c, by_one = c;
    run(m, k, alpha, a.data(), b.data(), beta, by_loop.data());
    fixed_run(m, k, alpha, a.data(), b.data(), beta, by_one.data());
    char what[96];
    std::snprintf(what, sizeof what, "fixed, %d registers of rows at once (same bits: %s)", regs,
                  std::memcmp(by_loop.data(), by_one.data(), c.size() * sizeof(C)) == 0 ? "yes" : "no");
    report(what, nanoseconds([&] { run(m, k, alpha, a.data(), b.data(), beta, c.data()); }));
  };
  at_once(2, fixed_of<2>(n));
  at_once(4, fixed_of<4>(n));
  // A transposed, as the library turns it.
  if (k <= most_turned_steps && m % 8 == 0) {
    const auto turned_run = fixed_of<2, true>(n);
    std::vector<C> by_library = c, by_loop = c;
    if (!entries.empty())
      entries[0]("T", "N", &m, &n, &k, &alpha, a.data(), &k, b.data(), &k, &beta, by_library.data(), &m, 1,
                 1);
    turned_run(m, k, alpha, a.data(), b.data(), beta, by_loop.data());
    char what[96];
    std::snprintf(what, sizeof what, "fixed, A turned, 2 registers (bits of %s: %s)",
                  entries.empty() ? "none" : argv[1],
                  std::memcmp(by_library.data(), by_loop.data(), c.size() * sizeof(C)) == 0 ? "yes" : "no");
    report(what, nanoseconds([&] { turned_run(m, k, alpha, a.data(), b.data(), beta, c.data()); }));
  }
  const auto free_run = free_of(n);
  report("fixed: the tiles' operations, A as stored",
         nanoseconds([&] { fixed_run(m, k, alpha, a.data(), b.data(), beta, c.data()); }));
  report("free: a fused order, A as stored",
         nanoseconds([&] { free_run(m, k, alpha, a.data(), b.data(), beta, c.data()); }));
}
