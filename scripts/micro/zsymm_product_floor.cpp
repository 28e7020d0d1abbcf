// Times ZSYMM and ZHEMM over calls drawn as the sweep of small calls draws them (orders 1 to 128, both sides
// and triangles, its scalars and leading dimensions) beside the one product that each call comes to: ZGEMM
// of the same library on A written out in full, as the call writes it (alpha·A for ZSYMM, on the left
// transposed, and the Hermitian A unscaled for ZHEMM), with the write-out left out of the time; and beside
// another library's ZSYMM and ZHEMM. The product is what no write-out, however fast, takes away: where the
// other library's call over it falls below a target, the write-out is not what keeps the call from it. It
// checks too that the call and the product give the same bits. Then it times, for ZSYMM from the left beside
// two right-hand sides, the write-out alone, as the call makes it, beside a copy of as many bytes.
//
//     cmake --build build --target script_zsymm_product_floor
//     OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/zsymm_product_floor build/libvorn.so OTHER.so
//         [SEED] [CALLS]
//
// For each routine, on each side and on both, it prints the medians, over the calls, of the other library's
// time over the call's and over the product's, how many of each fall below 0.8, and the median of the call's
// time over the product's; each time is the median over 5 rounds, the calls taken turn about. The second
// table gives the same for each side by the path that the product takes on one thread (an order below four,
// the small path of fewer than four right-hand sides, the narrow path of at most 64 columns of C, the medium
// path), which tells a class whose product alone falls short from one that the write-out holds back. The
// third gives nanoseconds a call, medians over 7 rounds.
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using Z = std::complex<double>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const Z*, const Z*,
                  const Int*, const Z*, const Int*, const Z*, Z*, const Int*, std::size_t, std::size_t);
using Symm = void(const char*, const char*, const Int*, const Int*, const Z*, const Z*, const Int*, const Z*,
                  const Int*, const Z*, Z*, const Int*, std::size_t, std::size_t);

void* open_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return library;
}

template <class F>
F* routine(void* library, const char* name) {
  return reinterpret_cast<F*>(dlsym(library, name));
}

/// The sweep's draw: orders evenly or evenly over their logarithm, its scalars and leading dimensions.
struct Draw {
  std::mt19937_64 engine;
  Int below(Int n) { return Int(engine() % std::uint64_t(n)); }
  Int order(Int most) {
    if (below(2) == 0) return 1 + below(most);
    return std::min(most,
                    Int(std::exp(std::uniform_real_distribution<double>(0, std::log(most + 1.0))(engine))));
  }
  Int leading(Int rows) {
    const Int choice = below(4);
    if (choice == 0) return std::max<Int>(rows, 1);
    if (choice == 1) return rows + 1 + below(3);
    return std::max(rows, Int{64} << below(3));
  }
  Z scalar(std::initializer_list<Z> values) { return values.begin()[below(Int(values.size()))]; }
};

struct Call {
  bool hermitian;
  char side, uplo;
  Int m, n, lda = 0, ldb = 0, ldc = 0;
  Z alpha = 0, beta = 0;
};

std::vector<Z> values(Int count, std::mt19937_64& engine) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Z> v(std::size_t(std::max<Int>(count, 1)));
  for (Z& x : v) x = {u(engine), u(engine)};
  return v;
}

/// alpha·A written out in full from its upper triangle, as the call writes it: each product once, stored on
/// both sides of the diagonal.
void write_out(Z alpha, const Z* a, Int lda, Int order, Z* w, Int ldw) {
  auto times = [alpha](Z x) {
    return Z(alpha.real() * x.real() - alpha.imag() * x.imag(),
             alpha.real() * x.imag() + alpha.imag() * x.real());
  };
  for (Int j = 0; j < order; ++j) {
    for (Int i = 0; i < j; ++i) w[i + j * ldw] = w[j + i * ldw] = times(a[i + j * lda]);
    w[j + j * ldw] = times(a[j + j * lda]);
  }
}

/// The same bytes copied column by column.
void copy_square(const Z* a, Int lda, Int order, Z* w, Int ldw) {
  for (Int j = 0; j < order; ++j) std::memcpy(w + j * ldw, a + j * lda, std::size_t(order) * sizeof(Z));
}

/// The path of the multiply that the product by A written out takes on one thread: an order below four; fewer
/// than four right-hand sides, the small path; at most 64 columns of C, the narrow path; else the medium
/// path.
constexpr const char* path_names[] = {"order<4", "small", "narrow", "medium"};
int path_of(char side, Int m, Int n) {
  if ((side == 'L' ? m : n) < 4) return 0;
  if (std::min(m, n) < 4) return 1;
  return n <= 64 ? 2 : 3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s LIBRARY OTHER [SEED] [CALLS]\n", argv[0]), 2;
  std::printf("%s\n", openblas_kernels.c_str());
  void* ours = open_library(argv[1]);
  void* other = open_library(argv[2]);
  Gemm* gemm = routine<Gemm>(ours, "zgemm_");
  Symm* symm[2][2] = {{routine<Symm>(ours, "zsymm_"), routine<Symm>(ours, "zhemm_")},
                      {routine<Symm>(other, "zsymm_"), routine<Symm>(other, "zhemm_")}};
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const int calls = argc > 4 ? std::atoi(argv[4]) : 150;
  Draw draw{std::mt19937_64(seed)};
  std::mt19937_64 data(seed + 1);

  struct Result {
    double call, product, other;
    int path;
  };
  std::vector<Result> results[2][2];  // [hermitian][right]
  long differ = 0;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < calls; ++i) {
      Call c{h == 1, draw.below(2) == 0 ? 'L' : 'R', draw.below(2) == 0 ? 'U' : 'L', draw.order(128),
             draw.order(128)};
      const Int order = c.side == 'L' ? c.m : c.n;
      c.alpha = draw.scalar({1.0, -1.0, 2.0, 0.5, Z(0.6, 0.8)});
      c.beta = draw.scalar({0.0, 1.0, 0.5, -1.0, Z(0.6, -0.8)});
      c.lda = draw.leading(order), c.ldb = draw.leading(c.m), c.ldc = draw.leading(c.m);
      const std::vector<Z> a = values(c.lda * order, data), b = values(c.ldb * c.n, data),
                           start = values(c.ldc * c.n, data);
      // A written out as the call writes it, a line longer than its order as the call's is.
      const Int ldw = order + 4;
      std::vector<Z> w(std::size_t(ldw * order));
      for (Int j = 0; j < order; ++j)
        for (Int i = 0; i < order; ++i) {
          const bool stored = c.uplo == 'U' ? i <= j : i >= j;
          Z x = stored ? a[std::size_t(i + j * c.lda)] : a[std::size_t(j + i * c.lda)];
          if (c.hermitian && !stored) x = std::conj(x);
          if (c.hermitian && i == j) x = x.real();
          w[std::size_t(i + j * ldw)] = c.hermitian ? x : c.alpha * x;
        }
      std::vector<Z> out[3] = {start, start, start};
      const Z product_alpha = c.hermitian ? c.alpha : Z(1);
      const char* op = !c.hermitian && c.side == 'L' ? "T" : "N";
      const std::function<void()> run[3] = {
          [&] {
            symm[0][h](&c.side, &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(), &c.ldb, &c.beta,
                       out[0].data(), &c.ldc, 1, 1);
          },
          [&] {
            if (c.side == 'L')
              gemm(op, "N", &c.m, &c.n, &c.m, &product_alpha, w.data(), &ldw, b.data(), &c.ldb, &c.beta,
                   out[1].data(), &c.ldc, 1, 1);
            else
              gemm("N", "N", &c.m, &c.n, &c.n, &product_alpha, b.data(), &c.ldb, w.data(), &ldw, &c.beta,
                   out[1].data(), &c.ldc, 1, 1);
          },
          [&] {
            symm[1][h](&c.side, &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(), &c.ldb, &c.beta,
                       out[2].data(), &c.ldc, 1, 1);
          }};
      run[0](), run[1]();
      if (std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(Z)) != 0) ++differ;
      std::vector<double> times[3];
      for (int round = 0; round < 5; ++round)
        for (int k = 0; k < 3; ++k) {
          const int l = (k + round) % 3;
          times[l].push_back(nanoseconds_a_call(run[l]));
        }
      results[h][c.side == 'R'].push_back(
          {median(times[0]), median(times[1]), median(times[2]), path_of(c.side, c.m, c.n)});
    }

  auto print = [](const char* name, const char* label, const std::vector<Result>& drawn) {
    if (drawn.empty()) return;
    std::vector<double> over_call, over_product, call_over_product;
    for (const Result& r : drawn) {
      over_call.push_back(r.other / r.call), over_product.push_back(r.other / r.product);
      call_over_product.push_back(r.call / r.product);
    }
    auto below = [](const std::vector<double>& v) {
      return std::count_if(v.begin(), v.end(), [](double x) { return x < 0.8; });
    };
    std::printf("%-6s %-8s %6zu %12.2f %6ld %15.2f %6ld %14.2f\n", name, label, over_call.size(),
                median(over_call), long(below(over_call)), median(over_product), long(below(over_product)),
                median(call_over_product));
  };
  std::printf("%-6s %-8s %6s %12s %6s %15s %6s %14s\n", "", "side", "calls", "other/call", "< 0.8",
              "other/product", "< 0.8", "call/product");
  for (int h = 0; h < 2; ++h) {
    std::vector<Result> both = results[h][0];
    both.insert(both.end(), results[h][1].begin(), results[h][1].end());
    print(h ? "ZHEMM" : "ZSYMM", "L", results[h][0]);
    print(h ? "ZHEMM" : "ZSYMM", "R", results[h][1]);
    print(h ? "ZHEMM" : "ZSYMM", "both", both);
  }
  // The same by the path that the product takes, on each side.
  std::printf("\n%-6s %-8s %6s %12s %6s %15s %6s %14s\n", "", "path", "calls", "other/call", "< 0.8",
              "other/product", "< 0.8", "call/product");
  for (int h = 0; h < 2; ++h)
    for (int side = 0; side < 2; ++side)
      for (int path = 0; path < 4; ++path) {
        std::vector<Result> drawn;
        for (const Result& r : results[h][side])
          if (r.path == path) drawn.push_back(r);
        const std::string label = std::string(side ? "R " : "L ") + path_names[path];
        print(h ? "ZHEMM" : "ZSYMM", label.c_str(), drawn);
      }
  std::printf("calls whose bits differ from the product's: %ld\n", differ);

  // The write-out alone, beside a copy of as many bytes, at orders whose square outgrows the first-level
  // cache, for ZSYMM('L','U', order,2, (0.6,0.8), ...): ns a call.
  std::printf("\n%6s %9s %9s %10s %9s %9s\n", "order", "ZSYMM", "product", "write-out", "copy", "other");
  for (Int order : {40, 64, 100, 126}) {
    const Int count = 2, ldw = order + 4;
    const Z alpha(0.6, 0.8), beta(0.5, 0), one(1);
    const std::vector<Z> a = values(order * order, data), b = values(order * count, data);
    std::vector<Z> w(std::size_t(ldw * order)), c = values(order * count, data);
    write_out(alpha, a.data(), order, order, w.data(), ldw);
    const std::function<void()> run[5] = {[&] {
                                            symm[0][0]("L", "U", &order, &count, &alpha, a.data(), &order,
                                                       b.data(), &order, &beta, c.data(), &order, 1, 1);
                                          },
                                          [&] {
                                            gemm("T", "N", &order, &count, &order, &one, w.data(), &ldw,
                                                 b.data(), &order, &beta, c.data(), &order, 1, 1);
                                          },
                                          [&] { write_out(alpha, a.data(), order, order, w.data(), ldw); },
                                          [&] { copy_square(a.data(), order, order, w.data(), ldw); },
                                          [&] {
                                            symm[1][0]("L", "U", &order, &count, &alpha, a.data(), &order,
                                                       b.data(), &order, &beta, c.data(), &order, 1, 1);
                                          }};
    std::vector<double> times[5];
    for (int round = 0; round < 7; ++round)
      for (int k = 0; k < 5; ++k) {
        const int l = (k + round) % 5;
        times[l].push_back(nanoseconds_a_call(run[l]));
      }
    std::printf("%6ld %9.0f %9.0f %10.0f %9.0f %9.0f\n", long(order), median(times[0]), median(times[1]),
                median(times[2]), median(times[3]), median(times[4]));
  }
}
