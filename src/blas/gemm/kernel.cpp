// One body for all kernels on packed panels.
//
// A step of a panel of A is always 32 bytes. The register tile is two vectors of A high: one panel at 128
// bits, two at 256. Against them B is broadcast, one column at a time or, where A is stored doubled, a pair.
#include "blas/gemm/kernel.h"

#include <bit>

#include "blas/gemm/pack.h"
#include "blas/gemm/tuning.h"
#include "frame/opaque.h"

namespace vorn::blas::real_gemm {
namespace {

using enum Rounding;

template <Rounding rounding, Simd V>
VORN_INLINE V add_product(V sum, V a, V b) {
  if constexpr (rounding == fused) {
    return fused_mul_add(a, b, sum);
  } else {
    return sum + a * b;
  }
}

template <int Parity, int Lanes>
constexpr int alternate_lanes_of_each(int lane) {
  return lane / 4 * 4 + lane % 4 / 2 * Lanes + lane % 2 * 2 + Parity;
}

/// The first (0) or second (1) of two columns of floats that lie in alternate lanes. At 256 bits the halves
/// are sorted first, since AVX shuffles single lanes only within a half.
template <int Which, Simd V>
VORN_INLINE V unpaired(V upper, V lower) {
  constexpr auto column = alternate_lanes_of_each<Which, V::lanes>;
  if constexpr (V::lanes == 4) {
    return shuffle<column>(upper, lower);
  } else {
    return shuffle<column>(interleave<0, 8, 4>(upper, lower), interleave<1, 8, 4>(upper, lower));
  }
}

/// Bit j is set if column j of a staggered tile takes the carried sum early; by the depth modulo 8.
constexpr unsigned early_columns_by_depth[] = {0b0111, 0, 0, 0, 0b0101, 0b0101, 0b0111, 0b0111};

/// Where the sums of one register tile go.
template <Real T>
struct Destination {
  Mode mode;
  T beta;
  Matrix<T> carried;
  Matrix<T> c;

  /// Calls `body(deliver)` once with the `deliver<rounding>(sum, i, j)` that puts the sums of row i of
  /// column j where they go. The mode and whether beta is zero are constants in it, so that the loops of the
  /// body do not test them at each vector.
  VORN_INLINE void with_fixed_mode(auto body) const {
    auto fixed = [&]<Mode M, bool ZeroBeta>() VORN_INLINE_LAMBDA {
      body([&]<Rounding rounding, Simd V>(V sum, Index i, Index j) VORN_INLINE_LAMBDA {
        if constexpr (M == Mode::accumulate || M == Mode::finish) sum += V::load(&carried(i, j));
        if constexpr (M == Mode::start || M == Mode::accumulate) {
          sum.store(&carried(i, j));
        } else {
          V old = ZeroBeta ? V::zero() : V::load(&c(i, j));
          add_product<rounding>(sum, old, V::splat(beta)).store(&c(i, j));
        }
      });
    };
    switch (mode) {
      case Mode::start: return fixed.template operator()<Mode::start, false>();
      case Mode::accumulate: return fixed.template operator()<Mode::accumulate, false>();
      case Mode::finish:
        return beta == 0 ? fixed.template operator()<Mode::finish, true>()
                         : fixed.template operator()<Mode::finish, false>();
      case Mode::direct:
        return beta == 0 ? fixed.template operator()<Mode::direct, true>()
                         : fixed.template operator()<Mode::direct, false>();
    }
  }
};

template <Real T, KernelShape shape>
class Kernel {
 public:
  static void multiply(const KernelCall<T>& call) {
    Index whole = round_down(call.c.cols(), shape.cols);
    for (auto [cols, rest] : blocks(whole, shape.cols)) multiply_panel(call, cols);
    if (whole < call.c.cols()) multiply_leftovers(call, {whole, call.c.cols()});
  }

 private:
  using V = Vec<T, Target>;

  static constexpr int a_step = shape.rows * shape.a_copies;
  static constexpr int b_step = shape.cols * shape.b_copies;
  static_assert(a_step * sizeof(T) == 32);

  static constexpr int height = 2 * V::lanes / shape.a_copies;
  static constexpr int group = shape.a_copies;  ///< the columns in one broadcast
  static constexpr int strip_cols = 2 * group;  ///< leftover columns are summed this many at a time

  /// SSE2 spends a shuffle on each broadcast of a double. So its tiles take column g of B in the first lane
  /// and the next, cyclically, in the second: all but one of these pairs are plain loads.
  static constexpr bool rotates = std::same_as<V, Vec<double, Sse2>> && shape.b_copies == 1;

  /// For each broadcast of B, its products with the two vectors of A.
  template <int Cols>
  using Sums = std::array<std::array<V, 2>, Cols / group>;

  /// Where the two vectors of A begin. A lone last panel serves as both, and half of the sums are dropped.
  struct RowsOfA {
    const T* upper;
    const T* lower;

    VORN_INLINE RowsOfA(const KernelCall<T>& call, Range rows)
        : RowsOfA(call, rows, call.a_laid.depth == 0 ? call.depth : call.a_laid.depth) {}

    VORN_INLINE RowsOfA(const KernelCall<T>& call, Range rows, Index laid)
        : upper(call.a + rows.first * shape.a_copies * laid + call.a_laid.first * a_step),
          lower(upper + (height == shape.rows       ? V::lanes
                         : rows.size() > shape.rows ? a_step * laid
                                                    : 0)) {}
  };

  VORN_INLINE static V broadcast(const T* b) {
    if constexpr (group == 2) {
      double pair;
      std::memcpy(&pair, b, sizeof pair);
      return std::bit_cast<V>(Vec<double, Target>::generate([&](int) VORN_INLINE_LAMBDA { return pair; }));
    } else if constexpr (shape.b_copies == V::lanes) {
      return V::load(b);
    } else {
      return V::splat(*b);
    }
  }

  /// Takes one step of the depth into the sums; `b(g)` is broadcast g. The `First` step begins them.
  template <Rounding rounding, bool First = false, std::size_t Groups>
  VORN_INLINE static void take_step(std::array<std::array<V, 2>, Groups>& sums, RowsOfA a, Index step,
                                    auto b) {
    V upper = V::load(a.upper + step * a_step), lower = V::load(a.lower + step * a_step);
    // Left to itself, the compiler loads them again for each product of a strip.
    opaque(upper.raw, lower.raw);
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      V factor = b(g, step);
      sums[g][0] = First ? upper * factor : add_product<rounding>(sums[g][0], upper, factor);
      sums[g][1] = First ? lower * factor : add_product<rounding>(sums[g][1], lower, factor);
    });
  }

  /// What multiplies A for the sums g of a tile, out of one step of a panel of B.
  VORN_INLINE static V tile_factor(const T* b, int g) {
    if constexpr (rotates) {
      return g + 1 < shape.cols ? V::load(b + g) : V{{b[g], b[0]}};
    } else {
      return broadcast(b + g * group * shape.b_copies);
    }
  }

  VORN_INLINE static Sums<shape.cols> tile_sums(RowsOfA a, const T* panel, Index depth) {
    auto b = [panel](int g, Index step) VORN_INLINE_LAMBDA { return tile_factor(panel + step * b_step, g); };
    Sums<shape.cols> sums;
    take_step<shape.tile, true>(sums, a, 0, b);
#pragma GCC unroll 4
    for (Index step = 1; step < depth; ++step) take_step<shape.tile>(sums, a, step, b);
    if constexpr (rotates) return unrotated(sums);
    return sums;
  }

  VORN_INLINE static Sums<shape.cols> unrotated(const Sums<shape.cols>& sums) {
    Sums<shape.cols> columns;
    unrolled<shape.cols>([&](int j) VORN_INLINE_LAMBDA {
      int before = (j + shape.cols - 1) % shape.cols;
      columns[j] = {alternate(sums[j][0], sums[before][0]), alternate(sums[j][1], sums[before][1])};
    });
    return columns;
  }

  VORN_INLINE static Sums<strip_cols> strip_sums(RowsOfA a, std::array<const T*, strip_cols> runs,
                                                 Index depth) {
    auto b = [&](int g, Index step) VORN_INLINE_LAMBDA {
      auto column = [&](int j) VORN_INLINE_LAMBDA { return broadcast(runs[j] + step * shape.b_run_copies); };
      return group == 1 ? column(g) : alternate(column(group * g), column(group * g + group - 1));
    };
    Sums<strip_cols> even, odd{};
    take_step<shape.strip, true>(even, a, 0, b);
    Index step = 1;
    for (; step + 1 < depth; step += 2) {
      take_step<shape.strip>(odd, a, step, b);
      take_step<shape.strip>(even, a, step + 1, b);
    }
    if (step < depth) take_step<shape.strip>(odd, a, step, b);
    unrolled<strip_cols / group>([&](int g) VORN_INLINE_LAMBDA {
      odd[g] = {odd[g][0] + even[g][0], odd[g][1] + even[g][1]};
    });
    return odd;
  }

  /// Calls `body(sum, i, j)` for each vector of sums that begins in row i of column j.
  template <std::size_t Groups>
  VORN_INLINE static void for_each_sum(const std::array<std::array<V, 2>, Groups>& sums, auto body) {
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      unrolled<2>([&](auto which) VORN_INLINE_LAMBDA {
        if constexpr (group == 1) {
          body(sums[g][which], which * V::lanes, g);
        } else {
          body(unpaired<which>(sums[g][0], sums[g][1]), 0, 2 * g + which);
        }
      });
    });
  }

  template <Rounding rounding>
  [[gnu::noinline]] static void deliver_edge(const T* sums, Destination<T> to) {
    to.with_fixed_mode([&](auto deliver) VORN_INLINE_LAMBDA {
      for_each_vector<V>(0, to.c.rows(), [&]<class Part>(Index i, Part) VORN_INLINE_LAMBDA {
        for (Index j = 0; j < to.c.cols(); ++j)
          deliver.template operator()<rounding>(Part::load(sums + i + j * height), i, j);
      });
    });
  }

  /// In the tile buffer each tile is a matrix of its own, and they follow in the order of the visits.
  VORN_INLINE static T* carried_tile(const KernelCall<T>& call, Range rows, Range cols) {
    return call.tile_buffer + cols.first * call.c.rows() + rows.first * cols.size();
  }

  template <Rounding rounding, int Cols>
  VORN_INLINE static void deliver(const Sums<Cols>& sums, const KernelCall<T>& call, Range rows, Range cols) {
    T* carried = call.mode == Mode::direct ? nullptr : carried_tile(call, rows, cols);
    auto destination = [&](Index m) VORN_INLINE_LAMBDA {
      return Destination<T>{call.mode, call.beta, {carried, m, cols.size(), m}, call.c(rows, cols)};
    };
    if (rows.size() == height && cols.size() == Cols) {
      destination(height).with_fixed_mode([&](auto deliver) VORN_INLINE_LAMBDA {
        for_each_sum(sums, [&](V sum, int i, int j)
                               VORN_INLINE_LAMBDA { deliver.template operator()<rounding>(sum, i, j); });
      });
    } else {
      T spilled[height * Cols];
      for_each_sum(sums,
                   [&](V sum, int i, int j) VORN_INLINE_LAMBDA { sum.store(spilled + i + j * height); });
      deliver_edge<rounding>(spilled, destination(rows.size()));
    }
  }

  /// The columns that a staggered kernel would take early in this call.
  static unsigned early_columns(const KernelCall<T>& call) {
    bool staggers =
        call.mode == Mode::accumulate && call.unpacked_b.empty() && call.c.rows() % shape.rows == 0;
    return staggers ? early_columns_by_depth[call.depth % 8] : 0;
  }

  /// A staggered tile consists of whole panels of A, and so of whole vectors.
  VORN_INLINE static void accumulate_staggered(const KernelCall<T>& call, const T* panel, Range rows,
                                               Range cols, unsigned early) {
    RowsOfA a{call, rows};
    Index last = call.depth - 1;
    Matrix<T> carried{carried_tile(call, rows, cols), rows.size(), shape.cols};
    for_each_sum(tile_sums(a, panel, last), [&](V sum, int i, int j) VORN_INLINE_LAMBDA {
      if (i >= rows.size()) return;
      V last_a = V::load((i == 0 ? a.upper : a.lower) + last * a_step);
      V product = last_a * broadcast(panel + last * b_step + j * shape.b_copies);
      V old = V::load(&carried(i, j));
      ((early >> j & 1) != 0 ? (sum + old) + product : (sum + product) + old).store(&carried(i, j));
    });
  }

  /// Where these columns begin in packed B, which is filled first if the call asks for that.
  VORN_INLINE static const T* columns_of_b(const KernelCall<T>& call, Range cols) {
    T* packed = call.b + cols.first * shape.b_copies * call.depth;
    if (!call.unpacked_b.empty())
      pack<T, Target, shape.b_format()>(1, transposed(call.unpacked_b(all, cols)), packed);
    return packed;
  }

  /// The same for whole panels, where B may be laid out for a greater depth.
  VORN_INLINE static const T* panels_of_b(const KernelCall<T>& call, Range cols, Index laid) {
    if (call.b_laid.depth == 0) return columns_of_b(call, cols);
    return call.b + cols.first * shape.b_copies * laid + call.b_laid.first * b_step;
  }

  [[gnu::noinline]] static void multiply_panel(const KernelCall<T>& call, Range cols) {
    constexpr int lines_ahead = 8;  // of the next panel of B, for each tile
    constexpr Index c_prefetch_depth = 8;
    Index laid = call.b_laid.depth == 0 ? call.depth : call.b_laid.depth;
    const T* panel = panels_of_b(call, cols, laid);
    const T* ahead = panel + b_step * laid;
    const T* ahead_end = ahead + b_step * call.depth;
    bool writes_c = call.mode == Mode::finish || call.mode == Mode::direct;
    unsigned early = early_columns(call);

    for (auto [rows, rest] : blocks(call.c.rows(), height)) {
      if (ahead < ahead_end) {
        unrolled<lines_ahead>([&](int line)
                                  VORN_INLINE_LAMBDA { prefetch_to_l2(ahead + line * cache_line<T>); });
        ahead += lines_ahead * cache_line<T>;
      }
      // At a short depth the sums are ready before the lines would come.
      if (writes_c && call.depth >= c_prefetch_depth)
        unrolled<shape.cols>(
            [&](int j) VORN_INLINE_LAMBDA { __builtin_prefetch(&call.c(rows.end - 1, cols.first + j)); });
      if (shape.staggered && early != 0) {
        accumulate_staggered(call, panel, rows, cols, early);
      } else {
        deliver<shape.tile, shape.cols>(tile_sums({call, rows}, panel, call.depth), call, rows, cols);
      }
    }
  }

  /// A strip that lacks columns repeats its last one, and drops those sums. B must be laid out for the call's
  /// own depth.
  [[gnu::noinline]] static void multiply_leftovers(const KernelCall<T>& call, Range leftovers) {
    const T* first_run = columns_of_b(call, leftovers);
    for (auto [cols, later] : blocks(leftovers, strip_cols)) {
      std::array<const T*, strip_cols> runs;
      for (int j = 0; j < strip_cols; ++j)
        runs[j] = first_run +
                  (min(cols.first + j, cols.end - 1) - leftovers.first) * shape.b_run_copies * call.depth;
      for (auto [rows, rest] : blocks(call.c.rows(), height))
        deliver<unfused, strip_cols>(strip_sums({call, rows}, runs, call.depth), call, rows, cols);
    }
  }
};

template <Real T, KernelShape shape>
constexpr auto in_place_of() {
  void (*in_place)(const InPlaceCall<T>&) = nullptr;
  if constexpr (shape.tile == fused) in_place = multiply_in_place<T, Target, shape>;
  return in_place;
}

template <Real T, KernelShape shape>
constexpr PackedKernel<T> instance{shape,
                                   pack<T, Target, shape.a_format()>,
                                   pack<T, Target, shape.b_format()>,
                                   Kernel<T, shape>::multiply,
                                   pack_laid<T, Target, shape.a_format()>,
                                   pack_laid<T, Target, shape.b_format()>,
                                   in_place_of<T, shape>()};

}  // namespace

template <Real T, class Isa>
const PackedKernel<T>& packed_kernel(Index processor_class) {
  constexpr bool single = is_single<T>;
  if constexpr (Isa::fused) {
    return instance < T, single ? sgemm_kernel_fused : dgemm_kernel_fused > ;
  } else {
    UnfusedKernel variant = row_of(tuning<T>.unfused_classes, processor_class).kernel;
    if constexpr (Isa::vector_bytes == 16)
      if (variant == UnfusedKernel::doubled_b)
        return instance < T, single ? sgemm_kernel_unfused_classm1 : dgemm_kernel_unfused_classm1 > ;
    if constexpr (!single)
      if (variant == UnfusedKernel::staggered) return instance<T, dgemm_kernel_unfused_class23>;
    return instance < T, single ? sgemm_kernel_unfused : dgemm_kernel_unfused > ;
  }
}
VORN_INSTANTIATE_REAL(packed_kernel, Target);

}  // namespace vorn::blas::real_gemm
