// The codelets: each runs the schedule that codelet_layout.h works out from its design, by the step functions
// here. Each butterfly sees the inputs, twiddles and factors of the stages run one by one, so it gives their
// bits.
//
// In this file, in order: the loads and stores of interleaved numbers; `CodeletBody`, a design's step
// functions (the copy of twiddles in lane order, the stages by groups with the stores that cross, the
// transpose, the stages by columns, the last stage on interleaved numbers, the stages that run together in
// registers) and the runner that takes the steps of its schedule; `builds`, which turns the reason why a
// design has no codelet into one error as the list compiles; and `find_codelet`, which gives a plan the
// codelet of the first design that has its stages, butterflies and factors.
#include <memory>
#include "fft/complex/codelet_layout.h"

#include "frame/opaque.h"

namespace vorn::fft {
namespace {

using namespace codelet_layout;

/// `V::lanes` neighbouring numbers, as real and imaginary parts. The halves of a wide vector are loaded
/// apart, since a shuffle across them costs more than the loads.
template <Simd V, class R>
VORN_INLINE Split<V> load_numbers(const R* from) {
  constexpr int w = V::lanes;
  if constexpr (sizeof(V) == 32) {
    using H = typename V::Half;
    return split(joined<V>(H::load(from), H::load(from + w)),
                 joined<V>(H::load(from + w / 2), H::load(from + w + w / 2)));
  } else {
    return split(V::load(from), V::load(from + w));
  }
}

template <Simd V, class R>
VORN_INLINE void store_numbers(Split<V> z, R* to) {
  constexpr int w = V::lanes;
  V low = interleaved<0>(z), high = interleaved<1>(z);
  if constexpr (sizeof(V) == 32) {
    half<0>(low).store(to);
    half<0>(high).store(to + w / 2);
    half<1>(low).store(to + w);
    half<1>(high).store(to + w + w / 2);
  } else {
    low.store(to);
    high.store(to + w);
  }
}

/// The step functions of a design's codelet, and the runner that takes them in the order of its schedule.
template <Scalar T, class Isa, const CodeletDesign& Design>
struct CodeletBody {
  using R = RealOf<T>;
  using L = Layout<T, Isa::vector_bytes / sizeof(R), Design>;
  static constexpr Index n = L::n, count = L::count, lanes = L::lanes, first_by_columns = L::first_by_columns,
                         square = L::square, apart = L::apart;
  static constexpr bool in_lane_order = L::in_lane_order, groups_in_lane_order = L::groups_in_lane_order;
  static constexpr Crossing crossing = L::crossing;
  static constexpr const auto &passes = L::passes, &split_order = L::split_order;

  static_assert(L::well_formed, "the schedule of this codelet does not run each stage once, in order");

  template <int Lanes>
  using V = Vec<R, Isa, Lanes>;

  /// The factors of stage I: those of the last from the run, the others from the plan.
  template <Index I>
  VORN_INLINE static EndStage<T> factors_of(const CodeletStages<T>& all, const EndStage<T>& end) {
    if constexpr (I == count - 1) {
      return end;
    } else {
      return {all.before[I], all.after[I]};
    }
  }

  /// The parts of a factor, each in every lane.
  template <class W>
  VORN_INLINE static Split<W> factor(T z) {
    return {W::splat(z.re), W::splat(z.im)};
  }

  /// Lane p of the lower (0) or upper (1) half of a vector of groups in the order of `split`, from two
  /// halves of neighbouring groups.
  template <int Which>
  static constexpr int picked(int p) {
    return int(split_order[Which * lanes / 2 + p]);
  }

  /// Copies the twiddles of the stages by groups in the order of their lanes: so that a plan made for one
  /// call costs little more, by halves of vectors where the table has the groups side by side.
  static void copy_lane_twiddles(const R* table, R* to) {
    if constexpr (groups_in_lane_order) {
      using H = V<lanes / 2>;
      unrolled<first_by_columns>([&](auto i) {
        constexpr Stage shape = stage_of<T>(Design, i);
        R* place = to + L::template lane_twiddles_at<i>;
        for (Index s = 1; s < shape.radix; ++s)
          for (Index k = 0; k < shape.m; k += lanes, place += 2 * lanes)
            for (Index part = 0; part < 2; ++part) {
              const R* from = table + L::template twiddle_at<i>(s, k) + part * L::template imaginary<i>;
              R* copy = place + part * lanes;
              if constexpr (L::template groups_side_by_side<i>) {
                H low = H::load(from), high = H::load(from + lanes / 2);
                shuffle<picked<0>>(low, high).store(copy);
                shuffle<picked<1>>(low, high).store(copy + lanes / 2);
              } else {
                for (Index p = 0; p < lanes; ++p)
                  copy[p] = table[L::template twiddle_at<i>(s, k + split_order[p]) +
                                  part * L::template imaginary<i>];
              }
            }
      });
    }
  }

  /// Where the stages by groups find their twiddles: in the table, or in the copy in the order of lanes.
  VORN_INLINE static const R* group_twiddles(const CodeletStages<T>& all) {
    return groups_in_lane_order ? all.lane_twiddles.data() : all.table;
  }

  /// The twiddles of output s in the vector of groups from k on, from `group_twiddles`.
  template <Index I, Index S, class W>
  VORN_INLINE static Multiplier<Split<W>> twiddles_of(const R* table, Index k) {
    constexpr Along where = passes[I].along;
    const R* re = table + L::template twiddle_at<I>(S, k);
    if constexpr (groups_in_lane_order) {
      const R* copy = table + L::template lane_twiddles_at<I> + ((S - 1) * stage_of<T>(Design, I).m + k) * 2;
      return {W::load(copy), W::load(copy + W::lanes)};
    } else if constexpr (where == Along::interleaved) {
      Split<W> z = load_numbers<W>(re);
      return {z.re, z.im};
    } else if constexpr (where == Along::slots && sizeof(W) == 32) {
      using H = typename W::Half;
      const R* next = table + L::template twiddle_at<I>(S, k + W::lanes / 2);
      return {joined<W>(H::load(re), H::load(next)),
              joined<W>(H::load(re + L::template imaginary<I>), H::load(next + L::template imaginary<I>))};
    } else {
      return {W::load(re), W::load(re + L::template imaginary<I>)};
    }
  }

  /// A stage that takes groups: from the caller, or from `in`, to `out`.
  template <Index I, FactorKind Before>
  [[gnu::noinline, gnu::aligned(64)]] static void by_groups(const CodeletStages<T>& all, const R* from,
                                                            const R* in, R* out) {
    constexpr Index lanes_here = passes[I].lanes;
    using W = V<lanes_here>;
    constexpr Stage shape = stage_of<T>(Design, I);
    constexpr Index r = shape.radix, l = shape.l, m = shape.m;
    constexpr auto butterfly = codelet_butterfly<butterfly_of<T>(Design, I), T>();
    const R* table = group_twiddles(all);
    const Split<W> before = factor<W>(all.before[I]);
    // Unrolled, with the twiddles at constant offsets, the loops over groups ran 1.05-1.4 times as long for
    // 128 and 256 points, though with up to 6% fewer instructions: the code outgrew the processor's cache
    // of decoded instructions.
    for (Index k = 0; k < m; k += lanes_here) {
      for (Index j = 0; j < l; ++j) {
        Split<W> x[r];
        unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
          if constexpr (I == 0 && groups_in_lane_order) {
            const R* place = from + 2 * (t * m + k);
            x[t] = split(W::load(place), W::load(place + lanes_here));
          } else if constexpr (I == 0) {
            x[t] = load_numbers<W>(from + 2 * (t * m + k));
          } else {
            const R* place = in + j * r * m + t * m + k;
            x[t] = {W::load(place), W::load(place + apart)};
          }
          x[t] = times<Before>(x[t], before);
        });
        butterfly(x);
        unrolled<r - 1>([&](auto s)
                            VORN_INLINE_LAMBDA { x[s + 1] = x[s + 1] * twiddles_of<I, s + 1, W>(table, k); });
        if constexpr (crossing == Crossing::stored_interleaved) {
          store_interleaved(x, out + 2 * k * r);
        } else if constexpr (crossing == Crossing::stored_in_lane_order) {
          store_in_lane_order(x, out + k * r);
        } else if constexpr (crossing == Crossing::stored_transposed) {
          store_transposed(x, out + k * r);
        } else {
          unrolled<r>([&](int s) VORN_INLINE_LAMBDA {
            R* place = out + (s * l + j) * m + k;
            x[s].re.store(place);
            x[s].im.store(place + apart);
          });
        }
      }
    }
  }

  /// The outputs of the first stage, one vector of groups for each, as the stages by columns take them: those
  /// of group k are neighbours, from `to + k·r` on. The halves of a wide vector are transposed apart.
  template <class W, int Radix>
  VORN_INLINE static void store_transposed(Split<W> (&x)[Radix], R* to) {
    constexpr int side = sizeof(W) == 32 ? W::lanes / 2 : W::lanes;
    unrolled<Radix / side>([&](int block) VORN_INLINE_LAMBDA {
      for (Index part = 0; part <= apart; part += apart) {
        std::array<W, side> rows;
        unrolled<side>([&](int a) VORN_INLINE_LAMBDA {
          const Split<W>& z = x[block * side + a];
          rows[a] = part == 0 ? z.re : z.im;
        });
        rows = transposed_squares(rows);
        unrolled<side>([&](int c) VORN_INLINE_LAMBDA {
          R* place = to + part + c * Radix + block * side;
          if constexpr (sizeof(W) == 32) {
            half<0>(rows[c]).store(place);
            half<1>(rows[c]).store(place + side * Radix);
          } else {
            rows[c].store(place);
          }
        });
      }
    });
  }

  /// The outputs of a lone first stage, one vector of groups for each, as interleaved numbers: output s of
  /// group k from `to + 2·(k·r + s)` on. The parts are unpacked within the halves of each vector, and then
  /// the halves of outputs 2c and 2c + 1 joined, which are the two columns of one group.
  template <class W, int Radix>
  VORN_INLINE static void store_interleaved(const Split<W> (&x)[Radix], R* to) {
    constexpr int half = W::lanes / 2, groups = W::lanes / 2;
    unrolled<Radix / 2>([&](int c) VORN_INLINE_LAMBDA {
      unrolled<2>([&](auto which) VORN_INLINE_LAMBDA {
        // Lanes `which` and `which + groups` of each of the two columns; each holds its group, or the group
        // of `split_order`.
        auto group = [](Index lane) { return groups_in_lane_order ? split_order[lane] : lane; };
        W a = interleaved<which>(x[2 * c]), b = interleaved<which>(x[2 * c + 1]);
        shuffle<lower_halves<W::lanes>>(a, b).store(to + 2 * (group(which) * Radix + 2 * c));
        shuffle<upper_halves<W::lanes>>(a, b).store(to + 2 * (group(which + groups) * Radix + 2 * c));
      });
    });
    static_assert(half == 2, "two numbers in each half");
  }
  /// The outputs of a lone first stage, one vector of four groups for each, as the stages by columns in lane
  /// order take them: the parts of output s of group k at `to + k·r + s` and `apart` further, the vector of
  /// outputs from 4b on holding outputs 4b, 4b + 2, 4b + 1 and 4b + 3.
  template <class W, int Radix>
  VORN_INLINE static void store_in_lane_order(const Split<W> (&x)[Radix], R* to) {
    static_assert(W::lanes == 4);
    unrolled<Radix / 4>([&](int b) VORN_INLINE_LAMBDA {
      for (Index part = 0; part <= apart; part += apart) {
        auto row = [&](int s) VORN_INLINE_LAMBDA { return part == 0 ? x[4 * b + s].re : x[4 * b + s].im; };
        // Lanes 0 and 2, or 1 and 3, of outputs 0 and 2, and of outputs 1 and 3; each lane holds its group,
        // or the group of `split_order`.
        auto group = [](Index lane) { return groups_in_lane_order ? split_order[lane] : lane; };
        unrolled<2>([&](auto odd) VORN_INLINE_LAMBDA {
          W even_rows = shuffle<unpacked<odd>>(row(0), row(2)),
            odd_rows = shuffle<unpacked<odd>>(row(1), row(3));
          shuffle<lower_halves<4>>(even_rows, odd_rows).store(to + part + group(odd) * Radix + 4 * b);
          shuffle<upper_halves<4>>(even_rows, odd_rows).store(to + part + group(odd + 2) * Radix + 4 * b);
        });
      }
    });
  }
  /// Lanes `Which` and `Which + 2` of two vectors of four, within their halves.
  template <int Which>
  static constexpr int unpacked(int i) {
    return (i % 2 == 0 ? 0 : 4) + (i / 2) * 2 + Which;
  }
  template <int Lanes>
  static constexpr int lower_halves(int i) {
    return i < Lanes / 2 ? i : i + Lanes / 2;
  }
  template <int Lanes>
  static constexpr int upper_halves(int i) {
    return i < Lanes / 2 ? i + Lanes / 2 : i + Lanes;
  }

  /// Transposes a square of `square` rows, each `square` reals, `from` rows `in_row` apart `to` rows
  /// `out_row` apart. The halves of a wide vector are loaded apart, and each half transposed in place.
  VORN_INLINE static void transpose_square(const R* from, Index in_row, R* to, Index out_row) {
    using W = V<square>;
    if constexpr (sizeof(W) == 32) {
      using H = typename W::Half;
      constexpr int half = square / 2;
      std::array<W, half> low, high;
      unrolled<half>([&](auto a) VORN_INLINE_LAMBDA {
        constexpr Index up = in_lane_order ? split_order[a] : a,
                        down = in_lane_order ? split_order[a + half] : a + half;
        const R *upper = from + up * in_row, *lower = from + down * in_row;
        low[a] = joined<W>(H::load(upper), H::load(lower));
        high[a] = joined<W>(H::load(upper + half), H::load(lower + half));
      });
      low = transposed_squares(low);
      high = transposed_squares(high);
      unrolled<half>([&](auto c) VORN_INLINE_LAMBDA {
        constexpr Index up = groups_in_lane_order ? split_order[c] : c,
                        down = groups_in_lane_order ? split_order[c + half] : c + half;
        low[c].store(to + up * out_row);
        high[c].store(to + down * out_row);
      });
    } else {
      std::array<W, square> rows;
      unrolled<square>([&](int a) VORN_INLINE_LAMBDA { rows[a] = W::load(from + a * in_row); });
      rows = transposed_squares(rows);
      unrolled<square>([&](int a) VORN_INLINE_LAMBDA { rows[a].store(to + a * out_row); });
    }
  }

  /// Turns the data of the stages by groups into that of the stages by columns.
  [[gnu::noinline, gnu::aligned(64)]] static void transpose_columns(const R* in, R* out) {
    constexpr Index l = stage_of<T>(Design, first_by_columns).l, q = n / l;
    for (Index part = 0; part <= apart; part += apart)
      for (Index j = 0; j < l; j += square)
        for (Index i = 0; i < q; i += square)
          transpose_square(in + part + j * q + i, q, out + part + i * l + j, l);
  }

  /// A stage that takes columns, from `in` to `out`, or to the caller if it is the last.
  template <Index I, FactorKind Before, FactorKind After>
  [[gnu::noinline, gnu::aligned(64)]] static void by_columns(const CodeletStages<T>& all,
                                                             const EndStage<T>& end, const R* in, R* out,
                                                             R* to) {
    constexpr Index lanes_here = passes[I].lanes, groups = passes[I].groups, columns = passes[I].columns();
    using W = V<lanes_here>;
    constexpr Stage shape = stage_of<T>(Design, I);
    constexpr Index r = shape.radix, l = shape.l, m = shape.m;
    constexpr auto butterfly = codelet_butterfly<butterfly_of<T>(Design, I), T>();
    const R* table = all.table;
    // In registers: the compiler would load them again after every store.
    const EndStage<T> factors = factors_of<I>(all, end);
    const Split<W> before = factor<W>(factors.before), after = factor<W>(factors.after);
    // Two groups in a vector are neighbours in the inputs, and their outputs lie `l·r` apart.
    for (Index k = 0; k < m; k += groups) {
      for (Index j = 0; j < l; j += columns) {
        Split<W> x[r];
        unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
          const R* place = in + t * l * m + k * l + j;
          x[t] = times<Before>(Split<W>{W::load(place), W::load(place + apart)}, before);
        });
        butterfly(x);
        unrolled<r>([&](auto s) VORN_INLINE_LAMBDA {
          Split<W> y = x[s];
          if constexpr (shape.last()) {
            y = times<After>(y, after);
            if constexpr (in_lane_order) {
              interleaved<0>(y).store(to + 2 * (s * l + j));
              interleaved<1>(y).store(to + 2 * (s * l + j) + lanes_here);
            } else {
              store_numbers(y, to + 2 * (s * l + j));
            }
          } else {
            if constexpr (s > 0 && groups == 2) {
              // Each half of a vector of twiddles is one group's, as often as the half holds.
              using H = typename W::Half;
              constexpr Index im = L::template imaginary<I>;
              const R *re = table + L::template twiddle_at<I>(s, k),
                      *next = table + L::template twiddle_at<I>(s, k + 1);
              y = y * Multiplier<Split<W>>{joined<W>(H::load(re), H::load(next)),
                                           joined<W>(H::load(re + im), H::load(next + im))};
            } else if constexpr (s > 0) {
              const R* re = table + L::template twiddle_at<I>(s, k);
              y = y * Multiplier<Split<W>>::splat(re[0], re[L::template imaginary<I>]);
            }
            R* place = out + k * l * r + s * l + j;
            if constexpr (groups == 2) {
              half<0>(y.re).store(place);
              half<1>(y.re).store(place + l * r);
              half<0>(y.im).store(place + apart);
              half<1>(y.im).store(place + apart + l * r);
            } else {
              y.re.store(place);
              y.im.store(place + apart);
            }
          }
        });
      }
    }
  }

  /// The last stage on interleaved numbers: the first (0) or second (1) half of the columns of each vector.
  template <Index I, FactorKind Before, FactorKind After, int Which>
  VORN_INLINE static void interleaved_last(const EndStage<T>& end, const R* in, R* to) {
    constexpr Index lanes_here = passes[I].lanes;
    using W = V<lanes_here>;
    constexpr Stage shape = stage_of<T>(Design, I);
    constexpr Index r = shape.radix, l = shape.l;
    constexpr auto butterfly = codelet_butterfly<butterfly_of<T>(Design, I), T>();
    // The two halves load the same vectors: kept for the second, they would take the registers of the first.
    opaque(in);
    static_assert(I == count - 1);
    const Split<W> before = factor<W>(end.before);
    const W after =
        W::generate([&](int i) VORN_INLINE_LAMBDA { return i % 2 == 0 ? end.after.re : end.after.im; });
    const W before_both =
        W::generate([&](int i) VORN_INLINE_LAMBDA { return i % 2 == 0 ? end.before.re : end.before.im; });
    for (Index j = 0; j < l; j += lanes_here) {
      W x[r];
      unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
        if constexpr (crossing == Crossing::stored_interleaved) {
          x[t] = times<Before>(W::load(in + 2 * (t * l + j) + Which * lanes_here), before_both);
        } else {
          const R* place = in + t * l + j;
          x[t] = interleaved<Which>(times<Before>(Split<W>{W::load(place), W::load(place + apart)}, before));
        }
      });
      auto put = [&](int s, W y) VORN_INLINE_LAMBDA {
        if (After != FactorKind::one) y = y * after;
        y.store(to + 2 * (s * l + j) + Which * lanes_here);
      };
      // Stored as soon as it is made, an output frees its register.
      if constexpr (requires { butterfly(x, put); }) {
        butterfly(x, put);
      } else {
        butterfly(x);
        unrolled<r>([&](int s) VORN_INLINE_LAMBDA { put(s, x[s]); });
      }
    }
  }

  /// A square of rows, each a vector of groups, as vectors of columns, in registers: each half of a row
  /// meets the same half of another, and a square of a quarter of the size is transposed within each half.
  /// The rows are taken in the order of `split` where the stages by columns keep it, and the columns come
  /// out in the order of the groups. This is the real (0) or the imaginary (1) part.
  template <int Part, class W>
  VORN_INLINE static std::array<W, lanes> transposed(const Split<W> (&rows)[lanes]) {
    constexpr int side = lanes / 2;
    std::array<W, side> low, high;
    unrolled<side>([&](auto a) VORN_INLINE_LAMBDA {
      constexpr Index up = in_lane_order ? split_order[a] : a,
                      down = in_lane_order ? split_order[a + side] : a + side;
      W upper = Part == 0 ? rows[up].re : rows[up].im, lower = Part == 0 ? rows[down].re : rows[down].im;
      low[a] = joined<W>(half<0>(upper), half<0>(lower));
      high[a] = joined<W>(half<1>(upper), half<1>(lower));
    });
    low = transposed_squares(low);
    high = transposed_squares(high);
    std::array<W, lanes> columns;
    unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
      columns[groups_in_lane_order ? split_order[c] : c] = low[c];
      columns[groups_in_lane_order ? split_order[c + side] : c + side] = high[c];
    });
    return columns;
  }

  template <class W>
  VORN_INLINE static void transpose_in_registers(Split<W> (&rows)[lanes]) {
    std::array<W, lanes> re = transposed<0>(rows), im = transposed<1>(rows);
    unrolled<lanes>([&](int c) VORN_INLINE_LAMBDA { rows[c] = {re[c], im[c]}; });
  }

  /// A vector of inputs of the first stage, from element `at` of the caller's on, in the order of `split`.
  template <class W, FactorKind Before>
  VORN_INLINE static Split<W> first_inputs(const R* from, Index at, const Split<W>& before) {
    const R* place = from + 2 * at;
    return times<Before>(split(W::load(place), W::load(place + W::lanes)), before);
  }

  /// Both stages of a square: the outputs of the first, groups in lanes, transposed in registers into the
  /// inputs of the second, columns in lanes.
  template <FactorKind Before, FactorKind LastBefore, FactorKind After>
  [[gnu::noinline, gnu::aligned(64)]] static void square_in_registers(const CodeletStages<T>& all,
                                                                      const EndStage<T>& end, const R* from,
                                                                      R* to) {
    using W = V<lanes>;
    constexpr auto first = codelet_butterfly<butterfly_of<T>(Design, 0), T>();
    constexpr auto last = codelet_butterfly<butterfly_of<T>(Design, 1), T>();
    const R* twiddles = group_twiddles(all);
    Split<W> x[lanes];
    const Split<W> before = factor<W>(all.before[0]);
    unrolled<lanes>([&](int t)
                        VORN_INLINE_LAMBDA { x[t] = first_inputs<W, Before>(from, t * lanes, before); });
    first(x);
    unrolled<lanes - 1>(
        [&](auto s) VORN_INLINE_LAMBDA { x[s + 1] = x[s + 1] * twiddles_of<0, s + 1, W>(twiddles, 0); });
    // Row s of the square is output s of the first stage.
    transpose_in_registers(x);
    const Split<W> last_before = factor<W>(end.before), after = factor<W>(end.after);
    unrolled<lanes>([&](int t) VORN_INLINE_LAMBDA { x[t] = times<LastBefore>(x[t], last_before); });
    last(x);
    unrolled<lanes>([&](int s) VORN_INLINE_LAMBDA {
      Split<W> z = times<After>(x[s], after);
      interleaved<0>(z).store(to + 2 * s * lanes);
      interleaved<1>(z).store(to + 2 * s * lanes + lanes);
    });
  }

  /// The first two stages, by groups, whose radices fill a vector: for each vector of groups of the second,
  /// the groups of the first that feed it, both stages, and the transpose into columns, all in registers.
  template <FactorKind Before>
  [[gnu::noinline, gnu::aligned(64)]] static void first_two_in_registers(const CodeletStages<T>& all,
                                                                         const R* from, R* out) {
    using W = V<lanes>;
    constexpr Stage zero = stage_of<T>(Design, 0), one = stage_of<T>(Design, 1);
    constexpr Index r0 = zero.radix, r1 = one.radix, m0 = zero.m, m1 = one.m;
    constexpr auto first = codelet_butterfly<butterfly_of<T>(Design, 0), T>();
    constexpr auto second = codelet_butterfly<butterfly_of<T>(Design, 1), T>();
    const R* twiddles = group_twiddles(all);
    const Split<W> before = factor<W>(all.before[0]);
    for (Index k = 0; k < m1; k += lanes) {
      // Input t of group k of the second stage is output 0 of group t·m1 + k of the first; row s·r0 + j of
      // the square is its output s in column j.
      Split<W> x[r1][r0], rows[lanes];
      unrolled<r1>([&](auto t) VORN_INLINE_LAMBDA {
        unrolled<r0>([&](int u) VORN_INLINE_LAMBDA {
          x[t][u] = first_inputs<W, Before>(from, u * m0 + t * m1 + k, before);
        });
        first(x[t]);
        unrolled<r0 - 1>([&](auto s) VORN_INLINE_LAMBDA {
          x[t][s + 1] = x[t][s + 1] * twiddles_of<0, s + 1, W>(twiddles, t * m1 + k);
        });
      });
      unrolled<r0>([&](auto j) VORN_INLINE_LAMBDA {
        Split<W> y[r1];
        unrolled<r1>([&](int t) VORN_INLINE_LAMBDA { y[t] = x[t][j]; });
        second(y);
        unrolled<r1 - 1>(
            [&](auto s) VORN_INLINE_LAMBDA { y[s + 1] = y[s + 1] * twiddles_of<1, s + 1, W>(twiddles, k); });
        unrolled<r1>([&](int s) VORN_INLINE_LAMBDA { rows[s * r0 + j] = y[s]; });
      });
      // Each part is stored as soon as it is transposed, which frees registers for the other.
      std::array<W, lanes> re = transposed<0>(rows);
      unrolled<lanes>([&](int c) VORN_INLINE_LAMBDA { re[c].store(out + (k + c) * lanes); });
      std::array<W, lanes> im = transposed<1>(rows);
      unrolled<lanes>([&](int c) VORN_INLINE_LAMBDA { im[c].store(out + (k + c) * lanes + apart); });
    }
  }

  /// The last two stages: output s of group k of the first of them is input k of the vector of columns s·l
  /// of the last.
  template <FactorKind Before, FactorKind After>
  [[gnu::noinline, gnu::aligned(64)]] static void last_two_in_registers(const CodeletStages<T>& all,
                                                                        const EndStage<T>& end, const R* in,
                                                                        R* to) {
    using W = V<lanes>;
    constexpr Index I = count - 2;
    constexpr Stage shape = stage_of<T>(Design, I), last = stage_of<T>(Design, I + 1);
    constexpr Index r = shape.radix, l = shape.l, m = shape.m, final_l = last.l;
    static_assert(last.radix == m && l == lanes);
    constexpr auto butterfly = codelet_butterfly<butterfly_of<T>(Design, I), T>();
    constexpr auto final_butterfly = codelet_butterfly<butterfly_of<T>(Design, I + 1), T>();
    const R* table = all.table;
    Split<W> y[r][m];
    unrolled<m>([&](auto k) VORN_INLINE_LAMBDA {
      Split<W> x[r];
      unrolled<r>([&](int t) VORN_INLINE_LAMBDA {
        const R* place = in + t * l * m + k * l;
        x[t] = {W::load(place), W::load(place + apart)};
      });
      butterfly(x);
      unrolled<r>([&](auto s) VORN_INLINE_LAMBDA {
        if constexpr (s > 0) {
          const R* re = table + L::template twiddle_at<I>(s, k);
          x[s] = x[s] * Multiplier<Split<W>>::splat(re[0], re[L::template imaginary<I>]);
        }
        y[s][k] = x[s];
      });
    });
    const Split<W> before = factor<W>(end.before), after = factor<W>(end.after);
    unrolled<r>([&](auto s) VORN_INLINE_LAMBDA {
      unrolled<m>([&](int u) VORN_INLINE_LAMBDA { y[s][u] = times<Before>(y[s][u], before); });
      final_butterfly(y[s]);
      unrolled<m>([&](int u) VORN_INLINE_LAMBDA {
        Split<W> z = times<After>(y[s][u], after);
        R* place = to + 2 * (u * final_l + s * l);
        interleaved<0>(z).store(place);
        interleaved<1>(z).store(place + lanes);
      });
    });
  }

// Each stage writes the buffer that the next one reads, which the compiler cannot follow through the shifts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  /// The steps of the schedule, one after another: each but the first and the last reads the buffer that the
  /// one before it wrote, and writes the other. The buffers lie on the stack, or in `given` where they would
  /// take more than a call keeps there.
  template <EndFactors F>
  [[gnu::aligned(64)]] static void run(const CodeletStages<T>& all, const EndStage<T>& end, const T* from,
                                       T* to, R* given) {
    if constexpr (L::schedule.size == 1) {
      take<L::schedule.steps[0], F>(all, end, as_reals(from), nullptr, nullptr, as_reals(to));
    } else if constexpr (L::buffers_given) {
      constexpr std::uintptr_t cache_line = cache_line_bytes;
      const std::uintptr_t past = reinterpret_cast<std::uintptr_t>(given) % cache_line;
      through<F>(all, end, from, to, given + (past == 0 ? 0 : (cache_line - past) / sizeof(R)));
    } else {
      alignas(cache_line_bytes) R local[L::buffer_reals];
      through<F>(all, end, from, to, local);
    }
  }

  /// `local` starts on a cache line and holds `L::buffer_reals`.
  template <EndFactors F>
  VORN_INLINE static void through(const CodeletStages<T>& all, const EndStage<T>& end, const T* from, T* to,
                                  R* local) {
    // The first buffer starts half a page after the result, modulo pages.
    auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    Index shift = Index((address(to) + page_bytes / 2 - address(local)) % page_bytes) / cache_line_bytes;
    R *in = local + shift * Index(cache_line_bytes / sizeof(R)), *out = in + L::buffer;
    // Both buffers start on a cache line, which the steps would not know from their arguments alone.
    unrolled<L::schedule.size>([&](auto i) VORN_INLINE_LAMBDA {
      take<L::schedule.steps[i], F>(all, end, as_reals(from), std::assume_aligned<cache_line_bytes>(in),
                                    std::assume_aligned<cache_line_bytes>(out), as_reals(to));
      std::swap(in, out);
    });
  }

  /// One step, with the factors of its stages: those of the inputs of the first, and of the last.
  template <Step S, EndFactors F>
  VORN_INLINE static void take(const CodeletStages<T>& all, const EndStage<T>& end, const R* from,
                               const R* in, R* out, R* to) {
    constexpr Index i = S.stage;
    constexpr FactorKind before = i == 0 ? F.first_before : i == count - 1 ? F.last_before : FactorKind::one;
    constexpr FactorKind after = i == count - 1 ? F.last_after : FactorKind::one;
    if constexpr (S.action == Action::groups) {
      by_groups<i, before>(all, from, in, out);
    } else if constexpr (S.action == Action::first_two) {
      first_two_in_registers<before>(all, from, out);
    } else if constexpr (S.action == Action::transpose) {
      transpose_columns(in, out);
    } else if constexpr (S.action == Action::columns) {
      by_columns<i, before, after>(all, end, in, out, to);
    } else if constexpr (S.action == Action::interleaved_last) {
      interleaved_last<i, before, after, 0>(end, in, to);
      interleaved_last<i, before, after, 1>(end, in, to);
    } else if constexpr (S.action == Action::last_two) {
      last_two_in_registers<F.last_before, F.last_after>(all, end, in, to);
    } else {
      square_in_registers<F.first_before, F.last_before, F.last_after>(all, end, from, to);
    }
  }
#pragma GCC diagnostic pop
};

/// Every design has a codelet at both widths of vectors, whose schedule runs every stage once, in order, each
/// step where the layout allows it, and some plan can match it. A design that has none fails here with one
/// error, which gives the reason; the compiler's note names the design (its list and place in it, its length
/// and radices).
template <Scalar T, const auto& Designs, std::size_t I, Index Length = Designs[I].n,
          std::array<Index, most_codelet_stages> Radices = Designs[I].radices.values>
constexpr bool builds() {
  using enum Refusal;
  constexpr Refusal why = refusal_of<T, Designs, I>;
  static_assert(why != too_many, "this design has more stages than a codelet runs");
  static_assert(why != product, "the radices of this design do not multiply to its length");
  static_assert(why != one_stage, "this design has one stage, which a plan runs as it is");
  static_assert(why != algorithm, "no plan of this precision has the algorithm of this design");
  static_assert(why != radix, "the algorithm of this design has no butterfly of one of its radices");
  static_assert(why != short_length, "the length of this design is one butterfly, which needs no plan");
  static_assert(why != unreached,
                "no list of factors that admission allows makes a plan of the stages and butterflies of this "
                "design");
  static_assert(why != duplicate, "an earlier design has the length, algorithm and radices of this one");
  static_assert(why != butterfly, "a stage of this design has a butterfly that no codelet has");
  static_assert(why != vectors, "a stage of this design fills no vector, neither by groups nor by columns");
  static_assert(why != stretches, "a stage of this design has its twiddles in two stretches");
  static_assert(why != crossing,
                "this design has no square to cross from the stages by groups to those by columns");
  static_assert(why != lane_twiddles,
                "the twiddles of this design, copied in lane order, outgrow `lane_twiddle_room`");
  return true;
}
template <Scalar T, const auto& Designs, std::size_t... I>
constexpr bool designs_build(std::index_sequence<I...>) {
  return (builds<T, Designs, I>() && ...);
}
static_assert(designs_build<Complex32, single_codelet_designs>(
    std::make_index_sequence<std::size(single_codelet_designs)>{}));
static_assert(designs_build<Complex64, double_codelet_designs>(
    std::make_index_sequence<std::size(double_codelet_designs)>{}));

template <Scalar T, class Isa, const CodeletDesign& Design>
CodeletFunction<T> codelet_of(EndFactors factors) {
  using C = CodeletBody<T, Isa, Design>;
  CodeletFunction<T> found = &C::template run<usual_end_factors[std::size(usual_end_factors) - 1]>;
  unrolled<std::size(usual_end_factors)>([&](auto i) {
    if (usual_end_factors[i] == factors) found = &C::template run<usual_end_factors[i]>;
  });
  return found;
}

/// Calls `on_design.template operator()<Design>()` for the first design of `Designs` that has the shape of
/// the plan. A design without a codelet has failed `builds`, and is not made here.
template <Scalar T, const auto& Designs, std::size_t... I>
void find(const CodeletShape& shape, auto on_design, std::index_sequence<I...>) {
  bool found = false;
  auto consider = [&]<std::size_t Place, const CodeletDesign& Design = Designs[Place]>() {
    constexpr Index count = stages_in(Design);
    if constexpr (refusal_of<T, Designs, Place> == Refusal::none) {
      if (found || Design.n != shape.n || Design.algorithm != shape.algorithm ||
          std::ssize(shape.radices) != count)
        return;
      for (Index i = 0; i < count; ++i)
        if (shape.radices[i] != Design.radices[i] || shape.butterflies[i] != butterfly_of<T>(Design, i) ||
            shape.offsets[i] != stage_of<T>(Design, i).offset)
          return;
      found = true;
      on_design.template operator()<Design>();
    }
  };
  (consider.template operator()<I>(), ...);
}

template <Scalar T>
void find_design(const CodeletShape& shape, auto on_design) {
  auto in = [&]<const auto & Designs>() {
    find<T, Designs>(shape, on_design, std::make_index_sequence<std::size(Designs)>{});
  };
  if constexpr (is_single<T>) {
    in.template operator()<single_codelet_designs>();
  } else {
    in.template operator()<double_codelet_designs>();
  }
}

}  // namespace

template <Scalar T, class Isa>
FoundCodelet<T> find_codelet(const CodeletShape& shape, ScaleFactors scales, CodeletStages<T>& stages) {
  FoundCodelet<T> found;
  find_design<T>(shape, [&]<const CodeletDesign & Design>() {
    using C = CodeletBody<T, Isa, Design>;
    found = {codelet_of<T, Isa, Design>(shape.factors), C::L::buffers_given ? C::L::given_reals : 0,
             codelet_of<T, Isa, Design>(scales.unit), codelet_of<T, Isa, Design>(scales.scaled)};
    C::copy_lane_twiddles(stages.table, stages.lane_twiddles.data());
  });
  return found;
}

VORN_INSTANTIATE_COMPLEX(find_codelet, Target);

}  // namespace vorn::fft
