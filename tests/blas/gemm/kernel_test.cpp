// Every kernel and packer against a scalar model of its layout and its order of rounding.
#include <limits>
#include <numeric>

#include "blas/gemm/gemm.h"
#include "blas/gemm/paths.h"
#include "blas/gemm/serial.h"
#include "blas/gemm/tiny.h"
#include "blas/gemm/tuning.h"
#include "frame/alignment.h"
#include "support/guard_page.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using namespace blas::real_gemm;
using blas::Extent;
using blas::Mode;
using blas::Product;

template <Real T>
T multiply_add(bool fused, T a, T b, T sum) {
  return fused ? std::fma(a, b, sum) : a * b + sum;
}

/// `sum`, and the products of every `stride`th step from `first` on.
template <Real T>
T chain(bool fused, T sum, const Product<T>& p, Index i, Index j, Index first, Index stride) {
  for (Index step = first; step < p.k(); step += stride)
    sum = multiply_add(fused, p.a(i, step), p.b(step, j), sum);
  return sum;
}

/// The rounding and layout that each kind of processor must have.
template <Real T>
struct Model {
  bool fused = has_fma();
  int cols = !fused ? 4 : is_single<T> ? 12 : 6;
  int rows = !fused && is_single<T> ? 8 : 4;
  int a_copies = fused && is_single<T> ? 2 : 1;
  UnfusedKernel variant = blas::row_of(tuning<T>.unfused_classes, processor().processor_class).kernel;
  int run_copies = (is_single<T> ? 2 : 1) * (!fused && variant == UnfusedKernel::doubled_b ? 2 : 1);
  int b_copies = fused ? 1 : run_copies;
  bool staggered = !fused && variant == UnfusedKernel::staggered;

  bool in_tile(const Product<T>& p, Index j) const { return j < p.n() / cols * cols; }

  T sum(const Product<T>& p, Index i, Index j) const {
    T first = p.a(i, 0) * p.b(0, j);
    if (in_tile(p, j)) return chain(fused, first, p, i, j, 1, 1);
    bool strip_fused = fused && is_single<T>;
    return chain(strip_fused, T{0}, p, i, j, 1, 2) + chain(strip_fused, first, p, i, j, 2, 2);
  }

  /// What a call that accumulates leaves in place of `carried`.
  T accumulated(T carried, const Product<T>& p, Index i, Index j, bool kernel_packs_b) const {
    Index last = p.k() - 1, tail = last % 8, column = j % 4;
    bool early = staggered && !kernel_packs_b && p.m() % 4 == 0 && in_tile(p, j) &&
                 (tail >= 5 ? column < 3 : tail >= 3 && column % 2 == 0);
    if (!early) return sum(p, i, j) + carried;
    return (sum(p.slice({0, last}), i, j) + carried) + p.a(i, last) * p.b(last, j);
  }

  std::vector<T> packed(T alpha, Operand<T> lines, bool is_a) const {
    Index width = is_a ? rows : cols, line = 0;
    std::vector<T> slots;
    for (; is_a ? line < lines.rows() : line + width <= lines.rows(); line += width)
      for (Index step = 0; step < lines.cols(); ++step)
        for (Index i = line; i < line + width; ++i)
          slots.insert(slots.end(), is_a ? a_copies : b_copies,
                       i < lines.rows() ? alpha * lines(i, step) : 0);
    for (; line < lines.rows(); ++line)
      for (Index step = 0; step < lines.cols(); ++step)
        slots.insert(slots.end(), run_copies, alpha * lines(line, step));
    return slots;
  }
};

template <Real T>
Matrix<const T> as_column(const auto& array) {
  return {array.data(), Index(array.size()), 1};
}

/// Runs the packed kernel over `p` in one call for each mode, each on an equal share of the depth.
template <Real T>
void run_kernel(const Product<T>& p, const std::vector<Mode>& modes, bool kernel_packs_b = false) {
  Model<T> model;
  Guarded<T> tile_buffer(p.m() * p.n(), nan<T>);
  Index depth = p.k() / std::ssize(modes), first = 0;
  for (Mode mode : modes) {
    Product<T> part = p.slice({first, first + depth});
    first += depth;
    std::vector<T> a = model.packed(1, part.a, true), b = model.packed(1, blas::transpose_of(part.b), false);
    Guarded<T> packed_b(std::ssize(b), nan<T>);
    if (!kernel_packs_b) std::ranges::copy(b, packed_b.begin());
    engine<T>().packed.multiply({a.data(), packed_b.data(), depth, mode, tile_buffer.data(), p.beta, p.c,
                                 kernel_packs_b ? part.b.stored : Matrix<const T>{}});
    EXPECT_TRUE(same_bits(as_column<T>(packed_b), as_column<T>(b)));
  }
}

VORN_TYPED_SUITE(GemmKernel, Reals);

TYPED_TEST(GemmKernel, PackersWriteTheirLayoutAndNothingMore) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    for (auto [lines, depth] : {std::pair{1, 1}, {3, 9}, {8, 4}, {13, 3}, {23, 18}, {24, 7}})
      for (Op op : {Op::none, Op::transpose})
        for (T alpha : {T{1}, T(-0.7)})
          for (bool is_a : {true, false}) {
            Dense<T> stored = op == Op::none ? random_matrix<T>(lines, depth, random)
                                             : random_matrix<T>(depth, lines, random);
            std::vector<T> expected = Model<T>().packed(alpha, {stored, op}, is_a);
            Guarded<T> got(std::ssize(expected), nan<T>);
            const PackedKernel<T>& kernel = engine<T>().packed;
            (is_a ? kernel.pack_a : kernel.pack_b)(alpha, {stored, op}, got.data());
            ASSERT_TRUE(same_bits(as_column<T>(got), as_column<T>(expected)))
                << lines << " by " << depth << ", A: " << is_a;
          }
  });
}

TYPED_TEST(GemmKernel, PackedKernelsRoundAsTheModelInEveryMode) {
  using T = TypeParam;
  const std::vector<Mode> sequences[] = {{Mode::direct}, {Mode::start, Mode::accumulate, Mode::finish}};
  on_each_processor(every_class, [&] {
    Random random;
    Model<T> model;
    // Every remainder of the rows and of the columns occurs, with odd and even depths.
    for (Index m = 1; m <= 34; ++m)
      for (const std::vector<Mode>& modes : sequences) {
        Index n = model.cols + m * 5 % 19, depth = 1 + m % 9, k = depth * std::ssize(modes);
        Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random),
                 c = random_matrix<T>(m, n, random);
        Product<T> p{1, a, b, T(0.3), c};
        bool kernel_packs_b = m % 3 == 0;
        Dense<T> expected(m, n, [&](Index i, Index j) {
          T sum = model.sum(p.slice({0, depth}), i, j);
          if (k > depth) {
            sum = model.accumulated(sum, p.slice({depth, 2 * depth}), i, j, kernel_packs_b);
            sum += model.sum(p.slice({2 * depth, k}), i, j);
          }
          return multiply_add(model.fused && model.in_tile(p, j), p.beta, c(i, j), sum);
        });
        run_kernel(p, modes, kernel_packs_b);
        ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k;
      }
  });
}

TYPED_TEST(GemmKernel, LiteralAnswersTellTheOrdersApart) {
  using T = TypeParam;
  // The first column lies in a tile and the last is left over, for every width of panel.
  auto in_tile_and_strip = [](std::vector<T> a_row, std::vector<T> b_column, T beta, T old) {
    Index k = std::ssize(a_row), n = 13;
    Dense<T> a(1, k, [&](Index, Index l) { return a_row[l]; }),
        b(k, n, [&](Index l, Index) { return b_column[l]; });
    Dense<T> c(1, n, [&](Index, Index) { return old; });
    run_kernel<T>({1, a, b, beta, c}, {Mode::direct});
    return std::pair{c(0, 0), c(0, n - 1)};
  };
  // (1 + e)·(1 - e) rounds to 1, and falls short of it by `lost`.
  constexpr T e = is_single<T> ? 0x1p-13 : 0x1p-30, lost = e * e;
  on_each_processor(every_class, [&] {
    T if_fused = has_fma() ? -lost : 0;
    EXPECT_EQ(in_tile_and_strip({1, lost, -1}, {1, 1, 1}, 0, 0), std::pair(T{0}, lost));
    EXPECT_EQ(in_tile_and_strip({-1, 0, 1 + e}, {1, 0, 1 - e}, 0, 0),
              std::pair(if_fused, is_single<T> ? if_fused : 0));
    EXPECT_EQ(in_tile_and_strip({-1}, {1}, 1 + e, 1 - e), std::pair(if_fused, T{0}));

    auto [tile_zero, strip_zero] = in_tile_and_strip({-1}, {0}, -1, 0);
    EXPECT_TRUE(std::signbit(tile_zero) || has_fma4());  // valgrind's FMA4 drops the sign of a zero sum
    EXPECT_FALSE(std::signbit(strip_zero));
  });
}

/// The packed panels that the kernel of this processor was handed, in the order of its calls.
template <Real T>
struct KernelCalls {
  static inline const PackedKernel<T>* kernel;
  static inline std::vector<std::pair<const T*, const T*>> panels;

  static void multiply(const KernelCall<T>& call) {
    panels.emplace_back(call.a, call.b);
    kernel->multiply(call);
  }
};

// Packed B of several depth chunks is kept for the later chunks of rows: each chunk of it, like each of A,
// must begin on 16 bytes. In single precision a leftover column takes two floats a step. The blocks follow
// the caches, which the tables make small.
TYPED_TEST(GemmKernel, EveryChunkOfPackedPanelsIsAligned) {
  using T = TypeParam;
  for (const Processor& table : processors({1, 3, -1})) {
    SCOPED_TRACE(testing::Message() << "class " << table.processor_class << ", AVX " << table.avx);
    ScopedProcessor scope(with_caches(table, 32 << 10, 256 << 10));
    Engine<T> chosen = engine<T>();
    const PackedKernel<T> recording{chosen.packed.shape,       chosen.packed.pack_a,
                                    chosen.packed.pack_b,      KernelCalls<T>::multiply,
                                    chosen.packed.pack_a_laid, chosen.packed.pack_b_laid};
    KernelCalls<T>::kernel = &chosen.packed;
    Engine<T> recorded{chosen.traits, chosen.processor_class, recording, chosen.small, chosen.thin};
    Random random;
    // Three chunks of rows or of the depth, or both, whatever the caches make of them.
    auto rows = [&](Index k) { return 2 * gemm_blocks(chosen, {4096, 19, k}).chunk.m + 40; };
    Index depth = 2 * gemm_blocks(chosen, {90, 301, 4096}).chunk.k + 5;
    for (Extent size : {Extent{rows(106), 13, 106}, {rows(338), 19, 338}, {90, 301, depth}}) {
      Dense<T> a = whole_matrix<T>(size.m, size.k, random), b = whole_matrix<T>(size.k, size.n, random);
      Dense<T> c(size.m, size.n), expected = product<T>(a, b);
      KernelCalls<T>::panels.clear();
      gemm_serial(recorded, Product<T>{1, a, b, 0, c}, {});
      EXPECT_TRUE(same_values(c, expected)) << size.m << " by " << size.n << " by " << size.k;
      EXPECT_GT(std::ssize(KernelCalls<T>::panels), 2);
      for (auto [packed_a, packed_b] : KernelCalls<T>::panels)
        EXPECT_EQ(std::uintptr_t(packed_a) % 16 + std::uintptr_t(packed_b) % 16, 0u)
            << size.m << " by " << size.n << " by " << size.k;
    }
  }
}

// The carried sum is so large that it swallows a 1 but not a 2. The call that accumulates has a 1 in its
// first and last products, so that 2 remain only where they met before the carried sum entered.
TEST(GemmStagger, OnlyTheUpperClassesTakeTheCarriedSumBeforeTheLastProduct) {
  using Excess = std::array<double, 5>;  // of a tile's columns, and a leftover one
  auto excess = [](Index m, Index depth, bool kernel_packs_b) {
    Dense<double> a(m, 3 * depth, [&](Index, Index step) {
      return step == 0 ? 0x1p53 : step == depth || step == 2 * depth - 1;
    });
    Dense<double> b(3 * depth, 5, [](Index, Index) { return 1; }), c(m, 5);
    run_kernel<double>({1, a, b, 0, c}, {Mode::start, Mode::accumulate, Mode::finish}, kernel_packs_b);
    Excess found;
    for (int j = 0; j < 5; ++j) found[j] = c(m - 1, j) - 0x1p53;
    return found;
  };
  constexpr Excess none_early{2, 2, 2, 2, 2}, two_early{0, 2, 0, 2, 2}, three_early{0, 0, 0, 2, 2};
  on_each_processor(every_class, [&] {
    for (auto [depth, if_staggered] : {std::pair{2, none_early},
                                       {3, none_early},
                                       {4, two_early},
                                       {5, two_early},
                                       {6, three_early},
                                       {7, three_early},
                                       {8, three_early},
                                       {9, none_early},
                                       {12, two_early}}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth);
      for (Index m : {8, 12})
        EXPECT_EQ(excess(m, depth, false), Model<double>().staggered ? if_staggered : none_early);
      EXPECT_EQ(excess(9, depth, false), none_early);
      EXPECT_EQ(excess(8, depth, true), none_early);
    }
  });
}

// A block of one chunk of the depth rounds as the packed kernel does in one direct call; the fused path makes
// it without packing. Rows past the operands' own are NaN, and so is C with beta 0.
TYPED_TEST(GemmKernel, BlocksOfOneChunkRoundAsOneDirectCall) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    Model<T> model;
    const Engine<T> chosen = engine<T>();
    // Fewer rows than a register holds, and at depth 100 alpha·B copied in more than one panel of columns. B
    // is tight at odd widths, where the copy may take its lines as one. Past the whole tiles of rows, one to
    // a vector's more join the last of them; at 49, C's columns lie 128 apart, so that the vector of the last
    // rows crosses a cache line. One step holds a short column of A in registers and reads a long one again
    // for each column of C, such as 64 and 113 rows in single precision, the latter with a vector over the
    // end.
    for (Index m : {4, 5, 6, 7, 9, 16, 21, 28, 33, 49, 64, 113})
      for (Index n : {12, 13, 23, 36, 47, 100})
        for (Index k : {1, 2, 3, 5, 17, 100})
          for (Op op_a : {Op::none, Op::transpose})
            for (Op op_b : {Op::none, Op::transpose})
              for (auto [alpha, beta] : {std::pair{T(1), T(0)}, {T(-0.7), T(0.3)}}) {
                Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random),
                         c = random_matrix<T>(m, n, random);
                // Stored with `padding` rows of NaN below each column.
                auto stored = [](Index rows, Index cols, auto value, Index padding) {
                  Dense<T> x(rows, cols, padding);
                  for (Index j = 0; j < cols; ++j)
                    for (Index i = 0; i < rows; ++i) x(i, j) = value(i, j);
                  return x;
                };
                const Index pad_b = n % 2 == 1 ? 0 : 2;
                Dense<T> stored_a = op_a == Op::none ? stored(m, k, a, 2) : stored(k, m, transposed(a), 2),
                         stored_b =
                             op_b == Op::none ? stored(k, n, b, pad_b) : stored(n, k, transposed(b), pad_b);
                Dense<T> out(m, n, m == 49 ? 128 - m : 3);
                for (Index j = 0; j < n; ++j)
                  for (Index i = 0; i < m; ++i) out(i, j) = beta == 0 ? nan<T> : c(i, j);
                Product<T> p{alpha, {stored_a, op_a}, {stored_b, op_b}, beta, out};

                // The fused drivers pack alpha with B, the others with A.
                Dense<T> scaled_a(m, k,
                                  [&](Index i, Index l) { return (model.fused ? 1 : alpha) * a(i, l); }),
                    scaled_b(k, n, [&](Index l, Index j) { return (model.fused ? alpha : 1) * b(l, j); });
                Product<T> terms{1, scaled_a, scaled_b, 0, c};
                Dense<T> expected(m, n, [&](Index i, Index j) {
                  return multiply_add(model.fused && model.in_tile(terms, j), beta,
                                      beta == 0 ? T{0} : c(i, j), model.sum(terms, i, j));
                });
                Blocking cuts = plan_of(chosen, extent_of(p));
                if (cuts.plan.path != Path::blocked || k > cuts.plan.chunk.k ||
                    !chosen.traits.least_block.within(extent_of(p)))
                  continue;
                BufferSizes sizes = blocked_needs(chosen, cuts, extent_of(p));
                Guarded<T> packed_a(sizes[0], nan<T>), packed_b(sizes[1], nan<T>), tiles(sizes[2], nan<T>);
                gemm_blocked(chosen, cuts, p, {packed_a.data(), packed_b.data(), tiles.data()});
                ASSERT_TRUE(same_bits(out, expected))
                    << m << " by " << n << " by " << k << letter(op_a) << letter(op_b) << ", alpha " << alpha;
              }
  });
}

template <Real T>
Dense<T> small_model(const Product<T>& p) {
  bool fused = has_fma() && !is_single<T>;
  Dense<T> scaled_a(p.m(), p.k(), [&](Index i, Index l) { return p.alpha * p.a(i, l); });
  return {p.m(), p.n(), [&](Index i, Index j) {
            T sum = chain<T>(fused, scaled_a(i, 0) * p.b(0, j), {1, scaled_a, p.b, 0, p.c}, i, j, 1, 1);
            return multiply_add(fused, p.beta, p.c(i, j), sum);
          }};
}

TYPED_TEST(GemmKernel, SmallKernelsStayInsideTheirArraysAndCanReuseScaledA) {
  using T = TypeParam;
  constexpr SmallShape shape = small_shape<T>;
  on_each_processor({1, 3}, [&] {
    Random random;
    for (Index m = shape.least_height; m <= shape.full_height; ++m) {
      if (m > shape.last_consecutive_height) m = shape.full_height;
      Index n = 1 + m * 3 % 14, k = 1 + m % 11;
      Dense<T> plain_b = random_matrix<T>(k, n, random);
      BeforeGuardPage<T> a(m, k, [&](Index, Index) { return random.uniform<T>(); }),
          b(shape.b_copies * k, n, [&](Index l, Index j) { return plain_b(l / shape.b_copies, j); }),
          c(m, n, [&](Index, Index) { return random.uniform<T>(); }),
          scaled_a(round_up(m, is_single<T> ? 4 : 2), k, [](Index, Index) { return nan<T>; });
      Product<T> p{T(-0.7), a, plain_b, T(0.3), c};

      Dense<T> expected = small_model(p);
      engine<T>().small({p.alpha, a, b, p.beta, c, scaled_a.data()});
      ASSERT_TRUE(same_bits(c, expected)) << "height " << m;

      expected = small_model(p);
      engine<T>().small({nan<T>, Dense<T>(m, k), b, p.beta, c, scaled_a.data(), false});
      ASSERT_TRUE(same_bits(c, expected)) << "height " << m << ", without packing";

      // With alpha 1 the kernel reads A where it lies where it is given no room for alpha·A, and else where
      // each of A's columns begins on a vector, leaving that room as it was.
      Product<T> by_one{T(1), a, plain_b, T(0.3), c};
      expected = small_model(by_one);
      engine<T>().small({T(1), a, b, by_one.beta, c, nullptr});
      ASSERT_TRUE(same_bits(c, expected)) << "height " << m << ", alpha 1 without room";
      const Index ld = round_up(m, 16);
      std::vector<T> storage(ld * k + cache_line<T>);
      auto misplaced = Index(reinterpret_cast<std::uintptr_t>(storage.data()) % cache_line_bytes / sizeof(T));
      Matrix<T> on_vectors{storage.data() + (cache_line<T> - misplaced) % cache_line<T>, m, k, ld};
      for (Index l = 0; l < k; ++l)
        for (Index i = 0; i < m; ++i) on_vectors(i, l) = a(i, l);
      Product<T> on_lines{T(1), on_vectors, plain_b, T(0.3), c};
      expected = small_model(on_lines);
      Dense<T> kept_copy(scaled_a.rows(), k, [&](Index i, Index l) { return scaled_a(i, l); });
      engine<T>().small({T(1), on_vectors, b, on_lines.beta, c, scaled_a.data()});
      ASSERT_TRUE(same_bits(c, expected)) << "height " << m << ", alpha 1";
      ASSERT_TRUE(same_bits(scaled_a, kept_copy)) << "height " << m << ", alpha 1";

      // Steps 4 KB apart, more than the sets that they fall in hold: a kernel that loads A for every
      // multiply-add reads them from its room.
      const Index steps = 40, spaced = 4096 / Index{sizeof(T)};
      std::vector<T> far(spaced * steps + cache_line<T>);
      auto off = Index(reinterpret_cast<std::uintptr_t>(far.data()) % cache_line_bytes / sizeof(T));
      Matrix<T> crowded{far.data() + (cache_line<T> - off) % cache_line<T>, m, steps, spaced};
      Dense<T> wide_b = random_matrix<T>(steps, n, random),
               copied_b(shape.b_copies * steps, n,
                        [&](Index l, Index j) { return wide_b(l / shape.b_copies, j); });
      for (Index l = 0; l < steps; ++l)
        for (Index i = 0; i < m; ++i) crowded(i, l) = random.uniform<T>();
      Guarded<T> room(round_up(m, is_single<T> ? 4 : 2) * steps, nan<T>);
      Product<T> spread{T(1), crowded, wide_b, T(0.3), c};
      expected = small_model(spread);
      engine<T>().small({T(1), crowded, copied_b, spread.beta, c, room.data()});
      ASSERT_TRUE(same_bits(c, expected)) << "height " << m << ", steps 4 KB apart";
    }
  });
}

// Through their driver, which reaches every height; no public call takes single precision this way.
TYPED_TEST(GemmKernel, SmallKernelsRoundAsTheModelAtEveryHeight) {
  using T = TypeParam;
  on_each_processor({1, 3}, [] {
    Random random;
    std::vector<Index> heights(59);
    std::iota(heights.begin(), heights.end(), 8);
    heights.push_back(901);  // many calls of the full height
    for (Index m : heights) {
      Index n = 1 + m * 3 % 14, k = 1 + m % 9;
      Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random),
               c = random_matrix<T>(m, n, random);
      Dense<T> a_turned(k, m, transposed(a)), b_turned(n, k, transposed(b));
      Product<T> p{T(-0.7), m % 2 == 0 ? Operand<T>(a) : transposed(a_turned),
                   m % 3 == 0 ? transposed(b_turned) : Operand<T>(b), T(0.3), c};
      Dense<T> expected = small_model(p);
      BufferSizes sizes = small_needs(small_plan<T>.chunk, p);
      Guarded<T> a_copy(sizes[0]), b_copy(sizes[1]), scratch(sizes[2], nan<T>);
      gemm_small(engine<T>(), small_plan<T>.chunk, p, {a_copy.data(), b_copy.data(), scratch.data()});
      ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k;

      // In one kernel call on the operands where they lie, wherever that takes the product: a short one of
      // one step at any height.
      for (auto [alpha, beta] : {std::pair{T(-0.7), p.beta}, {T(1), p.beta}, {T(-0.7), T(0)}}) {
        Product<T> at_once{alpha, p.a, p.b, beta, c};
        expected = small_model(at_once);
        bool one_call = next_height<T>(m) == m || (k == 1 && m <= SmallShape::most_one_step_rows);
        ASSERT_EQ(gemm_small_at_once(engine<T>(), small_plan<T>.chunk, at_once), one_call) << m;
        if (one_call) {
          ASSERT_TRUE(same_bits(c, expected))
              << m << " by " << n << " by " << k << ", at once, beta " << beta;
        }
      }
    }
  });
}

/// The dot product of row i and column j as the unfused kernels form it in lanes, wherever the arrays lie.
template <Real T>
T sum_in_lanes(const Product<T>& p, Index i, Index j) {
  Range dealt{0, p.k() / 8 * 8};
  std::array<T, 32 / sizeof(T)> lanes;
  for (Index lane = 0; lane < std::ssize(lanes); ++lane)
    lanes[lane] = chain(false, T{0}, p.slice(dealt), i, j, lane, std::ssize(lanes));
  for (Index half = std::ssize(lanes) / 2; half > 0; half /= 2)
    for (Index lane = 0; lane < half; ++lane) lanes[lane] += lanes[lane + half];
  return chain(false, lanes[0], p, i, j, dealt.end, 1);
}

template <Real T>
T thin_model(const Product<T>& p, Index i, Index j) {
  bool fused = has_fma() && !is_single<T>;
  if (p.a.is_transposed()) {
    bool in_order = fused || (is_single<T> && p.b.is_transposed());
    T product = p.alpha * (in_order ? chain(fused, T{0}, p, i, j, 0, 1) : sum_in_lanes(p, i, j));
    return p.beta == 0 ? product : p.beta * p.c(i, j) + product;
  }
  T sum = p.beta == 0 ? T{0} : p.beta * p.c(i, j);
  for (Index step = 0; step < p.k(); ++step)
    if (p.b(step, j) != 0) sum = multiply_add(fused, p.alpha * p.b(step, j), p.a(i, step), sum);
  return sum;
}

// The model knows nothing of addresses: A and B begin on a cache line, or one or three elements past one.
// With beta 0, C is NaN, and must not be read.
TYPED_TEST(GemmKernel, ThinProductsRoundAsTheModelAndSkipZerosOfB) {
  using T = TypeParam;
  on_each_processor({1, 3}, [] {
    Random random;
    for (auto [m, n, k] :
         {Extent{1, 1, 1}, {39, 1, 19},  {23, 5, 10},  {11, 9, 10},  {1, 39, 19},  {2, 21, 3},  {7, 23, 10},
          {11, 2, 8},      {6, 5, 7},    {3, 3, 2},    {2, 3, 40},   {12, 19, 28}, {15, 2, 33}, {13, 3, 40},
          {13, 1, 44},     {2800, 3, 5}, {300, 5, 3},  {3, 2800, 5}, {45, 14, 1},  {7, 3, 1},   {40, 4, 15},
          {40, 4, 16},     {27, 4, 13},  {9, 10, 1},   {8, 11, 20},  {10, 11, 60}, {9, 2, 41},  {20, 3, 100},
          {70, 1, 90},     {120, 1, 20}, {250, 1, 20}, {130, 2, 50}, {100, 3, 30}, {90, 2, 6},  {45, 2, 20},
          {4, 1, 37},      {7, 6, 19},   {1, 40, 2},   {3, 61, 8},   {33, 11, 1},  {108, 9, 1}, {41, 10, 2},
          {57, 11, 3},     {9, 108, 3},  {16, 5, 2},   {8, 3, 3},    {19, 5, 1},   {8, 9, 3},   {10, 11, 2},
          {8, 9, 70},      {8, 11, 64}})
      for (Op op_a : {Op::none, Op::transpose})
        for (Op op_b : {Op::none, Op::transpose})
          for (auto [offset, beta] : {std::pair{0, T(0.3)}, {1, T(0.3)}, {3, T(0.3)}, {1, T(0)}, {0, T(1)}}) {
            Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random),
                     c = beta == 0 ? Dense<T>(m, n) : random_matrix<T>(m, n, random);
            a(0, k / 2) = INFINITY;
            for (Index j = 0; j < n; j += 2) b(k / 2, j) = 0;
            auto placed = [&](Index rows, Index cols, auto value) {
              return Dense<T>(rows + offset, cols,
                              [&](Index i, Index j) { return i < offset ? 0 : value(i - offset, j); });
            };
            Dense<T> stored_a = op_a == Op::none ? placed(m, k, a) : placed(k, m, transposed(a)),
                     stored_b = op_b == Op::none ? placed(k, n, b) : placed(n, k, transposed(b));
            Range first_a{offset, stored_a.rows()}, first_b{offset, stored_b.rows()};
            Product<T> p{T(-0.7), {stored_a(first_a, all), op_a}, {stored_b(first_b, all), op_b}, beta, c};
            Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
            gemm_thin(engine<T>().thin, p);
            ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << letter(op_a)
                                                << letter(op_b) << ", offset " << offset << ", beta " << beta;
            EXPECT_EQ(is_nan(c(0, 0)), op_a != Op::none);
          }
  });
}

// Sums made in scratch go back into a C whose columns lie far apart, in stretches of its rows or, where they
// crowd a few sets, down its columns, and beside one set, or a single row beside two, in bands, or a single
// row of a transposed A of a few steps beside one or two sets in stretches whose stores drain before the next
// (one step of B among them, its steps adjacent), with the bits that the rows' walk gives, as does a C whose
// columns lie as tight as its rows (LDC 0 below), where a single row is one line; the shapes are wider than
// tall, and of more steps or columns than a tiny product takes. With no zero in B, a tile's factors of B come
// from a table, whose last few columns beside a transposed B are copied with the columns before them.
TYPED_TEST(GemmKernel, ThinProductsOnWidelySpacedColumnsRoundAsTheModel) {
  using T = TypeParam;
  on_each_processor({1, 3}, [] {
    Random random;
    for (auto [m, n, k] : {Extent{1, 100, 30},
                           {1, 100, 5},
                           {1, 61, 1},
                           {2, 90, 20},
                           {3, 71, 12},
                           {3, 61, 7},
                           {7, 40, 9},
                           {11, 300, 8},
                           {8, 11, 64},
                           {8, 9, 40},
                           {10, 10, 24}})
      for (Op op_a : {Op::none, Op::transpose})
        for (Op op_b : {Op::none, Op::transpose})
          for (auto [beta, ldc] : {std::pair{T(0), Index{128}},
                                   {T(0.3), Index{128}},
                                   {T(0.3), Index{256}},
                                   {T(0.3), Index{2048 / sizeof(T)}},
                                   {T(0), Index{2048 / sizeof(T)}},
                                   {T(0.3), Index{4096 / sizeof(T)}},
                                   {T(0), Index{4096 / sizeof(T)}},
                                   {T(0.3), Index{0}},
                                   {T(0), Index{0}}}) {
            Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random);
            Dense<T> c(m, n, max(ldc, m) - m);
            for (Index j = 0; j < n; ++j)
              for (Index i = 0; i < m; ++i) c(i, j) = beta == 0 ? nan<T> : random.uniform<T>();
            Dense<T> a_turned(k, m, transposed(a)), b_turned(n, k, transposed(b));
            Product<T> p{T(-0.7), op_a == Op::none ? Operand<T>(a) : transposed(a_turned),
                         op_b == Op::none ? Operand<T>(b) : transposed(b_turned), beta, c};
            Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
            gemm_thin(engine<T>().thin, p);
            ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << letter(op_a)
                                                << letter(op_b) << ", beta " << beta << ", LDC " << ldc;
          }
  });
}

// Every tiny shape on every class, beside the thin path's layers: where the plan is thin and one thread makes
// it, the thin path's bits, with the zeros of B skipped and C not read where beta is 0 (it is NaN then);
// where the class plans another path or threads would share it, nothing done. Columns run past a group of
// copied ones, heights that fill part of a register take A copied with zeros below it, a transposed A of
// more rows goes across the rows of C, and an A as it is stored goes deeper than the kernels of each depth.
TYPED_TEST(GemmKernel, TinyProductsRoundAsTheThinModelWhereThePlanIsThin) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    const Engine<T> chosen = engine<T>();
    for (Index m : {1, 2, 3, 4, 5, 6, 7, 8, 13, 40})
      for (Index n : {1, 2, 3, 4, 5, 6, 7, 17, 40, 300})
        for (Index k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 130})
          for (Op op_a : {Op::none, Op::transpose})
            for (Op op_b : {Op::none, Op::transpose})
              for (auto [alpha, beta] : {std::pair{T(1), T(0)}, {T(-0.7), T(1)}, {T(-0.7), T(0.3)}}) {
                Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random),
                         c = beta == 0 ? Dense<T>(m, n) : random_matrix<T>(m, n, random);
                a(m - 1, k / 2) = INFINITY;
                b(k / 2, 0) = 0;
                b(k - 1, n - 1) = -0.0;
                Dense<T> a_turned(k, m, transposed(a)), b_turned(n, k, transposed(b));
                Product<T> p{alpha, op_a == Op::none ? Operand<T>(a) : transposed(a_turned),
                             op_b == Op::none ? Operand<T>(b) : transposed(b_turned), beta, c};
                if (!is_tiny(p)) continue;
                Path path = gemm_blocks(chosen, {m, n, k}).path;
                bool thin = path == Path::thin || (path == Path::small && m < SmallShape::least_height);
                Dense<T> expected(m, n,
                                  [&](Index i, Index j) { return thin ? thin_model(p, i, j) : c(i, j); });
                ASSERT_EQ(gemm_tiny(p), thin) << m << " by " << n << " by " << k;
                ASSERT_TRUE(same_bits(c, expected))
                    << m << " by " << n << " by " << k << letter(op_a) << letter(op_b) << ", alpha " << alpha
                    << ", beta " << beta;
              }
  });
}

// Two or three rows of a few steps beside a C whose row crowds one or two sets, or four, or whose columns
// lie as tight as its rows (LDC 0 below): the tiny kernels take the columns a stretch at a time where the
// row crowds the sets, with the bits that the kernels give down all the columns at once. Among them a few
// columns more than two stretches beside one set or two, and two rows of a transposed A beside 64 columns
// or fewer.
TYPED_TEST(GemmKernel, TinyProductsBesideWidelySpacedColumnsRoundAsTheThinModel) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    const Engine<T> chosen = engine<T>();
    for (auto [m, n, k] : {Extent{2, 49, 1},
                           {2, 100, 4},
                           {3, 127, 2},
                           {3, 64, 3},
                           {2, 81, 7},
                           {2, 25, 1},
                           {3, 40, 2},
                           {2, 56, 5}})
      for (Op op_a : {Op::none, Op::transpose})
        for (Op op_b : {Op::none, Op::transpose})
          for (auto [beta, ldc] : {std::pair{T(1), Index{1024 / sizeof(T)}},
                                   {T(0.3), Index{2048 / sizeof(T)}},
                                   {T(0), Index{2048 / sizeof(T)}},
                                   {T(1), Index{4096 / sizeof(T)}},
                                   {T(0), Index{8192 / sizeof(T)}},
                                   {T(0.3), Index{0}}}) {
            Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random);
            Dense<T> c(m, n, max(ldc, m) - m);
            for (Index j = 0; j < n; ++j)
              for (Index i = 0; i < m; ++i) c(i, j) = beta == 0 ? nan<T> : random.uniform<T>();
            a(m - 1, k / 2) = INFINITY;
            for (Index j = 0; j < n; j += 3) b(k / 2, j) = 0;
            Dense<T> a_turned(k, m, transposed(a)), b_turned(n, k, transposed(b));
            Product<T> p{T(-0.7), op_a == Op::none ? Operand<T>(a) : transposed(a_turned),
                         op_b == Op::none ? Operand<T>(b) : transposed(b_turned), beta, c};
            if (!is_tiny(p) || gemm_blocks(chosen, {m, n, k}).path != Path::thin) continue;
            Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
            ASSERT_TRUE(gemm_tiny(p)) << m << " by " << n << " by " << k;
            ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << letter(op_a)
                                                << letter(op_b) << ", beta " << beta << ", LDC " << ldc;
          }
  });
}

// Where the size alone tells that the plan is thin on one thread, the multiply makes the product the thin
// way without its engine: a transposed B of more columns than a tiny product, beside a few rows and steps,
// by the tiny kernels a chunk of columns at a time, the rest on the thin path. Either way the thin path's
// bits, with the zeros of B skipped and C not read where beta is 0 (it is NaN then).
TYPED_TEST(GemmKernel, ThinProductsOfTheMultiplyRoundAsTheThinModel) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    for (Index m : {2, 3, 5, 7})
      for (Index n : {8, 9, 12, 15, 21, 40})
        for (Index k : {2, 3, 6, 7, 9})
          for (Op op_a : {Op::none, Op::transpose})
            for (auto [alpha, beta] : {std::pair{T(1), T(0)}, {T(-0.7), T(1)}, {T(-0.7), T(0.3)}}) {
              if (!thin_alone<T>({m, n, k})) continue;
              Dense<T> a = random_matrix<T>(m, k, random), b_turned = random_matrix<T>(n, k, random),
                       c = beta == 0 ? Dense<T>(m, n) : random_matrix<T>(m, n, random);
              a(m - 1, k / 2) = INFINITY;
              b_turned(0, k / 2) = 0;
              b_turned(n - 1, k - 1) = -0.0;
              Dense<T> a_turned(k, m, transposed(a));
              Product<T> p{alpha, op_a == Op::none ? Operand<T>(a) : transposed(a_turned),
                           transposed(b_turned), beta, c};
              Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
              blas::multiply(p);
              ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << letter(op_a)
                                                  << "T, alpha " << alpha << ", beta " << beta;
            }
  });
}

// A zero of B, among steps that are otherwise taken a register of them at a time, leaves the sums as they
// were: a column of B of zeros keeps beta·C of -0 as -0, and an infinity of A at a step whose b is zero in
// every column adds no NaN. Deep tiny products, and thin ones beside them.
TYPED_TEST(GemmKernel, ZerosOfBLeaveTheSumsAsTheyWere) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    for (auto [m, n, k] : {Extent{6, 2, 124}, {5, 4, 40}, {1, 3, 33}, {7, 1, 17}, {20, 1, 78}, {13, 3, 30}})
      for (T beta : {T(1), T(0.5)}) {
        Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random);
        Dense<T> c(m, n, [](Index, Index) { return -T{0}; });
        for (Index step = 0; step < k; ++step) b(step, 0) = step % 2 == 0 ? T{0} : -T{0};
        for (Index j = 1; j < n; ++j)
          for (Index step = j; step < k; step += 11) b(step, j) = -T{0};
        for (Index j = 0; j < n; ++j) b(5, j) = 0;
        a(m - 1, 5) = INFINITY;
        Product<T> p{T(-0.7), a, b, beta, c};
        Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
        if (is_tiny(p)) {
          if (!gemm_tiny(p)) continue;
        } else {
          gemm_thin(engine<T>().thin, p);
        }
        ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << ", beta " << beta;
      }
  });
}

// Zeros of B along a long depth, each column's at steps of its own: at the first and the last step, in the
// steps that end the depth off a register's width, and in every step of a column, whose -0 of beta·C stays.
// An infinity of A beside a step that is zero in one column but not in the next reaches the next alone, and
// a b that alpha takes to zero is no zero of B: its infinity of A makes a NaN. B as it is stored and
// transposed, its steps a leading dimension apart. Wider than tall, B is the broad operand, whose zeros are
// skipped lane by lane: there the -0 of a column of zeros sits in one lane among taken terms.
TYPED_TEST(GemmKernel, ZerosOfBAlongALongDepthAreSkippedColumnByColumn) {
  using T = TypeParam;
  on_each_processor(every_class, [] {
    Random random;
    const Extent shapes[] = {{12, 1, 70},  {13, 1, 58},  {20, 1, 53},  {31, 1, 256}, {20, 2, 97},
                             {24, 3, 50},  {31, 4, 131}, {100, 1, 90}, {70, 2, 60},  {90, 3, 50},
                             {3, 108, 17}, {2, 12, 41},  {1, 40, 30},  {2, 90, 21}};
    for (auto [m, n, k] : shapes)
      for (Op op_b : {Op::none, Op::transpose}) {
        Dense<T> a = random_matrix<T>(m, k, random), b = random_matrix<T>(k, n, random);
        Dense<T> c(m, n, [](Index, Index) { return -T{0}; });
        for (Index j = 0; j < n; ++j)
          for (Index step = j; step < k; step += 5 + j) b(step, j) = step % 2 == 0 ? T{0} : -T{0};
        for (Index step = 0; step < k && n > 2; ++step) b(step, 2) = -T{0};
        b(k - 1, 0) = 0;
        b(1, 0) = std::numeric_limits<T>::denorm_min();
        a(m - 1, 0) = INFINITY;
        a(0, 1) = INFINITY;
        Dense<T> b_turned(n, k, transposed(b));
        Product<T> p{T(0.25), a, op_b == Op::none ? Operand<T>(b) : transposed(b_turned), T(1), c};
        Dense<T> expected(m, n, [&](Index i, Index j) { return thin_model(p, i, j); });
        gemm_thin(engine<T>().thin, p);
        ASSERT_TRUE(same_bits(c, expected)) << m << " by " << n << " by " << k << letter(op_b);
        EXPECT_TRUE(is_nan(c(0, 0)));
      }
  });
}

// A product of few rows and steps but so many columns that threads would share it is left to the multiply.
TYPED_TEST(GemmKernel, TinyProductsLeaveThoseThatThreadsShare) {
  using T = TypeParam;
  Index n = Index(least_parthresh<T> / (tiny_order * tiny_depth)) + 1;
  auto all_of = [](T x) { return [x](Index, Index) { return x; }; };
  Dense<T> a(tiny_order, tiny_depth, all_of(1)), b(tiny_depth, n, all_of(1)), c(tiny_order, n, all_of(2));
  EXPECT_FALSE(gemm_tiny(Product<T>{T(1), a, b, T(1), c}));
  EXPECT_EQ(c(0, 0), T(2));
}

}  // namespace
}  // namespace vorn::test
