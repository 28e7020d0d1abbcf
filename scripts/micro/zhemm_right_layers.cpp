// Takes apart ZSYMM and ZHEMM from the right below order 32 beside a few rows, whose product by A written out
// goes on the narrow path, or beside one to three rows on the path of few rows: for each call, nanoseconds
// of the call, of A written out alone as the call writes it (alpha·A in columns, A itself an element at a
// time or turned), of ZGEMM by that square with the alpha that the call passes on, of the two in turn as the
// call runs them, and of another library's call. The write-out and the product in turn over the two alone
// is what the product pays for reading a square just stored; the call over them the symmetric call's frame.
//
//     cmake --build build --target script_zhemm_right_layers
//     OMP_NUM_THREADS=1 OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/zhemm_right_layers OTHER.so
//
// Each figure is the best of 15 rounds, the five taken turn about.
#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "blas/level3/write_out.h"
#include "frame/isa.h"
#include "timing.h"
#include "zgemm_orders.h"

using namespace vorn;
using namespace vorn::blas::level3;

namespace {

using Symm = void(const char*, const char*, const Int*, const Int*, const Complex64*, const Complex64*,
                  const Int*, const Complex64*, const Int*, const Complex64*, Complex64*, const Int*,
                  std::int64_t, std::int64_t);
extern "C" Symm zsymm_, zhemm_;

/// How the call writes A out: alpha·A a column of the triangle at a time, A an element at a time, or turned.
enum class Written : char { columns = 'c', elements = 'e', turned = 't' };

struct Call {
  bool hermitian;
  char uplo;
  Int m, n;
  Complex64 alpha, beta;
  Int lda, ldb, ldc;
  Written written;
};

void time_call(const Call& c, Symm* other) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<double> part(-1, 1);
  auto values = [&](Int count) {
    std::vector<Complex64> v(std::size_t(std::max<Int>(count, 1)));
    for (Complex64& x : v) x = {part(generator), part(generator)};
    return v;
  };
  const std::vector<Complex64> a = values(c.lda * c.n), b = values(c.ldb * c.n);
  std::vector<Complex64> out = values(c.ldc * c.n);
  const Int ldw = c.n;
  std::vector<Complex64> w(std::size_t(ldw * c.n));
  const Matrix<const Complex64> stored{a.data(), c.n, c.n, c.lda};
  const Uplo uplo = c.uplo == 'U' ? Uplo::upper : Uplo::lower;
  const bool scaled = c.written == Written::columns;
  const Complex64 by = scaled ? Complex64{1} : c.alpha;
  auto write = [&] {
    const SquareOut s{.a = stored,
                      .uplo = uplo,
                      .hermitian = c.hermitian,
                      .alpha = c.alpha,
                      .w = {w.data(), c.n, c.n, ldw},
                      .whole = true,
                      .times_alpha = c.hermitian && scaled};
    if (c.written == Written::columns)
      return with_unfused_isa([&]<class Isa>(Isa) { write_out_in_columns<Isa>(s); });
    if (c.written == Written::turned)
      return void(with_unfused_isa([&]<class Isa>(Isa) { return write_out_turned<Isa>(s); }));
    for (Int j = 0; j < c.n; ++j)
      for (Int i = 0; i < c.n; ++i) {
        const bool in = c.uplo == 'U' ? i <= j : i >= j;
        const Complex64 x = in ? stored(i, j) : stored(j, i);
        w[std::size_t(i + j * ldw)] = !c.hermitian ? x : i == j ? Complex64(x.re) : in ? x : conj(x);
      }
  };
  auto product = [&] {
    zgemm_("N", "N", &c.m, &c.n, &c.n, &by, b.data(), &c.ldb, w.data(), &ldw, &c.beta, out.data(), &c.ldc, 1,
           1);
  };
  Symm* ours = c.hermitian ? &zhemm_ : &zsymm_;
  const std::function<void()> run[5] = {[&] {
                                          ours("R", &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(),
                                               &c.ldb, &c.beta, out.data(), &c.ldc, 1, 1);
                                        },
                                        write, product, [&] { write(), product(); },
                                        [&] {
                                          other("R", &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda,
                                                b.data(), &c.ldb, &c.beta, out.data(), &c.ldc, 1, 1);
                                        }};
  const std::vector<double> best = best_in_turn(5, 15, [&](std::size_t i) { return [&, i] { run[i](); }; });
  std::printf("%s('R','%c', %2ld,%2ld) %c %8.0f %8.0f %8.0f %8.0f %8.0f %10.2f %10.2f %10.2f\n",
              c.hermitian ? "ZHEMM" : "ZSYMM", c.uplo, long(c.m), long(c.n), char(c.written), best[0],
              best[1], best[2], best[3], best[4], best[3] / (best[1] + best[2]), best[0] / best[3],
              best[4] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s OTHER.so\n", argv[0]), 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  if (auto threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads"))) threads(1);
  Symm* other[2] = {reinterpret_cast<Symm*>(dlsym(library, "zsymm_")),
                    reinterpret_cast<Symm*>(dlsym(library, "zhemm_"))};
  const Complex64 z{0.6, 0.8};
  using enum Written;
  const Call calls[] = {
      {true, 'U', 7, 6, 0.5, -1, 6, 10, 9, columns},  {true, 'U', 15, 8, 0.5, 1, 256, 128, 64, columns},
      {true, 'L', 3, 7, 1, 1, 7, 256, 64, elements},  {true, 'U', 6, 12, z, 1, 64, 6, 64, columns},
      {true, 'U', 2, 27, -1, 0.5, 27, 64, 2, turned}, {true, 'U', 2, 24, 2, 0, 26, 4, 64, turned},
      {true, 'U', 1, 6, -1, 1, 128, 1, 64, elements}, {false, 'U', 5, 22, 0.5, 0.5, 64, 256, 5, columns}};
  std::printf("%-22s %8s %8s %8s %8s %8s %10s %10s %10s\n", "ns a call", "call", "written", "product",
              "in turn", "other", "turn/parts", "call/turn", "other/call");
  for (const Call& c : calls) time_call(c, other[c.hermitian]);
}
