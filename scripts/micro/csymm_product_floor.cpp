// Times CSYMM and CHEMM over the calls that the sweep of small calls draws for them from a seed beside the
// one product that each call's rounding comes to: CGEMM of the same library by alpha and A written out in
// full, NN from the left and, from the right, TT into a turned C, as the tiles make that product turned; and
// beside another library's CSYMM and CHEMM. The product is what no write-out or turn, however fast, takes
// away: where the other library's call over the product falls below a target, the call cannot reach it by its
// own steps.
//
//     cmake --build build --target script_csymm_product_floor
//     OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/csymm_product_floor build/libvorn.so OTHER.so
//         [SEED] [FACTOR]
//
// The calls are sorted into classes by side, by the order of A (below a tile of 32, up to 64, above) and by
// the count of right-hand sides (below 4, below 32, more). For each class and routine it prints the medians,
// over its calls, of the other library's time over the call's and over the product's, how many of each fall
// below 0.8, and the median of the call's time over the product's; each time is the median over 5 rounds of
// the best of batches, the three taken turn about. Beside them, the geometric means of the other library's
// time over the call's and over the product's, the figures that the sweep gives a family, and what the
// class adds to the logarithm of the mean over all the calls (`part`): a class of calls that the product
// alone holds below 1 takes that much from the mean, which the other classes then have to make up.
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <map>

#include "symm_draws.h"

using C = std::complex<float>;

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s LIB OTHER [SEED] [FACTOR]\n", argv[0]), 2;
  setenv("OMP_NUM_THREADS", "1", 1);
  std::printf("%s\n", openblas_kernels.c_str());
  Library ours{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)},
      other{dlopen(argv[2], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)};
  if (!ours.handle || !other.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const double factor = argc > 4 ? std::atof(argv[4]) : 1;
  auto* gemm = ours.find<Gemm<C>>("cgemm_");
  for (const char* routine : {"CSYMM", "CHEMM"}) {
    const bool hermitian = routine[1] == 'H';
    Symm<C>* symm[2] = {ours.find<Symm<C>>(hermitian ? "chemm_" : "csymm_"),
                        other.find<Symm<C>>(hermitian ? "chemm_" : "csymm_")};
    // As the sweep draws the family: its own stream, and the seed of each call's data before the call.
    Draw draw(seed * 1000003 + std::hash<std::string>{}(routine));
    // The other library's time over the call's and over the product's, and the call's over the product's.
    std::map<std::string, std::vector<std::array<double, 3>>> classes;
    const int calls = std::max(1, int(std::lround(150 * factor)));
    for (int i = 0; i < calls; ++i) {
      const auto data = unsigned(draw.next());
      const char side = draw.pick({'L', 'R'}), uplo = draw.pick({'U', 'L'});
      const Int m = draw.order(128), n = draw.order(128), order = side == 'L' ? m : n;
      const C alpha = alpha_of<C>(draw), beta = beta_of<C>(draw);
      const Int lda = draw.leading(order), ldb = draw.leading(m), ldc = draw.leading(m);
      std::vector<C> a = sweep_values<C>(lda * order, data), b = sweep_values<C>(ldb * n, data + 1),
                     c = sweep_values<C>(ldc * n, data + 2);
      // A written out in full from its stored triangle, a Hermitian diagonal real.
      std::vector<C> full(std::size_t(order * order));
      for (Int j = 0; j < order; ++j)
        for (Int i = 0; i < order; ++i) {
          const bool stored = uplo == 'U' ? i <= j : i >= j;
          C x = stored ? a[i + j * lda] : a[j + i * lda];
          if (!stored && hermitian) x = std::conj(x);
          if (i == j && hermitian) x = C(x.real(), 0);
          full[i + j * order] = x;
        }
      std::vector<C> out[2] = {c, c}, turned(std::size_t(std::max<Int>(m * n, 1)));
      const Int count = side == 'L' ? n : m;
      std::function<void()> run[3] = {[&] {
                                        symm[0](&side, &uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb,
                                                &beta, out[0].data(), &ldc, 1, 1);
                                      },
                                      [&] {
                                        symm[1](&side, &uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb,
                                                &beta, out[1].data(), &ldc, 1, 1);
                                      },
                                      [&] {
                                        if (side == 'L')
                                          gemm("N", "N", &m, &n, &m, &alpha, full.data(), &order, b.data(),
                                               &ldb, &beta, out[0].data(), &ldc, 1, 1);
                                        else
                                          gemm("T", "T", &n, &m, &n, &alpha, full.data(), &order, b.data(),
                                               &ldb, &beta, turned.data(), &n, 1, 1);
                                      }};
      std::vector<double> times[3];
      for (int round = 0; round < 5; ++round)
        for (int k = 0; k < 3; ++k) {
          const int l = (k + round) % 3;
          times[l].push_back(best_of_batches(run[l], 1e-3));
        }
      const double call = median(times[0]), yard = median(times[1]), product = median(times[2]);
      const std::string label = symm_class(side, order, count);
      classes[label].push_back({yard / call, yard / product, call / product});
    }
    std::printf("%-6s %-22s %6s %11s %6s %14s %6s %13s %9s %12s %7s\n", "", "class", "calls", "other/call",
                "< 0.8", "other/product", "< 0.8", "call/product", "mean/call", "mean/product", "part");
    std::vector<std::array<double, 3>> all;
    auto line = [&](const std::string& label, const std::vector<std::array<double, 3>>& timed) {
      std::vector<double> over_call, over_product, call_over_product;
      double log_call = 0, log_product = 0;
      for (const auto& [yard_over_call, yard_over_product, call_over] : timed)
        over_call.push_back(yard_over_call), over_product.push_back(yard_over_product),
            call_over_product.push_back(call_over), log_call += std::log(yard_over_call),
            log_product += std::log(yard_over_product);
      auto below = [](const std::vector<double>& v) {
        return std::count_if(v.begin(), v.end(), [](double x) { return x < 0.8; });
      };
      const auto n = double(timed.size());
      std::printf("%-6s %-22s %6zu %11.3f %6ld %14.3f %6ld %13.3f %9.3f %12.3f %+7.3f\n", routine,
                  label.c_str(), timed.size(), median(over_call), long(below(over_call)),
                  median(over_product), long(below(over_product)), median(call_over_product),
                  std::exp(log_call / n), std::exp(log_product / n), log_call / calls);
    };
    for (const auto& [label, timed] : classes)
      line(label, timed), all.insert(all.end(), timed.begin(), timed.end());
    line("all", all);
  }
  return 0;
}
