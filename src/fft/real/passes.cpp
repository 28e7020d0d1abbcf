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

/// The passes of the default plans of 8 and 16 reals, by L and M of one sequence, which unroll for their
/// shape where as many sequences run side by side as a vector has lanes.
struct LaneShape {
  Index radix, columns, length;
};
inline constexpr LaneShape lane_shapes[] = {{8, 1, 1}, {2, 1, 4}, {4, 2, 1}, {4, 4, 1}, {4, 1, 4}};

template <int R, Direction D, Simd V, Real T>
PassKernel<T> plain_kernel(const Pass<T>& pass) {
  if constexpr (R == 4) {
    if (PassKernel<T> shaped = shaped_kernel<16, D, V>(pass)) return shaped;
  }
  PassKernel<T> kernel = plain_pass<R, D, V>;
  unrolled<int(std::size(lane_shapes))>([&](auto i) {
    constexpr LaneShape shape = lane_shapes[i];
    constexpr Index columns = shape.columns * V::lanes;
    if constexpr (shape.radix == R)
      if (pass.columns == columns && pass.length == shape.length)
        kernel = shaped_pass<R, columns, shape.length, D, V>;
  });
  return kernel;
}

/// The passes of a design, as `Passes::make` lays them out and `Passes::run` takes them, each unrolled for
/// its shape: of one sequence, or of as many side by side as a vector has lanes, whose passes then have as
/// many times the columns.
template <Real T, Direction D, class Isa, const OnePassDesign& Design, bool SideBySide = false>
struct WholeTransform {
  using V = Vec<T, Isa>;
  static constexpr bool forward = D == Direction::forward;
  static constexpr Index n = Design.n;
  static constexpr Index lanes = SideBySide ? V::lanes : 1;
  static constexpr Index count = [] {
    Index count = 0;
    while (count < std::ssize(Design.radices) && Design.radices[count] != 0) ++count;
    return count;
  }();
  static constexpr bool scaled_in_place = count % 2 == 1 && !is_direct(Design.radices[count - 1]);

  struct Shape {
    Index columns, radix, length;
  };
  static constexpr std::array<Shape, 4> shapes = [] {
    std::array<Shape, 4> shapes{};
    for (Index step = 0, applied = 1, pending = n; step < count; ++step) {
      Index radix = Design.radices[forward ? count - 1 - step : step];
      pending /= radix;
      shapes[step] = {(forward ? pending : applied) * lanes, radix, forward ? applied : pending};
      applied *= radix;
    }
    return shapes;
  }();
  static constexpr bool plain = [] {
    for (Index step = 0; step < count; ++step) {
      RealRadix entry = real_radix(shapes[step].radix);
      if (entry.radix == 0 || !entry.has(D) || entry.is_composite()) return false;
    }
    return true;
  }();
  static_assert(plain, "each pass of a one-pass design has a plain kernel of its own");

  static_assert(count > 1, "the first pass reads an array that no pass writes");

  static void run(const T* in, T* x, T* work, Tables<T> tables, T scale) {
    if constexpr (!forward) halve(x);
    T *from = x, *to = work;
    unrolled<int(count)>([&](auto step) VORN_INLINE_LAMBDA {
      constexpr Shape shape = shapes[step];
      constexpr bool scaled = shape.length == 1, in_place = scaled && scaled_in_place;
      Pass<T> pass{shape.columns, shape.radix, shape.length, tables, scaled ? scale : 1};
      auto [legs, spectrum] = in_order<D>(from, in_place ? from : to);
      if constexpr (forward && step == 0) legs = const_cast<T*>(in);
      inline_pass<int(shape.radix), D, V>(pass, legs, spectrum);
      if (!in_place) std::swap(from, to);
    });
    if (from != x) std::copy_n(from, n * lanes, x);
  }

  // As halve_lanes does it; whole rows, which the first pass loads as they were stored.
  VORN_INLINE static void halve(T* x) {
    if constexpr (SideBySide) {
      auto row = [&](Index k) VORN_INLINE_LAMBDA {
        (V::load(x + k * lanes) * V::splat(one_half<T>)).store(x + k * lanes);
      };
      row(0);
      if constexpr (n % 2 == 0) row(n / 2);
    } else {
      halve_real_harmonics<T, Isa>(x, n);
    }
  }
};

/// The one pass of a length with a plain kernel, side by side, with its scale: forward from `in`, backward
/// in place.
template <Real T, Direction D, class Isa, int R>
struct WholeSinglePass {
  using V = Vec<T, Isa>;

  static void run(const T* in, T* x, T*, Tables<T> tables, T scale) {
    if constexpr (D == Direction::backward) {
      auto row = [&](Index k) VORN_INLINE_LAMBDA {
        (V::load(x + k * V::lanes) * V::splat(one_half<T>)).store(x + k * V::lanes);
      };
      row(0);
      if constexpr (R % 2 == 0) row(R / 2);
    }
    inline_pass<R, D, V>(Pass<T>{V::lanes, R, 1, tables, scale},
                         D == Direction::forward ? const_cast<T*>(in) : x, x);
  }
};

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

template <Real T, Direction D, class Isa>
OnePass<T> one_pass(std::span<const Index> radices, Index n, Index lanes) {
  constexpr const auto& designs = one_pass_designs_of<T, D>;
  OnePass<T> found = nullptr;
  auto find = [&]<bool SideBySide>(std::bool_constant<SideBySide>) {
    unrolled<int(std::size(designs))>([&](auto i) {
      if constexpr (!SideBySide || designs[i].n <= longest_side_by_side) {
        using W = WholeTransform<T, D, Isa, designs[i], SideBySide>;
        if (found || designs[i].n != n || std::ssize(radices) != W::count) return;
        for (Index step = 0; step < W::count; ++step)
          if (radices[step] != designs[i].radices[step]) return;
        found = &W::run;
      }
    });
  };
  if (lanes == 1) find(std::false_type{});
  if (lanes != Vec<T, Isa>::lanes) return found;
  find(std::true_type{});
  if (std::ssize(radices) != 1 || radices[0] != n) return found;
  unrolled<int(std::size(real_radices))>([&](auto i) {
    constexpr RealRadix entry = real_radices[i];
    if constexpr (entry.has(D) && !entry.is_composite())
      if (entry.radix == n) found = &WholeSinglePass<T, D, Isa, int(entry.radix)>::run;
  });
  return found;
}

// Not inlined: inlined, the compiler stores only the lane that changes, and the whole vectors that the first
// pass loads then wait for it (a backward transform of 16 reals in double precision took 1.2 times as long).
template <Real T, class Isa>
[[gnu::noinline]] void halve_real_harmonics(T* x, Index n) {
  using V = Vec<T, Isa>;
  auto halve = [&](Index i) {
    if (i + V::lanes > n) {
      x[i] *= one_half<T>;
    } else {
      V v = V::load(x + i);
      v.raw[0] *= one_half<T>;
      v.store(x + i);
    }
  };
  halve(0);
  if (n % 2 == 0) halve(n / 2);
}

VORN_INSTANTIATE_FAMILIES(pass_kernel, Target);
VORN_INSTANTIATE_REAL(halve_real_harmonics, Target);
VORN_INSTANTIATE_FAMILIES(one_pass, Target);

}  // namespace vorn::fft::real
