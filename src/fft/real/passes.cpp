#include "fft/real/composite.h"
#include "fft/real/direct.h"
#include "fft/real/entries.h"
#include "fft/real/few_columns.h"

namespace vorn::fft::hermitian {
namespace {

/// Vectors run across the harmonics if the columns are a power of two below the lanes, each of which is tried
/// in turn; otherwise, along the columns.
template <int R, Direction D, Simd V, int Columns = 1, Real T>
void complex_harmonics(const Pass<T>& pass, T* legs, T* spectrum) {
  Index last = (pass.length - 1) / 2;
  if constexpr (Columns < V::lanes) {
    using Few = FewColumns<Columns, R, D, V>;
    if (pass.columns == Columns && last >= Few::harmonics) return Few::run(pass, legs, spectrum, last);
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
void plain_pass(const Pass<T>& pass, T* legs, T* spectrum) {
  auto sides = [&](Index m) {
    return in_order<D>(leg_rows(pass, legs, m), spectrum_rows(pass.columns, pass.length, spectrum, m));
  };
  auto [from, to] = sides(0);
  Sweeps<R, D, V>::first(from, to, pass.columns, pass.scale);
  complex_harmonics<R, D, V>(pass, legs, spectrum);
  if (pass.length % 2 == 1) return;
  std::tie(from, to) = sides(pass.length / 2);
  Sweeps<R, D, V>::middle(from, to, pass.columns);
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

VORN_INSTANTIATE_FAMILIES(run_pass, Target);

}  // namespace vorn::fft::hermitian
