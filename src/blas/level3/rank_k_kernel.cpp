// The rank-k update of one diagonal block, vectorised down its columns.
#include "blas/level3/panel.h"
#include "blas/level3/rank_k.h"
#include "frame/prefetch.h"

namespace vorn::blas::level3 {
namespace {

constexpr Index chunk_depth = 64;
constexpr int tile_cols = 4;
/// A real panel whose rows fill only its first vector takes twice as many mirrored rows at once.
constexpr int wide_cols = 2 * tile_cols;

/// A chunk of op(A), with its rows running down the lanes of one panel after another. It is not conjugated;
/// for a Hermitian update a copy of its imaginary parts is, so that a product reads the mirrored rows as they
/// are. Every panel holds `L::count` rows but one, which holds those left over: in a lower triangle, where a
/// panel reaches the columns up to its last row, the first; in an upper one, where it reaches those from its
/// first row, the last. So the panel that is part-filled reaches the fewest columns.
template <Scalar T, Symmetry S, class Isa>
struct Chunk {
  using L = Lanes<T, Isa, is_complex<T> ? 1 : 2>;
  using R = RealOf<T>;
  static constexpr bool conjugated = is_complex<T> && S == Symmetry::hermitian;

  Index rows, depth, lead;
  /// Where each row's first real part, and its first mirrored imaginary part, lie in the panels.
  const R* row_re[core_width<T>];
  const R* row_im[conjugated ? core_width<T> : 1];
  L panels[core_width<T> / L::count][chunk_depth];
  typename L::V mirrored_im[conjugated ? core_width<T> / L::count : 1][chunk_depth];

  Chunk(Operand<T> a, Uplo uplo)
      : rows(a.rows()),
        depth(a.cols()),
        lead(uplo == Uplo::lower && rows > L::count ? (rows - 1) % L::count + 1 : L::count) {
    for (Index k = 0; k < panel_count(); ++k) {
      Range head = panel_rows(k);
      L* panel = panels[k];
      // A real panel whose rows fit its first vector is read only there.
      if (!is_complex<T> && a.is_transposed() && head.size() <= L::V::lanes) {
        copy_columns<Transfer::into_panel>(a(head, all).stored, panel, L::V::lanes);
      } else {
        copy_panel<Transfer::into_panel, true>(a.is_transposed(), a(head, all).stored, panel);
      }
      if constexpr (conjugated)
        for (Index l = 0; l < depth; ++l) mirrored_im[k][l] = -panel[l].v[1];
      for (Index i = head.first; i < head.end; ++i) {
        row_re[i] = panel[0].reals() + (i - head.first);
        if constexpr (conjugated) row_im[i] = reinterpret_cast<const R*>(mirrored_im[k]) + (i - head.first);
      }
    }
  }

  Index panel_count() const { return rows <= lead ? Index(rows > 0) : 1 + ceil_div(rows - lead, L::count); }
  /// The rows of panel `k`; none past the last.
  Range panel_rows(Index k) const {
    Index first = k == 0 ? 0 : lead + (k - 1) * L::count;
    return {min(first, rows), min(k == 0 ? lead : first + L::count, rows)};
  }

  /// The products of panel `k` with the `Cols` mirrored rows `first_col`, ...: fewer than a tile where the
  /// panel reaches fewer columns, as in an update of order 1 or 2, whose time is all in this loop.
  template <int Cols>
  [[gnu::noinline]] void multiply(Index k, Index first_col, L (&sums)[tile_cols]) const {
    const L* left = panels[k];
    // Where the parts of each mirrored row lie, and how far apart along the depth.
    constexpr Index re_stride = sizeof(L) / sizeof(R), im_stride = conjugated ? L::count : re_stride;
    const R* re[Cols];
    const R* im[Cols];
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
      Index row = min(first_col + j, rows - 1);
      re[j] = row_re[row];
      if constexpr (conjugated) {
        im[j] = row_im[row];
      } else {
        im[j] = re[j] + L::count;
      }
    });
    L total[Cols];
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { total[j] = L::zero(); });
    for (Index l = 0; l < depth; ++l)
      unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA {
        if constexpr (is_complex<T>) {
          total[j].add_product(left[l], T{re[j][l * re_stride], im[j][l * im_stride]});
        } else {
          total[j].add_product(left[l], re[j][l * re_stride]);
        }
      });
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { sums[j] = total[j]; });
  }

  /// The same for a real panel whose rows lie in its first vector: that vector of the products with the
  /// `Cols` mirrored rows `first_col`, ..., each lane summed as `multiply` sums it.
  template <int Cols>
  [[gnu::noinline]] void multiply_first_vector(Index k, Index first_col, L (&sums)[wide_cols]) const
      requires(!is_complex<T>) {
    using V = typename L::V;
    constexpr Index stride = sizeof(L) / sizeof(R);
    const L* left = panels[k];
    const R* mirrored[Cols];
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { mirrored[j] = row_re[min(first_col + j, rows - 1)]; });
    V total[Cols];
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { total[j] = V::zero(); });
    for (Index l = 0; l < depth; ++l) {
      const V x = left[l].v[0];
      unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { total[j] += x * mirrored[j][l * stride]; });
    }
    unrolled<Cols>([&](auto j) VORN_INLINE_LAMBDA { sums[j].v[0] = total[j]; });
  }

  /// `multiply_first_vector` of the fewest columns, a power of two, that hold `cols`. Such a panel reaches
  /// only as many columns as it has rows: an update of an order below a register's lanes, or the part-filled
  /// panel of a larger one.
  template <int Cols = 1>
  VORN_INLINE void multiply_first_vector_of(Index cols, Index k, Index first_col, L (&sums)[wide_cols]) const
      requires(!is_complex<T>) {
    if constexpr (Cols < wide_cols)
      if (cols > Cols) return multiply_first_vector_of<2 * Cols>(cols, k, first_col, sums);
    multiply_first_vector<Cols>(k, first_col, sums);
  }
};

/// factor·x in each lane, with the operations, and their order, of the scalar product.
template <class L, class F>
VORN_INLINE L times(F factor, const L& x) {
  using V = typename L::V;
  static_assert(L::parts * L::count == 2 * V::lanes);
  return L::generate([&](auto part) VORN_INLINE_LAMBDA {
    if constexpr (!is_complex<F>) {
      return V(factor * x.v[part]);
    } else if constexpr (part == 0) {
      return V(factor.re * x.v[0] - factor.im * x.v[1]);
    } else {
      return V(factor.re * x.v[1] + factor.im * x.v[0]);
    }
  });
}

/// A register of complex elements at `from`, loaded an element at a time: a load that spans two halves of a
/// vector stored there just before waits until the store reaches the cache.
template <Simd N, class R>
VORN_INLINE N load_elements(const R* from) {
  if constexpr (N::lanes == 2) {
    return N::load(from);
  } else {
    using Half = typename N::Half;
    return joined<N>(load_elements<Half>(from), load_elements<Half>(from + Half::lanes));
  }
}

/// Sets the `lanes` of a complex panel's column of C, whose lane 0 is at `column`, to beta·C + alpha·sum,
/// conjugated first if `conjugate`, or to alpha·sum alone if `overwrite`: where the triangle cuts the column,
/// or the panel is part-filled. Each element has the operations of the scalar products, with its parts side
/// by side: a register of 128 bits at a time, and a single-complex element left over in half of one.
template <class L, class A, class B>
VORN_INLINE void write_cut(const L& sum, Range lanes, bool conjugate, A alpha, B beta, bool overwrite,
                           typename L::Element* column) {
  using N = typename L::Narrow;
  // Part k % 2 of lane k / 2 lies k % 2 · count after its real part. It is read from one pointer, not from a
  // choice of two: g++ 12, checking for undefined behaviour, computes an index of (c ? p : q)[i] in the arm
  // that it reaches first and reads it uninitialised in the other.
  const auto* parts = sum.reals();
  auto write = [&]<class W>(Index i, W) VORN_INLINE_LAMBDA {
    auto times_parts = [](auto factor, W x) VORN_INLINE_LAMBDA {
      if constexpr (is_complex<decltype(factor)>) {
        return sub_add(x * factor.re, swap_pairs(x) * factor.im);
      } else {
        return x * factor;
      }
    };
    W term = W::generate([&](int k) VORN_INLINE_LAMBDA { return parts[k % 2 * L::count + i + k / 2]; });
    if (conjugate) term = alternate(term, -term);
    term = times_parts(alpha, term);
    auto* at = as_reals(column + i);
    (overwrite ? term : times_parts(beta, load_elements<W>(at)) + term).store(at);
  };
  constexpr Index per_register = N::lanes / 2;
  Index i = lanes.first;
  for (; i + per_register <= lanes.end; i += per_register) write(i, N{});
  if constexpr (per_register > 1)
    if (i < lanes.end) write(i, typename N::Half{});
}

/// The part of C that the panel of `rows` reaches.
template <Scalar T, Symmetry S>
Range reached_by(const RankK<T, S>& u, Range rows) {
  return u.uplo == Uplo::upper ? Range{rows.first, u.order()} : Range{0, rows.end};
}

/// The update for a depth of at most one chunk. Its operands are seldom in cache, and the processor does not
/// foresee reads across columns: while one panel of rows is multiplied, the same rows of the `next` chunk
/// are fetched, and if `fetches_c` so is the part of C that the next panel reaches, where it is read.
template <class Isa, Scalar T, Symmetry S>
void update_from_chunk(const RankK<T, S>& u, Operand<T> next, bool fetches_c) {
  using L = typename Chunk<T, S, Isa>::L;
  const Chunk<T, S, Isa> chunk(u.a, u.uplo);
  auto [uplo, alpha, a, beta, c] = u;
  bool overwrite = T(beta) == T(0);
  for (Index k = 0; k < chunk.panel_count(); ++k) {
    Range rows = chunk.panel_rows(k);
    if (next.cols() > 0) {
      const Matrix<const T> ahead = next(rows, all).stored;
      for (Index j = 0; j < ahead.cols(); ++j) prefetch(&ahead(0, j), ahead.rows());
    }
    if (Range later = chunk.panel_rows(k + 1); fetches_c && !overwrite && !later.empty()) {
      const Matrix<T> read = c(later, reached_by(u, later));
      for (Index j = 0; j < read.cols(); ++j) prefetch(&read(0, j), read.rows());
    }
    Range reached = reached_by(u, rows);
    auto write_back = [&](Range cols, const L* sums) VORN_INLINE_LAMBDA {
      for (Index j = cols.first; j < cols.end; ++j) {
        auto [first, end] = in_triangle(uplo, j, rows);
        const L& sum = sums[j - cols.first];
        if constexpr (is_complex<T>) {
          if (end - first == L::count) {
            // A whole panel of the column lies in the triangle.
            L term = sum;
            if (a.op == Op::adjoint) term.v[1] = -term.v[1];
            term = times(alpha, term);
            T* column = &c(first, j);
            (overwrite ? term : times(beta, L::load(column)) + term).store(column);
          } else {
            write_cut(sum, {first - rows.first, end - rows.first}, a.op == Op::adjoint, alpha, beta,
                      overwrite, &c(rows.first, j));
          }
          if (rows.contains(j)) c(j, j) = on_diagonal<S>(c(j, j));
        } else {
          for_each_vector<typename L::V>(first, end, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
            V term = alpha * V::load(sum.reals() + (i - rows.first));
            (overwrite ? term : beta * V::load(&c(i, j)) + term).store(&c(i, j));
          });
        }
      }
    };
    if constexpr (!is_complex<T>) {
      if (rows.size() <= L::V::lanes) {
        for (auto [cols, cols_left] : blocks(reached, wide_cols)) {
          L sums[wide_cols];
          chunk.multiply_first_vector_of(cols.size(), k, cols.first, sums);
          write_back(cols, sums);
        }
        continue;
      }
    }
    for (auto [cols, cols_left] : blocks(reached, tile_cols)) {
      L sums[tile_cols];
      // A real panel takes a whole tile of columns still: with the narrower products beside it, DSYRK of
      // orders 68 to 116 beside one to eight steps ran 1.05 times as long.
      if (!is_complex<T> || cols.size() == tile_cols) {
        chunk.template multiply<tile_cols>(k, cols.first, sums);
      } else if (cols.size() == 1) {
        chunk.template multiply<1>(k, cols.first, sums);
      } else {
        cols.size() == 2 ? chunk.template multiply<2>(k, cols.first, sums)
                         : chunk.template multiply<3>(k, cols.first, sums);
      }
      write_back(cols, sums);
    }
  }
}

/// Where the elements of an update of order 1 or 2 lie in the lane pairs of a register, the last one repeated
/// past them: for order 1, for order 2 in the upper triangle, and in the lower.
struct OrderTwoLayout {
  Index row[4], col[4];
};
inline constexpr OrderTwoLayout order_two_layouts[] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 1, 1}, {0, 1, 1, 1}}, {{0, 1, 1, 1}, {0, 0, 1, 1}}};

/// For `_mm256_permutevar_ps`, where each lane of a layout takes its part from a register that holds a step
/// of rows 0 and 1 in each half: of its row, of its row with the parts swapped, and the real part and the
/// imaginary part of its column. Constant, so that no control waits on stores just made.
struct alignas(32) OrderTwoLanes {
  int take[4][8];
};
constexpr OrderTwoLanes lanes_of(const OrderTwoLayout& layout) {
  OrderTwoLanes lanes{};
  for (int p = 0; p < 4; ++p) {
    const int row = 2 * int(layout.row[p]), col = 2 * int(layout.col[p]);
    const int parts[4][2] = {{row, row + 1}, {row + 1, row}, {col, col}, {col + 1, col + 1}};
    for (int k = 0; k < 4; ++k) lanes.take[k][2 * p] = parts[k][0], lanes.take[k][2 * p + 1] = parts[k][1];
  }
  return lanes;
}
inline constexpr OrderTwoLanes order_two_lanes[] = {
    lanes_of(order_two_layouts[0]), lanes_of(order_two_layouts[1]), lanes_of(order_two_layouts[2])};

/// A Hermitian update of order 1 or 2 in single precision, with registers of 256 bits, where a panel would
/// hold two rows in eight lanes and its copy cost more than the products: the one or three elements of the
/// triangle lie side by side in one register, each real part beside its imaginary part, and each step of A
/// is read where it lies and turned into their lanes. Every element sees the operations of
/// `update_from_chunk`, in its order: a sum from +0 over each chunk, of products whose real part is a·c - b·d
/// and imaginary part b·c + a·d, then the conjugate, alpha, and beta·C, or 1·C after the first chunk.
template <class Isa>
[[gnu::noinline]] void update_order_two(const RankK<Complex32, Symmetry::hermitian>& u) {
  using V = Vec<float, Isa, 8>;
  const Index n = u.order(), ld = u.a.stored.ld(), count = n == 1 ? 1 : 3;
  const bool turned = u.a.is_transposed();
  const int layout = n == 1 ? 0 : u.uplo == Uplo::upper ? 1 : 2;
  const auto [row, col] = order_two_layouts[layout];
  auto take = [&](int k) VORN_INLINE_LAMBDA {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(order_two_lanes[layout].take[k]));
  };
  const __m256i left = take(0), left_swapped = take(1), right_re = take(2), right_im = take(3);
  const __m256 minus_zero = _mm256_set1_ps(-0.0F);
  const Complex32* a = u.a.stored.data();
  const Index step_apart = turned ? 1 : ld, row_apart = turned ? ld : 1;
  for (auto [chunk, rest] : blocks(u.depth(), chunk_depth)) {
    V total = V::zero();
    for (Index l = chunk.first; l < chunk.end; ++l) {
      const Complex32* at = a + l * step_apart;
      __m128 rows = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at));
      if (n == 2) rows = _mm_loadh_pi(rows, reinterpret_cast<const __m64*>(at + row_apart));
      const __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(rows), rows, 1);
      const V x{_mm256_permutevar_ps(both, left)}, swapped{_mm256_permutevar_ps(both, left_swapped)},
          re{_mm256_permutevar_ps(both, right_re)},
          im{_mm256_xor_ps(_mm256_permutevar_ps(both, right_im), minus_zero)};
      total = total + sub_add(x * re, swapped * im);
    }
    alignas(32) float sums[8];
    total.store(sums);
    const float beta = chunk.first == 0 ? u.beta : 1;
    for (Index p = 0; p < count; ++p) {
      float re = sums[2 * p], im = sums[2 * p + 1];
      if (u.a.op == Op::adjoint) im = -im;
      re = re * u.alpha, im = im * u.alpha;
      Complex32& c = u.c(row[p], col[p]);
      c = beta == 0 ? Complex32{re, im} : Complex32{c.re * beta + re, c.im * beta + im};
      if (row[p] == col[p]) c = on_diagonal<Symmetry::hermitian>(c);
    }
  }
}

}  // namespace

template <Scalar T, Symmetry S, class Isa>
void update_diagonal(const RankK<T, S>& u, bool small) {
  if constexpr (std::same_as<T, Complex32> && S == Symmetry::hermitian && Isa::vector_bytes == 32)
    if (u.order() <= 2) return update_order_two<Isa>(u);
  for (auto [chunk, rest] : blocks(u.depth(), chunk_depth)) {
    Factor<T, S> beta = chunk.first == 0 ? u.beta : 1;
    update_from_chunk<Isa, T, S>({u.uplo, u.alpha, u.a(all, chunk), beta, u.c},
                                 u.a(all, nth_block(rest, chunk_depth, 0)), chunk.first == 0 && !small);
  }
}

VORN_INSTANTIATE(update_diagonal, Symmetry::symmetric, Target);
VORN_INSTANTIATE_COMPLEX(update_diagonal, Symmetry::hermitian, Target);

}  // namespace vorn::blas::level3
