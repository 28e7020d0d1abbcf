// Products that share the rows of one A must give each the bits that it has alone.
#include "blas/gemm/gemm.h"
#include "frame/processor.h"
#include "frame/threads.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// Products C_i = alpha·A(rows_i, :)·B_i + beta·C_i of one A, whose B_i are further rows of A, as the
/// rectangles beside the diagonal blocks of a rank-k update are.
template <Scalar T>
class Rectangles {
 public:
  /// Each range gives the rows of a product and, through `cols`, its columns.
  Rectangles(Index order, Index depth, Op op, std::vector<Range> rows, Index width, T beta)
      : a_(op == Op::none ? random_matrix<T>(order, depth, random_)
                          : random_matrix<T>(depth, order, random_)),
        op_(op),
        beta_(beta),
        c_(random_matrix<T>(order, order, random_)) {
    for (Index i = 0; i < std::ssize(rows); ++i) {
      Range cols{order - (i + 1) * width, order - i * width};
      Operand<T> beside = Operand<T>{a_, op}(cols, all);
      products_.push_back(
          {rows[i], {beside.stored, beside.is_transposed() ? Op::none : turn}, c_(rows[i], cols)});
    }
    special_values();
  }

  /// Checks that every product keeps its bits, and that `expected` of them went in passes. Returns how many
  /// regions they opened together.
  Index check(Index expected) const {
    Dense<T> together = c_, alone = c_;
    std::vector<blas::RowsProduct<T>> shared = on(together);
    Index in_passes = 0;
    Index regions = footprint([&] {
                      in_passes = blas::multiply_sharing_a(alpha, Operand<T>{a_, op_}, beta_,
                                                           std::span<const blas::RowsProduct<T>>(shared));
                    }).regions;
    for (const blas::RowsProduct<T>& p : on(alone))
      blas::multiply(blas::Product<T>{alpha, Operand<T>{a_, op_}(p.rows, all), p.b, beta_, p.c});
    EXPECT_TRUE(same_bits(together, alone)) << a_.rows() << " by " << a_.cols() << ", beta " << beta_;
    EXPECT_EQ(in_passes, expected) << a_.rows() << " by " << a_.cols() << ", beta " << beta_;
    return regions;
  }

 private:
  static constexpr T alpha = scalar<T>(-0.75, 0.5);
  /// What B does to its rows of A: the transpose, or for complex elements the adjoint.
  static constexpr Op turn = is_complex<T> ? Op::adjoint : Op::transpose;

  /// The same products, writing into `c`.
  std::vector<blas::RowsProduct<T>> on(const Dense<T>& c) const {
    std::vector<blas::RowsProduct<T>> moved = products_;
    for (blas::RowsProduct<T>& p : moved)
      p.c = {c.data() + (p.c.data() - c_.data()), p.c.rows(), p.c.cols(), c.ld()};
    return moved;
  }

  /// An infinity and a NaN in A, and NaN in C when beta is 0, which must then not be read.
  void special_values() {
    a_(a_.rows() / 2, a_.cols() - 1) = std::numeric_limits<RealOf<T>>::infinity();
    a_(1, 0) = -T(0);
    if (a_.rows() > 40) a_(40, a_.cols() / 2) = nan<T>;
    if (beta_ == 0) fill(c_, nan<T>);
  }

  Random random_;
  Dense<T> a_;
  Op op_;
  T beta_;
  Dense<T> c_;
  std::vector<blas::RowsProduct<T>> products_;
};

/// Rows that start together, as above the diagonal, or end together, as below it.
std::vector<Range> beside(Index order, Index width, bool upper, Index count) {
  std::vector<Range> rows;
  for (Index i = 1; i <= count; ++i)
    rows.push_back(upper ? Range{0, order - i * width} : Range{i * width, order});
  return rows;
}

/// Real products share only under the fused kernels, single-complex ones everywhere.
template <Scalar T>
bool shares() {
  return is_complex<T> || has_fma();
}

using Shared = testing::Types<float, double, Complex32>;
VORN_TYPED_SUITE(SharedA, Shared);

TYPED_TEST(SharedA, EveryProductKeepsItsBits) {
  using T = TypeParam;
  ScopedThreads alone(1);
  // One chunk of the depth, two, many through the tile buffer, and more than the largest block of it; in
  // single complex, the tiles of an odd depth, and blocks of the depth under a cap.
  std::vector<Index> depths{90, 300, 4099};
  if constexpr (!is_complex<T>) depths.insert(depths.end(), {1000, 4200});
  for (Index depth : depths)
    for (bool upper : {true, false})
      for (T beta : {T(0), T(-2)}) {
        Index order = depth > 1000 ? 200 : 450;
        Rectangles<T> rectangles(order, depth, upper ? Op::transpose : Op::none, beside(order, 32, upper, 5),
                                 32, beta);
        // Below the diagonal the rectangles begin 32 rows apart: in single-complex tiles of 64 rows, every
        // other one goes alone.
        on_each_processor(every_class, [&] {
          bool every_other = is_complex<T> && !upper && !has_fma();
          rectangles.check(!shares<T>() ? 0 : every_other ? 3 : 5);
        });
      }
}

TYPED_TEST(SharedA, ProductsThatTheirBlocksSetApartGoAlone) {
  using T = TypeParam;
  // Rows from a place that is not a panel's, some too few for the blocked path, others too wide for its
  // buffers, and narrow ones that share. A real product that is too narrow for the blocked path, or too
  // large for one thread, goes alone: the four that share are those of 600 and 5 rows. Single-complex
  // products take every row count and thread count, and only the one from row 3 goes alone.
  std::vector<Range> rows{{0, 600}, {64, 600}, {3, 400}, {0, 5}, {128, 600}, {0, 2}};
  for (Index width : {6, 7, 40}) {
    Rectangles<T> rectangles(width == 40 ? 4000 : 800, 530, Op::none, rows, width, 1);
    on_threads({1, 3}, [&] {
      bool real_alone = !has_fma() || ompaaz() > 1 || (is_single<T> && width < 12);
      rectangles.check(is_complex<T> ? 5 : real_alone ? 0 : 4);
    });
  }
}

TYPED_TEST(SharedA, WithoutMemoryEachProductGoesAlone) {
  using T = TypeParam;
  ScopedMemoryLimit none;
  Rectangles<T> rectangles(300, 400, Op::none, beside(300, 32, false, 6), 32, 0);
  rectangles.check(0);
}

TYPED_TEST(SharedA, OnlyProductsWhoseFirstRowsLieWholeTilesApartShare) {
  using T = TypeParam;
  ScopedThreads alone(1);
  // 192 rows are whole tiles of every kernel; 1 and 2 are none. A product whose first row lies within a
  // tile of the pass's goes alone, and the pass goes on.
  struct Case {
    std::vector<Range> rows;
    Index shared;
  };
  const Case cases[] = {
      {{{0, 600}, {192, 600}, {384, 600}}, 3},
      {{{0, 600}, {1, 600}, {2, 600}}, 0},
      {{{0, 600}, {1, 600}, {192, 600}, {385, 600}}, 2},
  };
  for (const Case& c : cases) {
    Rectangles<T> rectangles(800, 300, Op::none, c.rows, 32, 1);
    on_each_processor({3, -3}, [&] { rectangles.check(shares<T>() ? c.shared : 0); });
  }
}

/// Double-complex products pack nothing together, but the blocks of all their grids go to one team.
TEST(SharedTeam, DoubleComplexProductsKeepTheirBitsOnOneTeam) {
  using T = Complex64;
  for (bool upper : {true, false})
    for (T beta : {T(0), T(-2)}) {
      Rectangles<T> rectangles(400, 300, upper ? Op::transpose : Op::none, beside(400, 32, upper, 8), 32,
                               beta);
      on_threads({1, 3, 8}, [&] { EXPECT_EQ(rectangles.check(0), ompaaz() > 1 ? 1 : 0) << ompaaz(); });
    }
}

}  // namespace
}  // namespace vorn::test
