// The tables that a plan writes into COMM: the rows that run side by side in the lanes of vectors, against
// the same recipe with each row run alone.
#include <bit>

#include "calls.h"

namespace vorn::test {
namespace {

using fft::real::default_factors;
using fft::real::RowRunner;

VORN_TYPED_SUITE(RealTables, Families);

template <Real T>
using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;

/// Both tables and what follows them, after the recipe of n with the stages of these factors.
template <class F>
Guarded<typename F::T> tables_by(RowRunner runner, Index n, const Factors& factors) {
  using T = F::T;
  Factors stages;
  for (Index factor : factors) {
    Index radix = fft::real::stage_radix<T, F::direction>(factor);
    for (; factor > 1; factor /= radix) stages.push(radix);
  }
  Guarded<T> cells = unwritten<T>(2 * n + 1);
  fft::real::write_tables(n, stages, cells.data(), cells.data() + n, runner);
  return cells;
}

template <class F>
void expect_rows_alike(Index n, const Factors& factors) {
  using T = F::T;
  Guarded<T> side_by_side = tables_by<F>(RowRunner::side_by_side, n, factors),
             alone = tables_by<F>(RowRunner::alone, n, factors);
  for (Index cell = 0; cell < side_by_side.size(); ++cell)
    ASSERT_EQ(std::bit_cast<Bits<T>>(side_by_side[cell]), std::bit_cast<Bits<T>>(alone[cell]))
        << F::name("") << " n = " << n << ", word " << cell;
}

// Every bit, for the default lists of every length to 4096 and of longer ones: rows past the length of a
// recurrence, large odd factors, composite factors of every direction.
TYPED_TEST(RealTables, RowsSideBySideGiveTheBitsOfRowsAlone) {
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
