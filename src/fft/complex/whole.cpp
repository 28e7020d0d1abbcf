// The stages of a plan in one function, made from a line of whole_lengths.h. Between stages the real and the
// imaginary parts lie apart, and each stage leaves its outputs where the next one loads whole vectors:
// - The early stages, whose columns are fewer than a vector holds, take neighbouring groups in each vector.
//   Their data lies column by column: input t of group k in column j is element j·r·m + t·m + k.
// - One transpose then puts the data group by group, element (t·m + k)·l + j, for the later stages, which
// take
//   neighbouring columns in each vector, each with the twiddles of its group.
// Each butterfly sees the inputs, twiddles and factors of the stages run one by one, so it gives their bits.
#include "fft/complex/whole.h"

#include "fft/complex/algorithms.h"
#include "fft/complex/butterflies.h"
#include "fft/complex/whole_lengths.h"
#include "frame/alignment.h"

namespace vorn::fft {
namespace {

constexpr Index stages_in(const WholeLine& line) {
  Index count = 0;
  while (count < std::ssize(line.radices) && line.radices[count] != 0) ++count;
  return count;
}

/// Stage i of a line, as `for_each_stage` makes it.
constexpr Stage stage_of(const WholeLine& line, Index i) {
  Index l = 1;
  for (Index before = 0; before < i; ++before) l *= line.radices[before];
  Index r = line.radices[i];
  return {r, l, line.n / (l * r), 0, 1, false, false};
}

template <Scalar T>
constexpr Butterfly butterfly_of(const WholeLine& line, Index i) {
  return method_of(line.algorithm, stage_of(line, i), {is_single<T>, false, stages_in(line) % 2 == 1})
      .butterfly;
}

template <Butterfly B>
constexpr auto kind() {
  using namespace butterfly;
  using enum Butterfly;
  if constexpr (B == two) {
    return Two{};
  } else if constexpr (B == four) {
    return Four{};
  } else if constexpr (B == eight) {
    return Eight{};
  } else if constexpr (B == eight_rotations_first) {
    return EightRotationsFirst{};
  } else if constexpr (B == sixteen) {
    return Sixteen{};
  } else if constexpr (B == sixteen_chained) {
    return Sixteen{.chained = true};
  } else {
    return nullptr;  // no codelet has it
  }
}

constexpr bool has_kind(Butterfly butterfly) {
  using enum Butterfly;
  for (Butterfly known : {two, four, eight, eight_rotations_first, sixteen, sixteen_chained})
    if (butterfly == known) return true;
  return false;
}

template <Simd V>
VORN_INLINE Split<V> times(Split<V> z, auto factor) {
  return {z.re * factor.re, z.im * factor.im};
}

/// `V::lanes` neighbouring numbers of the caller, as real and imaginary parts in their own order.
template <Simd V, class R>
VORN_INLINE Split<V> load_numbers(const R* from, Index stride) {
  if (stride != 1)
    return {V::generate([&](int i) VORN_INLINE_LAMBDA { return from[2 * i * stride]; }),
            V::generate([&](int i) VORN_INLINE_LAMBDA { return from[2 * i * stride + 1]; })};
  V a = V::load(from), b = V::load(from + V::lanes);
  if constexpr (sizeof(V) == 32) {
    return split(joined<V>(half<0>(a), half<0>(b)), joined<V>(half<1>(a), half<1>(b)));
  } else {
    return split(a, b);
  }
}

template <Simd V, class R>
VORN_INLINE void store_numbers(Split<V> z, R* to, Index stride) {
  V low = interleaved<0>(z), high = interleaved<1>(z);
  if (stride != 1) {
    unrolled<V::lanes>([&](int i) VORN_INLINE_LAMBDA {
      to[2 * i * stride] = z.re[i];
      to[2 * i * stride + 1] = z.im[i];
    });
  } else if constexpr (sizeof(V) == 32) {
    joined<V>(half<0>(low), half<0>(high)).store(to);
    joined<V>(half<1>(low), half<1>(high)).store(to + V::lanes);
  } else {
    low.store(to);
    high.store(to + V::lanes);
  }
}

/// How the twiddles of neighbouring groups lie in a table.
enum class Along { neighbours, interleaved, slots, anywhere };

template <Scalar T>
Along along(const WholeStage<T>& stage, Index lanes) {
  const TwiddleLayout& layout = stage.layout;
  if (layout.group == 1 && layout.slot_mask == 0) return Along::neighbours;
  if (layout.group == 2 && layout.imaginary == 1 && layout.slot_mask == 0) return Along::interleaved;
  Index slot = layout.slot_mask + 1;
  if (layout.slot_mask != 0 && (slot >= lanes || (2 * slot == lanes && lanes * sizeof(RealOf<T>) == 32)))
    return Along::slots;
  return Along::anywhere;
}

/// The twiddles of output s in groups k to k + lanes - 1, all in the first stretch.
template <Along Where, Simd V, Scalar T>
VORN_INLINE Multiplier<Split<V>> twiddles_of(const WholeStage<T>& stage, Index s, Index k) {
  using R = RealOf<T>;
  const R* re = stage.at(s, k);
  Index imaginary = stage.layout.imaginary;
  if constexpr (Where == Along::neighbours) {
    return {V::load(re), V::load(re + imaginary)};
  } else if constexpr (Where == Along::interleaved) {
    Split<V> z = load_numbers<V>(re, 1);
    return {z.re, z.im};
  } else if constexpr (Where == Along::slots) {
    // A slot holds a whole vector, or half of one (see `along`).
    if (stage.layout.slot_mask + 1 >= V::lanes) return {V::load(re), V::load(re + imaginary)};
    if constexpr (sizeof(V) == 32) {
      using Half = typename V::Half;
      const R* next = stage.at(s, k + V::lanes / 2);
      return {joined<V>(Half::load(re), Half::load(next)),
              joined<V>(Half::load(re + imaginary), Half::load(next + imaginary))};
    }
  }
  if constexpr (Where == Along::anywhere || Where == Along::slots) {
    return {V::generate([&](int i) VORN_INLINE_LAMBDA { return *stage.at(s, k + i); }),
            V::generate([&](int i) VORN_INLINE_LAMBDA { return stage.at(s, k + i)[imaginary]; })};
  }
}

/// A line, with the widths of its vectors.
template <Scalar T, class Isa, const WholeLine& Line>
struct Codelet {
  using R = RealOf<T>;
  static constexpr Index n = Line.n, count = stages_in(Line);
  static constexpr Index lanes = Isa::vector_bytes / sizeof(R);
  /// The last stage has the fewest columns, and each of its vectors must fill them.
  static constexpr Index column_lanes = stage_of(Line, count - 1).l >= lanes ? lanes : lanes / 2;
  /// The first stage that takes columns; the earlier ones take groups.
  static constexpr Index first_by_columns = [] {
    Index i = 0;
    while (stage_of(Line, i).l < column_lanes) ++i;
    return i;
  }();
  static constexpr Index group_lanes = [] {
    for (Index i = 0; i < first_by_columns; ++i)
      if (stage_of(Line, i).m < lanes) return lanes / 2;
    return lanes;
  }();
  static constexpr Index square = min(group_lanes, column_lanes);
  static constexpr bool fits = [] {
    if (column_lanes < 2 || group_lanes < 2 || first_by_columns == 0) return false;
    for (Index i = 0; i < count; ++i) {
      Stage stage = stage_of(Line, i);
      bool by_columns = i >= first_by_columns;
      if (by_columns ? stage.l % column_lanes != 0 : stage.m % group_lanes != 0) return false;
      if (!has_kind(butterfly_of<T>(Line, i))) return false;
    }
    Index l = stage_of(Line, first_by_columns).l;
    return l % square == 0 && (n / l) % square == 0;
  }();

  template <int Lanes>
  using V = Vec<R, Isa, Lanes>;

  /// A stage that takes groups: from the caller, or from `in`, to `out`.
  template <Index I, Along Where>
  [[gnu::always_inline]] static void by_groups(const WholeStage<T>& stage, const R* from, Index stride,
                                               const R* in, R* out) {
    using W = V<group_lanes>;
    constexpr Stage shape = stage_of(Line, I);
    constexpr Index r = shape.radix, l = shape.l, m = shape.m;
    constexpr auto butterfly = kind<butterfly_of<T>(Line, I)>();
    bool unit = stage.before == T{1, 1};
    for (Index j = 0; j < l; ++j)
      for (Index k = 0; k < m; k += group_lanes) {
        Split<W> x[r];
        unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
          if constexpr (I == 0) {
            x[t] = load_numbers<W>(from + 2 * (t * m + k) * stride, stride);
          } else {
            const R* place = in + j * r * m + t * m + k;
            x[t] = {W::load(place), W::load(place + n)};
          }
          if (!unit) x[t] = times(x[t], stage.before);
        });
        butterfly(x);
        unrolled<r>([&](int s) VORN_INLINE_LAMBDA {
          Split<W> y = s == 0 ? x[0] : x[s] * twiddles_of<Where, W>(stage, s, k);
          R* place = out + (s * l + j) * m + k;
          y.re.store(place);
          y.im.store(place + n);
        });
      }
  }

  /// Turns the data of the stages by groups into that of the stages by columns.
  static void transpose_columns(const R* in, R* out) {
    using W = V<square>;
    constexpr Index l = stage_of(Line, first_by_columns).l, q = n / l;
    for (Index part = 0; part < 2 * n; part += n)
      for (Index j = 0; j < l; j += square)
        for (Index i = 0; i < q; i += square) {
          std::array<W, square> rows;
          unrolled<square>([&](int a) VORN_INLINE_LAMBDA { rows[a] = W::load(in + part + (j + a) * q + i); });
          rows = transposed_squares(rows);
          unrolled<square>([&](int a) VORN_INLINE_LAMBDA { rows[a].store(out + part + (i + a) * l + j); });
        }
  }

  /// A stage that takes columns, from `in` to `out`, or to the caller if it is the last.
  template <Index I>
  [[gnu::always_inline]] static void by_columns(const WholeStage<T>& stage, const R* in, R* out, R* to,
                                                Index stride) {
    using W = V<column_lanes>;
    constexpr Stage shape = stage_of(Line, I);
    constexpr Index r = shape.radix, l = shape.l, m = shape.m;
    constexpr auto butterfly = kind<butterfly_of<T>(Line, I)>();
    bool unit_before = stage.before == T{1, 1}, unit_after = stage.after == T{1, 1};
    for (Index k = 0; k < m; ++k) {
      const R* twiddles = shape.last() ? nullptr : stage.at(1, k);
      Index output = k < stage.first_end ? stage.layout.output : stage.later_layout.output;
      Index imaginary = stage.imaginary_of(k);
      for (Index j = 0; j < l; j += column_lanes) {
        Split<W> x[r];
        unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
          const R* place = in + t * l * m + k * l + j;
          x[t] = {W::load(place), W::load(place + n)};
          if (!unit_before) x[t] = times(x[t], stage.before);
        });
        butterfly(x);
        unrolled<r>([&](int s) VORN_INLINE_LAMBDA {
          Split<W> y = x[s];
          if constexpr (shape.last()) {
            if (!unit_after) y = times(y, stage.after);
            store_numbers(y, to + 2 * (s * l + j) * stride, stride);
          } else {
            if (s > 0) {
              const R* re = twiddles + (s - 1) * output;
              y = y * Multiplier<Split<W>>::splat(re[0], re[imaginary]);
            }
            R* place = out + k * l * r + s * l + j;
            y.re.store(place);
            y.im.store(place + n);
          }
        });
      }
    }
  }

  static void run(const WholeStages<T>& all, const T* from, Index from_stride, T* to, Index to_stride,
                  T* scratch) {
    alignas(cache_line_bytes) R local[2 * n];
    R *in = as_reals(scratch), *out = local;
    unrolled<count>([&](auto i) VORN_INLINE_LAMBDA {
      const WholeStage<T>& stage = all.stages[i];
      if constexpr (i < first_by_columns) {
        auto run = [&]<Along Where>() VORN_INLINE_LAMBDA {
          by_groups<i, Where>(stage, as_reals(from), from_stride, in, out);
        };
        switch (along(stage, group_lanes)) {
          case Along::neighbours: run.template operator()<Along::neighbours>(); break;
          case Along::interleaved: run.template operator()<Along::interleaved>(); break;
          case Along::slots: run.template operator()<Along::slots>(); break;
          case Along::anywhere: run.template operator()<Along::anywhere>(); break;
        }
        std::swap(in, out);
      } else {
        if constexpr (i == first_by_columns) {
          transpose_columns(in, out);
          std::swap(in, out);
        }
        by_columns<i>(stage, in, out, as_reals(to), to_stride);
        std::swap(in, out);
      }
    });
  }
};

template <Scalar T, class Isa, const WholeLine& Line>
WholeCodelet<T> codelet_of() {
  using C = Codelet<T, Isa, Line>;
  if constexpr (C::fits) {
    return &C::run;
  } else {
    return nullptr;
  }
}

template <Scalar T, class Isa, const auto& Lines, std::size_t... I>
WholeCodelet<T> find(Index n, Algorithm algorithm, std::span<const Index> radices,
                     std::span<const Butterfly> butterflies, std::index_sequence<I...>) {
  WholeCodelet<T> found = nullptr;
  auto consider = [&]<const WholeLine & Line>() {
    constexpr Index count = stages_in(Line);
    if (found || Line.n != n || Line.algorithm != algorithm || std::ssize(radices) != count) return;
    for (Index i = 0; i < count; ++i)
      if (radices[i] != Line.radices[i] || butterflies[i] != butterfly_of<T>(Line, i)) return;
    found = codelet_of<T, Isa, Line>();
  };
  (consider.template operator()<Lines[I]>(), ...);
  return found;
}

}  // namespace

template <Scalar T, class Isa>
WholeCodelet<T> whole_codelet(Index n, Algorithm algorithm, std::span<const Index> radices,
                              std::span<const Butterfly> butterflies) {
  constexpr auto& lines = is_single<T> ? single_whole_lines : double_whole_lines;
  return find<T, Isa, lines>(n, algorithm, radices, butterflies,
                             std::make_index_sequence<std::size(lines)>{});
}

VORN_INSTANTIATE_COMPLEX(whole_codelet, Target);

}  // namespace vorn::fft
