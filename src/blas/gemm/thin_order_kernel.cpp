// Thin sums in order of depth. The vectors run across the broad lines, and the narrow values are broadcast.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "blas/gemm/streams.h"
#include "blas/gemm/thin_kernels.h"

namespace vorn::blas::real_gemm {
namespace {

/// Vectors of less than 128 bits are not examined: they are rare, and the way round a zero is always right.
template <Simd V, std::size_t N>
VORN_INLINE bool may_have_zero(const std::array<V, N>& x) {
  auto zeros = x[0].raw == 0;
  unrolled<N - 1>([&](int i) VORN_INLINE_LAMBDA { zeros |= x[i + 1].raw == 0; });
  if constexpr (sizeof zeros >= 16) {
    return any_lane(zeros);
  } else {
    return true;
  }
}

/// For each set of up to eight lanes, the numbers of its lanes, one to a byte from the lowest, and how
/// many there are.
struct LaneLists {
  std::array<std::uint64_t, 256> packed{};
  std::array<std::uint8_t, 256> count{};
};

constexpr LaneLists lane_lists() {
  LaneLists lists;
  for (unsigned set = 0; set < 256; ++set)
    for (unsigned lane = 0; lane < 8; ++lane)
      if (set >> lane & 1) lists.packed[set] |= std::uint64_t{lane} << 8 * lists.count[set]++;
  return lists;
}

inline constexpr LaneLists taken_lanes = lane_lists();

template <int Vectors>
using Tile = std::integral_constant<int, Vectors>;

/// Fewer lines than two vectors of `V` take one tile, of the narrowest vectors that two of can hold them:
/// `tile(W{}, Tile<vectors>{}, apart)`, the second vector `apart` lines after the first. Two vectors may
/// overlap, both read before either is written: the lines that they share get the same sums twice.
template <Simd V>
VORN_INLINE void in_one_tile(Index lines, auto tile) {
  if (lines > V::lanes) return tile(V{}, Tile<2>{}, lines - V::lanes);
  if (lines == V::lanes) return tile(V{}, Tile<1>{}, V::lanes);
  if constexpr (V::lanes > 1) in_one_tile<typename V::Half>(lines, tile);
}

/// There are four ways through the broad operand. The second is the faster where the steps of a line are
/// adjacent, and leaves the last few steps to the first, and beside a broad A its last few lines too, or
/// those to the fourth where the depth is short; the third where few lines lie side by side. Every sum takes
/// its terms in the same order.
template <Real T, bool Adjacent, bool BroadB, bool Finished = false>
class Sweep {
 public:
  explicit Sweep(const ThinCall<T>& call) : call_(call) {}

  void run() const {
    if constexpr (Finished) {
      if constexpr (Adjacent)
        if (takes_short_sums()) return short_sums();
      return hold_sums();
    }
    if constexpr (Adjacent && !BroadB)
      if (call_.scales_c) return short_sums();
    Index lines = call_.broad.rows(), depth = call_.broad.cols();
    if constexpr (Adjacent && BroadB)
      if (lines <= most_scaled_lines_held && depth >= least_table_steps && call_.sums.cols() <= held_columns)
        return hold_sums();
    if constexpr (Adjacent && !BroadB)
      if (lines <= most_lines_held &&
          (lines <= most_lines_held_briefly || (depth >= least_table_steps && call_.sums.cols() != 2) ||
           pair_held(lines, depth)))
        return hold_sums();
    Index done = Adjacent ? 0 : round_down(lines, lines_along);
    if constexpr (!Adjacent) {
      // Beside a broad B the lines after the whole heads take one more head, the last lines: the first way
      // takes them a few steps at a time, gathering each vector of them.
      if (BroadB && done > 0) done = lines;
      // The heads take whole units of steps: without one they would only read and write their sums.
      // Narrow lines that one call holds take all the heads in it; more take each head in turn, every call
      // on it while it is at hand.
      Index narrow_lines = call_.sums.cols();
      bool all_steps = false;
      if (depth >= unit) {
        if (narrow_lines <= most_held || narrow_lines == most_held_alone) {
          with_count<most_held_alone>(
              narrow_lines, [&]<int Count>(std::integral_constant<int, Count>) { along_heads<Count>(done); });
          all_steps = BroadB;
        } else {
          for (Index line = 0; line < done; line += lines_along)
            for (auto [narrow, later] : blocks(narrow_lines, most_held))
              with_count<most_held>(narrow.size(), [&]<int Count>(std::integral_constant<int, Count>) {
                along_head<Count>(line, done, narrow.first);
              });
        }
      }
      if (!all_steps) across_lines({0, done}, {round_down(depth, unit), depth});
      if constexpr (!BroadB)
        if (depth <= most_dot_depth) return dot_sums({done, lines});
    }
    across_lines({done, lines}, {0, depth});
  }

 private:
  using Full = Vec<T, Target>;
  static constexpr int unit = unit_lanes<T>;

  /// Whether so many chains of sums held in registers through the steps wait on their additions, which
  /// a choice after each addition would lengthen. More fill the adder without that, and with the registers
  /// that factors of -0 take, spilled (`DGEMM` NT 4 by 9 by 49 took 1.3 times as long).
  static constexpr bool few_chains(int chains) { return chains < chains_held; }

  /// Calls `body(add)`, where `add(i, y, sum)` is the sum with the term of x[i] and the narrow value y: where
  /// `Few` chains of sums take the terms, without a choice after the addition. Sums in memory, a few steps
  /// at a time, wait on little.
  template <bool Few, Simd V, std::size_t N>
  VORN_INLINE static void with_terms(const std::array<V, N>& x, T alpha, auto body) {
    if constexpr (!BroadB) {
      body([&](int i, T y, V sum) VORN_INLINE_LAMBDA { return mul_add(x[i], V::splat(y), sum); });
    } else if (!may_have_zero(x)) [[likely]] {
      body([&](int i, T y, V sum) VORN_INLINE_LAMBDA { return mul_add(alpha * x[i], V::splat(y), sum); });
    } else if constexpr (!Few) {
      // The factor of a skipped term is cleared too, so that an infinity in it raises no exception. Chosen
      // after the addition, a term leaves the factors of the others as they were: factors of -0 cost a
      // twelfth more instructions a step in memory (`DGEMM` NT 1 by 108 by 40, 1.2 times as long).
      body([&](int i, T y, V sum) VORN_INLINE_LAMBDA {
        auto taken = x[i].raw != 0;
        V added = mul_add(alpha * x[i], V{taken ? V::splat(y).raw : V::zero().raw}, sum);
        return V{taken ? added.raw : sum.raw};
      });
    } else {
      // A skipped term is -0 times +0: adding -0 leaves every sum as it was, so that no choice waits on the
      // chain of additions (`SGEMM` NN 3 by 108 by 17, every eleventh b zero, 640 → 590 ns), and the cleared
      // narrow factor lets an infinity in it raise no exception.
      auto taken = array_of<N>([&](int i) VORN_INLINE_LAMBDA { return x[i].raw != 0; });
      auto scaled = array_of<N>(
          [&](int i) VORN_INLINE_LAMBDA { return V{taken[i] ? (alpha * x[i]).raw : V::splat(-T{0}).raw}; });
      body([&](int i, T y, V sum) VORN_INLINE_LAMBDA {
        return mul_add(scaled[i], V{taken[i] ? V::splat(y).raw : V::zero().raw}, sum);
      });
    }
  }

  // The first way: a few steps at a time are taken in all the lines, and the sums stay in memory.

  /// One narrow line's sums, and its values for the present steps.
  template <int Steps>
  struct Column {
    T* sums;
    std::array<T, Steps> factors;
  };

  static constexpr int steps_at_a_time = 4;

  void across_lines(Range lines, Range steps) const {
    if (lines.empty()) return;
    Range narrow{0, call_.sums.cols()};
    Index step = steps.first;
    for (; step + steps_at_a_time <= steps.end; step += steps_at_a_time)
      take_steps<steps_at_a_time>(lines, narrow, step);
    // The last two or three steps go together too, so that the sums are read and written once for them.
    if (steps.end - step == 1) take_steps<1>(lines, narrow, step);
    if (steps.end - step > 1) take_last_steps(lines, narrow, {step, steps.end});
  }

  [[gnu::noinline]] void take_last_steps(Range lines, Range narrow, Range steps) const {
    with_count<steps_at_a_time - 1>(steps.size(), [&]<int Steps>(std::integral_constant<int, Steps>) {
      if constexpr (Steps > 1) take_steps<Steps>(lines, narrow, steps.first);
    });
  }

  /// A line of a narrow B that has a zero among these steps takes the others one by one.
  template <int Steps>
  [[gnu::noinline]] void take_steps(Range lines, Range narrow, Index step) const {
    bool narrow_b = call_.scaled_b == ScaledB::narrow;
    Column<Steps> columns[most_narrow_lines];
    Index count = 0;
    for (Index j = narrow.first; j < narrow.end; ++j) {
      Vector<const T> values = row_of(call_.narrow, j)({step, step + Steps});
      bool skips = false;
      unrolled<Steps>([&](int s) VORN_INLINE_LAMBDA {
        skips |= narrow_b && values[s] == 0;
        columns[count].factors[s] = narrow_b ? call_.alpha * values[s] : values[s];
      });
      if (!skips) {
        columns[count++].sums = &call_.sums(0, j);
      } else if constexpr (Steps > 1) {
        for (int s = 0; s < Steps; ++s)
          if (values[s] != 0) take_steps<1>(lines, {j, j + 1}, step + s);
      }
    }
    if (count > 0) add_columns<Steps>({columns, columns + count}, lines, step);
  }

  template <int Steps>
  VORN_INLINE void add_columns(std::span<const Column<Steps>> columns, Range lines, Index step) const {
    Lines<T, Adjacent> broad{call_.broad.stored.data(), call_.broad.stored.ld()};
    T alpha = call_.alpha;
    Index line = lines.first;
    if constexpr (Adjacent) {
      Streams<T, Steps> streams(call_.broad.stored);
      for (; line + 2 * Full::lanes <= lines.end; line += 2 * Full::lanes) {
        streams.prefetch(broad.at(0, step), line);
        add_tile<Full, 2>(broad, alpha, columns, line, step);
      }
      // The last lines take one tile, not a tile of each narrower width.
      if (line < lines.end)
        in_one_tile<Full>(lines.end - line,
                          [&]<class V, int Vectors>(V, Tile<Vectors>, Index apart) VORN_INLINE_LAMBDA {
                            add_tile<V, Vectors>(broad, alpha, columns, line, step, apart);
                          });
      return;
    }
    for_each_vector<Full>(line, lines.end, [&]<class V>(Index first, V) VORN_INLINE_LAMBDA {
      add_tile<V, 1>(broad, alpha, columns, first, step);
    });
  }

  /// The tile's second vector begins `apart` lines after its first.
  template <Simd V, int Vectors, int Steps>
  VORN_INLINE static void add_tile(Lines<T, Adjacent> broad, T alpha, std::span<const Column<Steps>> columns,
                                   Index line, Index step, Index apart = V::lanes) {
    auto x = array_of<Steps * Vectors>([&](int i) VORN_INLINE_LAMBDA {
      return broad.template across<V>(line + i % Vectors * apart, step + i / Vectors);
    });
    with_terms<false>(x, alpha, [&](auto add) VORN_INLINE_LAMBDA {
      for (const Column<Steps>& column : columns) {
        T* sums = column.sums + line;
        auto held = array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA { return V::load(sums + v * apart); });
        unrolled<Steps * Vectors>([&](int i) VORN_INLINE_LAMBDA {
          held[i % Vectors] = add(i, column.factors[i / Vectors], held[i % Vectors]);
        });
        unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA { held[v].store(sums + v * apart); });
      }
    });
  }

  // The second way: a few lines at a time run through the depth, and their sums stay in registers.
  // A narrow B is scaled only when the rows of A are adjacent, and so never comes this way.

  static constexpr int lines_along = lines_read_together, most_held = 3;
  /// Where they are all the narrow lines, as many as this are held at once: four where a head takes two
  /// vectors, whose sums then fill eight registers. As three and one they read each head twice (`DGEMM` TT
  /// 40×4×15); more lines keep groups of three, since four and one ran slower than three and two
  /// (`DGEMM` TN 100×5×64).
  static constexpr int most_held_alone = lines_along / Full::lanes <= 2 ? 4 : most_held;

  /// Takes the whole units of steps of the heads of `lines_along` lines in `lines`, against `Count` narrow
  /// lines from `first` on. A last head short of `lines_along` lines is the last `lines_along`, and leaves
  /// the sums of those that the head before took as they were.
  template <int Count, bool AllSteps>
  VORN_INLINE void along_lines(Range lines, Index first) const {
    Lines<T, false> broad{call_.broad.stored.data(), call_.broad.stored.ld()};
    auto narrow = array_of<Count>([&](int j) VORN_INLINE_LAMBDA { return row_of(call_.narrow, first + j); });
    Streams<T, lines_along> streams(call_.broad.stored);
    // Without the prefetches the loop over the depth of unscaled terms keeps its pointers in registers:
    // with them it read five from the stack in each pass (`DGEMM` TT 70×1×79), and ran at the decoders' pace
    // wherever its lines fell out of the cache of decoded instructions. Terms of a scaled B, which look for
    // zeros, compiled so took a seventh more instructions (`DGEMM` NN 3×126×121).
    if constexpr (!BroadB)
      if (streams.at_hand()) {
        for (Index line = lines.first; line < lines.end; line += lines_along)
          along_step_units<Count, false, AllSteps>(broad, narrow, streams, line, first);
        return;
      }
    for (Index line = lines.first; line < lines.end; line += lines_along) {
      Index head = min(line, lines.end - lines_along);
      along_step_units<Count, true, AllSteps>(broad, narrow, streams, head, first, line - head);
    }
  }

  /// The same for all the narrow lines, from the first, and the heads of the first `lines` lines. Beside a
  /// broad B they take the steps after the whole units too (`SGEMM` NN 3 by 108 by 17 with B's columns 1 KB
  /// apart 530 → 490 ns); unscaled terms, which test nothing, gained nothing so. A depth of whole units
  /// leaves no such steps, and the heads without them keep their registers: with them each head of `DGEMM`
  /// NN 1 by 88 by 2 took 14 instructions more (1,559 a call against 1,380).
  template <int Count>
  [[gnu::noinline]] void along_heads(Index lines) const {
    if (BroadB && call_.broad.cols() % unit != 0) return along_lines<Count, BroadB>({0, lines}, 0);
    along_lines<Count, false>({0, lines}, 0);
  }

  /// The same for the one head from `line` on, of the first `lines` lines.
  template <int Count>
  [[gnu::noinline]] void along_head(Index line, Index lines, Index first) const {
    along_lines<Count, false>({line, min(line + lines_along, lines)}, first);
  }

  /// The sums of the first `kept` lines of the head are left as they were. With `AllSteps` the steps after
  /// the whole units follow them one at a time, gathered across the head's lines, while the sums are held.
  template <int Count, bool Fetch, bool AllSteps>
  VORN_INLINE void along_step_units(Lines<T, false> broad, const std::array<Vector<const T>, Count>& narrow,
                                    const Streams<T, lines_along>& streams, Index line, Index first,
                                    Index kept = 0) const {
    constexpr int vectors = lines_along / Full::lanes;
    T alpha = call_.alpha;
    const Matrix<T> sums = call_.sums;
    auto place = [&](int i)
                     VORN_INLINE_LAMBDA { return &sums(line + i / Count * Full::lanes, first + i % Count); };
    auto held = array_of<vectors * Count>([&](int i) VORN_INLINE_LAMBDA { return Full::load(place(i)); });
    for (Index step = 0; step + unit <= call_.broad.cols(); step += unit) {
      if constexpr (Fetch)
        if (step % cache_line<T> == 0) streams.prefetch(broad.at(line, 0), step);
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
        auto x = broad.template steps_across<Full>(line + v * Full::lanes, step);
        with_terms<few_chains(vectors * Count)>(x, alpha, [&](auto add) VORN_INLINE_LAMBDA {
          unrolled<unit * Count>([&](int i) VORN_INLINE_LAMBDA {
            int j = i % Count, s = i / Count;
            held[v * Count + j] = add(s, narrow[j][step + s], held[v * Count + j]);
          });
        });
      });
    }
    if constexpr (AllSteps)
      for (Index step = round_down(call_.broad.cols(), unit); step < call_.broad.cols(); ++step)
        unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
          const std::array<Full, 1> x{broad.template across<Full>(line + v * Full::lanes, step)};
          with_terms<few_chains(vectors * Count)>(x, alpha, [&](auto add) VORN_INLINE_LAMBDA {
            unrolled<Count>([&](int j) VORN_INLINE_LAMBDA {
              held[v * Count + j] = add(0, narrow[j][step], held[v * Count + j]);
            });
          });
        });
    if (kept > 0)
      unrolled<vectors * Count>([&](int i) VORN_INLINE_LAMBDA {
        auto fresh = Full::generate([&](int lane) {
                       const Index line = i / Count * Full::lanes + lane;
                       return T(line);
                     }).raw >= T(kept);
        held[i] = {fresh ? held[i].raw : Full::load(place(i)).raw};
      });
    unrolled<vectors * Count>([&](int i) VORN_INLINE_LAMBDA { held[i].store(place(i)); });
  }

  // The third way: a tile of sums stays in registers through the whole depth. A step with a zero to skip
  // in the tile's columns takes them one by one; the zeros of a broad B are skipped lane by lane, as in the
  // first way.

  static constexpr Index most_lines_held = lines_held<T>(Full::lanes * Index{sizeof(T)});
  /// Below the depth of a table, whose tiles test each step, more lines than this run faster a few steps at
  /// a time (`SGEMM` NN 200 by 3 by 6 at 1.5 times the speed of the tiles, `DGEMM` NT 55 by 5 by 2 at 1.4).
  /// So do more than twice this beside two narrow lines at any depth: their tiles of four vectors waited on
  /// the loads of the broad lines, a few cache lines a step, where the steps a few at a time stream them
  /// (`DGEMM` NN 100 by 2 by 100 at 0.91, TT 2 by 90 by 80 and 2 by 121 by 125 with B's steps 1 KB apart at
  /// 0.85–0.87; with six vectors 0.94–0.96).
  static constexpr Index most_lines_held_briefly = most_lines_held / 4;
  /// Up to twice that many lines beside two narrow lines are held from 13 steps on, where the tiles ran at
  /// 1.0 to 1.3 times the speed of the steps a few at a time (`SGEMM` TT 2 by 100 by 30, NN 93 by 2 by 16),
  /// and from 4 beside a scaled B, of which a few steps with a zero among them take each of their other
  /// steps alone over all the lines (every eleventh b zero: `SGEMM` NN 70 by 2 by 29 325 → 160 ns, NT 74
  /// by 2 by 11 126 → 93, `DGEMM` NN 46 by 2 by 24 266 → 143; without zeros 0.93 to 1.0 of their speed
  /// below 13 steps, NN 93 by 2 by 8).
  static constexpr Index least_paired_steps = 13, least_paired_scaled_steps = 4;
  bool pair_held(Index lines, Index depth) const {
    return call_.sums.cols() == 2 && lines <= 2 * most_lines_held_briefly &&
           depth >= (call_.scaled_b == ScaledB::narrow ? least_paired_scaled_steps : least_paired_steps);
  }
  static constexpr int held_columns = 4;
  /// Beside a broad B, scaled as it is read, the tiles pay for up to four vectors of lines and one tile's
  /// narrow lines from the depth of a table on, where the steps a few at a time read and wrote the sums at
  /// every few steps (`DGEMM` NT 2 by 8 by 16 73 → 51 ns, `SGEMM` NT 1 by 12 by 41 100 → 64, 3 by 13 by 24
  /// 101 → 67); more lines ran slower so (`SGEMM` NT 1 by 85 by 16 124 → 135, `DGEMM` NT 2 by 39 by 64 369
  /// → 451), as did fewer steps beside many lines (`DGEMM` NT 2 by 108 by 4 156 → 177).
  static constexpr Index most_scaled_lines_held = 4 * Full::lanes;
  /// A tile of fewer narrow lines takes more vectors of broad ones, so that at least this many chains of
  /// additions run side by side: with two vectors, one narrow line waited on its two chains at every step
  /// (`SGEMM` NN 100 by 1 by 128 ran at 0.85 of the speed of eight vectors, 100 by 2 by 128 at 0.87 of four,
  /// 100 by 3 by 128 at 0.81 of three; 64 by 1 by 128 with A's columns 1 KB apart at 0.57).
  static constexpr int chains_held = 8;

  /// Where the narrow values are a B to be scaled, a tile takes them as alpha·y from a table that the tiles
  /// of its columns share, if they fit and none is zero; beside a zero, from the table at the steps listed
  /// as not zero; else it scales and looks for zeros step by step.
  enum class Factors { stored, table, checked, listed };
  /// A table pays for its filling from a few steps on.
  static constexpr Index least_table_steps = 8, most_table_steps = 256;

  /// The factor of narrow line j at step s is `data[j * lines_apart + s * steps_apart]`.
  struct Table {
    T* data;
    Index lines_apart = 0, steps_apart = 1;
  };

  void hold_sums() const {
    // Finished sums take unscaled terms only.
    if constexpr (!Finished) {
      if (call_.scaled_b == ScaledB::narrow) {
        Index depth = call_.broad.cols();
        if (depth < least_table_steps || depth > most_table_steps) return hold_sums<Factors::checked>();
        return hold_sums<Factors::table>();
      }
    }
    hold_sums<Factors::stored>();
  }

  /// Whether the last block of columns is short, and its unit, which ends with it, lies side by side.
  bool last_in_lanes() const {
    Index columns = call_.sums.cols(), last = columns % held_columns;
    return !call_.narrow.is_transposed() && last != 0 && last < unit && columns >= unit;
  }

  /// Out of line, it leaves the blocks of other calls as they were compiled: inline, it cost `SGEMM` NN 96
  /// by 3 by 103 4 instructions a step.
  [[gnu::noinline]] void hold_sums_last_in_lanes() const { hold_sums<Factors::table, true>(); }

  template <Factors From, bool LastInLanes = false>
  void hold_sums() const {
    if constexpr (From == Factors::table && !LastInLanes)
      if (last_in_lanes()) return hold_sums_last_in_lanes();
    Index lines = call_.broad.rows();
    alignas(cache_line_bytes) T factors[From == Factors::table ? held_columns * most_table_steps : 1];
    Table table{factors};
    for (auto [columns, later] : blocks(call_.sums.cols(), held_columns))
      with_count<held_columns>(columns.size(),
                               [&]<int Count>(std::integral_constant<int, Count>) VORN_INLINE_LAMBDA {
                                 if constexpr (From == Factors::table)
                                   if (fill_table<Count, LastInLanes>(columns.first, table))
                                     return hold_beside_zeros<Count>(lines, columns.first, table);
                                 hold_tiles<Count, From>(lines, columns.first, table);
                               });
  }

  /// The sums of `Count` narrow lines from `first` on, and the first `lines` broad ones.
  template <int Count, Factors From>
  VORN_INLINE void hold_tiles(Index lines, Index first, const auto& table) const {
    // Fewer lines than a tile go straight to it, and the lines after whole tiles, of as many vectors as
    // they fill, take one more.
    if (lines < 2 * Full::lanes) return hold_one_tile<Count, From>(0, lines, first, table);
    Index line = 0;
    auto tiles = [&]<int Vectors>(Tile<Vectors>) VORN_INLINE_LAMBDA {
      // Three vectors that would leave fewer lines than a vector are not taken: the last tile then took
      // them in halves of vectors, where two vectors would have taken them with the vector before
      // (`SGEMM` NN 30 by 3 by 40 ran at 0.90 of the speed of tiles of 16 and 14 lines).
      auto leaves = [&] { return lines - line - Vectors * Full::lanes; };
      for (; leaves() >= 0 && (Vectors != 3 || leaves() == 0 || leaves() >= Full::lanes);
           line += Vectors * Full::lanes)
        hold_tile<Full, Vectors, Count, From>(line, first, table);
    };
    constexpr int most = ceil_div(chains_held, Count);
    tiles(Tile<most>{});
    if constexpr (most > 4) tiles(Tile<4>{});
    if constexpr (most > 2) tiles(Tile<2>{});
    if (line < lines) hold_one_tile<Count, From>(line, lines - line, first, table);
  }

  /// Fused sums wait on longer chains, behind which a test of each step costs little. Unfused, a list pays
  /// for its making from a depth of 48 beside more than one tile. Beside one tile of one narrow line whose
  /// values are adjacent, it pays from 40 where the tile takes two vectors (`SGEMM` NN 9 to 16 by 1 by 40 to
  /// 55, every eleventh b zero, 1.05 to 1.19 times the speed of the tests; at 36 steps even, below it
  /// slower), and from 56 where it takes one or less (8 by 1 by 55 at 0.91, 3 by 1 by 40 at 0.90); gathered,
  /// from 64 (256 apart, 12 by 1 by 57 ran at 0.88). Several narrow lines each load their own steps of the
  /// broad lines, and need their values adjacent: gathered, their lists cost more than the tests that they
  /// saved.
  static constexpr Index least_listed_steps = 48, least_listed_steps_in_two_vectors = 40,
                         least_listed_steps_in_one_vector = 56, least_gathered_steps_in_one_tile = 64;
  bool lists_pay(Index lines, int narrow_lines) const {
    if (Target::fused) return false;
    Index depth = call_.broad.cols();
    if (lines <= 2 * Full::lanes) {
      Index least = !row_of(call_.narrow, 0).contiguous() ? least_gathered_steps_in_one_tile
                    : lines > Full::lanes                 ? least_listed_steps_in_two_vectors
                                                          : least_listed_steps_in_one_vector;
      return narrow_lines == 1 && depth >= least;
    }
    return depth >= least_listed_steps && (narrow_lines == 1 || call_.narrow.is_transposed());
  }

  /// A table beside the steps of each narrow line whose value is not zero, in order. A list is written
  /// a register of values at a time, 8 bytes to a register, and may run that far past its end.
  struct Listed : Table {
    std::array<Index, held_columns> counts{};
    std::uint8_t steps[held_columns][most_table_steps + 8];
  };
  static_assert(most_table_steps <= 256);

  /// Where a narrow value of the table's lines is zero, each line takes its own steps from a list, if
  /// that pays, which tests nothing as the tiles run: a test of every step mispredicted wherever the zeros
  /// fell. Out of line, these ways leave the registers of the way without zeros as they were.
  template <int Count>
  [[gnu::noinline]] void hold_beside_zeros(Index lines, Index first, const Table& table) const {
    if (!lists_pay(lines, Count)) {
      if constexpr (Count > 1)
        for (int j = 0; j < Count && lines > most_lines_held_briefly; ++j)
          if (all_zero(row_of(call_.narrow, first + j))) return hold_checked(lines, {first, first + Count});
      return hold_tiles<Count, Factors::checked>(lines, first, table);
    }
    Listed listed;
    static_cast<Table&>(listed) = table;
    for (int j = 0; j < Count; ++j)
      listed.counts[j] = list_steps(row_of(call_.narrow, first + j), listed.steps[j]);
    hold_tiles<Count, Factors::listed>(lines, first, listed);
  }

  /// The narrow lines `narrow`, testing each step. A line whose values are all zero keeps its sums, and the
  /// others go on without it: beside it, every step of theirs took its terms one at a time, which beside
  /// many broad lines cost more than the steps a few at a time (`SGEMM` NT 95 by 11 by 94 with one column
  /// of zeros 0.87 of their speed). Beside fewer, looking for such a line cost more than it saved.
  [[gnu::noinline]] void hold_checked(Index lines, Range narrow) const {
    for (Index j = narrow.first; j < narrow.end; ++j)
      if (all_zero(row_of(call_.narrow, j))) {
        if (j > narrow.first) hold_checked(lines, {narrow.first, j});
        return hold_checked(lines, {j + 1, narrow.end});
      }
    with_count<held_columns>(narrow.size(), [&]<int Count>(std::integral_constant<int, Count>) {
      hold_tiles<Count, Factors::checked>(lines, narrow.first, Table{});
    });
  }

  static bool all_zero(Vector<const T> values) {
    Index step = 0;
    while (step < values.size() && values[step] == 0) ++step;
    return step == values.size();
  }

  /// The steps of `values` that are not zero, in order, into `steps`; returns their count. The last
  /// register of values ends at the last step, and keeps the lanes that the one before it did not take.
  VORN_INLINE Index list_steps(Vector<const T> values, std::uint8_t* steps) const {
    static_assert(least_table_steps >= Full::lanes);
    Index depth = call_.broad.cols(), count = 0;
    auto list = [&](Index step, unsigned lanes) VORN_INLINE_LAMBDA {
      const T* from = &values[step];
      Full y = values.contiguous() ? Full::load(from) : load_pieces<Full, 1>(from, values.inc());
      unsigned taken = lane_bits(y.raw != 0) & lanes;
      std::uint64_t listed = taken_lanes.packed[taken] + std::uint64_t(step) * 0x0101010101010101;
      std::memcpy(steps + count, &listed, sizeof listed);
      count += taken_lanes.count[taken];
    };
    constexpr unsigned all = (1u << Full::lanes) - 1;
    Index step = 0;
    for (; step + Full::lanes <= depth; step += Full::lanes) list(step, all);
    if (step < depth) list(depth - Full::lanes, all << (step + Full::lanes - depth) & all);
    return count;
  }

  /// alpha·y for `Count` narrow lines from `first` on, and whether any y is zero. Lines that lie side by
  /// side and fill a unit are copied a step at a time, others a line at a time.
  template <int Count, bool LastInLanes = false>
  bool fill_table(Index first, Table& table) const {
    Index depth = call_.broad.cols();
    if constexpr (Count == unit)
      if (!call_.narrow.is_transposed()) {
        using Unit = Vec<T, Target, unit>;
        Unit alpha = Unit::splat(call_.alpha);
        decltype(Unit::zero().raw == 0) zeros{};
        Vector<const T> values = row_of(call_.narrow, first);
        table.lines_apart = 1;
        table.steps_apart = Count;
        for (Index step = 0; step < depth; ++step) {
          Unit y = Unit::load(&values[step]);
          zeros |= y.raw == 0;
          (alpha * y).store(table.data + step * Count);
        }
        return any_lane(zeros);
      }
    // Fewer lines after others than a unit, side by side, are the last lanes of the unit that ends with
    // them, copied a step at a time as a whole unit is: a step at a time, each line's values lay a stored
    // line apart, and the copy took more time than their tiles (`SGEMM` NT 8 by 11 by 64).
    if constexpr (LastInLanes && Count < unit)
      if (first + Count >= unit) {
        using Unit = Vec<T, Target, unit>;
        Unit alpha = Unit::splat(call_.alpha);
        decltype(Unit::zero().raw == 0) zeros{};
        Vector<const T> values = row_of(call_.narrow, first + Count - unit);
        for (Index step = 0; step < depth; ++step) {
          Unit y = Unit::load(&values[step]);
          zeros |= y.raw == 0;
          (alpha * y).store(table.data + step * unit);
        }
        // Only the last block of columns is short, so no other block finds the table moved.
        table.data += unit - Count;
        table.lines_apart = 1;
        table.steps_apart = unit;
        return lane_bits(zeros) >> (unit - Count) != 0;
      }
    table.lines_apart = depth;
    table.steps_apart = 1;
    Full alpha = Full::splat(call_.alpha);
    decltype(Full::zero().raw == 0) zeros{};
    bool zero = false;
    for (int j = 0; j < Count; ++j) {
      Vector<const T> values = row_of(call_.narrow, first + j);
      T* to = table.data + j * depth;
      Index step = 0;
      if (values.contiguous())
        for (; step + Full::lanes <= depth; step += Full::lanes) {
          Full y = Full::load(values.data() + step);
          zeros |= y.raw == 0;
          (alpha * y).store(to + step);
        }
      for (; step < depth; ++step) {
        zero |= values[step] == 0;
        to[step] = call_.alpha * values[step];
      }
    }
    return zero || any_lane(zeros);
  }

  /// The lines from `line` on, fewer than two vectors, in one tile.
  template <int Count, Factors From>
  [[gnu::noinline]] void hold_one_tile(Index line, Index lines, Index first, const auto& table) const {
    in_one_tile<Full>(lines, [&]<class V, int Vectors>(V, Tile<Vectors>, Index apart) VORN_INLINE_LAMBDA {
      hold_tile<V, Vectors, Count, From>(line, first, table, apart);
    });
  }

  /// Vector v of the tile begins `v * apart` lines after its first: of two, the second may overlap it.
  template <Simd V, int Vectors, int Count, Factors From>
  VORN_INLINE void hold_tile(Index line, Index first, const auto& table, Index apart = V::lanes) const {
    Lines<T, Adjacent> broad{call_.broad.stored.data(), call_.broad.stored.ld()};
    T alpha = call_.alpha;
    auto narrow = array_of<Count>([&](int j) VORN_INLINE_LAMBDA { return row_of(call_.narrow, first + j); });
    // A copy of the view, which no store to the sums can change, so that each place is found in registers.
    const Matrix<T> sums = call_.sums;
    auto place = [&](int i)
                     VORN_INLINE_LAMBDA { return &sums(line + i % Vectors * apart, first + i / Vectors); };
    auto held = array_of<Vectors * Count>(
        [&](int i) VORN_INLINE_LAMBDA { return Finished ? V::zero() : V::load(place(i)); });
    if constexpr (From == Factors::listed) {
      take_listed<Vectors, Count>(held, broad, table, line, apart);
    } else {
      auto take = [&](Index step, const std::array<V, Vectors>& x) VORN_INLINE_LAMBDA {
        auto values = array_of<Count>([&](int j) VORN_INLINE_LAMBDA {
          return From == Factors::table ? table.data[j * table.lines_apart + step * table.steps_apart]
                                        : narrow[j][step];
        });
        if constexpr (From == Factors::checked) {
          bool skips = false;
          unrolled<Count>([&](int j) VORN_INLINE_LAMBDA { skips |= values[j] == 0; });
          if (skips) [[unlikely]] {
            unrolled<Vectors * Count>([&](int i) VORN_INLINE_LAMBDA {
              T y = values[i / Vectors];
              if (y != 0) held[i] = mul_add(x[i % Vectors], V::splat(alpha * y), held[i]);
            });
            return;
          }
        }
        if constexpr (BroadB) {
          with_terms<few_chains(Vectors * Count)>(x, alpha, [&](auto add) VORN_INLINE_LAMBDA {
            unrolled<Vectors * Count>(
                [&](int i) VORN_INLINE_LAMBDA { held[i] = add(i % Vectors, values[i / Vectors], held[i]); });
          });
        } else {
          unrolled<Vectors * Count>([&](int i) VORN_INLINE_LAMBDA {
            T y = values[i / Vectors];
            held[i] = mul_add(x[i % Vectors], V::splat(From == Factors::checked ? alpha * y : y), held[i]);
          });
        }
      };
      Index step = 0;
      // Where the steps of each line are adjacent, a unit of them is gathered across the tile's lines by
      // shuffles in registers, rather than the lines first copied side by side.
      if constexpr (!Adjacent)
        for (; step + unit <= call_.broad.cols(); step += unit) {
          auto units = array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA {
            return broad.template steps_across<V>(line + v * apart, step);
          });
          unrolled<unit>([&](int s) VORN_INLINE_LAMBDA {
            take(step + s, array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA { return units[v][s]; }));
          });
        }
      for (; step < call_.broad.cols(); ++step)
        take(step, array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA {
               return broad.template across<V>(line + v * apart, step);
             }));
    }
    if constexpr (Finished) finish(held, place);
    unrolled<Vectors * Count>([&](int i) VORN_INLINE_LAMBDA { held[i].store(place(i)); });
  }

  /// Each narrow line takes the terms of its listed steps: all lines together as far as each has steps,
  /// then each alone.
  template <int Vectors, int Count, Simd V, std::size_t N>
  VORN_INLINE static void take_listed(std::array<V, N>& held, Lines<T, true> broad, const Listed& table,
                                      Index line, Index apart) {
    // A table is laid out by steps only for a unit of lines or fewer.
    Index steps_apart = Count <= unit ? table.steps_apart : 1;
    auto take = [&](int j, Index k) VORN_INLINE_LAMBDA {
      Index step = table.steps[j][k];
      V y = V::splat(table.data[j * table.lines_apart + step * steps_apart]);
      unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA {
        V x = broad.template across<V>(line + v * apart, step);
        held[j * Vectors + v] = mul_add(x, y, held[j * Vectors + v]);
      });
    };
    Index together = *std::min_element(table.counts.begin(), table.counts.begin() + Count);
    for (Index k = 0; k < together; ++k) unrolled<Count>([&](int j) VORN_INLINE_LAMBDA { take(j, k); });
    unrolled<Count>([&](int j) VORN_INLINE_LAMBDA {
      for (Index k = together; k < table.counts[j]; ++k) take(j, k);
    });
  }

  /// All of the tile's C is read before any of it is written, since its vectors may overlap.
  template <Simd V, std::size_t N>
  VORN_INLINE void finish(std::array<V, N>& held, auto place) const {
    V alpha = V::splat(call_.alpha);
    if (call_.beta == 0) {
      unrolled<N>([&](int i) VORN_INLINE_LAMBDA { held[i] = alpha * held[i]; });
      return;
    }
    V beta = V::splat(call_.beta);
    auto old = array_of<N>([&](int i) VORN_INLINE_LAMBDA { return V::load(place(i)); });
    unrolled<N>([&](int i) VORN_INLINE_LAMBDA { held[i] = beta * old[i] + alpha * held[i]; });
  }

  // The fourth way, for the lines that the second leaves: each sum runs through the whole depth in a register
  // of its own, beside those of a few other lines and narrow lines, enough chains to keep the multiply-adds
  // in flight. Deeper sums wait on their chains, and the first way's gathers keep more in flight.

  static constexpr Index most_dot_depth = 512;
  /// The most sums that a tile of the fourth way holds: as many lines as fit beside its narrow lines.
  static constexpr int dot_chains = 12;

  void dot_sums(Range lines) const {
    for (auto [narrow, later] : blocks(call_.sums.cols(), held_columns))
      with_count<held_columns>(narrow.size(), [&]<int Count>(std::integral_constant<int, Count>) {
        // A step of a tile takes as long as one multiply-add at the least, so the tiles are few and even.
        constexpr int most_lines = min(dot_chains / Count, lines_along);
        for (Index line = lines.first, tiles = ceil_div(lines.size(), most_lines); tiles > 0; --tiles) {
          Index tall = ceil_div(lines.end - line, tiles);
          with_count<most_lines>(tall, [&]<int Tall>(std::integral_constant<int, Tall>) {
            dot_tile<Tall, Count>(line, narrow.first);
          });
          line += tall;
        }
      });
  }

  /// Sum i of the tile is that of line `line + i % Tall` and narrow line `first + i / Tall`.
  template <int Tall, int Count>
  [[gnu::noinline]] void dot_tile(Index line, Index first) const {
    using Lane = Vec<T, Target, 1>;
    auto x = array_of<Tall>([&](int i) VORN_INLINE_LAMBDA { return &call_.broad.stored(0, line + i); });
    auto narrow = array_of<Count>([&](int j) VORN_INLINE_LAMBDA { return row_of(call_.narrow, first + j); });
    const Matrix<T> sums = call_.sums;
    auto place = [&](int i) VORN_INLINE_LAMBDA { return &sums(line + i % Tall, first + i / Tall); };
    auto held = array_of<Tall * Count>([&](int i) VORN_INLINE_LAMBDA { return Lane::load(place(i)); });
    for (Index step = 0; step < call_.broad.cols(); ++step) {
      auto y = array_of<Count>([&](int j) VORN_INLINE_LAMBDA { return Lane::splat(narrow[j][step]); });
      unrolled<Tall * Count>([&](int i) VORN_INLINE_LAMBDA {
        held[i] = mul_add(Lane::splat(x[i % Tall][step]), y[i / Tall], held[i]);
      });
    }
    unrolled<Tall * Count>([&](int i) VORN_INLINE_LAMBDA { held[i].store(place(i)); });
  }

  // The fifth way, for sums of a few steps on adjacent lines, finished or beginning at beta·C: a band of a
  // few vectors of lines is read once, and each narrow line in turn takes all its terms on it, one column of
  // C at a time. The tiles of the third way, a few narrow lines each, set up their sums, places and steps
  // for each tile, and sums in place took a pass of their own over C for beta: for one step those took more
  // than the arithmetic (bands: `SGEMM` TT 108 by 9 by 1 with LDA 16 126 → 84 ns, NT 59 by 8 by 2 99 → 57).

  /// The most vectors of a band. The last band has at least two where there are two, so that its last
  /// vector is read before the one that it overlaps is written.
  static constexpr int short_band_vectors(int steps) { return steps == 1 ? 4 : 3; }
  /// What a column of C begins with, or, where the sums are finished, what it takes at the end: beta 0
  /// reads no C, and C itself stands for beta 1 in place.
  enum class Beta { zero, one, other };

  bool takes_short_sums() const {
    return call_.broad.cols() <= most_short_steps && call_.broad.rows() >= Full::lanes;
  }

  /// In place, alpha·y for each step of a few narrow lines, made once for all bands, and whether any y of
  /// a line is zero; the bands broadcast each from memory. Of one step, with at most two bands, each band
  /// makes its own as it goes: there the table cost more than the multiplies that it saved (`SGEMM` NN 35
  /// by 8 by 1 46 → 43 ns, NN 24 by 6 by 1 36 → 32), where beside three bands of three steps it saved more
  /// (NN 53 by 10 by 3 71 → 79 without).
  template <int Steps>
  static constexpr bool tabled = !Finished && Steps > 1;

  template <int Steps>
  struct ShortFactors {
    std::array<std::array<T, Steps>, most_narrow_lines> factors;
    std::array<bool, most_narrow_lines> skips;
  };

  /// Out of line, so that the other ways stay inline in the entry as they were.
  [[gnu::noinline]] void short_sums() const {
    with_count<most_short_steps>(call_.broad.cols(), [&]<int Steps>(std::integral_constant<int, Steps>) {
      if constexpr (!tabled<Steps>) {
        short_bands<Steps>({0, call_.sums.cols()}, nullptr);
      } else {
        for (auto [columns, later] : blocks(call_.sums.cols(), most_narrow_lines)) {
          ShortFactors<Steps> table;
          for (Index j = columns.first; j < columns.end; ++j) {
            Vector<const T> values = row_of(call_.narrow, j);
            bool skips = false;
            for (int s = 0; s < Steps; ++s) {
              skips |= values[s] == 0;
              table.factors[j - columns.first][s] = call_.alpha * values[s];
            }
            table.skips[j - columns.first] = skips;
          }
          short_bands<Steps>(columns, &table);
        }
      }
    });
  }

  template <int Steps>
  void short_bands(Range columns, const ShortFactors<Steps>* table) const {
    Index vectors = ceil_div(call_.broad.rows(), Index{Full::lanes});
    Beta beta = call_.beta == 0 ? Beta::zero : call_.beta == 1 && !Finished ? Beta::one : Beta::other;
    constexpr int most = short_band_vectors(Steps);
    for (Index first = 0; first < vectors;) {
      // The last two bands share what is left between them.
      Index left = vectors - first, count = left <= most ? left : left <= 2 * most ? (left + 1) / 2 : most;
      Index line = first * Full::lanes;
      with_count<most>(count, [&]<int Count>(std::integral_constant<int, Count>) {
        if (beta == Beta::zero) return short_band<Steps, Count, Beta::zero>(line, columns, table);
        if constexpr (!Finished)
          if (beta == Beta::one) return short_band<Steps, Count, Beta::one>(line, columns, table);
        short_band<Steps, Count, Beta::other>(line, columns, table);
      });
      first += count;
    }
  }

  /// The `Vectors` vectors of lines from `line` on, the last of the lines' vectors ending at their last line,
  /// over the one before it: all of a column's C is read before any of it is written. In place, a narrow
  /// line that has a zero among its steps takes the others alone.
  template <int Steps, int Vectors, Beta From>
  [[gnu::noinline]] void short_band(Index line, Range columns, const ShortFactors<Steps>* table) const {
    const Matrix<const T> broad = call_.broad.stored;
    const Index last = broad.rows() - Full::lanes;
    auto x = array_of<Steps * Vectors>([&](int i) VORN_INLINE_LAMBDA {
      return Full::load(&broad(min(line + i % Vectors * Full::lanes, last), i / Vectors));
    });
    // Narrow line j's step s lies at `y[j * lines_apart + s * steps_apart]`.
    const Matrix<const T> narrow = call_.narrow.stored;
    const bool turned = call_.narrow.is_transposed();
    const Index lines_apart = turned ? narrow.ld() : 1, steps_apart = turned ? 1 : narrow.ld();
    const T* y = narrow.data() + columns.first * lines_apart;
    const Index ldc = call_.sums.ld();
    T* c = &call_.sums(0, columns.first);
    auto place =
        array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA { return min(line + v * Full::lanes, last); });
    const Full alpha = Full::splat(call_.alpha), beta = Full::splat(call_.beta);
    for (Index j = 0; j < columns.size(); ++j, y += lines_apart, c += ldc) {
      auto held = array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA {
        if constexpr (Finished || From == Beta::zero) return Full::zero();
        Full old = Full::load(c + place[v]);
        return From == Beta::one ? old : beta * old;
      });
      bool skips = false;
      if constexpr (tabled<Steps>) {
        skips = table->skips[j];
      } else if constexpr (!Finished) {
        unrolled<Steps>([&](int s) VORN_INLINE_LAMBDA { skips |= y[s * steps_apart] == 0; });
      }
      auto take = [&](int s) VORN_INLINE_LAMBDA {
        T value = y[s * steps_apart];
        Full factor = Full::splat(tabled<Steps> ? table->factors[j][s]
                                  : Finished    ? value
                                                : call_.alpha * value);
        unrolled<Vectors>([&](int v)
                              VORN_INLINE_LAMBDA { held[v] = mul_add(x[s * Vectors + v], factor, held[v]); });
      };
      if (!skips) [[likely]] {
        unrolled<Steps>(take);
      } else {
        unrolled<Steps>([&](int s) VORN_INLINE_LAMBDA {
          if (y[s * steps_apart] != 0) take(s);
        });
      }
      if constexpr (Finished) {
        if constexpr (From == Beta::zero) {
          unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA { held[v] = alpha * held[v]; });
        } else {
          auto old = array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA { return Full::load(c + place[v]); });
          unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA { held[v] = beta * old[v] + alpha * held[v]; });
        }
      }
      unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA { held[v].store(c + place[v]); });
    }
  }

  const ThinCall<T>& call_;
};

/// Finished sums serve the larger products of copied lines, and a transposed A of few lines: out of line,
/// they leave the short sweeps inline in the entry.
template <Real T>
[[gnu::noinline]] void finish_in_order(const ThinCall<T>& call) {
  with_lines(call.broad,
             [&]<bool Adjacent>(Lines<T, Adjacent>) { Sweep<T, Adjacent, false, true>(call).run(); });
}

}  // namespace

template <Real T, class Isa>
void thin_in_order(const ThinCall<T>& call) {
  if (call.finished) return finish_in_order(call);
  with_lines(call.broad, [&]<bool Adjacent>(Lines<T, Adjacent>) {
    if (call.scaled_b == ScaledB::broad) return Sweep<T, Adjacent, true>(call).run();
    Sweep<T, Adjacent, false>(call).run();
  });
}
VORN_INSTANTIATE_FOR(thin_in_order, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(thin_in_order, float, Target);
#endif

template <Real T, class Isa>
void thin_scale(T beta, Matrix<T> c) {
  using Full = Vec<T, Target>;
  constexpr Index pair = 2 * Full::lanes;
  const Full by = Full::splat(beta);
  for (Index j = 0; j < c.cols(); ++j) {
    T* x = &c(0, j);
    Index i = 0;
    for (; i + pair <= c.rows(); i += pair) {
      Full low = by * Full::load(x + i), high = by * Full::load(x + i + Full::lanes);
      low.store(x + i);
      high.store(x + i + Full::lanes);
    }
    for_each_vector<Full>(i, c.rows(), [&]<class V>(Index at, V) VORN_INLINE_LAMBDA {
      (V::splat(beta) * V::load(x + at)).store(x + at);
    });
  }
}
VORN_INSTANTIATE_FOR(thin_scale, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(thin_scale, float, Target);
#endif

}  // namespace vorn::blas::real_gemm
