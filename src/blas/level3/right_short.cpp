// Where the real product by a symmetric A beside a few lines of C takes a kernel of its own.
#include "blas/level3/right_short.h"

#include "blas/gemm/plan.h"
#include "blas/gemm/small_kernel.h"
#include "blas/gemm/thin_kernels.h"
#include "frame/isa.h"

namespace vorn::blas::level3 {

namespace {

/// Whether the multiply makes a product of `size` on one thread by its thin path. Inline, where the sizes are
/// in registers: passed in memory, they were read back whole from the halves just stored, which stalled the
/// load.
template <Real T>
[[gnu::always_inline]] inline bool thin_on_one_thread(Extent size) {
  using namespace real_gemm;
  // What fills the least tile is thin only where the small path would take it, which it never does in single
  // precision, and it is too short for that path's kernels: that is told before the plan is.
  const Processor& table = processor();
  const bool fused = table.fma != 0;
  const DriverTraits& traits = fused ? tuning<T>.fused : tuning<T>.unfused;
  if (traits.least.within(size) && (is_single<T> || size.m >= SmallShape::least_height ||
                                    !size.within(largest_small<T>(fused, table.processor_class))))
    return false;
  // Short of the least tile the plan is thin; what fills it and is left here lies within the small path's
  // largest product of this class and its fusion, so its plan is small, beside fewer rows than that path's
  // least height. No class shares the least products among threads: none of those needs the engine.
  if (size.multiply_adds() <= least_parthresh<T>) return true;
  const Engine<T> engine = real_gemm::engine<T>();
  if (threads_for(engine, size) != 1) return false;
  const Path path = gemm_blocks(engine, size).path;
  return path == Path::thin || (path == Path::small && size.m < SmallShape::least_height);
}

/// Runs `run` on the instruction set of the multiply's thin path, which fuses as its engine does: never in
/// single precision.
template <Real T>
void on_thin_isa(const auto& run) {
  if constexpr (is_single<T>) {
    with_unfused_isa(run);
  } else {
    with_best_isa(run);
  }
}

}  // namespace

template <Real T>
bool multiply_right_short(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<const T>& b, T beta,
                          const Matrix<T>& c) {
  using namespace real_gemm;
  const Index order = a.rows(), m = c.rows();
  if (order > most_right_rows_order || c.empty() || alpha == T(0)) return false;
  // Across the rows, beside as many as the small path's least height, the thin path's kernels were the
  // faster (`SSYMM` R 56 by 10 at 0.63 of them); so were they in double precision, where they fuse, beside
  // four rows or more below 12 columns (`DSYMM('R','L', 7,9, ...)` 88 ns so, 110 across; 6 by 11 102 and
  // 105), but not from 12 on (4 by 12 112 and 87, 5 by 15 190 and 138, 7 by 13 146 and 148). Down the
  // columns, single precision beyond 8 columns skips a zero of A for a whole column, where the thin path
  // takes every step with a zero one column at a time: 113 by 11 with -0 at every eleventh element of A took
  // 0.71 of its time. Up to 8 columns, across too where they fill whole registers of 32 bytes beside fewer
  // rows than one holds, which down the columns take narrower registers: `SSYMM('R','L', 3,8, ...)` 77 ns so,
  // 49 across, 7 by 8 97 and 67, `DSYMM('R','L', 3,8, ...)` 77 and 53; and by 8 columns of doubles beside
  // four or five rows (4 by 8 68 and 62, 5 by 8 73 and 69). Beside more, or by 5 to 7 columns, down was the
  // faster (`DSYMM` of 7 by 8 75 and 87, 5 by 7 65 and 73, 5 by 4 39 and 42).
  constexpr Index wide = 32 / sizeof(T);
  const bool whole = order <= most_right_short_order && order % wide == 0 &&
                     m <= (order == most_right_short_order ? max(Index{5}, wide - 1) : wide - 1);
  const bool across = whole || (order > most_right_short_order && m < SmallShape::least_height &&
                                (is_single<T> || m <= 3 || order >= 12));
  const bool down = order <= most_right_short_order || (is_single<T> && order <= most_right_columns_order);
  if (!across && !down) return false;
  if (!thin_on_one_thread<T>({m, order, order})) return false;
  on_thin_isa<T>([&]<class Isa>(Isa) {
    if (across) return right_rows_kernel<T, Isa>(uplo, alpha, a, b, beta, c);
    right_short_kernel<T, Isa>(uplo, alpha, a, b, beta, c);
  });
  return true;
}
VORN_INSTANTIATE_REAL(multiply_right_short);

/// The most order times columns that the kernel on the left sums in lanes in single precision, and in double
/// precision beyond the order to which it takes any columns.
constexpr Index most_left_single_lanes_reach = 320, most_left_double_lanes_reach = 128,
                most_left_lanes_order = 23;

template <Real T>
bool multiply_left_thin(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<const T>& b, T beta,
                        const Matrix<T>& c) {
  const Index order = a.rows(), n = c.cols();
  if (order > most_left_columns_order || c.empty() || alpha == T(0)) return false;
  // Summed in lanes, each column takes a load of factors and of B for each term, where the multiply's thin
  // kernel shares each load of a line among several sums: the write-out that the kernel saves outweighs that
  // up to an order times columns of about 320 in single precision (`SSYMM('L', 64,4)` 879 ns against 966,
  // 40 by 11 806 against 783, 128 by 3 2,771 against 2,592), and of about 128 in unfused double precision
  // (`DSYMM('L', 48,2)` 611 against 704, 48 by 3 797 against 786, 24 by 1 138 against 256).
  const bool fused = !is_single<T> && processor().fma != 0;
  const Index reach = order * n;
  if (!fused && order >= real_gemm::terms_in_a_block &&
      (is_single<T> ? reach > most_left_single_lanes_reach
                    : order > most_left_lanes_order && reach > most_left_double_lanes_reach))
    return false;
  if (!thin_on_one_thread<T>({order, n, order})) return false;
  on_thin_isa<T>([&]<class Isa>(Isa) { left_columns_kernel<T, Isa>(uplo, alpha, a, b, beta, c); });
  return true;
}
VORN_INSTANTIATE_REAL(multiply_left_thin);

}  // namespace vorn::blas::level3
