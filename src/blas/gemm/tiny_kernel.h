// The kernels of the tiny products, defined for the files that instantiate them: each precision is its own
// compilation, which keeps the memory and time of each within bounds.
#pragma once

#include <algorithm>
#include <array>
#include <bit>

#include "blas/gemm/lines.h"
#include "blas/gemm/tiny.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {
namespace {

/// The most lanes of a vector of `bytes` that `length` elements fill: a power of two.
constexpr int lanes_within(int length, int element_bytes, int bytes) {
  int lanes = 1;
  while (2 * lanes <= length && 2 * lanes * element_bytes <= bytes) lanes *= 2;
  return lanes;
}

/// The widest vector of `Length` elements at most.
template <Real T, int Length>
using VecWithin = Vec<T, Target, lanes_within(Length, sizeof(T), Target::vector_bytes)>;

/// Calls `body(v, first)` for the vectors of `V` that cover `Length` elements from 0: where the length is no
/// multiple of the vector, the last overlaps the one before it.
template <class V, int Length>
VORN_INLINE void for_each_vector_of(auto body) {
  constexpr int count = int(ceil_div(Length, V::lanes));
  unrolled<count>([&](int v) VORN_INLINE_LAMBDA { body(v, int(min(v * V::lanes, Length - V::lanes))); });
}

/// A column of C of `Height` rows stays in registers through the `Depth` steps. Rows that two vectors share
/// get the same value twice; all of a column's C is read before any of it is written.
template <Real T, int Height, int Depth>
class TinyKernel {
 public:
  static void multiply(const Product<T>& p) {
    // A column of one vector is a chain of dependent sums: two of them side by side keep the adder busy, with
    // A as it is stored. The registers that a pair takes are saved in a call of its own, where there are
    // columns enough to repay it: beyond `tiny_order`. Up to that the processor overlaps the chains of the
    // few columns by itself, and pairs were 5% slower (`SGEMM` NN 4×5×4, 2×6×7, `DGEMM` NN 2×4×5).
    // Joined vectors take a column at a time: a pair shares its test for zeros of B, and beside a zero in
    // every eleventh b went the slow way more often (`DGEMM` NN 3×91×6 204 ns alone, 247 in pairs).
    if constexpr (std::tuple_size_v<Column> == 1 && !joined)
      if (p.n() > tiny_order && !p.a.is_transposed()) return multiply_pairs(p);
    multiply_in<1>(p);
  }

  /// A transposed A of any rows by `Height` columns of C, a register of rows of C at a time: the lanes take
  /// the rows, each the products of a column of the stored A by B's columns, from +0 in order of depth.
  static void multiply_across(const Product<T>& p) {
    const T* b = p.b.stored.data();
    Index ldb = p.b.stored.ld();
    std::array<T, Height * Depth> factors;
    Index j_apart = p.b.is_transposed() ? 1 : ldb, step_apart = p.b.is_transposed() ? ldb : 1;
    unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
      unrolled<Height>(
          [&](int j) VORN_INLINE_LAMBDA { factors[step * Height + j] = b[j * j_apart + step * step_apart]; });
    });
    const Across t{p.alpha, p.beta, p.a.stored.data(), p.a.stored.ld(), p.c.data(), p.c.ld()};
    Index i = 0;
    for (; i + Rows::lanes <= p.m(); i += Rows::lanes) rows_across<Rows::lanes>(t, factors.data(), i);
    if (i < p.m()) rows_across<0>(t, factors.data(), i, p.m() - i);
  }

 private:
  /// The rows of C that a register takes across.
  using Rows = Vec<T, Target>;

  struct Across {
    T alpha, beta;
    const T* a;
    Index lda;
    T* c;
    Index ldc;
  };

  /// `Count` rows of C from row `i` on, or `count` fewer than a register where `Count` is 0: lanes past them
  /// read no element and store none.
  template <int Count>
  VORN_INLINE static void rows_across(const Across& t, const T* factors, Index i, Index count = Count) {
    auto within = [&](int lane) VORN_INLINE_LAMBDA { return Count != 0 || lane < count; };
    std::array<Rows, Depth> x;
    const T* a = t.a + i * t.lda;
    unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
      if (Depth == 1 && Count != 0 && t.lda == 1) {
        x[step] = Rows::load(a);
      } else {
        x[step] = Rows::generate(
            [&](int lane) VORN_INLINE_LAMBDA { return within(lane) ? a[step + lane * t.lda] : T{0}; });
      }
    });
    Rows alpha = Rows::splat(t.alpha), beta = Rows::splat(t.beta);
    unrolled<Height>([&](int j) VORN_INLINE_LAMBDA {
      T* c = t.c + j * t.ldc + i;
      Rows sum = Rows::zero();
      unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
        sum = mul_add(x[step], Rows::splat(factors[step * Height + j]), sum);
      });
      if (t.beta == 0) {
        sum = alpha * sum;
      } else {
        Rows old = Count != 0 ? Rows::load(c) : Rows::generate([&](int lane) VORN_INLINE_LAMBDA {
          return within(lane) ? c[lane] : T{0};
        });
        sum = beta * old + alpha * sum;
      }
      if constexpr (Count != 0) {
        sum.store(c);
      } else {
        unrolled<Rows::lanes>([&](int lane) VORN_INLINE_LAMBDA {
          if (within(lane)) c[lane] = sum[lane];
        });
      }
    });
  }

  [[gnu::noinline]] static void multiply_pairs(const Product<T>& p) { multiply_in<2>(p); }

  /// With A as it is stored, the columns `Together` at a time.
  template <int Together>
  VORN_INLINE static void multiply_in(const Product<T>& p) {
    // The product's fields are read out first, since the compiler cannot tell that stores to C leave them.
    const Terms terms{p.alpha, p.beta, p.c.data(), p.c.ld(), p.n()};
    const T* b = p.b.stored.data();
    Index ldb = p.b.stored.ld();
    // A transposed B, of at most `tiny_order` columns, is copied into columns of op(B), and a transposed A
    // into columns of op(A): the sums read both down their columns. A transposed B of one step, of any
    // columns, is a row of adjacent values, which are its columns as they lie.
    std::array<T, Depth == 1 ? 0 : Depth * tiny_order> b_columns;
    if (p.b.is_transposed()) {
      if constexpr (Depth == 1) {
        ldb = 1;
      } else {
        for (Index j = 0; j < terms.n; ++j)
          unrolled<Depth>([&](int step)
                              VORN_INLINE_LAMBDA { b_columns[j * Depth + step] = b[j + step * ldb]; });
        b = b_columns.data();
        ldb = Depth;
      }
    }
    if constexpr (Depth <= tiny_order) {
      if (p.a.is_transposed()) {
        std::array<T, Height * Depth> a_columns;
        const T* stored = p.a.stored.data();
        Index lda = p.a.stored.ld();
        unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
          unrolled<Height>([&](int i)
                               VORN_INLINE_LAMBDA { a_columns[step * Height + i] = stored[step + i * lda]; });
        });
        return plain_terms(terms, a_columns.data(), b, ldb);
      }
    }
    scaled_terms<Together>(terms, p.a.stored.data(), p.a.stored.ld(), b, ldb);
  }

  using V = VecWithin<T, Height>;
  using Step = VecWithin<T, Depth>;

  /// A column of fewer rows than a register of 128 bits or more holds, and not one of its narrower vectors,
  /// takes one such register, A copied with zeros below its rows: its lanes past C's are never stored.
  using Padded = Vec<T, Target,
                     int(min(std::bit_ceil(unsigned(max(Height, int(16 / sizeof(T))))),
                             unsigned(Target::vector_bytes / sizeof(T))))>;
  /// Whether the registers hold A through the columns, beside a column's sums; the shortest depths take it so
  /// on every instruction set. Only a column of A that they do not hold is padded.
  static constexpr bool holds_a = Depth <= tiny_order || Depth * ceil_div(Height, V::lanes) <= 12;
  static constexpr bool padded = Height > 1 && Height < Padded::lanes && !holds_a;
  /// The vectors of a column of A and C, and the rows that they cover.
  /// Two vectors of a column that fit one register together are taken as one of twice their lanes, whose
  /// upper half holds the rows that the second would: each lane sees the same operations, in half the
  /// instructions (`SGEMM` NN 3×110×7 339 → 205 ns, `DGEMM` NN 3×60×5 114 → 96). Over fewer steps the
  /// joining and parting cost more than they saved (3×60×2 75 → 99 in single, 59 → 66 in double).
  static constexpr int least_joined_depth = 4;
  static constexpr bool joined = !padded && Depth >= least_joined_depth && ceil_div(Height, V::lanes) == 2 &&
                                 2 * V::lanes * Index{sizeof(T)} <= Target::vector_bytes;
  using W = std::conditional_t<padded, Padded, std::conditional_t<joined, Vec<T, Target, 2 * V::lanes>, V>>;
  static constexpr int rows_held = padded || joined ? W::lanes : Height;
  using Column = std::array<W, ceil_div(rows_held, W::lanes)>;

  /// A vector of a column from `from` on: of two halves where they are joined, the second `Height - V::lanes`
  /// rows after the first.
  VORN_INLINE static W load_rows(const T* from) {
    if constexpr (joined) {
      V low = V::load(from), high = V::load(from + Height - V::lanes);
      return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
        return W{__builtin_shufflevector(low.raw, high.raw, I...)};
      }
      (std::make_integer_sequence<int, W::lanes>{});
    } else {
      return W::load(from);
    }
  }
  VORN_INLINE static void store_rows(W x, T* to) {
    if constexpr (joined) {
      half<0>(x).store(to);
      half<1>(x).store(to + Height - V::lanes);
    } else {
      x.store(to);
    }
  }

  struct Terms {
    T alpha, beta;
    T* c;
    Index ldc, n;
  };

  /// Calls `body(v, row)` for each vector of a column.
  VORN_INLINE static void for_each_held(auto body) { for_each_vector_of<W, rows_held>(body); }

  /// A column of C, and back. Padding lanes are read as 0.
  VORN_INLINE static Column load_c(const T* c) {
    Column x;
    for_each_held([&](int v, int row) VORN_INLINE_LAMBDA {
      if constexpr (padded) {
        x[v] = W::generate([&](int lane)
                               VORN_INLINE_LAMBDA { return row + lane < Height ? c[row + lane] : T{0}; });
      } else {
        x[v] = load_rows(c + row);
      }
    });
    return x;
  }
  /// The first `Count` lanes of `x` from lane `From` on, in vectors of powers of two.
  template <int Count, int From = 0>
  VORN_INLINE static void store_first(W x, T* c) {
    if constexpr (Count > 0) {
      constexpr int piece = int(std::bit_floor(unsigned(Count)));
      if constexpr (piece == 1) {
        c[From] = x[From];
      } else {
        [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
          Vec<T, Target, piece>{__builtin_shufflevector(x.raw, x.raw, (From + I)...)}.store(c + From);
        }
        (std::make_integer_sequence<int, piece>{});
      }
      store_first<Count - piece, From + piece>(x, c);
    }
  }
  /// Whether the products of the steps whose b is zero are taken with the others. Their products of zero
  /// leave a sum as it would be without them, unless it ends at zero, whose sign a product may have turned,
  /// or at NaN, which the product of a zero and an infinite a or alpha makes: such a column is summed again
  /// without those steps. Over a long depth that spares a column a choice at each step (`DGEMM('N','N',
  /// 2,125,16, ...)` with a zero in most columns of B 1.37 times as fast); beside more rows, or over fewer
  /// steps, the sums again cost more than the choices saved.
  static constexpr bool takes_zero_steps = Height <= 3 && Depth >= 8;
  /// Whether a lane of `x` that holds one of the rows of C from `row` on is zero or NaN.
  VORN_INLINE static bool zero_or_nan(W x, int row) {
    bool found = false;
    unrolled<W::lanes>([&](int lane) VORN_INLINE_LAMBDA {
      if (!padded || row + lane < Height) found |= !(x[lane] < 0 || x[lane] > 0);
    });
    return found;
  }
  VORN_INLINE static void store_c(const Column& x, T* c) {
    for_each_held([&](int v, int row) VORN_INLINE_LAMBDA {
      if constexpr (padded) {
        store_first<Height>(x[v], c);
      } else {
        store_rows(x[v], c + row);
      }
    });
  }

  /// The columns `Together` at a time, and those left over one by one.
  template <int Together>
  VORN_INLINE static void scaled_terms(Terms t, const T* a, Index lda, const T* b, Index ldb) {
    alignas(32) std::array<T, padded ? rows_held * Depth : 1> a_padded{};
    if constexpr (padded) {
      unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
        unrolled<Height>([&](int i)
                             VORN_INLINE_LAMBDA { a_padded[step * rows_held + i] = a[step * lda + i]; });
      });
      a = a_padded.data();
      lda = rows_held;
    }
    // A stays in registers for all columns where they hold it, and is read again for each column where they
    // do not. The factors alpha·b of a column are formed together, and each is then taken from memory into
    // every lane.
    std::array<Column, holds_a ? Depth : 0> x;
    if constexpr (holds_a)
      unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
        for_each_held([&](int v, int row)
                          VORN_INLINE_LAMBDA { x[step][v] = load_rows(a + step * lda + row); });
      });
    W beta = W::splat(t.beta);
    Step alpha = Step::splat(t.alpha);
    // `Count` columns from `c` and `b` on, their sums side by side.
    auto columns = [&]<int Count>(std::integral_constant<int, Count>, T* c, const T* b) VORN_INLINE_LAMBDA {
      std::array<Column, Count> sums;
      alignas(32) std::array<std::array<T, Depth>, Count> factors;
      bool zero = false;
      unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
        if (t.beta == 0) {
          for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[q][v] = W::zero(); });
        } else {
          sums[q] = load_c(c + q * t.ldc);
          for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[q][v] = sums[q][v] * beta; });
        }
        for_each_vector_of<Step, Depth>([&](int, int step) VORN_INLINE_LAMBDA {
          Step y = Step::load(b + q * ldb + step);
          (alpha * y).store(&factors[q][step]);
          if constexpr (Step::lanes * sizeof(T) >= 16) {
            zero |= any_lane(y.raw == 0);
          } else {
            unrolled<Step::lanes>([&](int lane) VORN_INLINE_LAMBDA { zero |= y[lane] == 0; });
          }
        });
      });
      auto take = [&](int q, int step) VORN_INLINE_LAMBDA {
        W factor = W::splat(factors[q][step]);
        for_each_held([&](int v, int row) VORN_INLINE_LAMBDA {
          if constexpr (holds_a) {
            sums[q][v] = mul_add(x[step][v], factor, sums[q][v]);
          } else {
            sums[q][v] = mul_add(load_rows(a + step * lda + row), factor, sums[q][v]);
          }
        });
      };
      // A step whose b is zero adds nothing: it is left out as it comes, or, where `takes_zero_steps`, taken.
      if (!takes_zero_steps && zero) [[unlikely]] {
        unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
          unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
            if (b[q * ldb + step] != 0) take(q, step);
          });
        });
      } else {
        unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
          unrolled<Count>([&](int q) VORN_INLINE_LAMBDA { take(q, step); });
        });
        if constexpr (takes_zero_steps)
          if (zero) [[unlikely]]
            unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
              bool again = false;
              for_each_held([&](int v, int row)
                                VORN_INLINE_LAMBDA { again |= zero_or_nan(sums[q][v], row); });
              if (again)
                sums[q] = without_zero_steps(t, a, lda, b + q * ldb, factors[q].data(), c + q * t.ldc);
            });
      }
      unrolled<Count>([&](int q) VORN_INLINE_LAMBDA { store_c(sums[q], c + q * t.ldc); });
    };
    Index j = 0;
    for (; j + Together <= t.n; j += Together)
      columns(std::integral_constant<int, Together>{}, t.c + j * t.ldc, b + j * ldb);
    if (j < t.n) columns(std::integral_constant<int, 1>{}, t.c + j * t.ldc, b + j * ldb);
  }

  /// The sums of a column of C by the `factors` alpha·b of the steps of its `b` that are not zero, A read
  /// where it lies.
  [[gnu::noinline]] static Column without_zero_steps(Terms t, const T* a, Index lda, const T* b,
                                                     const T* factors, const T* c) {
    Column sums;
    if (t.beta == 0) {
      for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = W::zero(); });
    } else {
      sums = load_c(c);
      for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = sums[v] * W::splat(t.beta); });
    }
    for (Index step = 0; step < Depth; ++step) {
      if (b[step] == 0) continue;
      W factor = W::splat(factors[step]);
      for_each_held([&](int v, int row) VORN_INLINE_LAMBDA {
        sums[v] = mul_add(load_rows(a + step * lda + row), factor, sums[v]);
      });
    }
    return sums;
  }

  /// A transposed A, copied into columns of `Height`, which are never padded at its depths.
  static void plain_terms(Terms t, const T* a, const T* b, Index ldb) {
    static_assert(!padded);
    constexpr Index lda = Height;
    W alpha = W::splat(t.alpha), beta = W::splat(t.beta);
    T* c = t.c;
    for (Index j = 0; j < t.n; ++j, c += t.ldc, b += ldb) {
      Column sums;
      for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = W::zero(); });
      unrolled<Depth>([&](int step) VORN_INLINE_LAMBDA {
        W y = W::splat(b[step]);
        for_each_held([&](int v, int row) VORN_INLINE_LAMBDA {
          sums[v] = mul_add(load_rows(a + step * lda + row), y, sums[v]);
        });
      });
      if (t.beta == 0) {
        for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = alpha * sums[v]; });
      } else {
        Column old = load_c(c);
        for_each_held([&](int v, int) VORN_INLINE_LAMBDA { sums[v] = beta * old[v] + alpha * sums[v]; });
      }
      store_c(sums, c);
    }
  }
};

/// A column of C of `Height` rows stays in registers through a depth of any length, A as it is stored and B
/// read where it lies, with the operations of `TinyKernel::multiply`: an element begins at beta·C (+0 where
/// beta is 0) and takes (alpha·b)·a for each b that is not zero, in order of depth. Columns go side by side,
/// as many as keep their sums in registers, so that their chains of additions overlap.
template <Real T, int Height>
class DeepKernel {
 public:
  static void multiply(const Product<T>& p) {
    const bool turned = p.b.is_transposed();
    const Index ldb = p.b.stored.ld();
    const Deep t{p.alpha,          p.beta,           p.a.stored.data(), p.a.stored.ld(), p.b.stored.data(),
                 turned ? 1 : ldb, turned ? ldb : 1, p.c.data(),        p.c.ld(),        p.k()};
    Index j = 0;
    for (; j + together <= p.n(); j += together) columns<together>(t, j);
    // Three columns of two vectors of 64 bits, their factors taken a register of steps at a time, left the
    // compiler short of vector registers, and it moved a column's sums out to a general register and back at
    // every step: `SGEMM` NN 3 by 3 by 113 ran at 0.6 of the thin path's speed. Taken as two columns and one
    // they stay in vector registers, 1.6 times as fast; vectors of 128 bits or more, and a transposed B, ran
    // slower so.
    if constexpr (sizeof(V) == 8 && std::tuple_size_v<Column> == 2)
      if (!turned && p.n() - j == 3) return columns<2>(t, j), columns<1>(t, j + 2);
    if (j < p.n())
      with_count<together - 1>(p.n() - j,
                               [&]<int Count>(std::integral_constant<int, Count>) { columns<Count>(t, j); });
  }

 private:
  using V = VecWithin<T, Height>;
  using Steps = Vec<T, Target>;
  using Column = std::array<V, ceil_div(Height, V::lanes)>;
  static constexpr int together = std::tuple_size_v<Column> <= 2 ? 4 : 2;

  struct Deep {
    T alpha, beta;
    const T* a;
    Index lda;
    const T* b;
    Index j_apart, step_apart;
    T* c;
    Index ldc, depth;
  };

  template <int Count>
  VORN_INLINE static void columns(const Deep& t, Index j) {
    std::array<Column, Count> sums;
    unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
      for_each_vector_of<V, Height>([&](int v, int row) VORN_INLINE_LAMBDA {
        sums[q][v] = t.beta == 0 ? V::zero() : V::load(t.c + (j + q) * t.ldc + row) * V::splat(t.beta);
      });
    });
    const T* b = t.b + j * t.j_apart;
    auto column_of_a = [&](Index step) VORN_INLINE_LAMBDA {
      Column x;
      for_each_vector_of<V, Height>([&](int v, int row)
                                        VORN_INLINE_LAMBDA { x[v] = V::load(t.a + step * t.lda + row); });
      return x;
    };
    auto add = [&](const Column& x, int q, T factor) VORN_INLINE_LAMBDA {
      V f = V::splat(factor);
      for_each_vector_of<V, Height>([&](int v, int)
                                        VORN_INLINE_LAMBDA { sums[q][v] = mul_add(x[v], f, sums[q][v]); });
    };
    // A step whose b is zero adds nothing. Where the steps of B are adjacent and none is zero, a register of
    // them takes the factors alpha·b of each column together.
    auto checked_step = [&](Index step) VORN_INLINE_LAMBDA {
      Column x = column_of_a(step);
      unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
        T y = b[q * t.j_apart + step * t.step_apart];
        if (y != 0) add(x, q, t.alpha * y);
      });
    };
    const Steps alpha = Steps::splat(t.alpha);
    Index step = 0;
    if (t.step_apart == 1)
      for (; step + Steps::lanes <= t.depth; step += Steps::lanes) {
        alignas(32) std::array<std::array<T, Steps::lanes>, Count> factors;
        bool zero = false;
        unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
          Steps y = Steps::load(b + q * t.j_apart + step);
          (alpha * y).store(factors[q].data());
          zero |= any_lane(y.raw == 0);
        });
        if (!zero) [[likely]] {
          unrolled<Steps::lanes>([&](int s) VORN_INLINE_LAMBDA {
            Column x = column_of_a(step + s);
            unrolled<Count>([&](int q) VORN_INLINE_LAMBDA { add(x, q, factors[q][s]); });
          });
        } else {
          // Unrolled, the steps keep the sums of one or two columns of two vectors in registers, where a
          // loop moved them to the stack and back at every step (`SGEMM` NN 6×2×124 with every eleventh b
          // zero at 2.3 times the time). Beside three columns or more, or with vectors of 64 bits, the
          // unrolled steps slowed every step of the kernel, zero or not (`SGEMM` NN 7×3×90 without zeros 1.1
          // times the time, 3×2×100 2.3 times).
          if constexpr (std::tuple_size_v<Column> == 2 && sizeof(V) >= 16 && Count <= 2) {
            unrolled<Steps::lanes>([&](int s) VORN_INLINE_LAMBDA { checked_step(step + s); });
          } else {
            for (int s = 0; s < Steps::lanes; ++s) checked_step(step + s);
          }
        }
      }
    for (; step < t.depth; ++step) checked_step(step);
    unrolled<Count>([&](int q) VORN_INLINE_LAMBDA {
      for_each_vector_of<V, Height>(
          [&](int v, int row) VORN_INLINE_LAMBDA { sums[q][v].store(t.c + (j + q) * t.ldc + row); });
    });
  }
};

template <Real T, int Height, int Depth>
constexpr TinyCall<T>* across_kernel() {
  if constexpr (Depth <= tiny_order) {
    return TinyKernel<T, Height, Depth>::multiply_across;
  } else {
    return nullptr;
  }
}

/// The kernels of each height from 1 to `tiny_order` and depth from 1 to `tiny_depth`, across, and deeper.
template <Real T>
constexpr TinyKernels<T> by_shape = [] {
  TinyKernels<T> table{};
  auto row = [&]<int Height>(std::integral_constant<int, Height>) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
      ((table.down[Height][K + 1] = TinyKernel<T, Height, K + 1>::multiply), ...);
      ((table.across[Height][K + 1] = across_kernel<T, Height, K + 1>()), ...);
    }
    (std::make_integer_sequence<int, tiny_depth>{});
    table.deep[Height] = DeepKernel<T, Height>::multiply;
  };
  [&]<int... I>(std::integer_sequence<int, I...>) { (row(std::integral_constant<int, I + 1>{}), ...); }
  (std::make_integer_sequence<int, tiny_order>{});
  return table;
}();

}  // namespace

template <Real T, class Isa>
constinit const TinyKernels<T> TinyKernelsOf<T, Isa>::table = by_shape<T>;

}  // namespace vorn::blas::real_gemm
