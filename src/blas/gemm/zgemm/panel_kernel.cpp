#include "blas/gemm/zgemm/panel_kernel.h"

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

template <int Which, Simd W>
VORN_INLINE void store_element(W elements, Complex64* to) {
  if constexpr (W::lanes == 2) {
    elements.store(as_reals(to));
  } else {
    half<Which>(elements).store(as_reals(to));
  }
}

/// `Rows` complex numbers in registers, the real parts apart from the imaginary. Spare lanes repeat the last
/// row, so they raise no exception of their own.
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
    auto row = [&](int i) VORN_INLINE_LAMBDA { return as_reals(first + min(i, Rows - 1) * inc); };
    auto every_other_from = [&](int i)
                                VORN_INLINE_LAMBDA { return load_pieces<V, 2>(row(i), row(i + 2) - row(i)); };
    Split s;
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      V even_rows = every_other_from(v * V::lanes), odd_rows = every_other_from(v * V::lanes + 1);
      s.re[v] = lanes_in_turn<0>(even_rows, odd_rows);
      s.im[v] = lanes_in_turn<1>(even_rows, odd_rows);
    });
    return s;
  }

  VORN_INLINE void scatter(Complex64* first) const {
    unrolled<Rows>([&](auto row) VORN_INLINE_LAMBDA {
      constexpr int v = row / V::lanes, lane = row % V::lanes;
      V elements = lane % 2 == 0 ? lanes_in_turn<0>(re[v], im[v]) : lanes_in_turn<1>(re[v], im[v]);
      store_element<lane / 2>(elements, first + row);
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

  template <bool Gathering>
  VORN_INLINE void add_product(const Split& a, const Complex64& b) {
    V b_re = V::splat(b.re), b_im = V::splat(b.im);
    unrolled<vectors>([&](auto v) VORN_INLINE_LAMBDA {
      re[v] = re[v] + a.re[v] * b_re - a.im[v] * b_im;
      im[v] = Gathering ? im[v] + a.re[v] * b_im + a.im[v] * b_re : im[v] + a.im[v] * b_re + a.re[v] * b_im;
    });
  }
};

// The steps of `full_panel_step`. Registers 12 and 13 hold the first vector of rows, 14 a part of B and 15
// the product. An element's first addition of each part (`VORN_RE_B`: Re a·Re b to the real sum, Im a·Re b
// to the imaginary one) comes before its second (`VORN_IM_B`), as in `add_product<false>`.
// clang-format off
#define VORN_HELD(vector)  "vmulpd %%ymm14, " vector ", %%ymm15\n\t"          /* A·b */
#define VORN_READ(offset)  "vmulpd " offset "(%[a]), %%ymm14, %%ymm15\n\t"    /* b·A */
#define VORN_ADD_TO(sum)   "vaddpd %[" sum "], %%ymm15, %[" sum "]\n\t"       /* product + sum */
#define VORN_ADD(sum)      "vaddpd %%ymm15, %[" sum "], %[" sum "]\n\t"       /* sum + product */
#define VORN_SUB(sum)      "vsubpd %%ymm15, %[" sum "], %[" sum "]\n\t"       /* sum - product */
// Re b times each vector of the step, into the real sums of column c and then into its imaginary ones.
#define VORN_RE_B(c, b) "vbroadcastsd " b ", %%ymm14\n\t"                                          \
  VORN_HELD("%%ymm12") VORN_ADD_TO("r" c "0") VORN_READ("32")  VORN_ADD_TO("r" c "1")               \
  VORN_READ("64")      VORN_ADD_TO("r" c "2") VORN_HELD("%%ymm13") VORN_ADD_TO("i" c "0")           \
  VORN_READ("128")     VORN_ADD_TO("i" c "1") VORN_READ("160") VORN_ADD_TO("i" c "2")
// Im b times each vector, into the imaginary sums and then out of the real ones.
#define VORN_IM_B(c, b) "vbroadcastsd " b ", %%ymm14\n\t"                                          \
  VORN_HELD("%%ymm12") VORN_ADD("i" c "0") VORN_READ("32")  VORN_ADD("i" c "1")                     \
  VORN_READ("64")      VORN_ADD("i" c "2") VORN_HELD("%%ymm13") VORN_SUB("r" c "0")                 \
  VORN_READ("128")     VORN_SUB("r" c "1") VORN_READ("160") VORN_SUB("r" c "2")
// clang-format on

/// One step of the depth in two columns of a full panel at 256 bits, doing to each what `add_product<false>`
/// does, in the same order for every sum. The twelve sums and four more registers take all sixteen, which the
/// compiler does not manage without spilling; so the step is written out. The first vector of rows stays in
/// registers and the other two are read where they lie at each use, which spares most of the loads: a core
/// that starts four vector operations a cycle needs all four for the arithmetic when nothing is fused.
template <int Rows>
VORN_INLINE void full_panel_step(Split<Rows>& s0, Split<Rows>& s1, const SplitStep& step, const Complex64& b0,
                                 const Complex64& b1) {
  static_assert(V::lanes == 4 && Rows == panel_rows);
  asm("vmovupd (%[a]), %%ymm12\n\t"
      "vmovupd 96(%[a]), %%ymm13\n\t"  //
      VORN_RE_B("0", "%[b0]") VORN_RE_B("1", "%[b1]") VORN_IM_B("0", "%[b0i]") VORN_IM_B("1", "%[b1i]")
      : [r00] "+x"(s0.re[0].raw), [r01] "+x"(s0.re[1].raw), [r02] "+x"(s0.re[2].raw),
        [i00] "+x"(s0.im[0].raw), [i01] "+x"(s0.im[1].raw), [i02] "+x"(s0.im[2].raw),
        [r10] "+x"(s1.re[0].raw), [r11] "+x"(s1.re[1].raw), [r12] "+x"(s1.re[2].raw),
        [i10] "+x"(s1.im[0].raw), [i11] "+x"(s1.im[1].raw), [i12] "+x"(s1.im[2].raw)
      : [a] "r"(step.re), "m"(step), [b0] "m"(b0.re), [b0i] "m"(b0.im), [b1] "m"(b1.re), [b1i] "m"(b1.im)
      : "xmm12", "xmm13", "xmm14", "xmm15");
}
#undef VORN_HELD
#undef VORN_READ
#undef VORN_ADD_TO
#undef VORN_ADD
#undef VORN_SUB
#undef VORN_RE_B
#undef VORN_IM_B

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

/// Whether `Cols` columns of `Rows` can go by `full_panel_step`.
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
#pragma GCC unroll 4
  for (Index k = 0, depth = p.b.rows(); k < depth; ++k) {
    const SplitStep& step = *reinterpret_cast<const SplitStep*>(steps + k * how.ld);
    if constexpr (two_full_columns<Rows, Cols>) {
      full_panel_step(sums[0], sums[1], step, b[0][k], b[1][k]);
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
    default: return body(std::integral_constant<int, panel_rows>{});
  }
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
