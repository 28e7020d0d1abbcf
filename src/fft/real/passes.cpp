#include "fft/real/composite.h"
#include "fft/real/direct.h"
#include "fft/real/entries.h"
#include "fft/real/few_columns.h"

namespace vorn::fft::real {
namespace {

/// Vectors run across the harmonics if the columns are a power of two below the lanes, each of which is tried
/// in turn; otherwise, along the columns. Where the harmonics are too few to fill a wide vector, half vectors
/// take them, with the same bits.
template <int R, Direction D, Simd V, int Columns = 1, Real T>
VORN_INLINE void complex_harmonics(const Pass<T>& pass, T* legs, T* spectrum) {
  Index last = (pass.length - 1) / 2;
  if constexpr (Columns < V::lanes) {
    using Few = FewColumns<Columns, R, D, V>;
    if (pass.columns == Columns) {
      if (last >= Few::harmonics) return Few::run(pass, legs, spectrum, last);
      if constexpr (sizeof(V) == 32)
        return complex_harmonics<R, D, typename V::Half, Columns>(pass, legs, spectrum);
    }
    complex_harmonics<R, D, V, 2 * Columns>(pass, legs, spectrum);
  } else {
    const Pass<T> held = pass;  // which no store can change
    for (Index m = 1; m <= last; ++m) {
      auto [from, to] =
          in_order<D>(leg_rows(held, legs, m), spectrum_rows(held.columns, held.length, spectrum, m));
      Sweeps<R, D, V>::pair(from, to, held.columns, held.tables.of_stage(R, held.length), m);
    }
  }
}

template <int R, Direction D, Simd V, Real T>
VORN_INLINE void inline_pass(const Pass<T>& pass, T* legs, T* spectrum) {
  auto sides = [&](Index m) VORN_INLINE_LAMBDA {
    return in_order<D>(leg_rows(pass, legs, m), spectrum_rows(pass.columns, pass.length, spectrum, m));
  };
  auto [from, to] = sides(0);
  Sweeps<R, D, V>::inline_first(from, to, pass.columns, pass.scale);
  complex_harmonics<R, D, V>(pass, legs, spectrum);
  if (pass.length % 2 == 1) return;
  std::tie(from, to) = sides(pass.length / 2);
  Sweeps<R, D, V>::inline_middle(from, to, pass.columns);
}

/// The passes of a short transform, whose loops are unrolled for their shape: L columns, and M.
template <int R, Index L, Index M, Direction D, Simd V, Real T>
void shaped_pass(const Pass<T>& pass, T* legs, T* spectrum) {
  inline_pass<R, D, V>(Pass<T>{L, R, M, pass.tables, pass.scale}, legs, spectrum);
}

template <int R, Direction D, Simd V, Real T>
void plain_pass(const Pass<T>& pass, T* legs, T* spectrum) {
  inline_pass<R, D, V>(pass, legs, spectrum);
}

/// The pass of radix 4 with L·M = `Points` and L a power of 4 up to `Columns`, unrolled for its shape; null
/// for any other L.
template <Index Points, Index Columns, Direction D, Simd V, Real T>
PassKernel<T> kernel_of_columns(Index columns) {
  if (columns == Columns) return shaped_pass<4, Columns, Points / Columns, D, V>;
  if constexpr (Columns > 1) return kernel_of_columns<Points, Columns / 4, D, V, T>(columns);
  return nullptr;
}

/// The transforms of 64 to 4096 points are made of passes of radix 4 alone, each unrolled for its shape.
template <Index Points, Direction D, Simd V, Real T>
PassKernel<T> shaped_kernel(const Pass<T>& pass) {
  if (pass.columns * pass.length == Points) return kernel_of_columns<Points, Points, D, V, T>(pass.columns);
  if constexpr (Points < 1024) return shaped_kernel<4 * Points, D, V>(pass);
  return nullptr;
}

template <int R, Direction D, Simd V, Real T>
PassKernel<T> plain_kernel(const Pass<T>& pass) {
  if constexpr (R == 4) {
    if (PassKernel<T> shaped = shaped_kernel<16, D, V>(pass)) return shaped;
  }
  return plain_pass<R, D, V>;
}

}  // namespace

template <Real T, Direction D, class Isa>
PassKernel<T> pass_kernel(const Pass<T>& pass) {
  using V = Vec<T, Isa>;
  PassKernel<T> kernel = direct_pass<D, V>;
  unrolled<int(std::size(real_radices))>([&](auto i) {
    constexpr RealRadix entry = real_radices[i];
    if constexpr (entry.has(D)) {
      if (pass.radix != entry.radix) return;
      if constexpr (entry.is_composite()) {
        kernel = CompositePass<int(entry.stage<T, D>()), D, V>::run;
      } else {
        kernel = plain_kernel<int(entry.radix), D, V>(pass);
      }
    }
  });
  return kernel;
}

template <Real T, class Isa>
void halve_real_harmonics(T* x, Index n) {
  using V = Vec<T, Isa>;
  auto halve = [&](Index i) {
    if (i + V::lanes > n) {
      x[i] /= 2;
    } else {
      V v = V::load(x + i);
      v.raw[0] /= 2;
      v.store(x + i);
    }
  };
  halve(0);
  if (n % 2 == 0) halve(n / 2);
}

VORN_INSTANTIATE_FAMILIES(pass_kernel, Target);
VORN_INSTANTIATE_REAL(halve_real_harmonics, Target);

}  // namespace vorn::fft::real
