// Takes apart ZSYMM and ZHEMM from the left below order 32 beside 4 to 64 columns, whose product by A written
// out goes on the narrow path on C where it lies: for each call, nanoseconds of the call, of ZGEMM by A
// written out as the call writes it (alpha·A for ZSYMM, A itself for ZHEMM, which scales B instead), of
// alpha·B packed alone as that product packs it, of the product's kernel alone across all the columns (on B
// packed before where alpha is not one): the kernel on C where it lies for the small products that take it,
// else the panel kernel on each panel of rows; and of another library's call. The call over the product is
// the write-out and the symmetric call's frame, the product over its kernel and alpha·B the multiply's frame,
// and the other library's call over the kernel what the kernel's rounding leaves.
//
// Then ZSYMM and ZHEMM from the right below order 32 beside a few rows: nanoseconds of the call, of A written
// out alone as the call writes it (alpha·A by pairs of columns for ZSYMM, and for ZHEMM where the call scales
// it, else A turned for a product across the rows of C, alpha·A for ZSYMM; `c` rows write alpha·A a column
// at a time, as 128 bits do), of a copy of as many bytes as the square holds, of ZGEMM by that square with
// the alpha that the call passes on, of the two in turn, and of another library's call. The write-out over
// the copy is what its arithmetic and shuffles cost beyond moving the bytes, the two in turn over the two
// alone what the product pays for reading a square just stored, the call over them the symmetric call's
// frame.
//
//     cmake --build build --target script_zhemm_left_layers
//     OMP_NUM_THREADS=1 OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/zhemm_left_layers OTHER.so
//
// Each figure is the best of 9 rounds, the five taken turn about.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "blas/gemm/zgemm/direct_kernel.h"
#include "blas/gemm/zgemm/pack.h"
#include "blas/gemm/zgemm/panel_kernel.h"
#include "blas/level3/write_out.h"
#include "frame/isa.h"
#include "timing.h"
#include "zgemm_orders.h"

using namespace vorn;
using namespace vorn::blas::zgemm;
using vorn::blas::level3::SquareOut;

namespace {

using Symm = void(const char*, const char*, const Int*, const Int*, const Complex64*, const Complex64*,
                  const Int*, const Complex64*, const Int*, const Complex64*, Complex64*, const Int*,
                  std::int64_t, std::int64_t);
extern "C" Symm zsymm_, zhemm_;

/// A call from the left, with the panels of rows that the narrow path cuts its order into, or none where its
/// product goes on C where it lies.
struct Call {
  bool hermitian;
  char uplo;
  Int m, n;
  Complex64 alpha, beta;
  Int lda, ldb, ldc;
  std::vector<Index> panels;
};

/// Draws of `count` elements, at least one, each part uniform in (-1, 1).
struct Values {
  std::mt19937 generator{1};
  std::uniform_real_distribution<double> part{-1, 1};

  std::vector<Complex64> operator()(Int count) {
    std::vector<Complex64> v(std::size_t(std::max<Int>(count, 1)));
    for (Complex64& x : v) x = {part(generator), part(generator)};
    return v;
  }
};

void time_call(const Call& c, Symm* other) {
  Values values;
  const std::vector<Complex64> a = values(c.lda * c.m), b = values(c.ldb * c.n);
  std::vector<Complex64> out = values(c.ldc * c.n);
  // A written out whole, a line longer than its order; alpha·A for ZSYMM.
  const Int ldw = c.m + 4;
  std::vector<Complex64> w(std::size_t(ldw * c.m));
  for (Int j = 0; j < c.m; ++j)
    for (Int i = 0; i < c.m; ++i) {
      const bool stored = c.uplo == 'U' ? i <= j : i >= j;
      Complex64 x = stored ? a[std::size_t(i + j * c.lda)] : a[std::size_t(j + i * c.lda)];
      if (c.hermitian && !stored) x = conj(x);
      if (c.hermitian && i == j) x = Complex64(x.re);
      w[std::size_t(i + j * ldw)] = c.hermitian ? x : c.alpha * x;
    }
  const Complex64 by = c.hermitian ? c.alpha : Complex64{1};
  Symm* ours = c.hermitian ? &zhemm_ : &zsymm_;
  std::vector<Complex64> packed(std::size_t(c.m * c.n));
  const Matrix<const Complex64> as_it_lies{b.data(), c.m, c.n, c.ldb};
  static SplitStep panel[panel_depth_in_c];
  const bool scaled = !(by == 1.0);
  const std::function<void()> run[5] = {
      [&] {
        ours("L", &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(), &c.ldb, &c.beta, out.data(),
             &c.ldc, 1, 1);
      },
      [&] {
        zgemm_("N", "N", &c.m, &c.n, &c.m, &by, w.data(), &ldw, b.data(), &c.ldb, &c.beta, out.data(), &c.ldc,
               1, 1);
      },
      [&] { pack_b(by, as_it_lies, c.m, c.n, packed.data()); },
      [&] {
        const Matrix<const Complex64> from =
            scaled ? Matrix<const Complex64>{packed.data(), c.m, c.n, c.m} : as_it_lies;
        const Matrix<const Complex64> square{w.data(), c.m, c.m, ldw};
        if (c.panels.empty())
          return with_unfused_isa([&]<class Isa>(Isa) {
            narrow_direct_kernel<Isa>({square, from, c.beta, Matrix<Complex64>{out.data(), c.m, c.n, c.ldc}});
          });
        Index first = 0;
        for (Index rows : c.panels) {
          const PanelInC product{Matrix<const Complex64>{w.data() + first, rows, c.m, ldw}, from,
                                 Matrix<Complex64>{out.data() + first, rows, c.n, c.ldc}, c.beta};
          with_unfused_isa([&]<class Isa>(Isa) { multiply_in_c<Isa>(product, panel); });
          first += rows;
        }
      },
      [&] {
        other("L", &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(), &c.ldb, &c.beta, out.data(),
              &c.ldc, 1, 1);
      }};
  const std::vector<double> best = best_in_turn(5, 9, [&](std::size_t i) { return [&, i] { run[i](); }; });
  std::printf("%s('L','%c', %2ld,%2ld) %8.0f %8.0f %8.0f %8.0f %8.0f %10.2f %10.2f %10.2f\n",
              c.hermitian ? "ZHEMM" : "ZSYMM", c.uplo, long(c.m), long(c.n), best[0], best[1], best[2],
              best[3], best[4], best[0] / best[1], best[1] / (best[2] * scaled + best[3]), best[4] / best[3]);
}

/// How a call from the right writes A out: alpha·A by pairs of columns or a column of the triangle at a
/// time, or A turned.
enum class Written : char { pairs = 'p', columns = 'c', turned = 't' };

struct RightCall {
  bool hermitian;
  char uplo;
  Int m, n;
  Complex64 alpha, beta;
  Int lda, ldb, ldc;
  Written written;
};

void time_right(const RightCall& c, Symm* other) {
  Values values;
  const std::vector<Complex64> a = values(c.lda * c.n), b = values(c.ldb * c.n);
  std::vector<Complex64> out = values(c.ldc * c.n), w(std::size_t(c.n * c.n)), copied(w.size());
  const Int ldw = c.n;
  // A symmetric A turned is alpha·A too.
  const bool scaled = c.written != Written::turned || !c.hermitian;
  const Complex64 by = scaled ? Complex64{1} : c.alpha;
  const SquareOut s{.a = {a.data(), c.n, c.n, c.lda},
                    .uplo = c.uplo == 'U' ? Uplo::upper : Uplo::lower,
                    .hermitian = c.hermitian,
                    .alpha = c.alpha,
                    .w = {w.data(), c.n, c.n, ldw},
                    .whole = true,
                    .times_alpha = c.hermitian && c.written != Written::turned};
  auto write = [&] {
    with_unfused_isa([&]<class Isa>(Isa) {
      if (c.written == Written::pairs) return vorn::blas::level3::write_out_in_pairs<Isa>(s);
      if (c.written == Written::columns) return vorn::blas::level3::write_out_in_columns<Isa>(s);
      vorn::blas::level3::write_out_turned<Isa>(s);
    });
  };
  auto product = [&] {
    zgemm_("N", "N", &c.m, &c.n, &c.n, &by, b.data(), &c.ldb, w.data(), &ldw, &c.beta, out.data(), &c.ldc, 1,
           1);
  };
  Symm* ours = c.hermitian ? &zhemm_ : &zsymm_;
  auto call = [&](Symm* symm) {
    symm("R", &c.uplo, &c.m, &c.n, &c.alpha, a.data(), &c.lda, b.data(), &c.ldb, &c.beta, out.data(), &c.ldc,
         1, 1);
  };
  auto copy = [&] {
    std::memcpy(copied.data(), a.data(), copied.size() * sizeof(Complex64));
    asm volatile("" : : "r"(copied.data()) : "memory");
  };
  const std::function<void()> run[6] = {
      [&] { call(ours); }, write, copy, product, [&] { write(), product(); }, [&] { call(other); }};
  const std::vector<double> best = best_in_turn(6, 15, [&](std::size_t i) { return [&, i] { run[i](); }; });
  std::printf("%s('R','%c', %2ld,%2ld) %c %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f %10.2f %10.2f %10.2f\n",
              c.hermitian ? "ZHEMM" : "ZSYMM", c.uplo, long(c.m), long(c.n), char(c.written), best[0],
              best[1], best[2], best[3], best[4], best[5], best[4] / (best[1] + best[3]), best[0] / best[4],
              best[5] / best[0]);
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
  const Call calls[] = {
      {true, 'L', 8, 6, z, 0, 8, 8, 8, {8}},        {true, 'U', 9, 6, 2, -1, 9, 9, 9, {9}},
      {true, 'U', 7, 42, 2, 1, 10, 256, 10, {7}},   {true, 'U', 9, 16, 2, 1, 64, 64, 9, {9}},
      {true, 'U', 10, 36, -1, 1, 10, 10, 11, {10}}, {true, 'L', 13, 5, 1, 1, 13, 13, 13, {}},
      {true, 'L', 20, 6, z, 1, 20, 20, 20, {}},     {false, 'L', 13, 26, -1, 1, 13, 13, 16, {8, 5}},
      {false, 'L', 6, 7, -1, 1, 8, 9, 6, {}},       {false, 'L', 29, 5, 1, 1, 29, 29, 29, {12, 12, 5}},
      {false, 'L', 5, 26, z, 1, 5, 5, 5, {}},       {true, 'U', 5, 12, z, 1, 5, 5, 5, {}},
      {true, 'U', 5, 13, 0.5, 1, 7, 5, 5, {}},      {false, 'L', 5, 10, 0.5, 1, 5, 5, 64, {}},
      {true, 'L', 5, 6, z, 1, 5, 5, 5, {}},         {false, 'U', 7, 6, 1, 1, 7, 64, 8, {7}},
      {true, 'L', 6, 9, z, 1, 6, 6, 6, {}},         {false, 'L', 6, 16, z, 1, 6, 6, 6, {}}};
  std::printf("%-20s %8s %8s %8s %8s %8s %10s %10s %10s\n", "ns a call", "call", "product", "alpha·B",
              "kernel", "other", "call/prod", "prod/parts", "other/kern");
  for (const Call& c : calls) time_call(c, other[c.hermitian]);
  using enum Written;
  const RightCall right[] = {
      {true, 'U', 7, 6, 0.5, -1, 6, 10, 9, pairs},     {true, 'U', 7, 6, 0.5, -1, 6, 10, 9, columns},
      {true, 'U', 15, 8, 0.5, 1, 256, 128, 64, pairs}, {true, 'L', 9, 21, 2, 0, 21, 9, 9, pairs},
      {true, 'L', 3, 7, 1, 1, 7, 256, 64, turned},     {true, 'U', 6, 12, z, 1, 64, 6, 64, pairs},
      {true, 'U', 2, 27, -1, 0.5, 27, 64, 2, turned},  {true, 'U', 2, 24, 2, 0, 26, 4, 64, turned},
      {true, 'U', 1, 6, -1, 1, 128, 1, 64, turned},    {false, 'U', 5, 22, 0.5, 0.5, 64, 256, 5, pairs},
      {false, 'U', 2, 24, z, 0, 26, 4, 64, turned},    {false, 'L', 3, 13, 0.5, 1, 13, 3, 3, turned},
      {false, 'U', 1, 9, -1, 1, 9, 1, 1, turned},      {false, 'L', 2, 31, z, 1, 31, 2, 2, turned}};
  std::printf("\n%-22s %8s %8s %8s %8s %8s %8s %10s %10s %10s\n", "ns a call", "call", "written", "copy",
              "product", "in turn", "other", "turn/parts", "call/turn", "other/call");
  for (const RightCall& c : right) time_right(c, other[c.hermitian]);
}
