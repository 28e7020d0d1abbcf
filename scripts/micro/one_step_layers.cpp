// Times a real product of one step at each layer of its call, on operands in the first-level cache: through
// the entry as a program calls it, through the multiply below the argument checks, through the one thread's
// driver, and where the product is made in place, through that path with its buffers given and as the kernel
// in place alone. Beside them a floor: a loop of AVX that gives each element of C exactly the operations that
// the kernel's whole panels fix (alpha·b formed once for each column, a·(alpha·b) rounded, then beta·C added
// by a fused multiply-add), and the same loop with those of its leftover columns (the product added to +0,
// then beta·C rounded and added), with A, B and C where they lie and nothing else, and another library's
// entry if one is named. Beside the driver, what its plan costs alone (the path and its blocks), and its test
// whether the product is made in place with the sizes of the buffers that it takes. A layer's time beyond the
// one below it is its share of the call's cost around the arithmetic; the kernel's beyond the floor, what its
// tiles and its copy of alpha·B add.
//
//     cmake --build build --target script_one_step_layers
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/one_step_layers [OTHER.so] [s|d M N ALPHA BETA]...
//
// A shape is the precision, the rows and columns, alpha and beta, with A as stored and B transposed, A of M
// rows' leading dimension and C of M rows' or LDC's, if that is set (LDC=128). Where LDA is set, A is
// transposed, its elements LDA apart, and B as stored, LDB apart (1 if that is not set); where LDB alone is
// set, A is as stored and B too, LDB apart. The kernel alone
// and the floor then read the copy of A that the product gathers. Without shapes it takes `s 28
// 14 2 1` and `s 28 14 1 1`, where alpha·B is formed in the tiles and where it is not needed; `s 32 104 2 1`,
// `s 33 104 2 1` and `s 40 104 2 1`: past its whole tiles of 16 rows the kernel makes each column's other
// rows in a tile of its own, at 33 rows a vector of 8 for the last row, over the tile before, and there C's
// columns lie 132 bytes apart, so that most of its vectors cross a cache line (the floor takes such rows one
// at a time); and `d 21 7 1 1` and `d 47 7 1 1` on the small path.
#include <dlfcn.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blas/gemm/gemm.h"
#include "blas/gemm/kernel.h"
#include "blas/gemm/paths.h"
#include "blas/gemm/serial.h"
#include "frame/processor.h"
#include "real_gemm_entries.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::real_gemm;

namespace {

using Int = std::int64_t;
template <class T>
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                  const Int*, const T*, const Int*, const T*, T*, const Int*, std::size_t, std::size_t);

// The floor's vector operations in either precision.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 splat(float x) { return _mm256_set1_ps(x); }
[[gnu::target("avx"), gnu::always_inline]] inline __m256d splat(double x) { return _mm256_set1_pd(x); }
[[gnu::target("avx"), gnu::always_inline]] inline __m256 load(const float* x) { return _mm256_loadu_ps(x); }
[[gnu::target("avx"), gnu::always_inline]] inline __m256d load(const double* x) { return _mm256_loadu_pd(x); }
[[gnu::target("avx"), gnu::always_inline]] inline void store(float* to, __m256 x) { _mm256_storeu_ps(to, x); }
[[gnu::target("avx"), gnu::always_inline]] inline void store(double* to, __m256d x) {
  _mm256_storeu_pd(to, x);
}
[[gnu::target("avx"), gnu::always_inline]] inline __m256 times(__m256 x, __m256 y) {
  return _mm256_mul_ps(x, y);
}
[[gnu::target("avx"), gnu::always_inline]] inline __m256d times(__m256d x, __m256d y) {
  return _mm256_mul_pd(x, y);
}
[[gnu::target("avx,fma"), gnu::always_inline]] inline __m256 fused(__m256 x, __m256 y, __m256 z) {
  return _mm256_fmadd_ps(x, y, z);
}
[[gnu::target("avx,fma"), gnu::always_inline]] inline __m256d fused(__m256d x, __m256d y, __m256d z) {
  return _mm256_fmadd_pd(x, y, z);
}

[[gnu::target("avx"), gnu::always_inline]] inline __m256 plus(__m256 x, __m256 y) {
  return _mm256_add_ps(x, y);
}
[[gnu::target("avx"), gnu::always_inline]] inline __m256d plus(__m256d x, __m256d y) {
  return _mm256_add_pd(x, y);
}

/// C = beta·C + a·(alpha·b)ᵀ, a register of rows at a time down each column, the rows past the last whole
/// register one element at a time. With `Leftover` each element takes the operations that the kernel's
/// leftover columns fix instead: the product added to +0 (the sum of the odd steps, of which there are
/// none), then beta·C rounded and added, four in place of two.
template <bool Leftover = false, class T>
[[gnu::target("avx,fma"), gnu::noinline]] void floor_loop(Int m, Int n, T alpha, const T* a, const T* b,
                                                          Int ldb, T beta, T* c, Int ldc) {
  constexpr Int lanes = 32 / sizeof(T);
  const auto scale = splat(alpha), by_beta = splat(beta), zero = splat(T(0));
  for (Int j = 0; j < n; ++j) {
    const auto factor = times(scale, splat(b[j * ldb]));
    T* column = c + j * ldc;
    Int i = 0;
    for (; i + lanes <= m; i += lanes) {
      const auto product = times(load(a + i), factor);
      store(column + i, Leftover ? plus(times(load(column + i), by_beta), plus(zero, product))
                                 : fused(load(column + i), by_beta, product));
    }
    for (; i < m; ++i) {
      const T product = a[i] * (alpha * b[j * ldb]);
      column[i] = Leftover ? column[i] * beta + (T(0) + product) : std::fma(column[i], beta, product);
    }
  }
}

/// The leading dimension that the variable `name` sets, or `least`.
Int leading(const char* name, Int least) {
  return std::getenv(name) != nullptr ? std::max<Int>(least, std::atol(std::getenv(name))) : least;
}

template <Real T>
void time_shape(void* other, Int m, Int n, T alpha, T beta) {
  const Int one_step = 1;
  const Int ldc = leading("LDC", m);
  // A transposed lies along a row of LDA's elements apart, and B beside it as stored, LDB apart.
  const bool turned = std::getenv("LDA") != nullptr;
  // Without LDA, LDB sets a B as stored, its elements LDB apart.
  const bool b_across = !turned && std::getenv("LDB") != nullptr, b_stored = turned || b_across;
  const Int lda = turned ? leading("LDA", 1) : m, ldb = b_stored ? leading("LDB", 1) : n;
  std::vector<T> a(lda * (turned ? m : 1), T(0.5)), b(ldb * (b_stored ? n : 1), T(0.25)), c(ldc * n, T(1)),
      scaled(n), copied(round_up(m, Index{4}), T(0.5));
  Gemm<T>* entry = is_single<T> ? reinterpret_cast<Gemm<T>*>(&sgemm_) : reinterpret_cast<Gemm<T>*>(&dgemm_);
  auto call = [&](Gemm<T>* gemm) {
    return nanoseconds_a_call([&] {
      gemm(turned ? "T" : "N", b_stored ? "N" : "T", &m, &n, &one_step, &alpha, a.data(), &lda, b.data(),
           &ldb, &beta, c.data(), &ldc, 1, 1);
    });
  };
  const double ours = call(entry);
  double theirs = 0;
  if (other != nullptr)
    theirs = call(reinterpret_cast<Gemm<T>*>(dlsym(other, is_single<T> ? "sgemm_" : "dgemm_")));
  const blas::Product<T> p{alpha,
                           operand(turned ? Op::transpose : Op::none, a.data(), m, 1, lda),
                           operand(b_stored ? Op::none : Op::transpose, b.data(), 1, n, ldb),
                           beta,
                           {c.data(), m, n, ldc}};
  const double multiply = nanoseconds_a_call([&] { blas::multiply(p); });
  const Engine<T> chosen = engine<T>();
  const double serial = nanoseconds_a_call([&] { gemm_serial(chosen, p, {}); });
  const Blocking cuts = plan_of(chosen, extent_of(p));
  // What the driver spends to choose the path in place: the plan and its blocks, and the buffers it needs.
  const double planning = nanoseconds_a_call([&] {
    Blocking planned = plan_of(chosen, extent_of(p));
    asm volatile("" : : "r"(&planned) : "memory");
  });
  const double needing = nanoseconds_a_call([&] {
    const InPlaceNeeds needs = in_place_needs(chosen, cuts, p);
    asm volatile("" : : "r"(needs.a), "r"(needs.b) : "memory");
  });
  const bool in_place = cuts.plan.path == Path::blocked && in_place_needs(chosen, cuts, p).made();
  double product = 0, kernel = 0;
  if (in_place) {
    product = nanoseconds_a_call([&] { gemm_in_place(chosen, p, copied.data(), scaled.data()); });
    // The kernel alone reads a transposed A from the copy that the product makes.
    InPlaceCall<T> direct{turned ? Matrix<const T>{copied.data(), m, 1, Index(copied.size())} : p.a.stored,
                          b.data(),
                          b_stored ? 1 : n,
                          b_stored ? ldb : 1,
                          beta,
                          p.c};
    direct.a_to_ld = turned;
    direct.alpha = alpha;
    direct.scaled = scaled.data();
    direct.panel_size = max(processor().l1_bytes, Index{32 << 10}) * 2 / 3 / Index{sizeof(T)};
    kernel = nanoseconds_a_call([&] { chosen.packed.in_place(direct); });
  }
  auto floor_of = [&]<bool Leftover>(std::bool_constant<Leftover>) {
    return nanoseconds_a_call([&] {
      floor_loop<Leftover>(m, n, alpha, turned ? copied.data() : a.data(), b.data(), b_stored ? ldb : 1, beta,
                           c.data(), ldc);
    });
  };
  const double floor = floor_of(std::false_type{}), leftover_floor = floor_of(std::true_type{});
  std::printf(
      "%cgemm %s %ld×%ld×1, alpha %g, beta %g, LDA %ld, LDB %ld, LDC %ld: entry %.1f ns, multiply %.1f, one "
      "thread's driver %.1f",
      is_single<T> ? 's' : 'd', turned ? "TN" : (b_across ? "NN" : "NT"), long(m), long(n), double(alpha),
      double(beta), long(lda), long(ldb), long(ldc), ours, multiply, serial);
  std::printf(" (its plan %.1f, its choice in place %.1f)", planning, needing);
  if (in_place) std::printf(", in place %.1f, kernel %.1f", product, kernel);
  std::printf(", floor %.1f, of leftover columns %.1f", floor, leftover_floor);
  if (other != nullptr) std::printf("; other library %.1f", theirs);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  void* other = nullptr;
  if (i < argc && std::strchr(argv[i], '/') != nullptr)
    other = dlopen(argv[i++], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  std::vector<std::vector<const char*>> shapes;
  for (; i + 5 <= argc; i += 5)
    shapes.push_back({argv[i], argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4]});
  if (shapes.empty())
    shapes = {{"s", "28", "14", "2", "1"},  {"s", "28", "14", "1", "1"},  {"s", "32", "104", "2", "1"},
              {"s", "33", "104", "2", "1"}, {"s", "40", "104", "2", "1"}, {"d", "21", "7", "1", "1"},
              {"d", "47", "7", "1", "1"}};
  for (const auto& s : shapes) {
    Int m = std::atol(s[1]), n = std::atol(s[2]);
    if (s[0][0] == 's')
      time_shape<float>(other, m, n, std::strtof(s[3], nullptr), std::strtof(s[4], nullptr));
    else
      time_shape<double>(other, m, n, std::strtod(s[3], nullptr), std::strtod(s[4], nullptr));
  }
}
