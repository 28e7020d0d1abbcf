// The copies into and out of tiles. Scalars and conjugation are applied here, never in a product.
#include <cstdint>

#include "blas/gemm/cgemm/kernels.h"
#include "frame/alignment.h"
#include "frame/elements.h"
#include "frame/interleave.h"

namespace vorn::blas::cgemm {
namespace {

/// For two runs of elements, calls `body(i, pair)` with element i of the one followed by that of the other.
template <Simd V>
VORN_INLINE void for_each_pair(Index first, V x, V y, const auto& body) {
  if constexpr (V::lanes == 8) {
    // In each half, the first elements of both runs, and their second elements.
    V firsts = interleave<0, 4, 2>(x, y), seconds = interleave<1, 4, 2>(x, y);
    body(first, half<0>(firsts));
    body(first + 1, half<0>(seconds));
    body(first + 2, half<1>(firsts));
    body(first + 3, half<1>(seconds));
  } else if constexpr (V::lanes == 4) {
    body(first, interleave<0, 4, 2>(x, y));
    body(first + 1, interleave<1, 4, 2>(x, y));
  } else {
    body(first, Elements<Complex32, Target, 2>{{x[0], x[1], y[0], y[1]}});
  }
}

/// Calls `put(i, first, x, y)` with x and y the changed elements of columns i and i + 1 of `from` from row
/// `first` on, a run of them, for all even i that have a partner. A walk across the columns of a matrix is
/// one that no prefetcher follows: on the way it asks for the same rows of the columns `ahead` elements
/// further on, which may lie beyond `from`.
void transposed_runs(Matrix<const Complex32> from, Index ahead, auto changed, auto put) {
  constexpr Index per_line = cache_line_bytes / sizeof(Complex32);
  for (Index i = 0; i + 1 < from.cols(); i += 2) {
    // As addresses only: they are never read through.
    auto next = reinterpret_cast<std::uintptr_t>(from.data()) + (i * from.ld() + ahead) * sizeof(Complex32);
    // NOLINTBEGIN(performance-no-int-to-ptr): a pointer formed there might point past every object.
    for (Index r = 0; r < from.rows() + per_line - 1; r += per_line) {
      __builtin_prefetch(reinterpret_cast<const void*>(next + r * sizeof(Complex32)));
      __builtin_prefetch(reinterpret_cast<const void*>(next + (r + from.ld()) * sizeof(Complex32)));
    }
    // NOLINTEND(performance-no-int-to-ptr)
    for_each_run<Complex32, Target>(0, from.rows(), [&]<class V>(Index first, V) VORN_INLINE_LAMBDA {
      put(i, first, changed(load<V>(&from(first, i))), changed(load<V>(&from(first, i + 1))));
    });
  }
}

/// Calls `put(i, j, pair)` with elements i and i + 1 of column j of the transpose of `from`, as
/// `transposed_runs` walks it.
void transposed_pairs(Matrix<const Complex32> from, Index ahead, auto changed, auto put) {
  transposed_runs(from, ahead, changed, [&](Index i, Index first, auto x, auto y) VORN_INLINE_LAMBDA {
    for_each_pair(first, x, y, [&](Index j, auto pair) VORN_INLINE_LAMBDA { put(i, j, pair); });
  });
}

void copy_straight(Matrix<const Complex32> from, auto changed, Matrix<Complex32> to) {
  for (Index j = 0; j < to.cols(); ++j)
    for_each_run<Complex32, Target>(0, to.rows(), [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
      store(changed(load<V>(&from(i, j))), &to(i, j));
    });
}

void copy_transposed(Matrix<const Complex32> from, auto changed, Matrix<Complex32> to) {
  // The next tile is the one below.
  transposed_pairs(from, from.rows(), changed,
                   [to](Index i, Index j, auto pair) VORN_INLINE_LAMBDA { store(pair, &to(i, j)); });
  if (to.rows() % 2 == 0) return;
  for (Index j = 0, last = to.rows() - 1; j < to.cols(); ++j)
    store(changed(load<Elements<Complex32, Target, 1>>(&from(j, last))), &to(last, j));
}

void copy_with(const Source& from, auto changed, Matrix<Complex32> to) {
  auto run = [&](auto whole_change) {
    from.is_transposed ? copy_transposed(from.stored, whole_change, to)
                       : copy_straight(from.stored, whole_change, to);
  };
  if (!from.is_conjugated) return run(changed);
  run([changed](auto x) VORN_INLINE_LAMBDA { return changed(alternate(x, -x)); });
}

/// For `shuffle` at 256 bits: pair `Which` of four elements, then the same pair exchanged.
template <int Which>
constexpr int pair_and_exchanged(int lane) {
  return lane % 4 + Which * 4 + lane / 4 * 8;
}

void write_block(const Source b, auto changed, Matrix<Complex32> block) {
  using Pair = Elements<Complex32, Target, 2>;
  auto put = [block](Index k, Index j, Pair pair) VORN_INLINE_LAMBDA {
    store(pair, &block(2 * k, j));
    store(swap_pairs(pair), &block(2 * k + 2, j));
  };
  Index paired = round_down(b.rows(), 2);
  if (b.is_transposed) {
    // The blocks follow each other along the depth. Four columns at 256 bits store each pair beside its
    // exchange at once: half the stores of a pair at a time.
    transposed_runs(
        b.stored, 2 * b.stored.cols() * b.stored.ld(), changed,
        [&]<class V>(Index k, Index first, V x, V y) VORN_INLINE_LAMBDA {
          if constexpr (V::lanes == 8) {
            V firsts = interleave<0, 4, 2>(x, y), seconds = interleave<1, 4, 2>(x, y);
            V exchanged_firsts = swap_pairs(firsts), exchanged_seconds = swap_pairs(seconds);
            store(shuffle<pair_and_exchanged<0>>(firsts, exchanged_firsts), &block(2 * k, first));
            store(shuffle<pair_and_exchanged<0>>(seconds, exchanged_seconds), &block(2 * k, first + 1));
            store(shuffle<pair_and_exchanged<1>>(firsts, exchanged_firsts), &block(2 * k, first + 2));
            store(shuffle<pair_and_exchanged<1>>(seconds, exchanged_seconds), &block(2 * k, first + 3));
          } else {
            for_each_pair(first, x, y, [&](Index j, Pair pair) VORN_INLINE_LAMBDA { put(k, j, pair); });
          }
        });
  } else {
    using Quad = Elements<Complex32, Target, 4>;
    for (Index j = 0; j < b.cols(); ++j) {
      Index k = 0;
      if constexpr (Target::vector_bytes == 32) {
        for (; k + 4 <= paired; k += 4) {
          Quad x = changed(load<Quad>(&b.stored(k, j))), exchanged = swap_pairs(x);
          store(shuffle<pair_and_exchanged<0>>(x, exchanged), &block(2 * k, j));
          store(shuffle<pair_and_exchanged<1>>(x, exchanged), &block(2 * k + 4, j));
        }
      }
      for (; k < paired; k += 2) put(k, j, changed(load<Pair>(&b.stored(k, j))));
    }
  }
  if (paired == b.rows()) return;
  for (Index j = 0; j < b.cols(); ++j) {
    Complex32 last = b.is_transposed ? b.stored(j, paired) : b.stored(paired, j);
    put(paired, j, changed(Pair{{last.re, last.im, 0, 0}}));
  }
}

constexpr auto unchanged = [](auto x) VORN_INLINE_LAMBDA { return x; };

}  // namespace

template <class Isa>
void copy_kernel(const Source& from, Change change, Matrix<Complex32> to) {
  auto negated = []<class V>(V x) VORN_INLINE_LAMBDA { return V::zero() - x; };
  auto multiplied = [factor = change.factor](auto x) VORN_INLINE_LAMBDA { return times(factor, x); };
  switch (change.kind) {
    case Change::none: return copy_with(from, unchanged, to);
    case Change::negate: return copy_with(from, negated, to);
    case Change::multiply: return copy_with(from, multiplied, to);
  }
}

template <class Isa>
void pack_b_kernel(const Source& b, Complex32* block, Index stride) {
  auto conjugated = []<class V>(V x) VORN_INLINE_LAMBDA { return alternate(x, V::zero() - x); };
  Matrix<Complex32> columns{block, stride, b.cols()};
  b.is_conjugated ? write_block(b, conjugated, columns) : write_block(b, unchanged, columns);
}

VORN_INSTANTIATE_FOR(copy_kernel, Target);
VORN_INSTANTIATE_FOR(pack_b_kernel, Target);

}  // namespace vorn::blas::cgemm
