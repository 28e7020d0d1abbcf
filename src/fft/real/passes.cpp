#include "fft/real/composite.h"
#include "fft/real/direct.h"
#include "fft/real/entries.h"
#include "fft/real/few_columns.h"

namespace vorn::fft::hermitian {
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
  if constexpr (R == 4) {
    if (pass.columns * pass.length == 16) {
      if (pass.columns == 16) return shaped_pass<R, 16, 1, D, V>(pass, legs, spectrum);
      if (pass.columns == 4) return shaped_pass<R, 4, 4, D, V>(pass, legs, spectrum);
      if (pass.columns == 1) return shaped_pass<R, 1, 16, D, V>(pass, legs, spectrum);
    }
  }
  inline_pass<R, D, V>(pass, legs, spectrum);
}

}  // namespace

template <Real T, Direction D, class Isa>
void run_pass(const Pass<T>& pass, T* from, T* to) {
  using V = Vec<T, Isa>;
  auto [legs, spectrum] = in_order<D>(from, to);
  if constexpr (D == Direction::forward) {
    if (pass.radix == 8) return plain_pass<8, D, V>(pass, legs, spectrum);
    if (stage_radix<T, D>(pass.radix) == 8) return CompositePass<8, D, V>::run(pass, legs, spectrum);
  }
  switch (pass.radix) {
    case 2: return plain_pass<2, D, V>(pass, legs, spectrum);
    case 3: return plain_pass<3, D, V>(pass, legs, spectrum);
    case 4: return plain_pass<4, D, V>(pass, legs, spectrum);
    case 5: return plain_pass<5, D, V>(pass, legs, spectrum);
    case 6: return plain_pass<6, D, V>(pass, legs, spectrum);
    case 16:
    case 64: return CompositePass<4, D, V>::run(pass, legs, spectrum);
    default: return direct_pass<D, V>(pass, legs, spectrum);
  }
}

template <Real T, Direction D, class Isa>
void run_passes(std::span<const Index> radices, Index n, Tables<T> tables, T scale, T* x, T* work) {
  constexpr bool forward = D == Direction::forward;
  if (!forward) {
    x[0] /= 2;
    if (n % 2 == 0) x[n / 2] /= 2;
  }
  Index count = std::ssize(radices);
  // The pass of the last factor carries the scale, and runs in place if that saves a copy.
  bool last_in_place = count % 2 == 1 && !is_direct(radices.back());
  T *from = x, *to = work;
  for (Index step = 0, applied = 1, pending = n; step < count; ++step) {
    Index radix = radices[forward ? count - 1 - step : step];
    pending /= radix;
    Pass<T> pass{forward ? pending : applied, radix, forward ? applied : pending, tables, 1};
    if (pass.length == 1) pass.scale = scale;
    if (pass.length == 1 && last_in_place) {
      run_pass<T, D, Isa>(pass, from, from);
    } else {
      run_pass<T, D, Isa>(pass, from, to);
      std::swap(from, to);
    }
    applied *= radix;
  }
  if (from != x) std::copy_n(from, n, x);
}

VORN_INSTANTIATE_FAMILIES(run_pass, Target);
VORN_INSTANTIATE_FAMILIES(run_passes, Target);

}  // namespace vorn::fft::hermitian
