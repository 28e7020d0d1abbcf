#include "blas/gemm/zgemm/panel_kernel.h"

#include "blas/gemm/gemm.h"

#include "frame/elements.h"
#include "frame/interleave.h"
#include "frame/prefetch.h"

namespace vorn::blas::zgemm {
namespace {

using V = Vec<double, Target>;

/// The even (0) or odd (1) lanes of two vectors in turn. This parts complex numbers, and joins them again.
template <int Parity>
VORN_INLINE V lanes_in_turn(V a, V b) {
  return interleave<Parity, 2>(a, b);
}

/// `Rows` complex numbers in registers, the real parts apart from the imaginary. At 256 bits the lanes of a
/// register hold rows i, i + 2, i + 1 and i + 3, so that two rows that lie side by side part, and join again,
/// by one exchange within the halves; every kernel reads and writes the split steps in this order. Spare
/// lanes repeat the last row, so they raise no exception of their own.
template <int Rows>
struct Split {
  static constexpr int vectors = ceil_div(Rows, V::lanes);

  V re[vectors], im[vectors];

  VORN_INLINE static Split splat(double x) {
    Split s;
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA { s.re[v] = s.im[v] = V::splat(x); });
    return s;
  }

  VORN_INLINE static Split gather(const Complex64* first, Index inc = 1) {
    Split s;
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA { s.gather_vector<v>(first, inc); });
    return s;
  }

  /// Vector `v` of `gather(first, inc)`.
  template <int v>
  VORN_INLINE void gather_vector(const Complex64* first, Index inc = 1) {
    auto row = [&](int i) VORN_INLINE_LAMBDA { return as_reals(first + min(i, Rows - 1) * inc); };
    constexpr int i = v * V::lanes;
    V low, high;
    if constexpr (V::lanes == 4) {
      // Rows i and i + 1 in one register, i + 2 and i + 3 in the other.
      auto two_from = [&]<int From>(std::integral_constant<int, From>) VORN_INLINE_LAMBDA {
        if constexpr (From + 1 < Rows) {
          if (inc == 1) return V::load(row(From));
        }
        return load_pieces<V, 2>(row(From), row(From + 1) - row(From));
      };
      low = two_from(std::integral_constant<int, i>{});
      high = two_from(std::integral_constant<int, i + 2>{});
    } else {
      low = V::load(row(i));
      high = V::load(row(i + 1));
    }
    re[v] = lanes_in_turn<0>(low, high);
    im[v] = lanes_in_turn<1>(low, high);
  }

  VORN_INLINE void scatter(Complex64* first) const {
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      constexpr int i = v * V::lanes;
      V low = lanes_in_turn<0>(re[v], im[v]), high = lanes_in_turn<1>(re[v], im[v]);
      if constexpr (V::lanes == 4) {
        auto store_two = [&]<int From>(V rows, std::integral_constant<int, From>) VORN_INLINE_LAMBDA {
          if constexpr (From + 1 < Rows) {
            rows.store(as_reals(first + From));
          } else if constexpr (From < Rows) {
            half<0>(rows).store(as_reals(first + From));
          }
        };
        store_two(low, std::integral_constant<int, i>{});
        store_two(high, std::integral_constant<int, i + 2>{});
      } else {
        low.store(as_reals(first + i));
        if constexpr (i + 1 < Rows) high.store(as_reals(first + i + 1));
      }
    });
  }

  VORN_INLINE static Split load(const SplitStep& step) {
    Split s;
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      s.re[v] = V::load(step.re + v * V::lanes);
      s.im[v] = V::load(step.im + v * V::lanes);
    });
    return s;
  }

  VORN_INLINE void store(SplitStep& step) const {
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      re[v].store(step.re + v * V::lanes);
      im[v].store(step.im + v * V::lanes);
    });
  }

  /// Each element times beta, as `scale` multiplies it: each product rounded, then the two of a part added.
  VORN_INLINE void scale(const Complex64& beta) {
    V b_re = V::splat(beta.re), b_im = V::splat(beta.im);
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      V x = re[v];
      re[v] = x * b_re - im[v] * b_im;
      im[v] = x * b_im + im[v] * b_re;
    });
  }

  template <bool Gathering>
  VORN_INLINE void add_product(const Split& a, const Complex64& b) {
    V b_re = V::splat(b.re), b_im = V::splat(b.im);
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      re[v] = re[v] + a.re[v] * b_re - a.im[v] * b_im;
      im[v] = Gathering ? im[v] + a.re[v] * b_im + a.im[v] * b_re : im[v] + a.im[v] * b_re + a.re[v] * b_im;
    });
  }
};

// The steps of `panel_step`. Registers 12 and 13 hold the first vector of rows of the
// step, real parts and imaginary ones, 14 a part of B and 15 the product; the other vectors of the step are
// read where they lie at each use. The panel's real parts lie from offset 0 of a step, its imaginary ones
// from offset 96. A column's additions come in this order: Re b times the real parts into its real sums
// (`VORN_RR`) and times the imaginary parts into its imaginary sums (`VORN_IR`), then Im b times the real
// parts into the imaginary sums (`VORN_II`) and times the imaginary parts out of the real sums (`VORN_RI`),
// as in `add_product<false>`; the column that gathers takes `VORN_IR` last, as in `add_product<true>`.
// clang-format off
#define VORN_HELD(vector)  "vmulpd %%ymm14, " vector ", %%ymm15\n\t"          /* A·b */
#define VORN_READ(offset)  "vmulpd " offset "(%[a]), %%ymm14, %%ymm15\n\t"    /* b·A */
#define VORN_ADD_TO(sum)   "vaddpd %[" sum "], %%ymm15, %[" sum "]\n\t"       /* product + sum */
#define VORN_ADD(sum)      "vaddpd %%ymm15, %[" sum "], %[" sum "]\n\t"       /* sum + product */
#define VORN_SUB(sum)      "vsubpd %%ymm15, %[" sum "], %[" sum "]\n\t"       /* sum - product */
#define VORN_SPLAT(b)      "vbroadcastsd " b ", %%ymm14\n\t"
// One vector of rows (4), two (8) or three (12), for the sums of column c.
#define VORN_ON_4(TO, sums, held, at1, at2)  VORN_HELD(held) TO(sums "0")
#define VORN_ON_8(TO, sums, held, at1, at2)  VORN_ON_4(TO, sums, held, at1, at2) VORN_READ(at1) TO(sums "1")
#define VORN_ON_12(TO, sums, held, at1, at2) VORN_ON_8(TO, sums, held, at1, at2) VORN_READ(at2) TO(sums "2")
// A conjugated B, read where it lies, swaps the additions and subtractions of the products by Im b: s - x·(-y)
// is s + x·y and s + x·(-y) is s - x·y, bit for bit.
#define VORN_RR(n, c) VORN_ON_##n(VORN_ADD_TO, "r" c, "%%ymm12", "32", "64")
#define VORN_IR(n, c) VORN_ON_##n(VORN_ADD_TO, "i" c, "%%ymm13", "128", "160")
#define VORN_II(n, c) VORN_ON_##n(VORN_ADD, "i" c, "%%ymm12", "32", "64")
#define VORN_RI(n, c) VORN_ON_##n(VORN_SUB, "r" c, "%%ymm13", "128", "160")
#define VORN_II_CONJUGATE(n, c) VORN_ON_##n(VORN_SUB, "i" c, "%%ymm12", "32", "64")
#define VORN_RI_CONJUGATE(n, c) VORN_ON_##n(VORN_ADD, "r" c, "%%ymm13", "128", "160")
#define VORN_COLUMN_WITH(II, RI, n, c, b) VORN_SPLAT(b) VORN_RR(n, c) VORN_IR(n, c) VORN_SPLAT("8" b) \
  II(n, c) RI(n, c)
#define VORN_GATHERING_COLUMN_WITH(II, RI, n, c, b) VORN_SPLAT(b) VORN_RR(n, c) VORN_SPLAT("8" b) II(n, c) \
  RI(n, c) VORN_SPLAT(b) VORN_IR(n, c)
#define VORN_COLUMN(n, c, b) VORN_COLUMN_WITH(VORN_II, VORN_RI, n, c, b)
#define VORN_GATHERING_COLUMN(n, c, b) VORN_GATHERING_COLUMN_WITH(VORN_II, VORN_RI, n, c, b)
#define VORN_COLUMN_CONJUGATE(n, c, b) VORN_COLUMN_WITH(VORN_II_CONJUGATE, VORN_RI_CONJUGATE, n, c, b)
#define VORN_GATHERING_COLUMN_CONJUGATE(n, c, b) \
  VORN_GATHERING_COLUMN_WITH(VORN_II_CONJUGATE, VORN_RI_CONJUGATE, n, c, b)
#define VORN_FIRST_COLUMN(gathers, n, b) gathers(n, "0", b)
// Columns 0, 1, 2 from %[b] with %[ld] bytes between them; 3, 4, 5 from %[b3]. `first` writes the first
// column, `other` the others.
#define VORN_THREE_COLUMNS(first, other, n) VORN_FIRST_COLUMN(first, n, "(%[b])") \
  other(n, "1", "(%[b],%[ld])") other(n, "2", "(%[b],%[ld],2)")
#define VORN_SIX_COLUMNS(first, other) VORN_THREE_COLUMNS(first, other, 4) other(4, "3", "(%[b3])") \
  other(4, "4", "(%[b3],%[ld])") other(4, "5", "(%[b3],%[ld],2)")
#define VORN_LOAD_HELD "vmovupd (%[a]), %%ymm12\n\tvmovupd 96(%[a]), %%ymm13\n\t"
#define VORN_SUMS(c, v) [r##c##v] "+x"(s[c].re[v].raw), [i##c##v] "+x"(s[c].im[v].raw)
#define VORN_CLOBBERS "xmm12", "xmm13", "xmm14", "xmm15", "memory"
// clang-format on

template <int Rows>
using Sums = Split<Rows>;

/// One step of the depth in `Cols` columns of a panel at 256 bits, doing to each what `add_product` does, in
/// the same order for every sum: three vectors of rows by two columns, two by three, or one by six. The
/// twelve sums and four more registers take all sixteen, which the compiler does not manage without spilling;
/// so the step is written out. The first vector of rows stays in registers and the others are read where they
/// lie at each use, which spares most of the loads: a core that starts four vector operations a cycle needs
/// all four for the arithmetic when nothing is fused. Column c of B has the step's element `c·ld_bytes` bytes
/// after `b`, and for c of 3 and more that many after `b3`, which is three columns on; with `Conjugated`, the
/// step multiplies by its conjugate.
template <int Rows, int Cols, bool Gathers, bool Conjugated = false>
VORN_INLINE void panel_step(Sums<Rows>* s, const SplitStep& step, const Complex64* b, const Complex64* b3,
                            Index ld_bytes) {
  // The step, its first column written by `first` and the others by `other`, for three vectors of rows, two
  // or one.
  // clang-format off
#define VORN_TWO_COLUMNS(first, other, n) VORN_FIRST_COLUMN(first, n, "(%[b])") other(n, "1", "(%[b],%[ld])")
#define VORN_STEP_OF_12(first, other) asm(VORN_LOAD_HELD VORN_TWO_COLUMNS(first, other, 12)                   \
    : VORN_SUMS(0, 0), VORN_SUMS(0, 1), VORN_SUMS(0, 2), VORN_SUMS(1, 0), VORN_SUMS(1, 1), VORN_SUMS(1, 2)  \
    : [a] "r"(step.re), [b] "r"(b), [ld] "r"(ld_bytes) : VORN_CLOBBERS)
#define VORN_STEP_OF_8(first, other) asm(VORN_LOAD_HELD VORN_THREE_COLUMNS(first, other, 8)                   \
    : VORN_SUMS(0, 0), VORN_SUMS(0, 1), VORN_SUMS(1, 0), VORN_SUMS(1, 1), VORN_SUMS(2, 0), VORN_SUMS(2, 1)  \
    : [a] "r"(step.re), [b] "r"(b), [ld] "r"(ld_bytes) : VORN_CLOBBERS)
#define VORN_STEP_OF_4(first, other) asm(VORN_LOAD_HELD VORN_SIX_COLUMNS(first, other)                        \
    : VORN_SUMS(0, 0), VORN_SUMS(1, 0), VORN_SUMS(2, 0), VORN_SUMS(3, 0), VORN_SUMS(4, 0), VORN_SUMS(5, 0)  \
    : [a] "r"(step.re), [b] "r"(b), [b3] "r"(b3), [ld] "r"(ld_bytes) : VORN_CLOBBERS)
#define VORN_STEP_BY(STEP)                                                                                  \
  if constexpr (Gathers && Conjugated)                                                                     \
    STEP(VORN_GATHERING_COLUMN_CONJUGATE, VORN_COLUMN_CONJUGATE);                                          \
  else if constexpr (Gathers)                                                                              \
    STEP(VORN_GATHERING_COLUMN, VORN_COLUMN);                                                              \
  else if constexpr (Conjugated)                                                                           \
    STEP(VORN_COLUMN_CONJUGATE, VORN_COLUMN_CONJUGATE);                                                    \
  else                                                                                                     \
    STEP(VORN_COLUMN, VORN_COLUMN);
  // clang-format on
  if constexpr (Sums<Rows>::vectors == 3 && Cols == 2) {
    VORN_STEP_BY(VORN_STEP_OF_12)
  } else if constexpr (Sums<Rows>::vectors == 2 && Cols == 3) {
    VORN_STEP_BY(VORN_STEP_OF_8)
  } else if constexpr (Sums<Rows>::vectors == 1 && Cols == 6) {
    VORN_STEP_BY(VORN_STEP_OF_4)
  }
#undef VORN_STEP_BY
#undef VORN_TWO_COLUMNS
#undef VORN_STEP_OF_12
#undef VORN_STEP_OF_8
#undef VORN_STEP_OF_4
}

#undef VORN_HELD
#undef VORN_READ
#undef VORN_ADD_TO
#undef VORN_ADD
#undef VORN_SUB
#undef VORN_SPLAT
#undef VORN_ON_4
#undef VORN_ON_8
#undef VORN_ON_12
#undef VORN_RR
#undef VORN_IR
#undef VORN_II
#undef VORN_RI
#undef VORN_II_CONJUGATE
#undef VORN_RI_CONJUGATE
#undef VORN_COLUMN_WITH
#undef VORN_GATHERING_COLUMN_WITH
#undef VORN_COLUMN
#undef VORN_GATHERING_COLUMN
#undef VORN_COLUMN_CONJUGATE
#undef VORN_GATHERING_COLUMN_CONJUGATE
#undef VORN_FIRST_COLUMN
#undef VORN_THREE_COLUMNS
#undef VORN_SIX_COLUMNS
#undef VORN_LOAD_HELD
#undef VORN_SUMS
#undef VORN_CLOBBERS

/// Column j of `c_in` as it starts a column's sums, and of `c_out` as they end it.
template <int Rows>
VORN_INLINE Split<Rows> sums_from(const PanelProduct& p, Index j) {
  const Complex64* from = &p.c_in(0, j);
  return p.sums_apart ? Split<Rows>::load(*reinterpret_cast<const SplitStep*>(from))
                      : Split<Rows>::gather(from);
}

template <int Rows>
VORN_INLINE void store_sums(const Split<Rows>& sums, const PanelProduct& p, Index j) {
  Complex64* to = &p.c_out(0, j);
  if (p.sums_apart_out) {
    sums.store(*reinterpret_cast<SplitStep*>(to));
  } else {
    sums.scatter(to);
  }
}

template <int Rows>
void gathering_column(const PanelProduct& p, const Operand<Complex64>& a, SplitStep* panel) {
  Index row_step = a.is_transposed() ? a.stored.ld() : 1, depth_step = a.is_transposed() ? 1 : a.stored.ld();
  V sign = V::splat(a.op == Op::adjoint ? -1 : 1);
  const Complex64 *from = a.stored.data(), *b = p.b.data();
  auto sums = sums_from<Rows>(p, 0);
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    auto x = Split<Rows>::gather(from + k * depth_step, row_step);
    unrolled<Split<Rows>::vectors>([&](auto v) VORN_INLINE_LAMBDA { x.im[v] *= sign; });
    x.store(panel[k]);
    sums.template add_product<true>(x, b[k]);
  }
  store_sums(sums, p, 0);
}

/// Which columns read the packed panel, and where their sums start and end.
struct PackedColumns {
  Index first;
  const SplitStep* panel;
  Index ld = panel_rows;
  bool from_input = true;
  bool onto_output = false;
};

/// Whether `Cols` columns of `Rows` can go by `panel_step` from a packed panel.
template <int Rows, int Cols>
constexpr bool two_full_columns = V::lanes == 4 && Cols == 2 && Rows == panel_rows;

/// `Cols` columns from `j` on.
template <int Rows, int Cols>
VORN_INLINE void packed_block(const PanelProduct& p, const PackedColumns& how, Index j) {
  using Sums = Split<Rows>;
  const auto* steps = reinterpret_cast<const Complex64*>(how.panel);
  Sums sums[Cols];
  const Complex64* b[Cols];
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
    // Sums that start at -0 take their first product unchanged, even if it is -0 itself.
    sums[c] = how.from_input ? sums_from<Rows>(p, j + c) : Sums::splat(-0.0);
    b[c] = &p.b(0, j + c);
  });
  // Local, so that the written-out step, which may read any memory, leaves them in registers.
  const Index ld = how.ld, b_bytes = p.b.ld() * Index{sizeof(Complex64)};
#pragma GCC unroll 4
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    const SplitStep& step = *reinterpret_cast<const SplitStep*>(steps + k * ld);
    if constexpr (two_full_columns<Rows, Cols>) {
      panel_step<Rows, 2, false>(sums, step, b[0] + k, nullptr, b_bytes);
    } else {
      auto x = Sums::load(step);
      unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA { sums[c].template add_product<false>(x, b[c][k]); });
    }
  }
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
    if (how.onto_output) {
      auto old = Sums::gather(&p.c_out(0, j + c));
      unrolled<Sums::vectors>([&](auto v) VORN_INLINE_LAMBDA {
        sums[c].re[v] += old.re[v];
        sums[c].im[v] += old.im[v];
      });
    }
    store_sums(sums[c], p, j + c);
  });
}

/// Each column sums on its own, in two dependent additions a step. A panel of one or two vectors takes
/// several columns at a time, which gives enough independent sums to hide their latency; a taller one has
/// enough of its own, though a full panel at 256 bits goes faster two columns at a time.
template <int Rows, int Width>
void packed_columns_by(const PanelProduct p, const PackedColumns how) {
  Index cols = p.b.cols(), j = how.first, fetched = 0;
  // The columns of `ahead` come in step with the columns done, the last of them with the last block.
  Index span = max(1, cols - how.first);
  auto fetch = [&] {
    Index done = min(j + Width, cols) - how.first;
    for (Index end = min(ceil_div(p.ahead.cols() * done, span), p.ahead.cols()); fetched < end; ++fetched)
      prefetch(&p.ahead(0, fetched), p.ahead.rows());
  };
  for (; j + Width <= cols; j += Width) {
    fetch();
    packed_block<Rows, Width>(p, how, j);
  }
  for (; j < cols; ++j) {
    fetch();
    packed_block<Rows, 1>(p, how, j);
  }
}

template <int Rows>
void packed_columns(const PanelProduct p, const PackedColumns how) {
  constexpr int vectors = Split<Rows>::vectors;
  constexpr int width = two_full_columns<Rows, 2> ? 2 : vectors >= 3 ? 1 : 4 - vectors;
  packed_columns_by<Rows, width>(p, how);
}

template <class Body>
void with_height(Index rows, const Body& body) {
  switch (rows) {
    case 4: return body(std::integral_constant<int, 4>{});
    case 5: return body(std::integral_constant<int, 5>{});
    case 6: return body(std::integral_constant<int, 6>{});
    case 7: return body(std::integral_constant<int, 7>{});
    case 8: return body(std::integral_constant<int, 8>{});
    case 9: return body(std::integral_constant<int, 9>{});
    case 10: return body(std::integral_constant<int, 10>{});
    case 11: return body(std::integral_constant<int, 11>{});
    default: return body(std::integral_constant<int, panel_rows>{});
  }
}

/// How many columns `multiply_in_c` takes at once in a panel of `Rows`: twelve sums at 256 bits, by
/// `panel_step`; at 128 bits as `packed_columns` does.
template <int Rows>
constexpr int in_c_width = V::lanes == 4 ? 6 / Split<Rows>::vectors
                                         : (Split<Rows>::vectors >= 3 ? 1 : 4 - Split<Rows>::vectors);

/// Whether `Cols` columns of `Rows` go by `panel_step`.
template <int Rows, int Cols>
constexpr bool by_panel_step = V::lanes == 4 && Split<Rows>::vectors <= 3 && Cols == in_c_width<Rows>;

/// Columns j, ..., j + Cols - 1 of the panel in C through the depth of `panel`; column j gathers if
/// `Gathers`. B is conjugated if `Conjugated`.
template <int Rows, int Cols, bool Gathers, bool Conjugated>
VORN_INLINE void in_c_block(const PanelInC& p, const SplitStep* panel, Index j) {
  // The step's elements of B, `across` elements from one column to the next and `down` from one step to the
  // next.
  const bool transposed = p.b.is_transposed();
  const Index across = transposed ? 1 : p.b.stored.ld(), down = transposed ? p.b.stored.ld() : 1;
  const bool zero = p.beta == 0.0, scaled = !zero && !(p.beta == 1.0);
  Split<Rows> sums[Cols];
  const Complex64* b[Cols];
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
    sums[c] = zero ? Split<Rows>::splat(0.0) : Split<Rows>::gather(&p.c(0, j + c));
    if (scaled) sums[c].scale(p.beta);
    b[c] = p.b.stored.data() + (j + c) * across;
    // The next block's columns of C, whose sums wait on them at its start.
    if (!zero && j + Cols + c < p.c.cols()) prefetch(&p.c(0, j + Cols + c), Rows);
  });
  const Index across_bytes = across * Index{sizeof(Complex64)};
  const Complex64 *b_at = b[0], *b3_at = b[0] + 3 * across;
#pragma GCC unroll 2
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k, b_at += down, b3_at += down) {
    if constexpr (by_panel_step<Rows, Cols>) {
      panel_step<Rows, Cols, Gathers, Conjugated>(sums, panel[k], b_at, b3_at, across_bytes);
    } else {
      auto x = Split<Rows>::load(panel[k]);
      unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
        sums[c].template add_product<Gathers && c == 0>(x, conj_if(Conjugated, b[c][k * down]));
      });
    }
  }
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA { sums[c].scatter(&p.c(0, j + c)); });
}

/// `block(count, j)` with `count`, from 1 to `Most`, as a constant.
template <int Most>
VORN_INLINE void with_count(Index count, Index j, const auto& block) {
  unrolled<Most>([&](auto less) VORN_INLINE_LAMBDA {
    if (count == less + 1) block(std::integral_constant<int, less + 1>{}, j);
  });
}

/// The columns after the first block, `Cols` at a time and the last few by fewer, each block of `count`
/// columns from `j` made by `block(count, j)`, the count a constant. With `Whole`, the last few go as one
/// block.
template <int Cols, bool Whole>
VORN_INLINE void in_c_columns(Index cols, Index j, const auto& block) {
  for (; j + Cols <= cols; j += Cols) block(std::integral_constant<int, Cols>{}, j);
  if constexpr (Whole && Cols > 3) {
    // A block of one vector of rows by four or five columns has as many sums as needed to hide their
    // additions, so the columns left go as one block: as a block of three and one or two, those last ones
    // waited on their additions.
    with_count<Cols - 1>(cols - j, j, block);
  } else if constexpr (Cols > 1) {
    // Few sums side by side wait on their additions; these columns are the last of the panel.
    constexpr int half = (Cols + 1) / 2;
    for (; j + half <= cols; j += half) block(std::integral_constant<int, half>{}, j);
    if constexpr (half > 2)
      if (j + 2 <= cols) {
        block(std::integral_constant<int, 2>{}, j);
        j += 2;
      }
    for (; j < cols; ++j) block(std::integral_constant<int, 1>{}, j);
  }
}

/// Whether a panel of `Rows` goes as split rows of four or eight and the rest side by side: at 256 bits one
/// or two rows more would leave most of a further vector of split rows idle. Ten rows so take a sixth fewer
/// vector operations a step: in three vectors of split rows `ZGEMM('N','N', 10,64,64, ...)` took 1.09 times
/// as long, 10 by 20 by 20 1.08. Nine rows so, one beside eight in a pass of its own, gained at a depth of 30
/// (9 by 40 by 30 1.07 times as fast) but lost at a short one (`ZGEMM('C','C', 45,6,9, ...)`, whose last
/// panel has nine rows, 0.92–0.94), and stay in three vectors.
template <int Rows>
constexpr bool split_and_rest = V::lanes == 4 && (Rows == 5 || Rows == 6 || Rows == 10);

/// In such a panel the rows after the split ones lie in the spare lanes of each step, their two parts side by
/// side as C holds them: from `re + rest_offset` as they are, from `im + rest_offset` with their parts
/// swapped, and negated for a conjugated B, whose Im b they then meet with its sign.
template <int Rows>
constexpr Index rest_offset = Rows > 8 ? 8 : 4;

/// The rows from `rest_offset` of columns j, ..., j + Cols - 1 of such a panel, in one register of one row
/// or of two: each part of an element sees the operations that `add_product` gives it, in the same order.
template <int Rows, int Cols, bool Gathers, bool Conjugated>
VORN_INLINE void rest_block(const PanelInC& p, const SplitStep* panel, Index j) {
  using W = Vec<double, Target, 2 * (Rows - rest_offset<Rows>)>;
  const bool transposed = p.b.is_transposed();
  const Index across = transposed ? 1 : p.b.stored.ld(), down = transposed ? p.b.stored.ld() : 1;
  const bool zero = p.beta == 0.0, scaled = !zero && !(p.beta == 1.0);
  W sums[Cols];
  const Complex64* b = p.b.stored.data() + j * across;
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
    if (zero) {
      sums[c] = W::splat(0.0);
    } else {
      // beta·C as `Split::scale` makes it, its two products of the imaginary part added the other way round.
      W old = load<W>(&p.c(rest_offset<Rows>, j + c));
      sums[c] = scaled ? sub_add(old * W::splat(p.beta.re), swap_pairs(old) * W::splat(p.beta.im)) : old;
    }
  });
#pragma GCC unroll 2
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    const W x = W::load(panel[k].re + rest_offset<Rows>), other = W::load(panel[k].im + rest_offset<Rows>);
    unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA {
      const Complex64& y = b[c * across + k * down];
      if constexpr (Gathers && c == 0) {
        W both = repeated<W>(conj_if(Conjugated, y)), turned = swap_pairs(both);
        sums[c] = sub_add(sums[c] + duplicate_even(x) * both, duplicate_odd(x) * turned);
      } else {
        sums[c] = sub_add(sums[c] + x * W::splat(y.re), other * W::splat(y.im));
      }
    });
  }
  unrolled<Cols>([&](auto c) VORN_INLINE_LAMBDA { store(sums[c], &p.c(rest_offset<Rows>, j + c)); });
}

/// Whether the fifth row of a panel of five goes beside two columns in each register, by `fifth_row`, rather
/// than in `rest_block`'s register of one element: its sums then take half the vector operations.
template <int Rows>
constexpr bool paired_fifth_row = V::lanes == 4 && Rows == 5;

/// The fifth row of a panel of five beside `Pairs` pairs of columns from `j`, none of which gathers, with
/// column 0, which gathers, beside them if `WithFirst` and the last column, which does not, if `WithLast`;
/// B is conjugated if `conjugated`, which only the column that gathers reads.
/// A pair's sums lie in one register, the real parts of its two columns in the lower half and their
/// imaginary parts in the upper. Each part of an element sees the operations that `rest_block` gives it, in
/// the same order; where that subtracts a product, this adds the product of the negated factor, which
/// rounds the same.
template <int Pairs, bool WithFirst, bool WithLast>
VORN_INLINE void fifth_row_group(const PanelInC& p, const SplitStep* panel, Index j, bool conjugated) {
  using W = Vec<double, Target, 2>;
  using P = Vec<double, Target, 4>;
  constexpr Index row = 4;
  const bool transposed = p.b.is_transposed();
  const Index across = transposed ? 1 : p.b.stored.ld(), down = transposed ? p.b.stored.ld() : 1;
  const bool zero = p.beta == 0.0, scaled = !zero && !(p.beta == 1.0);
  const Index last = p.c.cols() - 1;
  // beta·C as `rest_block` makes it.
  auto start = [&](Index col) VORN_INLINE_LAMBDA {
    if (zero) return W::splat(0.0);
    W old = load<W>(&p.c(row, col));
    return scaled ? sub_add(old * W::splat(p.beta.re), swap_pairs(old) * W::splat(p.beta.im)) : old;
  };
  P sums[Pairs > 0 ? Pairs : 1];
  unrolled<Pairs>([&](auto q) VORN_INLINE_LAMBDA {
    const W left = start(j + 2 * q), right = start(j + 2 * q + 1);
    sums[q] = P{__builtin_shufflevector(left.raw, right.raw, 0, 2, 1, 3)};
  });
  W first = WithFirst ? start(0) : W::zero(), final = WithLast ? start(last) : W::zero();
  const Complex64* b = p.b.stored.data();
  const P negate_real = P::generate([](int lane) { return lane < 2 ? -1.0 : 1.0; });
#pragma GCC unroll 2
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    const double *re = panel[k].re + row, *im = panel[k].im + row;
    const P both_re = both_halves<P>(re), both_im = both_halves<P>(im);
    const P by_re = P{__builtin_shufflevector(both_re.raw, both_re.raw, 0, 0, 3, 3)},
            by_im = P{__builtin_shufflevector(both_im.raw, both_im.raw, 0, 0, 3, 3)} * negate_real;
    unrolled<Pairs>([&](auto q) VORN_INLINE_LAMBDA {
      const Complex64* y = b + (j + 2 * q) * across + k * down;
      const P u = both_halves<P>(as_reals(y)), v = both_halves<P>(as_reals(y + across));
      const P y_re = P{__builtin_shufflevector(u.raw, v.raw, 0, 4, 2, 6)},
              y_im = P{__builtin_shufflevector(u.raw, v.raw, 1, 5, 3, 7)};
      sums[q] = sums[q] + by_re * y_re + by_im * y_im;
    });
    if constexpr (WithFirst) {
      const W x = W::load(re);
      W both = repeated<W>(conj_if(conjugated, b[k * down])), turned = swap_pairs(both);
      first = sub_add(first + duplicate_even(x) * both, duplicate_odd(x) * turned);
    }
    if constexpr (WithLast) {
      const Complex64& y = b[last * across + k * down];
      final = sub_add(final + W::load(re) * W::splat(y.re), W::load(im) * W::splat(y.im));
    }
  }
  unrolled<Pairs>([&](auto q) VORN_INLINE_LAMBDA {
    const W reals = half<0>(sums[q]), imaginaries = half<1>(sums[q]);
    store(W{__builtin_shufflevector(reals.raw, imaginaries.raw, 0, 2)}, &p.c(row, j + 2 * q));
    store(W{__builtin_shufflevector(reals.raw, imaginaries.raw, 1, 3)}, &p.c(row, j + 2 * q + 1));
  });
  if constexpr (WithFirst) store(first, &p.c(row, 0));
  if constexpr (WithLast) store(final, &p.c(row, last));
}

/// The fifth row of a panel of five beside all its columns: column 0 gathers, and the others go in pairs,
/// in groups of at most six pairs as even as they come, column 0 beside the first and so the last column, if
/// it is left over. Six pairs give enough sums to hide their additions.
VORN_INLINE void fifth_row(const PanelInC& p, const SplitStep* panel) {
  constexpr int most_pairs = 6;
  const Index cols = p.c.cols(), pairs = (cols - 1) / 2;
  const bool left_over = (cols - 1) % 2 != 0, conjugated = p.b.op == Op::adjoint;
  const Index groups = max(Index{1}, ceil_div(pairs, Index{most_pairs}));
  auto group = [&](auto count, Index from, auto first, auto last)
                   VORN_INLINE_LAMBDA { fifth_row_group<count, first, last>(p, panel, from, conjugated); };
  Index j = 1;
  for (Index g = 0; g < groups; ++g) {
    const Index size = pairs / groups + (g < pairs % groups ? 1 : 0);
    if (g > 0) {
      with_count<most_pairs>(size, j, [&](auto count, Index from) VORN_INLINE_LAMBDA {
        group(count, from, std::false_type{}, std::false_type{});
      });
    } else {
      auto first_group = [&](auto count, Index from) VORN_INLINE_LAMBDA {
        left_over ? group(count, from, std::true_type{}, std::true_type{})
                  : group(count, from, std::true_type{}, std::false_type{});
      };
      size == 0 ? first_group(std::integral_constant<int, 0>{}, j)
                : with_count<most_pairs>(size, j, first_group);
    }
    j += 2 * size;
  }
}

/// The split rows of a panel of `Rows`.
template <int Rows>
constexpr int split_rows_of = split_and_rest<Rows> ? rest_offset<Rows> : Rows;

/// Packs `p.a` into `panel` for `columns_in_c`. Both go inline in each kernel that calls them, the columns'
/// loops too: called from two kernels, the columns of a panel of 12 went out of line, and `ZGEMM('C','T',
/// 98,4,14, ...)` took 234 instructions more.
template <int Rows>
VORN_INLINE void pack_panel(const PanelInC& p, SplitStep* panel) {
  Index row_step = p.a.is_transposed() ? p.a.stored.ld() : 1,
        depth_step = p.a.is_transposed() ? 1 : p.a.stored.ld();
  const double a_sign = p.a.op == Op::adjoint ? -1 : 1;
  V sign = V::splat(a_sign);
  const Complex64* from = p.a.stored.data();
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    auto x = Split<split_rows_of<Rows>>::gather(from + k * depth_step, row_step);
    unrolled<Split<split_rows_of<Rows>>::vectors>([&](auto v) VORN_INLINE_LAMBDA { x.im[v] *= sign; });
    x.store(panel[k]);
    if constexpr (split_and_rest<Rows>) {
      using W = Vec<double, Target, 2 * (Rows - rest_offset<Rows>)>;
      const double rest_sign = p.b.op == Op::adjoint ? -1 : 1;
      W rest;
      if constexpr (Rows == rest_offset<Rows> + 1) {
        rest = load<W>(from + k * depth_step + rest_offset<Rows> * row_step);
      } else {
        rest =
            load_pieces<W, 2>(as_reals(from + k * depth_step + rest_offset<Rows> * row_step), 2 * row_step);
      }
      rest = rest * alternate(W::splat(1.0), W::splat(a_sign));
      rest.store(panel[k].re + rest_offset<Rows>);
      (swap_pairs(rest) * W::splat(rest_sign)).store(panel[k].im + rest_offset<Rows>);
    }
  }
}

/// `pack_panel` of the `Rows` rows from `first` of a square that `square` stands for, from its triangle. A
/// step whose column lies beside the panel is read as `pack_panel` reads one, down a column of the triangle
/// or across a row; one that crosses the diagonal both ways, each lane taken from the way that holds its
/// element. Each element is a symmetric one's scale·a, as `Split::scale` forms it, or a Hermitian one's as it
/// lies, its mirror's conjugated and the diagonal's imaginary part +0.
template <int Rows, bool Upper, bool Hermitian>
VORN_INLINE void pack_from_triangle(const Triangle& square, Index first, Index depth, SplitStep* panel) {
  using One = Vec<double, Target, 2>;
  constexpr int split = split_rows_of<Rows>;
  using Step = Split<split>;
  const Matrix<const Complex64> a = square.a;
  const Index ld = a.ld(), end = first + Rows;
  const Complex64 scale = square.scale;
  // The rows past the split ones, a register of one or two elements at a time, each as above.
  auto own = [scale]<class W>(W y) VORN_INLINE_LAMBDA {
    if constexpr (Hermitian) {
      return y;
    } else {
      return sub_add(W::splat(scale.re) * y, W::splat(scale.im) * swap_pairs(y));
    }
  };
  auto mirror = [own]<class W>(W y) VORN_INLINE_LAMBDA {
    if constexpr (Hermitian) {
      return alternate(y, -y);
    } else {
      return own(y);
    }
  };
  auto element = [&](Index i, Index k) VORN_INLINE_LAMBDA {
    if (i == k) return Hermitian ? alternate(load<One>(&a(i, i)), One::zero()) : own(load<One>(&a(i, i)));
    return (Upper ? i < k : i > k) ? own(load<One>(&a(i, k))) : mirror(load<One>(&a(k, i)));
  };
  constexpr int more = Rows - split;
  using W = Vec<double, Target, 2 * (more > 0 ? more : 1)>;
  auto put_rest = [&](Index k, W rest) VORN_INLINE_LAMBDA {
    rest.store(panel[k].re + split);
    swap_pairs(rest).store(panel[k].im + split);
  };
  auto rest_down = [&](Index k) VORN_INLINE_LAMBDA { return own(load<W>(&a(first + split, k))); };
  auto rest_across = [&](Index k) VORN_INLINE_LAMBDA {
    if constexpr (more == 1) {
      return mirror(load<W>(&a(k, first + split)));
    } else {
      return mirror(load_pieces<W, 2>(as_reals(&a(k, first + split)), 2 * ld));
    }
  };
  // A step of elements that all lie in the triangle, down column k, or all stand for their mirrors, across
  // row k.
  auto down = [&](Index k) VORN_INLINE_LAMBDA {
    Step x = Step::gather(&a(first, k));
    if constexpr (!Hermitian) x.scale(scale);
    x.store(panel[k]);
    if constexpr (more > 0) put_rest(k, rest_down(k));
  };
  auto across = [&](Index k) VORN_INLINE_LAMBDA {
    Step x = Step::gather(&a(k, first), ld);
    unrolled<Step::vectors>([&](auto v) VORN_INLINE_LAMBDA {
      if constexpr (Hermitian) x.im[v] = -x.im[v];
    });
    if constexpr (!Hermitian) x.scale(scale);
    x.store(panel[k]);
    if constexpr (more > 0) put_rest(k, rest_across(k));
  };
  // The row of each lane of the split rows, as `Split::gather` places them, spare lanes on the last.
  auto row_of_lane = [](int v, int lane) {
    const int i = v * V::lanes + (V::lanes == 4 ? lane % 2 * 2 + lane / 2 : lane);
    return double(min(i, split - 1));
  };
  const Index before = min(first, depth), crossing = min(end, depth);
  for (Index k = 0; k < before; ++k) Upper ? across(k) : down(k);
  for (Index k = before; k < crossing; ++k) {
    // The row of the panel on the diagonal. A vector of rows on one side of it is read one way, like the
    // steps beside the panel; one across it both ways.
    const Index at = k - first;
    const Complex64 *column = &a(first, k), *row = &a(k, first);
    Step x;
    unrolled<Step::vectors>([&](auto v) VORN_INLINE_LAMBDA {
      constexpr int low = v * V::lanes, high = min(low + V::lanes, split) - 1;
      if (Upper ? high < at : low > at) {
        x.template gather_vector<v>(column);
      } else if (Upper ? low > at : high < at) {
        x.template gather_vector<v>(row, ld);
        if constexpr (Hermitian) x.im[v] = -x.im[v];
      } else {
        Step stored, mirrors;
        stored.template gather_vector<v>(column);
        mirrors.template gather_vector<v>(row, ld);
        const V rows = V::generate([&](int lane) VORN_INLINE_LAMBDA { return row_of_lane(v, lane); }),
                on = V::splat(double(at));
        const auto in_triangle = Upper ? rows.raw < on.raw : rows.raw > on.raw;
        x.re[v] = V{in_triangle ? stored.re[v].raw : mirrors.re[v].raw};
        x.im[v] = V{in_triangle ? stored.im[v].raw : (Hermitian ? -mirrors.im[v].raw : mirrors.im[v].raw)};
        if constexpr (Hermitian) x.im[v] = V{rows.raw == on.raw ? V::zero().raw : x.im[v].raw};
      }
    });
    if constexpr (!Hermitian) x.scale(scale);
    x.store(panel[k]);
    if constexpr (more > 0) {
      if (Upper ? Rows - 1 < at : split > at) {
        put_rest(k, rest_down(k));
      } else if (Upper ? split > at : Rows - 1 < at) {
        put_rest(k, rest_across(k));
      } else if constexpr (more == 1) {
        put_rest(k, element(first + split, k));
      } else {
        const One r0 = element(first + split, k), r1 = element(first + split + 1, k);
        put_rest(k, W{__builtin_shufflevector(r0.raw, r1.raw, 0, 1, 2, 3)});
      }
    }
  }
  for (Index k = crossing; k < depth; ++k) Upper ? down(k) : across(k);
}

/// The columns of the panel in C from its packed steps.
template <int Rows>
VORN_INLINE void columns_in_c(const PanelInC& p, const SplitStep* panel) {
  constexpr bool with_rest = split_and_rest<Rows>;
  constexpr int split_rows = split_rows_of<Rows>;
  // The last few columns of four to six rows as one block, unless a sixth row goes beside them in a block
  // of its own: there blocks of four and five took up to 1.07 times as long as three and one or two.
  constexpr bool last_in_one = !with_rest || paired_fifth_row<Rows>;
  auto columns = [&](auto conjugated) VORN_INLINE_LAMBDA {
    constexpr int width = in_c_width<split_rows>;
    const PanelInC top = with_rest ? PanelInC{p.a, p.b, p.c(Range{0, rest_offset<Rows>}, all), p.beta} : p;
    auto block = [&]<int Cols, bool Gathers>(std::integral_constant<int, Cols>, std::bool_constant<Gathers>,
                                             Index j) VORN_INLINE_LAMBDA {
      in_c_block<split_rows, Cols, Gathers, conjugated>(top, panel, j);
      if constexpr (with_rest && !paired_fifth_row<Rows>)
        rest_block<Rows, Cols, Gathers, conjugated>(p, panel, j);
    };
    auto later = [&](auto count, Index j) VORN_INLINE_LAMBDA { block(count, std::false_type{}, j); };
    if (p.c.cols() >= width) {
      block(std::integral_constant<int, width>{}, std::true_type{}, 0);
      in_c_columns<width, last_in_one>(p.c.cols(), width, later);
    } else if constexpr (last_in_one && width > 3) {
      with_count<width - 1>(
          p.c.cols(), 0, [&](auto count, Index j) VORN_INLINE_LAMBDA { block(count, std::true_type{}, j); });
    } else {
      block(std::integral_constant<int, 1>{}, std::true_type{}, 0);
      in_c_columns<1, last_in_one>(p.c.cols(), 1, later);
    }
  };
  p.b.op == Op::adjoint ? columns(std::true_type{}) : columns(std::false_type{});
  if constexpr (paired_fifth_row<Rows>) fifth_row(p, panel);
}

void save_b(const PanelProduct& p) {
  if (p.b_copy.data() != p.b.data()) copy(p.b, p.b_copy);
}

}  // namespace

template <class Isa>
void gather_and_multiply(const PanelProduct& product, const Operand<Complex64>& a, SplitStep* panel) {
  with_height(product.c_out.rows(), [&](auto rows) {
    gathering_column<rows>(product, a, panel);
    packed_columns<rows>(product, {.first = 1, .panel = panel});
  });
  save_b(product);
}
VORN_INSTANTIATE_FOR(gather_and_multiply, Target);

template <class Isa>
void multiply_in_c(const PanelInC& product, SplitStep* panel) {
  with_height(product.c.rows(), [&](auto rows) {
    pack_panel<rows>(product, panel);
    columns_in_c<rows>(product, panel);
  });
}
VORN_INSTANTIATE_FOR(multiply_in_c, Target);

template <class Isa>
void multiply_packed_in_c(const PanelInC& product, const SplitStep* panel) {
  with_height(product.c.rows(), [&](auto rows) { columns_in_c<rows>(product, panel); });
}
VORN_INSTANTIATE_FOR(multiply_packed_in_c, Target);

template <class Isa>
void pack_panel_from_triangle(const Triangle& square, Range rows, Index depth, SplitStep* panel) {
  with_height(rows.size(), [&](auto height) {
    auto pack = [&](auto upper, auto hermitian) {
      pack_from_triangle<height, upper, hermitian>(square, rows.first, depth, panel);
    };
    const bool upper = square.uplo == Uplo::upper;
    if (square.hermitian) {
      upper ? pack(std::true_type{}, std::true_type{}) : pack(std::false_type{}, std::true_type{});
    } else {
      upper ? pack(std::true_type{}, std::false_type{}) : pack(std::false_type{}, std::false_type{});
    }
  });
}
VORN_INSTANTIATE_FOR(pack_panel_from_triangle, Target);

template <class Isa>
void multiply_packed(const PanelProduct& product, const SplitStep* panel, Index ld) {
  PackedColumns how{.first = 0,
                    .panel = panel,
                    .ld = ld,
                    .from_input = product.c_in.ld() == panel_rows,
                    .onto_output = product.c_out.ld() != panel_rows};
  with_height(product.c_out.rows(), [&](auto rows) { packed_columns<rows>(product, how); });
  save_b(product);
}
VORN_INSTANTIATE_FOR(multiply_packed, Target);

}  // namespace vorn::blas::zgemm
