// The tables that a plan writes into COMM, against the same recipes formed one row at a time.
#include <bit>

#include "calls.h"
#include "fft/roots.h"

namespace vorn::test {
namespace {

using fft::hermitian::default_factors;

VORN_TYPED_SUITE(RealTables, Families);

/// The two tables of n as the recipes give them, each row by its own recurrence, in cell order. A cell that
/// no recipe writes keeps what `unwritten` put there.
template <Real T, Direction D>
std::vector<T> tables_row_by_row(Index n, const Factors& factors) {
  Guarded<T> untouched = unwritten<T>(2 * n);
  std::vector<T> cells(untouched.begin(), untouched.end());
  Index cell = 0;
  auto put = [&](Complex<T> z) { cells[cell] = z.re, cells[n + cell++] = z.im; };
  // The run of points exp(-2πi·k·q/n) for k from `first` to `last` that ends before `cell`, rounded afresh
  // where it strays.
  auto keep = [&](Index q, Index first, Index last) {
    Index start = cell - (last - first + 1);
    auto at = [&](Index k) { return Complex<T>{cells[start + k - first], cells[n + start + k - first]}; };
    cell = start;
    fft::keep_close<T>(n, q, first, last, at, put);
    cell = start + last - first + 1;
  };
  auto progression = [&](Index q, Index count, T step, bool from_step) {
    Index first = from_step ? 1 : 0;
    fft::turns(step, from_step, count, put);
    if (count > 0) keep(q, first, first + count - 1);
  };
  T step = fft::two_pi<T> / T(n);
  Index length = n;
  for (Index factor : factors) {
    Index radix = fft::hermitian::stage_radix<T, D>(factor);
    for (Index stages = 0; factor > 1; factor /= radix, ++stages) {
      length /= radix;
      Index row = n / (radix * length);
      bool direct = fft::hermitian::is_direct(radix);
      T row_step = 0, root_angle = 0;
      for (Index j = 1; j < radix; ++j) {
        if (direct && length == 1) {
          progression(row, radix - 1, 0 - step, true);
          break;
        } else {
          row_step -= step;
          if (direct) {
            root_angle += T(length) * step;
            Complex<T> root = fft::on_circle(root_angle);
            put({root.re, 0 - root.im});
            keep(j * row * length, 1, 1);
          }
          if (direct && length == 2) {
            ++cell;
          } else {
            progression(j * row, direct ? length - 1 : length, row_step, direct);
          }
        }
      }
      step *= T(radix);
    }
  }
  EXPECT_EQ(cell, n - 1);
  cells[n - 1] = cells[2 * n - 1] = T(n);
  return cells;
}

template <Real T>
using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;

template <class F>
void expect_rows_alike(Index n, const Factors& factors) {
  using T = F::T;
  Guarded<T> comm = unwritten<T>(2 * n + 1 + factors.size());
  typename F::Plan(n, factors, comm.data());
  std::vector<T> expected = tables_row_by_row<T, F::direction>(n, factors);
  for (Index cell = 0; cell < 2 * n; ++cell)
    ASSERT_EQ(std::bit_cast<Bits<T>>(comm[cell]), std::bit_cast<Bits<T>>(expected[cell]))
        << F::name("") << " n = " << n << ", word " << cell;
}

// Every bit, for the default lists of every length to 4096 and of longer ones: rows past the length of a
// recurrence, large odd factors, composite factors of every direction.
TYPED_TEST(RealTables, RowsSideBySideGiveTheBitsOfRowsOneAtATime) {
  using T = TypeParam::T;
  constexpr Direction D = TypeParam::direction;
  std::vector<Index> lengths;
  for (Index n = 2; n <= 4096; ++n) lengths.push_back(n);
  for (Index n : {4099, 8192, 10007, 16384, 24579, 32768, 40965, 59049, 65536, 98304, 131072, 2 * 8209})
    lengths.push_back(n);
  for (Index n : lengths) expect_rows_alike<TypeParam>(n, default_factors<T, D>(n));
  for (const Factors& factors : {Factors{7, 16, 3, 11}, Factors{53, 6, 4}, Factors{47, 47}, Factors{4, 64, 2},
                                 Factors{2, 2, 2, 3, 5}, Factors{16, 16, 64}, Factors{7, 2}, Factors{53, 2}})
    expect_rows_alike<TypeParam>(product_of(factors), factors);
}

}  // namespace
}  // namespace vorn::test
