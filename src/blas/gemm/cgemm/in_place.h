// Products of a depth shorter than a tile, with C read and written where it lies, defined for the files that
// instantiate them: the copy of A into one tile's lanes and its forming in registers are compiled apart, so
// that neither changes what the compiler takes in line into the other.
//
// Each element of C sees the operations that the tiles give it, in their order (kernels.h): A times alpha
// as the A tile holds it, B as the B block holds it (a conjugate by subtraction from zero, a zero to complete
// an odd depth), C times beta as the C tile holds it, the sums of the vector or the scalar path, fused where
// the tile of the shares' strips that holds the element would be, and the copy back through a product by one.
// The rows of a column lie in the lanes of a register, their real and imaginary parts apart, so that each
// sum of an element is a lane of its own register.
#pragma once

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "blas/gemm/cgemm/held_stores.h"
#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/tuning.h"
#include "frame/elements.h"
#include "frame/threads.h"

namespace vorn::blas::cgemm {
namespace {

template <class Isa>
struct InPlace {
  using V = Vec<float, Isa>;
  using Quad = Vec<float, Isa, 4>;

  /// Rows of this depth or less take the scalar path, as in the tiles.
  static constexpr Index deepest_scalar = 4;
  /// From this depth on, full registers of rows on the vector path take three columns at a time, in two
  /// passes whose sums wait in memory between them; at a shorter depth that wait costs more than the loads of
  /// A that the columns share.
  static constexpr Index shallowest_three_columns = 7;
  /// Room for the rows of A of one pass, and for the columns of B of one pass, in reals.
  static constexpr Index a_room = 4096, b_room = 2048;

  /// sum + x·y, rounded once if `Fused`, else the product rounded and then added.
  template <bool Fused, Simd W>
  VORN_INLINE static W step(W x, W y, W sum) {
    if constexpr (Fused) {
      return fused_mul_add(x, y, sum);
    } else {
      return x * y + sum;
    }
  }

  /// The four sums of a complex term, x + iy by re + i·im, each by `step`: x·re, y·im, x·im and y·re.
  template <bool Fused, Simd W>
  VORN_INLINE static void four_steps(W x, W y, W re, W im, W (&s)[4]) {
    s[0] = step<Fused>(x, re, s[0]), s[1] = step<Fused>(y, im, s[1]);
    s[2] = step<Fused>(x, im, s[2]), s[3] = step<Fused>(y, re, s[3]);
  }

  /// For `shuffle`: the same choice in each set of four lanes, 0 to 3 from the first operand, 4 to 7 from
  /// the second.
  template <int Lanes, int... Choice>
  static constexpr int in_each_quad(int lane) {
    int chosen = std::array{Choice...}[lane % 4];
    return lane / 4 * 4 + chosen % 4 + chosen / 4 * Lanes;
  }

  /// The real and imaginary parts of `W::lanes` elements of a column. Lane l holds row `row_of_lane(l)`, the
  /// order in which they part without crossing the halves of a register.
  template <Simd W>
  struct Parts {
    W re, im;

    static constexpr int row_of_lane(int l) {
      int from = in_each_quad<W::lanes, 0, 2, 4, 6>(l);
      return from < W::lanes ? from / 2 : W::lanes / 2 + (from - W::lanes) / 2;
    }
    VORN_INLINE static Parts load(const Complex32* from) {
      return of(W::load(as_reals(from)), W::load(as_reals(from) + W::lanes));
    }
    /// The elements that `x` and then `y` hold, as they lie in memory.
    VORN_INLINE static Parts of(W x, W y) {
      return {shuffle<in_each_quad<W::lanes, 0, 2, 4, 6>>(x, y),
              shuffle<in_each_quad<W::lanes, 1, 3, 5, 7>>(x, y)};
    }
    /// Elements `ld` apart from `from`, `W::lanes` of them, as `load` takes them side by side; the last of
    /// them again past `count`.
    VORN_INLINE static Parts gather(const Complex32* from, Index ld, Index count) {
      return gather_at([&](Index i) VORN_INLINE_LAMBDA { return from + min(i, count - 1) * ld; });
    }
    /// The same of the elements at `at(0)`, ..., `at(W::lanes - 1)`.
    VORN_INLINE static Parts gather_at(const auto& at) {
      auto pair = [&](int i) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(at(i)), reinterpret_cast<const __m64*>(at(i + 1)));
      };
      if constexpr (W::lanes == 8) {
        return of(W{_mm256_set_m128(pair(2), pair(0))}, W{_mm256_set_m128(pair(6), pair(4))});
      } else {
        return of(W{pair(0)}, W{pair(2)});
      }
    }
    VORN_INLINE void store(Complex32* to) const {
      shuffle<in_each_quad<W::lanes, 0, 4, 1, 5>>(re, im).store(as_reals(to));
      shuffle<in_each_quad<W::lanes, 2, 6, 3, 7>>(re, im).store(as_reals(to) + W::lanes);
    }
  };

  /// beta·C as the copy into a C tile forms it; zeros, without reading C, for a beta of zero. A real part of
  /// one leaves out its products, which give each part as it is.
  template <Simd W>
  struct Scaling {
    bool zero, unit;
    W re, minus_im, plus_im;

    explicit Scaling(Complex32 beta)
        : zero(beta == Complex32(0)),
          unit(beta.re == 1.0F),
          re(W::splat(beta.re)),
          minus_im(W::splat(beta.im * -1.0F)),
          plus_im(W::splat(beta.im * 1.0F)) {}

    /// `load()` gives the elements of C, unless beta is zero.
    VORN_INLINE Parts<W> operator()(const auto& load) const {
      if (zero) return {W::zero(), W::zero()};
      Parts<W> x = load();
      if (unit) return {x.re + x.im * minus_im, x.im + x.re * plus_im};
      return {x.re * re + x.im * minus_im, x.im * re + x.re * plus_im};
    }
  };

  /// How `rows` reaches its operands: with registers of `W::lanes` rows of one column, or (`Halves`) of four
  /// rows of two columns, one in each half of a wide register, when four rows would leave half of it idle.
  template <Simd W>
  struct Column {
    static constexpr int columns = 1, a_lanes = W::lanes;
    VORN_INLINE static W a(const float* at) { return W::load(at); }
    VORN_INLINE static W b(const Complex32* b, Index, Index k, int part) {
      return W::splat(as_reals(b + k)[part]);
    }
    VORN_INLINE static Parts<W> c(const Complex32* c, Index) { return Parts<W>::load(c); }
    VORN_INLINE static void put(Parts<W> x, Complex32* c, Index) { x.store(c); }
  };
  struct Halves {
    static constexpr int columns = 2, a_lanes = Quad::lanes;
    VORN_INLINE static V joined(Quad low, Quad high) {
      return {_mm256_insertf128_ps(_mm256_castps128_ps256(low.raw), high.raw, 1)};
    }
    VORN_INLINE static V a(const float* at) {
      return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(at))};
    }
    VORN_INLINE static V b(const Complex32* b, Index ks, Index k, int part) {
      return joined(Quad{_mm_broadcast_ss(as_reals(b + k) + part)},
                    Quad{_mm_broadcast_ss(as_reals(b + ks + k) + part)});
    }
    VORN_INLINE static Parts<V> c(const Complex32* c, Index ldc) {
      Parts<Quad> x = Parts<Quad>::load(c), y = Parts<Quad>::load(c + ldc);
      return {joined(x.re, y.re), joined(x.im, y.im)};
    }
    VORN_INLINE static void put(Parts<V> x, Complex32* c, Index ldc) {
      Parts<Quad>{half<0>(x.re), half<0>(x.im)}.store(c);
      Parts<Quad>{half<1>(x.re), half<1>(x.im)}.store(c + ldc);
    }
  };

  /// How `rows` reaches one or two rows of four columns, when they would leave three quarters of a register
  /// of rows idle: lanes 0 to 3 hold both rows of columns 0 and 2, lanes 4 to 7 those of columns 1 and 3, the
  /// order in which `Parts` parts two columns in each half. Its A is that of a register of four rows.
  struct TwoRows {
    static constexpr int columns = 4, a_lanes = Quad::lanes;
    VORN_INLINE static V a(const float* at) {
      return {_mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(at)))};
    }
    VORN_INLINE static V b(const Complex32* b, Index ks, Index k, int part) {
      auto two = [&](Index w, Index v) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(b + w * ks + k), reinterpret_cast<const __m64*>(b + v * ks + k));
      };
      const __m256 x = _mm256_set_m128(two(1, 3), two(0, 2));
      return {part == 0 ? _mm256_moveldup_ps(x) : _mm256_movehdup_ps(x)};
    }
    /// The parts of columns 0 to 3 from `two(w, v)`, columns w and v in the halves of a register; and back.
    VORN_INLINE static Parts<V> parted(const auto& two) {
      const V x = two(0, 1), y = two(2, 3);
      return {shuffle<in_each_quad<V::lanes, 0, 2, 4, 6>>(x, y),
              shuffle<in_each_quad<V::lanes, 1, 3, 5, 7>>(x, y)};
    }
    VORN_INLINE static void joined(Parts<V> x, const auto& put_two) {
      put_two(shuffle<in_each_quad<V::lanes, 0, 4, 1, 5>>(x.re, x.im), 0, 1);
      put_two(shuffle<in_each_quad<V::lanes, 2, 6, 3, 7>>(x.re, x.im), 2, 3);
    }
    VORN_INLINE static Parts<V> c(const Complex32* c, Index ldc) {
      return parted([&](Index w, Index v) VORN_INLINE_LAMBDA {
        return V{_mm256_loadu2_m128(as_reals(c + v * ldc), as_reals(c + w * ldc))};
      });
    }
    VORN_INLINE static void put(Parts<V> x, Complex32* c, Index ldc) {
      joined(x, [&](V two, Index w, Index v) VORN_INLINE_LAMBDA {
        _mm256_storeu2_m128(as_reals(c + v * ldc), as_reals(c + w * ldc), two.raw);
      });
    }
  };

  /// `TwoRows` with B as `pack_b_by_fours` leaves it: the steps of four columns side by side, in the order
  /// of the lanes.
  struct TwoRowsByFours : TwoRows {
    VORN_INLINE static V b(const Complex32* b, Index, Index k, int part) {
      const __m256 x = _mm256_loadu_ps(as_reals(b + 4 * k));
      return {part == 0 ? _mm256_moveldup_ps(x) : _mm256_movehdup_ps(x)};
    }
  };

  /// `Access`, of `TwoRows`, for one row: C's second row is not there, and its lanes read as zeros.
  template <class Access>
  struct OneRow : Access {
    VORN_INLINE static Parts<V> c(const Complex32* c, Index ldc) {
      return TwoRows::parted([&](Index w, Index v) VORN_INLINE_LAMBDA {
        return V{_mm256_set_m128(one_element(c + v * ldc), one_element(c + w * ldc))};
      });
    }
    VORN_INLINE static void put(Parts<V> x, Complex32* c, Index ldc) {
      TwoRows::joined(x, [&](V two, Index w, Index v) VORN_INLINE_LAMBDA {
        put_one_element(half<0>(two).raw, c + w * ldc), put_one_element(half<1>(two).raw, c + v * ldc);
      });
    }
  };

  /// `Halves` for three rows of C, read and written where they lie.
  struct ThreeRows : Halves {
    VORN_INLINE static Parts<V> c(const Complex32* c, Index ldc) { return some_rows(c, ldc, 3); }
    VORN_INLINE static void put(Parts<V> x, Complex32* c, Index ldc) { put_some_rows(x, c, ldc, 3); }
  };

  /// The element as the copy out of a C tile leaves it: a product by one, whose products by the real part
  /// give each part as it is.
  template <Simd W>
  VORN_INLINE static Parts<W> times_one(Parts<W> x) {
    W minus_zero = W::splat(0.0F * -1.0F), plus_zero = W::splat(0.0F * 1.0F);
    return {x.re + x.im * minus_zero, x.im + x.re * plus_zero};
  }

  /// Whether the later products of a tile of the depth are fused: those of a whole tile, and those of the
  /// last, which may be short; whether the depth has `Several` tiles; and whether the last of several is of
  /// at most `deepest_scalar` steps (`ScalarLast`), so that all its rows take the scalar path.
  template <bool Whole, bool Last, bool Several, bool ScalarLast = false>
  struct Fusion {
    static constexpr bool whole = Whole, last = Last, several = Several, scalar_last = ScalarLast;
  };

  /// Adds the steps of the tiles of the depth in their order, with `add(first, end, fused, grouped)` for the
  /// steps `first`, ..., `end` - 1 of a tile on the vector path if `grouped`; each tile after the first
  /// begins, by `begin(first, element, grouped)`, from the totals `total(w, grouped)` of `Cols` columns of
  /// elements `P` that the one before leaves. Every tile is on the path of `Grouped` but a scalar last one.
  template <class F, class P, int Cols, bool Grouped>
  VORN_INLINE static void through_the_tiles(Index depth, const auto& begin, const auto& add,
                                            const auto& total) {
    constexpr std::bool_constant<Grouped> grouped;
    constexpr std::bool_constant<Grouped && !F::scalar_last> last_grouped;
    Index first = 0;
    if constexpr (F::several)
      for (const Index u = tile_size(); first + u < depth; first += u) {
        add(first, first + u, std::bool_constant<F::whole>{}, grouped);
        P carried[Cols];
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { carried[w] = total(w, grouped); });
        auto element = [&](int w) VORN_INLINE_LAMBDA { return carried[w]; };
        if (first + 2 * u < depth) {
          begin(first + u, element, grouped);
        } else {
          begin(first + u, element, last_grouped);
        }
      }
    add(first, depth, std::bool_constant<F::last>{}, last_grouped);
  }

  /// `W::lanes` rows of A, each step's real parts and then its imaginary parts, `steps` of them, at `a`; by
  /// `Cols` columns of B, each of `steps` steps, `ks` apart from `b`; into C at `c`. On the vector path if
  /// `Grouped`: eight sums of an element, of re·re, im·im, re·im and im·re over the even steps and over the
  /// odd; else the scalar path's four, over all steps. Each tile of the depth begins its sums afresh from the
  /// element that the one before leaves. An odd depth's completing step adds a product of two zeros, +0, to
  /// each sum it would meet.
  template <class F, bool Grouped, int Cols, Simd W, class Access = Column<W>>
  VORN_INLINE static void rows(const float* a, Index depth, const Complex32* b, Index ks, Complex32* c,
                               Index ldc, const Scaling<W>& beta) {
    constexpr int lanes = Access::a_lanes, sums = Grouped ? 8 : 4, apart = Access::columns;
    auto a_re = [&](Index k) VORN_INLINE_LAMBDA { return Access::a(a + 2 * k * lanes); };
    auto a_im = [&](Index k) VORN_INLINE_LAMBDA { return Access::a(a + (2 * k + 1) * lanes); };
    auto b_re = [&](int w, Index k) VORN_INLINE_LAMBDA { return Access::b(b + w * apart * ks, ks, k, 0); };
    auto b_im = [&](int w, Index k) VORN_INLINE_LAMBDA { return Access::b(b + w * apart * ks, ks, k, 1); };
    W s[Cols][sums];
    // Step k adds into the sums from `at` on: re·re, im·im, re·im, im·re.
    auto take = [&](Index k, int at, auto fused) VORN_INLINE_LAMBDA {
      W x = a_re(k), y = a_im(k);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        W re = b_re(w, k), im = b_im(w, k);
        s[w][at] = step<fused>(x, re, s[w][at]), s[w][at + 1] = step<fused>(y, im, s[w][at + 1]);
        s[w][at + 2] = step<fused>(x, im, s[w][at + 2]), s[w][at + 3] = step<fused>(y, re, s[w][at + 3]);
      });
    };
    // The first products of a tile are rounded, and the element joins re·re and re·im. Sums that it does not
    // join start as their products: x + -0 is x.
    auto begin = [&](Index first, const auto& element, auto grouped) VORN_INLINE_LAMBDA {
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        Parts<W> old = element(w);
        W x = a_re(first), y = a_im(first), re = b_re(w, first), im = b_im(w, first);
        s[w][0] = x * re + old.re, s[w][1] = y * im, s[w][2] = x * im + old.im, s[w][3] = y * re;
      });
      if constexpr (grouped) {
        // The vector path's tiles hold more than four steps.
        W x = a_re(first + 1), y = a_im(first + 1);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          W re = b_re(w, first + 1), im = b_im(w, first + 1);
          s[w][4] = x * re, s[w][5] = y * im, s[w][6] = x * im, s[w][7] = y * re;
        });
      }
    };
    auto add = [&](Index first, Index end, auto fused, auto grouped) VORN_INLINE_LAMBDA {
      constexpr int odd = grouped ? 4 : 0;
      Index k = first + (grouped ? 2 : 1);
      // Two steps' operands beside the sums of several columns outnumber the registers, and the sums that
      // spill wait on memory at every step: the scalar path takes them a step at a time.
      if constexpr (grouped || Cols == 1)
        for (; k + 1 < end; k += 2) {
          take(k, 0, fused);
          take(k + 1, odd, fused);
        }
      for (; k < end; ++k) take(k, 0, fused);
    };
    auto total = [&](int w, auto grouped) VORN_INLINE_LAMBDA {
      if constexpr (grouped) {
        return Parts<W>{(s[w][0] + s[w][4]) - (s[w][1] + s[w][5]), (s[w][2] + s[w][3]) + (s[w][6] + s[w][7])};
      } else {
        return Parts<W>{s[w][0] - s[w][1], s[w][2] + s[w][3]};
      }
    };
    begin(
        0,
        [&](int w) VORN_INLINE_LAMBDA {
          return beta([&] VORN_INLINE_LAMBDA { return Access::c(c + w * apart * ldc, ldc); });
        },
        std::bool_constant<Grouped>{});
    through_the_tiles<F, Parts<W>, Cols, Grouped>(depth, begin, add, total);
    // The completing step's +0, added to each sum it meets, turns a -0 into +0 and leaves all else as it is.
    // So does the same +0 added to the element's parts: x + (y + 0) and (x + 0) - (y + 0) are (x + y) + 0
    // and (x - y) + 0, for any x and y.
    const bool completed = depth % 2 == 1;
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      auto [re, im] = total(w, std::bool_constant < Grouped && !F::scalar_last > {});
      if (completed) re = re + W::zero(), im = im + W::zero();
      Access::put(times_one<W>({re, im}), c + w * apart * ldc, ldc);
    });
  }

  /// `Rows` rows of A, one or two, on the scalar path, as `rows` makes them, by `count` columns of B, `ks`
  /// apart from `b`, into C at `c`: four columns of a row to a register, each element's real and imaginary
  /// part side by side as C holds them, so that one register holds the sums of re·re and re·im of an element
  /// in its two lanes, and another those of im·re and im·im; the rows share each load of B. Beside a register
  /// of rows of its own half of each register idled for one row, and B's columns were turned into the lanes
  /// at every step (`CGEMM('N','N', 5,6,67, ...)` 120 ns of its 420 in the row). A holds row r's step k in
  /// lane r of its real and imaginary parts, as `pack_a` leaves rows for four lanes. Columns past `count` in
  /// the last register repeat the last one, whose bits they are given, and are not written.
  template <class F, int Rows, int Cols>
  VORN_INLINE static void rows_across(const float* a, Index depth, const Complex32* b, Index ks, Complex32* c,
                                      Index ldc, Index count, const Scaling<V>& beta) {
    const Complex32* column[Cols][4];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      unrolled<4>([&](auto i) VORN_INLINE_LAMBDA { column[w][i] = b + min(4 * w + i, count - 1) * ks; });
    });
    // Step l of the columns of register w, and steps l and l + 1.
    auto b_step = [&](int w, Index l) VORN_INLINE_LAMBDA {
      auto pair = [&](int i) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(column[w][i] + l),
                            reinterpret_cast<const __m64*>(column[w][i + 1] + l));
      };
      return V{_mm256_set_m128(pair(2), pair(0))};
    };
    auto b_two_steps = [&](int w, Index l, V& first, V& second) VORN_INLINE_LAMBDA {
      auto reals = [](const Complex32* at) VORN_INLINE_LAMBDA { return reinterpret_cast<const double*>(at); };
      const __m256d x = _mm256_loadu2_m128d(reals(column[w][2] + l), reals(column[w][0] + l)),
                    y = _mm256_loadu2_m128d(reals(column[w][3] + l), reals(column[w][1] + l));
      first = {_mm256_castpd_ps(_mm256_unpacklo_pd(x, y))};
      second = {_mm256_castpd_ps(_mm256_unpackhi_pd(x, y))};
    };
    auto a_re = [&](int r, Index k)
                    VORN_INLINE_LAMBDA { return V{_mm256_broadcast_ss(a + 2 * k * Quad::lanes + r)}; };
    auto a_im = [&](int r, Index k)
                    VORN_INLINE_LAMBDA { return V{_mm256_broadcast_ss(a + (2 * k + 1) * Quad::lanes + r)}; };
    // Each lane with the other lane of its pair: an element's imaginary part beside its real part.
    auto swapped = [](V x) VORN_INLINE_LAMBDA { return V{_mm256_permute_ps(x.raw, 0xB1)}; };
    V x[Rows][Cols], y[Rows][Cols];  // re·re and re·im; im·re and im·im
    auto begin = [&](Index first, const auto& element, auto) VORN_INLINE_LAMBDA {
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        const V from = b_step(w, first);
        unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
          x[r][w] = a_re(r, first) * from + element(r, w), y[r][w] = a_im(r, first) * from;
        });
      });
    };
    auto add = [&](Index first, Index end, auto fused, auto) VORN_INLINE_LAMBDA {
      Index k = first + 1;
      // Two rows take a step at a time: the operands of two steps beside their eight sums outnumber the
      // registers, and the sums that spill wait on memory at every step.
      if constexpr (Rows == 1)
        for (; k + 1 < end; k += 2)
          unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
            V from, next;
            b_two_steps(w, k, from, next);
            unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
              x[r][w] = step<fused>(a_re(r, k), from, x[r][w]);
              y[r][w] = step<fused>(a_im(r, k), from, y[r][w]);
              x[r][w] = step<fused>(a_re(r, k + 1), next, x[r][w]);
              y[r][w] = step<fused>(a_im(r, k + 1), next, y[r][w]);
            });
          });
      for (; k < end; ++k)
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          const V from = b_step(w, k);
          unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
            x[r][w] = step<fused>(a_re(r, k), from, x[r][w]);
            y[r][w] = step<fused>(a_im(r, k), from, y[r][w]);
          });
        });
    };
    // re·re - im·im and re·im + im·re, as the scalar path's total; `through_the_tiles` counts the rows'
    // registers as columns.
    auto total_of = [&](int r, int w)
                        VORN_INLINE_LAMBDA { return V{_mm256_addsub_ps(x[r][w].raw, swapped(y[r][w]).raw)}; };
    // C's elements of register w of row r, and beta times them as `Scaling` forms them.
    auto element = [&](int r, int w) VORN_INLINE_LAMBDA {
      if (beta.zero) return V::zero();
      auto pair = [&](Index i) VORN_INLINE_LAMBDA {
        return _mm_loadh_pi(one_element(c + r + min(i, count - 1) * ldc),
                            reinterpret_cast<const __m64*>(c + r + min(i + 1, count - 1) * ldc));
      };
      const V old{_mm256_set_m128(pair(4 * w + 2), pair(4 * w))},
          im_sign{_mm256_blend_ps(beta.minus_im.raw, beta.plus_im.raw, 0xAA)};
      if (beta.unit) return old + swapped(old) * im_sign;
      return old * beta.re + swapped(old) * im_sign;
    };
    begin(0, element, std::false_type{});
    through_the_tiles<F, V, Rows * Cols, false>(
        depth,
        [&](Index first, const auto& carried, auto grouped) VORN_INLINE_LAMBDA {
          begin(
              first, [&](int r, int w) VORN_INLINE_LAMBDA { return carried(r * Cols + w); }, grouped);
        },
        add, [&](int q, auto) VORN_INLINE_LAMBDA { return total_of(q / Cols, q % Cols); });
    const bool completed = depth % 2 == 1;
    const V by_one = V::generate([](int l) { return l % 2 == 0 ? 0.0F * -1.0F : 0.0F * 1.0F; });
    unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        V z = total_of(r, w);
        if (completed) z = z + V::zero();
        z = z + swapped(z) * by_one;
        const __m128 low = half<0>(z).raw, high = half<1>(z).raw;
        auto put = [&](Index i, __m128 two, bool upper) VORN_INLINE_LAMBDA {
          if (i >= count) return;
          Complex32* to = c + r + i * ldc;
          upper ? _mm_storeh_pi(reinterpret_cast<__m64*>(to), two) : put_one_element(two, to);
        };
        put(4 * w, low, false), put(4 * w + 1, low, true), put(4 * w + 2, high, false);
        put(4 * w + 3, high, true);
      });
    });
  }

  /// A full register of rows of A by `Cols` columns of B on the vector path, as `rows` makes them, with the
  /// even steps and the odd ones of each tile of the depth in two passes: an element's sums over the even
  /// steps and over the odd ones meet only as the tile ends, so each pass holds four sums a column and its
  /// loads of A serve all the columns. The even pass's sums wait in memory while the odd pass runs.
  template <class F, int Cols>
  VORN_INLINE static void grouped_rows(const float* a, Index depth, const Complex32* b, Index ks,
                                       Complex32* c, Index ldc, const Scaling<V>& beta) {
    constexpr int lanes = V::lanes;
    auto a_re = [&](Index k) VORN_INLINE_LAMBDA { return V::load(a + 2 * k * lanes); };
    auto a_im = [&](Index k) VORN_INLINE_LAMBDA { return V::load(a + (2 * k + 1) * lanes); };
    auto b_part = [&](int w, Index k, int part)
                      VORN_INLINE_LAMBDA { return V::splat(as_reals(b + w * ks + k)[part]); };
    // The sums of the steps first, first + 2, ... below `end`: the first step's products rounded, with
    // `element` joining re·re and re·im if it is given; the others by `step`.
    auto pass = [&](Index first, Index end, auto fused, const Parts<V>* element, V(*sums)[4])
                    VORN_INLINE_LAMBDA {
                      V s[Cols][4];
                      {
                        V x = a_re(first), y = a_im(first);
                        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
                          V re = b_part(w, first, 0);
                          s[w][0] = x * re, s[w][3] = y * re;
                          if (element) s[w][0] = s[w][0] + element[w].re;
                          V im = b_part(w, first, 1);
                          s[w][1] = y * im, s[w][2] = x * im;
                          if (element) s[w][2] = s[w][2] + element[w].im;
                        });
                      }
                      for (Index k = first + 2; k < end; k += 2) {
                        V x = a_re(k), y = a_im(k);
                        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
                          V re = b_part(w, k, 0);
                          s[w][0] = step<fused>(x, re, s[w][0]), s[w][3] = step<fused>(y, re, s[w][3]);
                          V im = b_part(w, k, 1);
                          s[w][1] = step<fused>(y, im, s[w][1]), s[w][2] = step<fused>(x, im, s[w][2]);
                        });
                      }
                      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
                        unrolled<4>([&](auto q) VORN_INLINE_LAMBDA { sums[w][q] = s[w][q]; });
                      });
                    };
    // One tile of the depth from the elements `entry`, into them.
    auto tile = [&](Index first, Index end, auto fused, Parts<V>* entry) VORN_INLINE_LAMBDA {
      V even[Cols][4], odd[Cols][4];
      pass(first, end, fused, entry, even);
      // The second step of a tile is there even at its end: the zeros that complete an odd depth.
      pass(first + 1, end, fused, nullptr, odd);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        entry[w] = {(even[w][0] + odd[w][0]) - (even[w][1] + odd[w][1]),
                    (even[w][2] + even[w][3]) + (odd[w][2] + odd[w][3])};
      });
    };
    // A last tile on the scalar path: four sums an element over all its steps.
    auto scalar_tile = [&](Index first, Index end, auto fused, Parts<V>* entry) VORN_INLINE_LAMBDA {
      V s[Cols][4];
      {
        V x = a_re(first), y = a_im(first);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          V re = b_part(w, first, 0), im = b_part(w, first, 1);
          s[w][0] = x * re + entry[w].re, s[w][1] = y * im, s[w][2] = x * im + entry[w].im, s[w][3] = y * re;
        });
      }
      for (Index k = first + 1; k < end; ++k) {
        V x = a_re(k), y = a_im(k);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          V re = b_part(w, k, 0), im = b_part(w, k, 1);
          four_steps<fused>(x, y, re, im, s[w]);
        });
      }
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { entry[w] = {s[w][0] - s[w][1], s[w][2] + s[w][3]}; });
    };
    Parts<V> element[Cols];
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      element[w] = beta([&] VORN_INLINE_LAMBDA { return Parts<V>::load(c + w * ldc); });
    });
    Index first = 0;
    if constexpr (F::several)
      for (const Index u = tile_size(); first + u < depth; first += u)
        tile(first, first + u, std::bool_constant<F::whole>{}, element);
    if constexpr (F::scalar_last) {
      scalar_tile(first, depth, std::bool_constant<F::last>{}, element);
    } else {
      tile(first, depth, std::bool_constant<F::last>{}, element);
    }
    const bool completed = depth % 2 == 1;
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      auto [re, im] = element[w];
      if (completed) re = re + V::zero(), im = im + V::zero();
      times_one<V>({re, im}).store(c + w * ldc);
    });
  }

  /// `triples` blocks of three columns by `grouped_rows`, and then two more columns if `pair`, apart from
  /// the blocks of one column, whose loops then compile as they would without them. Two columns so share
  /// each load of A, which two blocks of one load for each of their sums: `CHEMM('R','U', 5,38, ...)`, whose
  /// five lines of C are three columns and two, took 1,336 ns with two blocks of one and 1,282 so,
  /// `CGEMM('N','N', 38,5,38, ...)` 814 and 751. Two columns alone keep their blocks of one: by
  /// `grouped_rows`, `CHEMM('R','U', 2,16, ...)` took 170 ns against 148.
  template <class F>
  [[gnu::noinline]] static void by_threes(const float* a, Index depth, const Complex32* b, Index ks,
                                          Complex32* c, Index ldc, const Scaling<V>& beta, Index triples,
                                          bool pair) {
    for (Index t = 0; t < triples; ++t, c += 3 * ldc, b += 3 * ks)
      grouped_rows<F, 3>(a, depth, b, ks, c, ldc, beta);
    if (pair) grouped_rows<F, 2>(a, depth, b, ks, c, ldc, beta);
  }

  /// Four rows of A by `Cols` columns of B on the vector path, as `rows` makes them, a step of the rows in
  /// each wide register as `pack_a` leaves it: their real parts in the low half, their imaginary parts in
  /// the high one. Times the real part of a step of B in every lane, it gives re·re and im·re of each
  /// element, times the imaginary part re·im and im·im, so B's parts are broadcast from where they lie and
  /// nothing is turned inside the loop; even and odd steps keep registers of their own. Two steps in each
  /// register, each pair of B's steps turned into the lanes by two shuffles, held `CGEMM('N','N', 4,6,67,
  /// ...)` at about half the speed of the eight-row blocks for each product (249 ns; so 181–189). The
  /// completing step of an odd
  /// depth is not read: its products, +0, are added to the odd sums that it would meet.
  template <class F, int Cols>
  VORN_INLINE static void halves_rows(const float* a, Index depth, const Complex32* b, Index ks, Complex32* c,
                                      Index ldc, const Scaling<Quad>& beta) {
    auto x_of = [&](Index k) VORN_INLINE_LAMBDA { return V::load(a + 2 * k * Quad::lanes); };
    auto b_part = [&](int w, Index k, int part)
                      VORN_INLINE_LAMBDA { return V::splat(as_reals(b + w * ks + k)[part]); };
    // Of the even steps (re·re | im·re) and (re·im | im·im), then the same of the odd ones; a last tile on
    // the scalar path keeps its four sums in the first two.
    V s[Cols][4];
    const Quad minus_zero = Quad::splat(0.0F * -1.0F);
    auto begin = [&](Index first, const auto& element, auto grouped) VORN_INLINE_LAMBDA {
      V x = x_of(first);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        Parts<Quad> old = element(w);
        V re = b_part(w, first, 0), im = b_part(w, first, 1);
        s[w][0] = x * re + Halves::joined(old.re, minus_zero),
        s[w][1] = x * im + Halves::joined(old.im, minus_zero);
      });
      if constexpr (grouped) {
        // The vector path's tiles hold more than four steps.
        V y = x_of(first + 1);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          s[w][2] = y * b_part(w, first + 1, 0), s[w][3] = y * b_part(w, first + 1, 1);
        });
      }
    };
    auto take = [&](Index k, int at, auto fused) VORN_INLINE_LAMBDA {
      V x = x_of(k);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        V re = b_part(w, k, 0), im = b_part(w, k, 1);
        s[w][at] = step<fused>(x, re, s[w][at]), s[w][at + 1] = step<fused>(x, im, s[w][at + 1]);
      });
    };
    auto add = [&](Index first, Index end, auto fused, auto grouped) VORN_INLINE_LAMBDA {
      if constexpr (grouped) {
        Index k = first + 2;
        for (; k + 1 < end; k += 2) take(k, 0, fused), take(k + 1, 2, fused);
        if (k < end) {
          take(k, 0, fused);
          unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
            s[w][2] = s[w][2] + V::zero(), s[w][3] = s[w][3] + V::zero();
          });
        }
      } else {
        for (Index k = first + 1; k < end; ++k) take(k, 0, fused);
      }
    };
    auto total = [&](int w, auto grouped) VORN_INLINE_LAMBDA {
      if constexpr (grouped) {
        // (re·re + re·re') - (im·im + im·im'), (re·im + im·re) + (re·im' + im·re').
        const V rr = s[w][0] + s[w][2], ii = s[w][1] + s[w][3];
        return Parts<Quad>{half<0>(rr) - half<1>(ii),
                           (half<0>(s[w][1]) + half<1>(s[w][0])) + (half<0>(s[w][3]) + half<1>(s[w][2]))};
      } else {
        return Parts<Quad>{half<0>(s[w][0]) - half<1>(s[w][1]), half<0>(s[w][1]) + half<1>(s[w][0])};
      }
    };
    begin(
        0,
        [&](int w) VORN_INLINE_LAMBDA {
          return beta([&] VORN_INLINE_LAMBDA { return Parts<Quad>::load(c + w * ldc); });
        },
        std::true_type{});
    through_the_tiles<F, Parts<Quad>, Cols, true>(depth, begin, add, total);
    // An odd last tile on the scalar path completes its depth as `rows` does.
    const bool completed = F::scalar_last && depth % 2 == 1;
    unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
      auto [re, im] = total(w, std::bool_constant<!F::scalar_last>{});
      if (completed) re = re + Quad::zero(), im = im + Quad::zero();
      times_one<Quad>({re, im}).store(c + w * ldc);
    });
  }

  /// One element at `at`, the rest of the register zeros, and its store: loads and stores of eight bytes that
  /// ask for no alignment, as an element of single complex has only that of a real.
  VORN_INLINE static __m128 one_element(const Complex32* at) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(at)));
  }
  VORN_INLINE static void put_one_element(__m128 x, Complex32* to) {
    _mm_storel_epi64(reinterpret_cast<__m128i_u*>(to), _mm_castps_si128(x));
  }

  /// The first `count` elements, one to three, of four at `from`, the others zeros, without reading them.
  VORN_INLINE static Parts<Quad> first_steps(const Complex32* from, Index count) {
    auto pair = [](const Complex32* at) VORN_INLINE_LAMBDA { return one_element(at); };
    Quad x{count >= 2 ? _mm_loadu_ps(as_reals(from)) : pair(from)},
        y{count == 3 ? pair(from + 2) : _mm_setzero_ps()};
    return {shuffle<in_each_quad<Quad::lanes, 0, 2, 4, 6>>(x, y),
            shuffle<in_each_quad<Quad::lanes, 1, 3, 5, 7>>(x, y)};
  }

  /// The whole fours of steps of eight rows of a transposed A, as `pack_a` turns them four rows at a time, in
  /// registers of eight: each half turns its four rows by four steps as a register of four does, and each
  /// lane then takes alpha by the operations of that register's lanes. Returns the steps done.
  template <bool Conjugate>
  [[gnu::noinline]] static Index turn_eight_rows(const Product<Complex32>& p, Index first, Index end,
                                                 std::bool_constant<Conjugate>, float* to) {
    using Eight = Vec<float, Isa, 8>;
    const Complex32* row[2][4];
    unrolled<2>([&](auto g) VORN_INLINE_LAMBDA {
      unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
        row[g][q] = &p.a.stored(0, min(end - 1, first + Parts<Eight>::row_of_lane(4 * g + q)));
      });
    });
    const Eight ar = Eight::splat(p.alpha.re), minus_ai = Eight::splat(p.alpha.im * -1.0F),
                plus_ai = Eight::splat(p.alpha.im * 1.0F);
    const Index depth = p.k(), steps = round_down(depth, 4);
    for (Index k = 0; k < steps; k += 4) {
      __m256 re[4], im[4];
      unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
        const float *low = as_reals(row[0][q] + k), *high = as_reals(row[1][q] + k);
        const __m256 x = _mm256_loadu2_m128(high, low), y = _mm256_loadu2_m128(high + 4, low + 4);
        re[q] = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
        const Eight parts{_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))};
        im[q] = (Conjugate ? -parts : parts).raw;
      });
      // _MM_TRANSPOSE4_PS in each half.
      auto transpose = [](__m256(&r)[4]) VORN_INLINE_LAMBDA {
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]),
                     t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        r[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        r[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        r[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        r[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
      };
      transpose(re);
      transpose(im);
      unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
        const Eight x{re[q]}, y{im[q]};
        float* at = to + 2 * (k + q) * 8;
        (x * ar + y * minus_ai).store(at);
        (y * ar + x * plus_ai).store(at + 8);
      });
    }
    return steps;
  }

  /// The whole fours of steps of one row of a transposed or conjugated A at `row`, as `pack_a` leaves them
  /// for four lanes, four steps at a time, each step's parts put into lane 0 of zeros: a store of a register
  /// in place of one store a lane and step (`CGEMM('T','T', 5,6,67, ...)` spent 29% of its time packing A,
  /// most of it in those stores). Returns the steps done. Apart, so that the code of `pack_a` lies as it did:
  /// in it, products of an A as stored ran at 0.84 of their speed with the same instructions.
  [[gnu::noinline]] static Index turn_one_row(const Complex32* row, Index depth, Complex32 alpha,
                                              bool conjugated, float* to) {
    const Quad ar = Quad::splat(alpha.re), minus_ai = Quad::splat(alpha.im * -1.0F),
               plus_ai = Quad::splat(alpha.im * 1.0F);
    Index k = 0;
    for (; k + 4 <= depth; k += 4) {
      Parts<Quad> x = Parts<Quad>::load(row + k);
      if (conjugated) x.im = -x.im;
      const __m128 re = (x.re * ar + x.im * minus_ai).raw, im = (x.im * ar + x.re * plus_ai).raw;
      unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
        constexpr int lane = decltype(q)::value * 0x55;
        float* at = to + 2 * (k + q) * Quad::lanes;
        _mm_storeu_ps(at, _mm_move_ss(_mm_setzero_ps(), _mm_shuffle_ps(re, re, lane)));
        _mm_storeu_ps(at + Quad::lanes, _mm_move_ss(_mm_setzero_ps(), _mm_shuffle_ps(im, im, lane)));
      });
    }
    return k;
  }

  /// `count` rows of a transposed or conjugated A from row `first`, of fewer steps than a turn takes, as
  /// `pack_a` leaves them for `W`: each step's elements of the rows, gathered, part as a column of an
  /// untransposed A does, with the operations of the lanes of a turn.
  template <Simd W>
  VORN_INLINE static void gathered_rows_of_a(const Product<Complex32>& p, Index first, Index count,
                                             float* to) {
    const W ar = W::splat(p.alpha.re), minus_ai = W::splat(p.alpha.im * -1.0F),
            plus_ai = W::splat(p.alpha.im * 1.0F);
    const bool conjugated = p.a.op == Op::adjoint;
    const Complex32* row = &p.a.stored(0, first);
    for (Index k = 0; k < p.k(); ++k) {
      const Parts<W> x = Parts<W>::gather(row + k, p.a.stored.ld(), count);
      const W im = conjugated ? -x.im : x.im;
      float* at = to + 2 * k * W::lanes;
      (x.re * ar + im * minus_ai).store(at);
      (im * ar + x.re * plus_ai).store(at + W::lanes);
    }
  }

  /// Rows `first`, ..., `end` - 1 of A, at most `W::lanes` of them, as `rows` takes them, times alpha, or of
  /// the conjugate of an A as stored if `Conjugate`; lanes past `end` and steps past the depth hold zeros.
  /// Aligned, as `columns_in_turn` is.
  template <Simd W, bool Conjugate = false>
  [[gnu::aligned(64)]] static void pack_a(const Product<Complex32>& p, Index first, Index end, Index ks,
                                          float* to) {
    constexpr int lanes = W::lanes;
    const Index depth = p.k();
    const Complex32 alpha = p.alpha;
    if (!p.a.is_transposed() && (end - first == lanes || lanes < V::lanes)) {
      // Whole registers, or one to four rows by loads that their count chooses: a copy of a part of a
      // register to be loaded whole stalls the load.
      columns_of_a<W, Conjugate>(p, first, end - first, to);
      to += 2 * depth * lanes;
    } else if (!p.a.is_transposed()) {
      const W ar = W::splat(alpha.re), minus_ai = W::splat(alpha.im * -1.0F),
              plus_ai = W::splat(alpha.im * 1.0F);
      Complex32 column[lanes] = {};
      for (Index k = 0; k < depth; ++k, to += 2 * lanes) {
        const Complex32* from = &p.a.stored(first, k);
        if (end - first < lanes) from = std::copy_n(from, end - first, column) - (end - first);
        Parts<W> x = Parts<W>::load(from);
        if constexpr (Conjugate) x.im = -x.im;
        (x.re * ar + x.im * minus_ai).store(to);
        (x.im * ar + x.re * plus_ai).store(to + lanes);
      }
    } else {
      // Row i of op(A) is column i of A. Four rows by four steps at a time, turned in registers, the last
      // one to three steps read and written alone; the lanes past `end` turn the last row again, and are
      // cleared.
      const bool conjugated = p.a.op == Op::adjoint;
      const Quad ar = Quad::splat(alpha.re), minus_ai = Quad::splat(alpha.im * -1.0F),
                 plus_ai = Quad::splat(alpha.im * 1.0F);
      // A register of four rows takes its zeros past `end` as the turn stores it, a store of four lanes in
      // place of one store a lane and step after it.
      const Index count = end - first;
      const __m128 present =
          _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(int(count)), _mm_setr_epi32(0, 1, 2, 3)));
      auto turn = [&](auto conjugate, auto short_rows) {
        auto keep = [&](Quad x) VORN_INLINE_LAMBDA {
          if constexpr (short_rows) x = {_mm_and_ps(present, x.raw)};
          return x;
        };
        Index turned = 0;
        if constexpr (lanes == 8)
          if (depth >= 4) turned = turn_eight_rows(p, first, end, conjugate, to);
        unrolled<lanes / 4>([&](auto g) VORN_INLINE_LAMBDA {
          const Complex32* row[4];
          unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
            row[q] = &p.a.stored(0, min(end - 1, first + Parts<W>::row_of_lane(4 * g + q)));
          });
          auto four_steps = [&](Index k, Index steps) VORN_INLINE_LAMBDA {
            __m128 re[4], im[4];
            unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
              Parts<Quad> x = steps == 4 ? Parts<Quad>::load(row[q] + k) : first_steps(row[q] + k, steps);
              re[q] = x.re.raw, im[q] = conjugate ? (-x.im).raw : x.im.raw;
            });
            _MM_TRANSPOSE4_PS(re[0], re[1], re[2], re[3]);
            _MM_TRANSPOSE4_PS(im[0], im[1], im[2], im[3]);
            unrolled<4>([&](auto q) VORN_INLINE_LAMBDA {
              if (q >= steps) return;
              const Quad x{re[q]}, y{im[q]};
              float* at = to + 2 * (k + q) * lanes + 4 * g;
              keep(x * ar + y * minus_ai).store(at);
              keep(y * ar + x * plus_ai).store(at + lanes);
            });
          };
          Index k = turned;
          for (; k + 4 <= depth; k += 4) four_steps(k, 4);
          if (k < depth) four_steps(k, depth - k);
        });
      };
      if (depth < 4 && end - first > 1) {
        gathered_rows_of_a<W>(p, first, end - first, to);
      } else if (end - first == 1) {
        // One row costs less element by element, with the operations of the lanes below; in a register of
        // four rows, four steps at a time, each step's parts put into lane 0 of zeros.
        const Complex32* row = &p.a.stored(0, first);
        const float minus = alpha.im * -1.0F, plus = alpha.im * 1.0F;
        Index k = 0;
        if constexpr (lanes == Quad::lanes) k = turn_one_row(row, depth, alpha, conjugated, to);
        for (; k < depth; ++k) {
          Complex32 x = row[k];
          if (conjugated) x.im = -x.im;
          float* at = to + 2 * k * lanes;  // lane 0 holds row `first`
          at[0] = x.re * alpha.re + x.im * minus, at[lanes] = x.im * alpha.re + x.re * plus;
        }
      } else if (const bool short_rows = lanes == Quad::lanes && count < lanes; conjugated) {
        short_rows ? turn(std::true_type{}, std::true_type{}) : turn(std::true_type{}, std::false_type{});
      } else {
        short_rows ? turn(std::false_type{}, std::true_type{}) : turn(std::false_type{}, std::false_type{});
      }
      // The lanes past `end` of the steps that the turn of a register of four rows, or its single row four
      // steps at a time, did not clear.
      const Index cleared =
          lanes == Quad::lanes && depth >= 4 ? (count == 1 ? round_down(depth, 4) : depth) : 0;
      if (end - first < lanes)
        unrolled<lanes>([&](auto l) VORN_INLINE_LAMBDA {
          float* at = to + l + 2 * cleared * lanes;
          if (first + Parts<W>::row_of_lane(l) >= end)
            for (Index k = cleared; k < depth; ++k, at += 2 * lanes) at[0] = at[lanes] = 0;
        });
      to += 2 * depth * lanes;
    }
    if (depth < ks) std::fill_n(to, 2 * lanes, 0.0F);
  }

  /// An element of a conjugated B as the B block holds it: the operand conjugates by a change of sign, the
  /// B block by a subtraction from zero.
  VORN_INLINE static Complex32 b_element(Complex32 x, bool conjugated) {
    return conjugated ? Complex32{x.re, 0.0F + -x.im} : x;
  }

  /// Columns `cols` of op(B) as the B block holds their steps, `ks` apart, an odd depth completed by a zero.
  VORN_INLINE static void pack_b(const Product<Complex32>& p, Range cols, Index ks, Complex32* to) {
    const Index k = p.k();
    const bool conjugated = p.b.op == Op::adjoint;
    Index j = cols.first;
    if (p.b.op != Op::none) {
      j += conjugated ? turned_columns<true>(p, cols, ks, to) : turned_columns<false>(p, cols, ks, to);
      to += (j - cols.first) * ks;
    }
    for (; j < cols.end; ++j, to += ks) {
      if (p.b.op == Op::none) {
        // By whole registers, which the compiler would otherwise make a call to copy, then by pairs.
        const Complex32* from = &p.b.stored(0, j);
        constexpr Index whole = V::lanes / 2;
        Index l = 0;
        for (; l + whole <= k; l += whole) V::load(as_reals(from + l)).store(as_reals(to + l));
        for (; l + 2 <= k; l += 2) Quad::load(as_reals(from + l)).store(as_reals(to + l));
        if (l < k) to[l] = from[l];
      } else {
        // Column j of op(B) is row j of B.
        const Complex32* from = &p.b.stored(j, 0);
        for (Index l = 0, ld = p.b.stored.ld(); l < k; ++l) to[l] = b_element(from[l * ld], conjugated);
      }
      if (k < ks) to[k] = 0;
    }
  }

  /// The columns of `cols` of a transposed or conjugated B, whose elements of a step lie side by side in B,
  /// as `pack_b` leaves them: four at a time by four steps where registers are wide, then two by two steps.
  /// Returns how many it took: all but an odd last one. Apart from `pack_b` and aligned, so that its loops
  /// lie alike in each caller and wherever the code before them ends: inlined, the loop of two columns ran
  /// at 0.7 of its speed where it crossed one more line of code.
  template <bool Conjugated>
  [[gnu::noinline, gnu::aligned(64)]] static Index turned_columns(const Product<Complex32>& p, Range cols,
                                                                  Index ks, Complex32* to) {
    const Index k = p.k(), ld = p.b.stored.ld();
    // x·1 + -0 is x, and -im + 0 is 0 - im: the conjugate of `b_element`.
    auto conjugate = []<Simd W>(W x) VORN_INLINE_LAMBDA {
      if constexpr (Conjugated)
        x = x * W::generate([](int l) { return l % 2 == 0 ? 1.0F : -1.0F; }) +
            W::generate([](int l) { return l % 2 == 0 ? -0.0F : 0.0F; });
      return x;
    };
    // Two steps of two columns from `from` into the columns from `at`.
    auto two_steps = [&](const Complex32* from, Complex32* at) VORN_INLINE_LAMBDA {
      const Quad x = conjugate(Quad::load(as_reals(from))), y = conjugate(Quad::load(as_reals(from + ld)));
      Quad{_mm_movelh_ps(x.raw, y.raw)}.store(as_reals(at));
      Quad{_mm_movehl_ps(y.raw, x.raw)}.store(as_reals(at + ks));
    };
    // The steps from l on of `count` columns, step l at `from`: by pairs, then the last one alone, and the
    // completing zeros.
    auto rest = [&](int count, Index l, const Complex32* from) VORN_INLINE_LAMBDA {
      for (; l + 2 <= k; l += 2, from += 2 * ld)
        for (int q = 0; q < count; q += 2) two_steps(from + q, to + q * ks + l);
      if (l < k)
        for (int q = 0; q < count; ++q) to[q * ks + l] = b_element(from[q], Conjugated);
      if (k < ks)
        for (int q = 0; q < count; ++q) to[q * ks + k] = 0;
    };
    Index j = cols.first;
    if constexpr (V::lanes == 8)
      for (; j + 4 <= cols.end && k >= 4; j += 4, to += 4 * ks) {
        const Complex32* from = &p.b.stored(j, 0);
        Index l = 0;
        for (; l + 4 <= k; l += 4, from += 4 * ld) {
          V r[4];
          unrolled<4>([&](auto q) VORN_INLINE_LAMBDA { r[q] = conjugate(V::load(as_reals(from + q * ld))); });
          // Columns w and w + 1 of steps l and l + 2, and of l + 1 and l + 3, in the halves of two registers;
          // a column's four steps are then their lanes of one parity.
          auto put = [&](int w, auto halves) VORN_INLINE_LAMBDA {
            const __m256d x = _mm256_castps_pd(_mm256_permute2f128_ps(r[0].raw, r[2].raw, halves)),
                          y = _mm256_castps_pd(_mm256_permute2f128_ps(r[1].raw, r[3].raw, halves));
            _mm256_storeu_pd(reinterpret_cast<double*>(to + w * ks + l), _mm256_unpacklo_pd(x, y));
            _mm256_storeu_pd(reinterpret_cast<double*>(to + (w + 1) * ks + l), _mm256_unpackhi_pd(x, y));
          };
          put(0, std::integral_constant<int, 0x20>{}), put(2, std::integral_constant<int, 0x31>{});
        }
        rest(4, l, from);
      }
    for (; j + 2 <= cols.end; j += 2, to += 2 * ks) rest(2, 0, &p.b.stored(j, 0));
    return j - cols.first;
  }

  /// Whether the B block is as `pack_b_by_fours` leaves it: if C has only one or two rows, which take it so.
  static bool b_by_fours(const Product<Complex32>& p) { return V::lanes == 8 && p.m() <= 2; }

  /// Columns `cols` of op(B) as `pack_b` leaves them, but each four in turn as `TwoRowsByFours` reads them,
  /// `4·ks` apart: step l of columns j, j + 2, j + 1 and j + 3 side by side. The steps past the depth, which
  /// the scalar path never reads, are left as they are.
  static void pack_b_by_fours(const Product<Complex32>& p, Range cols, Index ks, Complex32* to) {
    if constexpr (V::lanes == 8)
      p.b.op == Op::adjoint ? by_fours_of_wide<true>(p, cols, ks, to)
                            : by_fours_of_wide<false>(p, cols, ks, to);
  }
  /// Apart and aligned, as `turned_columns` is: its loop of a step moved with the code before it.
  template <bool Conjugated>
  [[gnu::noinline, gnu::aligned(64)]] static void by_fours_of_wide(const Product<Complex32>& p, Range cols,
                                                                   Index ks, Complex32* to) {
    const Index k = p.k();
    // As `pack_b` conjugates: x·1 + -0 is x, and -im + 0 is 0 - im.
    const __m256 flip = _mm256_setr_ps(1.0F, -1.0F, 1.0F, -1.0F, 1.0F, -1.0F, 1.0F, -1.0F),
                 zeros = _mm256_setr_ps(-0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F, -0.0F, 0.0F);
    auto put = [&](__m256 x, Complex32* at) VORN_INLINE_LAMBDA {
      if constexpr (Conjugated) x = _mm256_add_ps(_mm256_mul_ps(x, flip), zeros);
      _mm256_storeu_ps(as_reals(at), x);
    };
    auto reals = [](const Complex32* at) VORN_INLINE_LAMBDA { return reinterpret_cast<const double*>(at); };
    Index j = cols.first;
    for (; j + 4 <= cols.end; j += 4, to += 4 * ks) {
      if (p.b.is_transposed()) {
        // The four columns' elements of a step lie side by side in a row of B.
        const Complex32* from = &p.b.stored(j, 0);
        const Index ld = p.b.stored.ld();
        auto step = [&](Index l) VORN_INLINE_LAMBDA {
          const Complex32* row = from + l * ld;
          const __m128d low = _mm_loadu_pd(reals(row)), high = _mm_loadu_pd(reals(row + 2));
          put(_mm256_castpd_ps(_mm256_set_m128d(_mm_unpackhi_pd(low, high), _mm_unpacklo_pd(low, high))),
              to + 4 * l);
        };
        // Two steps a turn of the loop, which then lies in fewer lines of code a step.
        Index l = 0;
        for (; l + 2 <= k; l += 2) step(l), step(l + 1);
        if (l < k) step(l);
      } else {
        // Two steps of each column at a time.
        const Complex32* from = &p.b.stored(0, j);
        const Index ld = p.b.stored.ld();
        Index l = 0;
        for (; l + 2 <= k; l += 2) {
          const __m256d x = _mm256_loadu2_m128d(reals(from + ld + l), reals(from + l)),
                        y = _mm256_loadu2_m128d(reals(from + 3 * ld + l), reals(from + 2 * ld + l));
          put(_mm256_castpd_ps(_mm256_unpacklo_pd(x, y)), to + 4 * l);
          put(_mm256_castpd_ps(_mm256_unpackhi_pd(x, y)), to + 4 * l + 4);
        }
        if (l < k)
          unrolled<4>([&](auto w) VORN_INLINE_LAMBDA { to[4 * l + w] = from[(w % 2 * 2 + w / 2) * ld + l]; });
      }
    }
    if (j < cols.end) pack_b(p, {j, cols.end}, ks, to);
  }

  /// One block of rows, `W::lanes` of them (some past the end of C if `count` is less), by the columns
  /// `cols` whose B is `b`. Aligned, as `columns_in_turn` is.
  template <class F, bool Grouped, Simd W>
  [[gnu::aligned(64)]] static void block(const Product<Complex32>& p, const float* a, Index row, Index count,
                                         const Complex32* b, Range cols, Index ks) {
    const Index ldc = p.c.ld(), depth = p.k();
    // Four rows of two columns at once, in the halves of a wide register.
    constexpr bool by_halves = W::lanes < V::lanes;
    Complex32* c = &p.c(row, cols.first);
    Index j = 0;
    if (count < W::lanes) {
      // The rows of C that there are, in columns of the block's height. Element by element: a copy of one to
      // three elements costs less than a call to copy them.
      Complex32 columns[2][W::lanes] = {};
      auto copy = [count](const Complex32* from, Index from_ld, Complex32* to, Index to_ld, Index width) {
        for (Index w = 0; w < width; ++w)
          for (Index i = 0; i < 3; ++i)
            if (i < count) to[i + w * to_ld] = from[i + w * from_ld];
      };
      auto some = [&](Index width, auto run) {
        copy(c, ldc, columns[0], W::lanes, width);
        run();
        copy(columns[0], W::lanes, c, ldc, width);
      };
      if constexpr (by_halves) {
        const Scaling<V> beta(p.beta);
        // Several columns at once, with C read and written where it lies: the sums of one register wait on a
        // step's latency, which the others fill.
        auto across = [&]<class Access, int Cols>() {
          constexpr int width = Cols * Access::columns;
          for (; j + width <= cols.size(); j += width, c += width * ldc, b += width * ks)
            rows<F, Grouped, Cols, V, Access>(a, depth, b, ks, c, ldc, beta);
        };
        auto by_fours = [&]<class Access>() {
          if (count == 2) {
            across.template operator()<Access, 2>(), across.template operator()<Access, 1>();
          } else {
            across.template operator()<OneRow<Access>, 2>(), across.template operator()<OneRow<Access>, 1>();
          }
        };
        if constexpr (!Grouped) {
          if (b_by_fours(p)) {
            by_fours.template operator()<TwoRowsByFours>();
          } else if (count <= 2) {
            // Eight columns at a time, and the rest in one pass.
            auto across_rows = [&](auto rows) {
              constexpr int r = decltype(rows)::value;
              for (; j + 8 <= cols.size(); j += 8, c += 8 * ldc, b += 8 * ks)
                rows_across<F, r, 2>(a, depth, b, ks, c, ldc, 8, beta);
              if (const Index rest = cols.size() - j; rest > 4) {
                rows_across<F, r, 2>(a, depth, b, ks, c, ldc, rest, beta);
              } else if (rest > 0) {
                rows_across<F, r, 1>(a, depth, b, ks, c, ldc, rest, beta);
              }
            };
            return count == 1 ? across_rows(std::integral_constant<int, 1>{})
                              : across_rows(std::integral_constant<int, 2>{});
          } else {
            across.template operator()<ThreeRows, 2>(), across.template operator()<ThreeRows, 1>();
          }
        }
        for (; j + 2 <= cols.size(); j += 2, c += 2 * ldc, b += 2 * ks)
          some(2, [&] { rows<F, Grouped, 1, V, Halves>(a, depth, b, ks, columns[0], W::lanes, beta); });
      }
      const Scaling<W> beta(p.beta);
      for (; j < cols.size(); ++j, c += ldc, b += ks)
        some(1, [&] { rows<F, Grouped, 1, W>(a, depth, b, ks, columns[0], 0, beta); });
      return;
    }
    if constexpr (by_halves && Grouped) {
      const Scaling<Quad> beta(p.beta);
      // Threes of columns, but twos for the last four: by twos alone `('N','N', 4,6,67, ...)` took 1.03 times
      // as long.
      for (; j + 3 <= cols.size() && cols.size() - j != 4; j += 3, c += 3 * ldc, b += 3 * ks)
        halves_rows<F, 3>(a, depth, b, ks, c, ldc, beta);
      for (; j + 2 <= cols.size(); j += 2, c += 2 * ldc, b += 2 * ks)
        halves_rows<F, 2>(a, depth, b, ks, c, ldc, beta);
      if (j < cols.size()) halves_rows<F, 1>(a, depth, b, ks, c, ldc, beta);
      return;
    } else if constexpr (by_halves) {
      const Scaling<V> beta(p.beta);
      for (; j + 2 <= cols.size(); j += 2, c += 2 * ldc, b += 2 * ks)
        rows<F, Grouped, 1, V, Halves>(a, depth, b, ks, c, ldc, beta);
    }
    const Scaling<W> beta(p.beta);
    if constexpr (Grouped && W::lanes == V::lanes)
      if (depth >= shallowest_three_columns) {
        const Index triples = cols.size() / 3,
                    done = cols.size() % 3 == 2 && triples > 0 ? cols.size() : 3 * triples;
        by_threes<F>(a, depth, b, ks, c, ldc, beta, triples, done > 3 * triples);
        j += done, c += done * ldc, b += done * ks;
      }
    for (; j + 2 <= cols.size() && !Grouped; j += 2, c += 2 * ldc, b += 2 * ks)
      rows<F, Grouped, 2, W>(a, depth, b, ks, c, ldc, beta);
    for (; j < cols.size(); ++j, c += ldc, b += ks) rows<F, Grouped, 1, W>(a, depth, b, ks, c, ldc, beta);
  }

  /// Calls `body(i, count, width, grouped)` for the blocks of rows of a tile of `mm` rows whose first
  /// `grouped` take the vector path: full registers, then fours, then the last one to three rows, which only
  /// the scalar path has. `width` names the type of the block's registers, `grouped` its path.
  VORN_INLINE static void for_each_block(Index mm, Index grouped, const auto& body) {
    auto cover = [&](Index i, Index end, auto path) VORN_INLINE_LAMBDA {
      for (; i + V::lanes <= end; i += V::lanes) body(i, V::lanes, std::type_identity<V>{}, path);
      if constexpr (V::lanes > Quad::lanes)
        for (; i + Quad::lanes <= end; i += Quad::lanes)
          body(i, Quad::lanes, std::type_identity<Quad>{}, path);
      if (i < end) body(i, end - i, std::type_identity<Quad>{}, path);
    };
    cover(0, grouped, std::true_type{});
    cover(grouped, mm, std::false_type{});
  }

  /// A product of `Steps` steps, at most four, down each column of C in turn, `W::lanes` rows at a time, of a
  /// C whose rows are a multiple of `W::lanes`, or of a register of rows or more for a single step or as
  /// `in_turn_takes` says. At such a depth every row takes the scalar path, in whatever tile, and only the
  /// later products of a tile full in its rows and its columns, as the shares' strips cut them, are fused:
  /// so each element sees the operations of `rows`. Rows past the whole registers take the last register
  /// of rows unfused, and so only beside fewer columns than a tile for more than one step. Aligned, so that
  /// the code before it moves it by whole lines only: so placed it ran at 0.91 to 0.96 of its speed.
  template <int Steps, Simd W = V>
  [[gnu::aligned(64)]] static void columns_in_turn(const Product<Complex32>& p, Index shares) {
    constexpr int lanes = W::lanes, ks = Steps + Steps % 2;
    constexpr Index most_rows = a_room / (2 * ks);
    const Index u = tile_size(), m = p.m(), n = p.n();
    const bool conjugated = p.b.op == Op::adjoint;
    const Scaling<W> beta(p.beta);
    alignas(32) float a[a_room];
    // Step k of column j of op(B), as the B block holds it: a conjugate by a subtraction from zero.
    auto b_of = [&](Index k, Index j) VORN_INLINE_LAMBDA {
      Complex32 y = p.b.is_transposed() ? p.b.stored(j, k) : p.b.stored(k, j);
      if (conjugated) y.im = 0.0F + -y.im;
      return y;
    };
    for (Index first = 0, rows = 0; first < m; first += rows) {
      // A block leaves no fewer than a register of rows to the next.
      rows = min(most_rows, m - first);
      if (m - first - rows < lanes && m - first > rows) rows -= lanes;
      // Each block of rows of A as `rows` takes it, with the zeros of an odd depth's completing step; a last
      // one short of a register is the last whole register.
      for (Index i = 0; i < rows; i += lanes) {
        const Index from = min(i, rows - lanes);
        // Only the steps of the depth are read, and whole registers of them: no call that clears the lanes
        // past the rows and writes the zeros after the steps.
        float* to = a + 2 * ks * i;
        if (!p.a.is_transposed()) {
          columns_of_a<W>(p, first + from, lanes, to);
        } else if (Steps < 4) {
          gathered_rows_of_a<W>(p, first + from, lanes, to);
        } else {
          pack_a<W>(p, first + from, first + from + lanes, ks, to);
        }
      }
      auto column = [&](Index j, bool full_strip, auto short_rows) VORN_INLINE_LAMBDA {
        W re[Steps], im[Steps];
        unrolled<Steps>([&](auto k) VORN_INLINE_LAMBDA {
          Complex32 y = b_of(k, j);
          re[k] = W::splat(y.re), im[k] = W::splat(y.im);
        });
        auto value = [&](const float* from, Complex32* to, auto fused) VORN_INLINE_LAMBDA {
          Parts<W> old = beta([&] VORN_INLINE_LAMBDA { return Parts<W>::load(to); });
          W x = W::load(from), z = W::load(from + lanes);
          W sum_p = x * re[0] + old.re, sum_q = z * im[0], sum_r = x * im[0] + old.im, sum_s = z * re[0];
          unrolled<Steps - 1>([&](auto step) VORN_INLINE_LAMBDA {
            constexpr int k = step + 1;
            W xk = W::load(from + 2 * k * lanes), zk = W::load(from + (2 * k + 1) * lanes);
            sum_p = InPlace::step<fused>(xk, re[k], sum_p), sum_q = InPlace::step<fused>(zk, im[k], sum_q);
            sum_r = InPlace::step<fused>(xk, im[k], sum_r), sum_s = InPlace::step<fused>(zk, re[k], sum_s);
          });
          W sum_re = sum_p - sum_q, sum_im = sum_r + sum_s;
          if constexpr (Steps % 2 == 1) sum_re = sum_re + W::zero(), sum_im = sum_im + W::zero();
          return times_one<W>({sum_re, sum_im});
        };
        auto update = [&](const float* from, Complex32* to, auto fused)
                          VORN_INLINE_LAMBDA { value(from, to, fused).store(to); };
        auto block = [&](Index i, Complex32* to) VORN_INLINE_LAMBDA {
          if constexpr (Isa::fused && Steps > 1) {
            if (full_strip && (first + i) / u * u + u <= m)
              return update(a + 2 * ks * i, to, std::true_type{});
          }
          update(a + 2 * ks * i, to, std::false_type{});
        };
        Complex32* c = &p.c(first, j);
        // Rows short of a register take the last whole one, from C as it was before the registers that it
        // overlaps are written: each element of both gets the same bits.
        if constexpr (short_rows) {
          const Index whole = round_down(rows, lanes);
          const Parts<W> last = value(a + 2 * ks * whole, c + rows - lanes, std::false_type{});
          for (Index i = 0; i < whole; i += lanes) block(i, c + i);
          last.store(c + rows - lanes);
        } else {
          for (Index i = 0; i < rows; i += lanes) block(i, c + i);
        }
      };
      auto all_columns = [&](auto short_rows) VORN_INLINE_LAMBDA {
        for (Index share = 0; share < min(shares, n); ++share) {
          auto [begin, end] = thread_partition(shares, share, {0, n});
          for (Index strip = begin; strip < end; strip += u) {
            const Index strip_end = min(end, strip + u);
            for (Index j = strip; j < strip_end; ++j) column(j, strip_end - strip == u, short_rows);
          }
        }
      };
      if (rows % lanes != 0) return all_columns(std::true_type{});
      all_columns(std::false_type{});
    }
  }

  /// `count` rows, 1 to 4, of two columns `ld` apart, one in each half of a wide register (the same column
  /// in both if `ld` is 0); the rows past `count` read as zeros, and are not written.
  VORN_INLINE static Parts<V> some_rows(const Complex32* at, Index ld, Index count) {
    auto low = [count](const Complex32* from) VORN_INLINE_LAMBDA {
      return count >= 2 ? _mm_loadu_ps(as_reals(from)) : one_element(from);
    };
    auto high = [count](const Complex32* from) VORN_INLINE_LAMBDA {
      return count == 4   ? _mm_loadu_ps(as_reals(from + 2))
             : count == 3 ? one_element(from + 2)
                          : _mm_setzero_ps();
    };
    V x{_mm256_set_m128(low(at + ld), low(at))}, y{_mm256_set_m128(high(at + ld), high(at))};
    return {shuffle<in_each_quad<V::lanes, 0, 2, 4, 6>>(x, y),
            shuffle<in_each_quad<V::lanes, 1, 3, 5, 7>>(x, y)};
  }
  VORN_INLINE static void put_some_rows(Parts<V> from, Complex32* at, Index ld, Index count) {
    V x = shuffle<in_each_quad<V::lanes, 0, 4, 1, 5>>(from.re, from.im),
      y = shuffle<in_each_quad<V::lanes, 2, 6, 3, 7>>(from.re, from.im);
    auto put = [count](Quad low, Quad high, Complex32* to) VORN_INLINE_LAMBDA {
      if (count >= 2) {
        low.store(as_reals(to));
      } else {
        put_one_element(low.raw, to);
      }
      if (count == 4) high.store(as_reals(to + 2));
      if (count == 3) put_one_element(high.raw, to + 2);
    };
    put(half<0>(x), half<0>(y), at);
    if (ld != 0) put(half<1>(x), half<1>(y), at + ld);
  }

  /// `count` rows of A from row `first`, as `pack_a` leaves them for `W`, A being as it is stored: read by
  /// whole or partial registers, without a copy. The lanes past `count` hold zeros, the completing step of
  /// an odd depth nothing. Of its conjugate if `Conjugate`.
  template <Simd W, bool Conjugate = false>
  VORN_INLINE static void columns_of_a(const Product<Complex32>& p, Index first, Index count, float* to) {
    const W ar = W::splat(p.alpha.re), minus_ai = W::splat(p.alpha.im * -1.0F),
            plus_ai = W::splat(p.alpha.im * 1.0F);
    const Complex32* from = &p.a.stored(first, 0);
    const Index lda = p.a.stored.ld(), depth = p.k();
    auto each_step = [&](const auto& load) VORN_INLINE_LAMBDA {
      for (Index k = 0; k < depth; ++k, from += lda, to += 2 * W::lanes) {
        Parts<W> x = load(from);
        if constexpr (Conjugate) x.im = -x.im;
        (x.re * ar + x.im * minus_ai).store(to);
        (x.im * ar + x.re * plus_ai).store(to + W::lanes);
      }
    };
    if constexpr (W::lanes == V::lanes) {
      each_step([](const Complex32* at) VORN_INLINE_LAMBDA { return Parts<W>::load(at); });
    } else {
      // The rows of a step in two halves of four reals, by loads that the count of rows chooses once.
      auto by = [&](auto rows) VORN_INLINE_LAMBDA {
        each_step([](const Complex32* at) VORN_INLINE_LAMBDA {
          constexpr int count = decltype(rows)::value;
          const __m128 low = count >= 2 ? _mm_loadu_ps(as_reals(at)) : one_element(at);
          const __m128 high = count == 4   ? _mm_loadu_ps(as_reals(at + 2))
                              : count == 3 ? one_element(at + 2)
                                           : _mm_setzero_ps();
          return Parts<W>{_mm_shuffle_ps(low, high, 0x88), _mm_shuffle_ps(low, high, 0xDD)};
        });
      };
      if constexpr (V::lanes == 8)
        if (count == 4) return four_rows_of_a<Conjugate>(p, from, to);
      switch (count) {
        case 1: return by(std::integral_constant<int, 1>{});
        case 2: return by(std::integral_constant<int, 2>{});
        case 3: return by(std::integral_constant<int, 3>{});
        default: return by(std::integral_constant<int, 4>{});
      }
    }
  }

  /// Four rows of alpha·A from `from` on, as `columns_of_a` forms them, two steps at a time in wide
  /// registers, each lane with the operations of a register of four: by fours, a step took two cycles
  /// (`CGEMM('N','N', 4,6,67, ...)` 192 ns so, 177 by twos of steps). Apart, so that the code of `pack_a`
  /// lies as it did: in it, transposed products of seven rows ran at 0.90–0.94 of their speed.
  template <bool Conjugate>
  [[gnu::noinline]] static void four_rows_of_a(const Product<Complex32>& p, const Complex32* from,
                                               float* to) {
    const V ar = V::splat(p.alpha.re), minus_ai = V::splat(p.alpha.im * -1.0F),
            plus_ai = V::splat(p.alpha.im * 1.0F);
    const Index lda = p.a.stored.ld(), depth = p.k();
    Index k = 0;
    for (; k + 1 < depth; k += 2, from += 2 * lda, to += 4 * Quad::lanes) {
      const __m256 here = _mm256_loadu_ps(as_reals(from)), next = _mm256_loadu_ps(as_reals(from + lda));
      // Rows 0 and 1, then 2 and 3, of both steps.
      const __m256 upper = _mm256_permute2f128_ps(here, next, 0x20),
                   lower = _mm256_permute2f128_ps(here, next, 0x31);
      V re{_mm256_shuffle_ps(upper, lower, 0x88)}, im{_mm256_shuffle_ps(upper, lower, 0xDD)};
      if constexpr (Conjugate) im = -im;
      const V x = re * ar + im * minus_ai, y = im * ar + re * plus_ai;
      V{_mm256_permute2f128_ps(x.raw, y.raw, 0x20)}.store(to);
      V{_mm256_permute2f128_ps(x.raw, y.raw, 0x31)}.store(to + 2 * Quad::lanes);
    }
    if (k < depth) {
      Parts<Quad> x = Parts<Quad>::load(from);
      if constexpr (Conjugate) x.im = -x.im;
      (x.re * half<0>(ar) + x.im * half<0>(minus_ai)).store(to);
      (x.im * half<0>(ar) + x.re * half<0>(plus_ai)).store(to + Quad::lanes);
    }
  }

  /// `count` rows of alpha·A from row `first`, as `columns_of_a` forms them, step by step where A lies: the
  /// operand of each step, whose parts are asked for together and share its loads, in both halves of a
  /// register if `Halves`.
  template <bool Halves>
  struct FormedRows {
    const Complex32* first;
    Index lda, count;
    V re, minus_im, plus_im;

    VORN_INLINE V operator()(Index l, int part) const {
      const Complex32* at = first + l * lda;
      const Parts<V> y = Halves ? some_rows(at, 0, count) : Parts<V>::load(at);
      return part == 0 ? y.re * re + y.im * minus_im : y.im * re + y.re * plus_im;
    }
  };
  /// The rows of a block of `one_tile`: as `a` holds them, or formed where A lies.
  template <bool Formed, bool Halves>
  VORN_INLINE static auto rows_of_a(const Product<Complex32>& p, Index first, Index count, const float* a) {
    if constexpr (Formed) {
      return FormedRows<Halves>{&p.a.stored(first, 0),
                                p.a.stored.ld(),
                                count,
                                V::splat(p.alpha.re),
                                V::splat(p.alpha.im * -1.0F),
                                V::splat(p.alpha.im * 1.0F)};
    } else {
      return a;
    }
  }

  /// Whether `one_tile` takes a product of `m` rows, a tile or more, by `n` columns and `k` steps, both short
  /// of a tile. Every tile of it is short in two directions, so unfused on any shares, as one tile is. Where
  /// A fits its room, one tile's way serves any count of rows: it reads A where it lies, which repays at
  /// fewer than eight columns, unless a depth of at most four goes down each column of whole registers.
  static constexpr bool one_tile_takes_rows(Index m, Index n, Index k) {
    return n < 8 && (k > 4 || m % V::lanes != 0) &&
           2 * (m + V::lanes) * round_up(k, 2) <= 2 * largest_tile_size * largest_tile_size &&
           m + V::lanes <= 2 * largest_tile_size;
  }

  /// Whether `one_tile` takes a product of `m` rows by `n` columns and `k` steps that neither
  /// `few_columns_takes` nor `along_depth_takes`, at the tile size `u`. Beside a tile's columns or more,
  /// fewer rows than a register go one tile's way too, but for one step of four rows or more: every tile of
  /// such a product is short in its rows and its depth, so unfused on any shares, and that way reads B where
  /// it lies, where the blocks pack it strip by strip (CGEMM NN of 1 to 7 rows by 32 to 120 columns, a depth
  /// below a tile, 0.74 of the time in the geometric mean). Those that `in_turn_takes` go in turn.
  static constexpr bool one_tile_takes(Index m, Index n, Index k, Index u) {
    const bool few_rows = m < V::lanes && (k > 1 || m < Quad::lanes);
    return k < u && (n < u ? m < u || one_tile_takes_rows(m, n, k) : few_rows) && !one_step_takes(m, n, k) &&
           !in_turn_takes(m, n, k);
  }

  /// Whether `one_tile` forms alpha·A in registers for a product of an A as stored of `m` rows by `n` columns
  /// and `k` steps: beside one or two columns, where a copy would be read once or twice, but not for fewer
  /// rows than a register deeper than the scalar path, which on the vector path lie in the halves of
  /// registers, where the copy ran faster (NN 7×1×31 0.88 of its speed).
  static constexpr bool formed_takes(Index m, Index n, Index k) {
    return n <= 2 && (m >= V::lanes || k <= deepest_scalar);
  }

  /// `count` elements, one to eight, `ld` apart from `at`, in the lanes of a register in their order; the
  /// lanes past `count` read as zeros.
  VORN_INLINE static Parts<V> gather(const Complex32* at, Index ld, Index count) {
    auto two = [&](Index t) VORN_INLINE_LAMBDA {
      if (t >= count) return _mm_setzero_ps();
      const __m128 x = one_element(at + t * ld);
      return t + 1 < count ? _mm_loadh_pi(x, reinterpret_cast<const __m64*>(at + (t + 1) * ld)) : x;
    };
    const V x{_mm256_set_m128(two(4), two(0))}, y{_mm256_set_m128(two(6), two(2))};
    return {shuffle<in_each_quad<V::lanes, 0, 2, 4, 6>>(x, y),
            shuffle<in_each_quad<V::lanes, 1, 3, 5, 7>>(x, y)};
  }
  /// And back, the lanes past `count` left unwritten.
  VORN_INLINE static void scatter(Parts<V> from, Complex32* at, Index ld, Index count) {
    const V x = shuffle<in_each_quad<V::lanes, 0, 4, 1, 5>>(from.re, from.im),
            y = shuffle<in_each_quad<V::lanes, 2, 6, 3, 7>>(from.re, from.im);
    auto put = [&](Quad two, Index t) VORN_INLINE_LAMBDA {
      if (t >= count) return;
      put_one_element(two.raw, at + t * ld);
      if (t + 1 < count) _mm_storeh_pi(reinterpret_cast<__m64*>(at + (t + 1) * ld), two.raw);
    };
    put(half<0>(x), 0), put(half<0>(y), 2), put(half<1>(x), 4), put(half<1>(y), 6);
  }
  /// And back for two rows, `upper` of the row at `at` and `lower` of the next, each column's pair of
  /// elements by one store: by pieces, each line of C was written twice, the row above's piece seven stores
  /// before the row below's.
  VORN_INLINE static void scatter_pairs(Parts<V> upper, Parts<V> lower, Complex32* at, Index ld,
                                        Index count) {
    auto elements = [](Parts<V> from, auto pick) VORN_INLINE_LAMBDA {
      return decltype(pick)::value == 0 ? shuffle<in_each_quad<V::lanes, 0, 4, 1, 5>>(from.re, from.im)
                                        : shuffle<in_each_quad<V::lanes, 2, 6, 3, 7>>(from.re, from.im);
    };
    const V x = elements(upper, std::integral_constant<int, 0>{}),
            y = elements(upper, std::integral_constant<int, 1>{}),
            u = elements(lower, std::integral_constant<int, 0>{}),
            v = elements(lower, std::integral_constant<int, 1>{});
    auto put = [&](Quad above, Quad below, Index t) VORN_INLINE_LAMBDA {
      if (t >= count) return;
      _mm_storeu_ps(as_reals(at + t * ld), _mm_movelh_ps(above.raw, below.raw));
      if (t + 1 < count) _mm_storeu_ps(as_reals(at + (t + 1) * ld), _mm_movehl_ps(below.raw, above.raw));
    };
    put(half<0>(x), half<0>(u), 0), put(half<0>(y), half<0>(v), 2), put(half<1>(x), half<1>(u), 4),
        put(half<1>(y), half<1>(v), 6);
  }

  /// Whether `count` rows on the scalar path, one or two, take `scalar_rows_across` beside `n` columns: one
  /// row from five columns on, two at seven or eight and from 13. With fewer, the gathers of B and C cost
  /// more than the idle lanes of two columns in the halves; so do the mostly idle lanes of a second eight of
  /// nine to twelve columns beside two rows, and beside three the halves leave too few lanes idle to repay
  /// them.
  static constexpr bool across_takes(Index count, Index n) {
    return count == 1 ? n >= 5 : count == 2 && (n == 7 || n == 8 || n >= 13);
  }

  /// The steps, and the lines of a set of the first-level cache, as many as these cores' hold, of
  /// `crowded_pairs`.
  static constexpr Index most_crowded_depth = 4, crowded_set_lines = 12;

  /// How many pairs of columns at a time the rows on the scalar path take, in the halves and never with the
  /// columns in the lanes, over a short depth beside a C whose columns crowd one or two sets of the
  /// first-level cache, more of them than the lines of the set beside one, four times as many beside two,
  /// and for a beta of zero, which stores C without reading it, four times as many beside one only; else 0.
  /// Eight lines of a set at once, or four beside one set, each waited on the second-level cache
  /// (`CGEMM('T','N', 2,100,2, ..., C,512)` 1,482 ns → 560 a pair at a time, at LDC 256 669 → 247 two pairs
  /// at a time); fewer columns beside two sets, or a deeper product, ran as fast or faster across, and with
  /// beta zero one row beside two sets at 0.9 (`('T','N', 1,100,2, ..., C,256)`), and 22 columns beside
  /// one at 0.77 (`('N','C', 1,22,4, ..., C,512)`).
  static Index crowded_pairs(const Product<Complex32>& p) {
    const Index sets = real_gemm::thin_path.row_sets<Complex32>(p.c.ld());
    const bool zero = p.beta == 0.0F;
    if (p.k() > most_crowded_depth || sets < 1 || sets > (zero ? 1 : 2)) return 0;
    return p.n() > crowded_set_lines * (zero ? 4 : sets * sets) ? sets : 0;
  }

  /// Whether `one_tile` takes `m` rows as two blocks on the scalar path, at a depth of four or less.
  static constexpr bool two_blocks(Index m) { return m > Quad::lanes && m < V::lanes; }

  /// Whether `one_tile`'s two blocks of rows go in turn beside each group of `pairs` pairs of crowded
  /// columns, rather than each beside all of them: beside one set, or beside two with beta zero. Block by
  /// block, the second block took each line of C from the second-level cache again (`CGEMM('T','N',
  /// 6,114,4, ..., C,512)` 1,254 ns so, 815 in turn); beside two sets with another beta, whose blocks take
  /// two pairs at a time, block by block ran as fast or faster (`('N','T', 7,105,4, ..., C,256)` 0.89 of its
  /// speed in turn).
  static bool blocks_in_turn(const Product<Complex32>& p, Index pairs) {
    return two_blocks(p.m()) && (pairs == 1 || p.beta == 0.0F);
  }

  /// How many pairs of columns at a time `one_tile` takes beside crowded columns: as `crowded_pairs` says,
  /// but with beta zero beside `two_blocks` of rows, from twice as many columns as the lines of the sets, and
  /// beside two sets up to three steps. Beta zero stores C without reading it, but the second block beside
  /// the same lines waits on them. In turn against block by block, five to seven rows with beta zero,
  /// geometric means by rows and steps: beside one set 1.3–2.0 from 24 to 48 columns, where `crowded_pairs`
  /// does not take them, and 0.8–0.97 below; beside two sets above 48 columns 1.11–1.78 at two and three
  /// steps and 0.89–1.21 at four, and 0.92 below 48.
  static Index crowded_tile_pairs(const Product<Complex32>& p) {
    if (!two_blocks(p.m()) || p.beta != 0.0F) return crowded_pairs(p);
    const Index sets = real_gemm::thin_path.row_sets<Complex32>(p.c.ld());
    if (p.k() > (sets == 1 ? most_crowded_depth : most_crowded_depth - 1) || sets < 1 || sets > 2) return 0;
    return p.n() > crowded_set_lines * 2 * sets ? sets : 0;
  }

  /// Whether a beta of zero leaves a C whose columns crowd two sets of the first-level cache, as many of them
  /// as `crowded_pairs` asks beside one, to be stored across its rows.
  static bool zero_beside_two_sets(const Product<Complex32>& p) {
    return p.beta == 0.0F && real_gemm::thin_path.row_sets<Complex32>(p.c.ld()) == 2 &&
           p.n() > crowded_set_lines * 4;
  }

  /// `Rows` rows from `first`, one or two, on the scalar path, their A times alpha as `pack_a` leaves a
  /// block of four at `a`: the elements of each row eight columns at a time in the lanes of a register, where
  /// two columns in the halves would leave most lanes idle. The steps of B of those columns are gathered once
  /// for all the rows. Each element sees the operations of `rows`, unfused. Its stores held if `Held`.
  template <int Rows, bool Conjugated, bool Held>
  [[gnu::noinline]] static void scalar_rows_across(const Product<Complex32>& p, const float* a, Index first) {
    const Index n = p.n(), k = p.k(), ldc = p.c.ld();
    const bool transposed = p.b.is_transposed();
    const Index b_step = transposed ? p.b.stored.ld() : 1, b_apart = transposed ? 1 : p.b.stored.ld();
    const Scaling<V> beta(p.beta);
    const V zero = V::zero();
    alignas(32) float bt[2 * largest_tile_size * V::lanes];
    auto a_of = [&](int r, Index l, int part)
                    VORN_INLINE_LAMBDA { return V::splat(a[(2 * l + part) * Quad::lanes + r]); };
    auto b_of = [&](Index l, int part) VORN_INLINE_LAMBDA { return V::load(bt + (2 * l + part) * V::lanes); };
    auto columns = [&](Index j, Index count) VORN_INLINE_LAMBDA {
      const Complex32* from = transposed ? &p.b.stored(j, 0) : &p.b.stored(0, j);
      for (Index l = 0; l < k; ++l, from += b_step) {
        Parts<V> y = gather(from, b_apart, count);
        if constexpr (Conjugated) y.im = zero - y.im;
        y.re.store(bt + 2 * l * V::lanes), y.im.store(bt + (2 * l + 1) * V::lanes);
      }
      V s[Rows][4];
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        const Parts<V> old = beta([&] VORN_INLINE_LAMBDA { return gather(&p.c(first + r, j), ldc, count); });
        V xr = a_of(r, 0, 0), xi = a_of(r, 0, 1), re = b_of(0, 0), im = b_of(0, 1);
        s[r][0] = xr * re + old.re, s[r][1] = xi * im, s[r][2] = xr * im + old.im, s[r][3] = xi * re;
      });
      for (Index l = 1; l < k; ++l) {
        V re = b_of(l, 0), im = b_of(l, 1);
        unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
          four_steps<false>(a_of(r, l, 0), a_of(r, l, 1), re, im, s[r]);
        });
      }
      Parts<V> totals[Rows];
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        Parts<V> total{s[r][0] - s[r][1], s[r][2] + s[r][3]};
        // The completing step of an odd depth: see `rows`.
        if (k % 2 == 1) total = {total.re + zero, total.im + zero};
        totals[r] = times_one<V>(total);
      });
      if constexpr (Rows == 2) {
        scatter_pairs(totals[0], totals[1], &p.c(first, j), ldc, count);
      } else {
        scatter(totals[0], &p.c(first, j), ldc, count);
      }
    };
    HeldStores<Held> gate(p);
    Index j = 0;
    for (; j + V::lanes <= n; j += V::lanes) columns(j, V::lanes), gate.after(V::lanes);
    if (j < n) columns(j, n - j);
  }

  /// The least depth at which `one_tile` takes a block of four rows beside four to eight columns by
  /// `halves_rows_in_place`, and two rows past the blocks of four by `rows_across_in_place`: below it the
  /// halves of two columns ran as fast or faster (`CGEMM('T','N', 6,4,6, ...)` 67.6 ns against 73.6,
  /// `('N','N', 4,6,5, ...)` 49.4 against 51.7; at 14 steps 106.5 both and 70.7 against 74.5). A lone row
  /// takes `rows_across_in_place` at any depth.
  static constexpr Index shallowest_across_few = 12;

  /// `Rows` rows from `first`, one or two, on the scalar path, their A times alpha as `pack_a` leaves a
  /// block of four at `a`, by op(B)'s columns where they lie, as `rows_across` takes them from a B block:
  /// four columns of a row to a register, each element's parts side by side as C holds them, so that a step
  /// of a transposed B is one load of four columns and a B as stored two steps of a column at a load. Each
  /// element sees the operations of `rows`, unfused; a conjugated B's imaginary parts come from a
  /// subtraction from zero, as the B block holds them. With eight columns in the lanes the steps of B were
  /// gathered across the columns at every step, and a second row took the halves of two columns beside the
  /// idle halves of its block of four (`CGEMM('C','C', 5,6,27, ...)` a quarter of its time in the row).
  template <int Rows, bool Conjugated>
  [[gnu::noinline, gnu::aligned(64)]] static void rows_across_in_place(const Product<Complex32>& p,
                                                                       const float* a, Index first) {
    const Index n = p.n(), k = p.k(), ldc = p.c.ld(), ldb = p.b.stored.ld();
    const bool transposed = p.b.is_transposed();
    const Scaling<V> beta(p.beta);
    const V zero = V::zero();
    auto a_re = [&](int r, Index l)
                    VORN_INLINE_LAMBDA { return V{_mm256_broadcast_ss(a + 2 * l * Quad::lanes + r)}; };
    auto a_im = [&](int r, Index l)
                    VORN_INLINE_LAMBDA { return V{_mm256_broadcast_ss(a + (2 * l + 1) * Quad::lanes + r)}; };
    auto swapped = [](V x) VORN_INLINE_LAMBDA { return V{_mm256_permute_ps(x.raw, 0xB1)}; };
    auto as_b = [&](V y) VORN_INLINE_LAMBDA {
      if constexpr (Conjugated) return V{_mm256_blend_ps(y.raw, (zero - y).raw, 0xAA)};
      return y;
    };
    // Columns j, ..., j + count - 1, one to eight, in `Cols` registers; those past `count` repeat the last.
    auto group = [&]<int Cols>(Index j, Index count) VORN_INLINE_LAMBDA {
      const Complex32* column[Cols][4];
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        unrolled<4>([&](auto i) VORN_INLINE_LAMBDA {
          const Index at = j + min(4 * w + i, count - 1);
          column[w][i] = transposed ? &p.b.stored(at, 0) : &p.b.stored(0, at);
        });
      });
      const Index b_step = transposed ? ldb : 1;
      auto b_of = [&](int w, Index l) VORN_INLINE_LAMBDA {
        if (transposed && 4 * w + 4 <= count) return as_b(V::load(as_reals(column[w][0] + l * ldb)));
        auto pair = [&](int i) VORN_INLINE_LAMBDA {
          return _mm_loadh_pi(one_element(column[w][i] + l * b_step),
                              reinterpret_cast<const __m64*>(column[w][i + 1] + l * b_step));
        };
        return as_b(V{_mm256_set_m128(pair(2), pair(0))});
      };
      // Steps l and l + 1 of a B as stored.
      auto b_two_steps = [&](int w, Index l, V& first_step, V& second_step) VORN_INLINE_LAMBDA {
        auto reals = [](const Complex32* at)
                         VORN_INLINE_LAMBDA { return reinterpret_cast<const double*>(at); };
        const __m256d x = _mm256_loadu2_m128d(reals(column[w][2] + l), reals(column[w][0] + l)),
                      y = _mm256_loadu2_m128d(reals(column[w][3] + l), reals(column[w][1] + l));
        first_step = {_mm256_castpd_ps(_mm256_unpacklo_pd(x, y))};
        second_step = {_mm256_castpd_ps(_mm256_unpackhi_pd(x, y))};
      };
      V x[Rows][Cols], y[Rows][Cols];  // re·re and re·im; im·re and im·im
      Complex32* const c = &p.c(first, j);
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          // C's elements of register w of row r, times beta as `Scaling` forms them.
          V old = zero;
          if (!beta.zero) {
            auto pair = [&](Index i) VORN_INLINE_LAMBDA {
              return _mm_loadh_pi(one_element(c + r + min(i, count - 1) * ldc),
                                  reinterpret_cast<const __m64*>(c + r + min(i + 1, count - 1) * ldc));
            };
            const V held{_mm256_set_m128(pair(4 * w + 2), pair(4 * w))},
                im_sign{_mm256_blend_ps(beta.minus_im.raw, beta.plus_im.raw, 0xAA)};
            old = beta.unit ? held + swapped(held) * im_sign : held * beta.re + swapped(held) * im_sign;
          }
          const V from = b_of(w, 0);
          x[r][w] = a_re(r, 0) * from + old, y[r][w] = a_im(r, 0) * from;
        });
      });
      auto take = [&](int w, Index l, V from) VORN_INLINE_LAMBDA {
        unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
          x[r][w] = step<false>(a_re(r, l), from, x[r][w]);
          y[r][w] = step<false>(a_im(r, l), from, y[r][w]);
        });
      };
      Index l = 1;
      // Two rows take a step at a time, as in `rows_across`.
      if constexpr (Rows == 1)
        if (!transposed)
          for (; l + 1 < k; l += 2)
            unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
              V from, next;
              b_two_steps(w, l, from, next);
              take(w, l, from), take(w, l + 1, next);
            });
      for (; l < k; ++l) unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA { take(w, l, b_of(w, l)); });
      const V by_one = V::generate([](int i) { return i % 2 == 0 ? 0.0F * -1.0F : 0.0F * 1.0F; });
      unrolled<Rows>([&](auto r) VORN_INLINE_LAMBDA {
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          // re·re - im·im and re·im + im·re, the completing step's +0, and the product by one.
          V z{_mm256_addsub_ps(x[r][w].raw, swapped(y[r][w]).raw)};
          if (k % 2 == 1) z = z + zero;
          z = z + swapped(z) * by_one;
          const __m128 low = half<0>(z).raw, high = half<1>(z).raw;
          auto put = [&](Index i, __m128 two, bool upper) VORN_INLINE_LAMBDA {
            if (i >= count) return;
            Complex32* to = c + r + i * ldc;
            upper ? _mm_storeh_pi(reinterpret_cast<__m64*>(to), two) : put_one_element(two, to);
          };
          put(4 * w, low, false), put(4 * w + 1, low, true), put(4 * w + 2, high, false);
          put(4 * w + 3, high, true);
        });
      });
    };
    Index j = 0;
    for (; j + 8 < n; j += 8) group.template operator()<2>(j, 8);
    n - j > 4 ? group.template operator()<2>(j, n - j) : group.template operator()<1>(j, n - j);
  }

  /// A block of four rows from `first` on the vector path, their A times alpha as `pack_a` leaves it at `a`,
  /// by op(B)'s columns where they lie, as `halves_rows` takes them from a B block: a step of the four rows
  /// in each wide register, B's parts broadcast into every lane, even and odd steps in registers of their
  /// own, three columns at a time and two for the last four. Each element sees the operations of `rows`, and
  /// the completing step of an odd depth adds its +0 to the element's parts. In the halves of two columns,
  /// with A's parts repeated in both halves, each step took two joins of B's parts beside its four products.
  template <bool Conjugated>
  [[gnu::noinline, gnu::aligned(64)]] static void halves_rows_in_place(const Product<Complex32>& p,
                                                                       const float* a, Index first) {
    const Index n = p.n(), k = p.k(), ldc = p.c.ld();
    const bool transposed = p.b.is_transposed();
    // In reals: between the steps of a column of op(B), and between its columns.
    const Index b_step = 2 * (transposed ? p.b.stored.ld() : 1),
                b_apart = 2 * (transposed ? 1 : p.b.stored.ld());
    const Scaling<Quad> beta(p.beta);
    const Quad minus_zero = Quad::splat(0.0F * -1.0F);
    // Opaque, so that a conjugate's subtraction is one of a whole register after the broadcast: folded, it
    // was a subtraction of one lane and a broadcast by two shuffles.
    V zero = V::zero();
    opaque(zero);
    auto x_of = [&](Index l) VORN_INLINE_LAMBDA { return V::load(a + 2 * l * Quad::lanes); };
    auto pass = [&]<int Cols>(Index j) VORN_INLINE_LAMBDA {
      const float* b = as_reals(transposed ? &p.b.stored(j, 0) : &p.b.stored(0, j));
      Complex32* c = &p.c(first, j);
      auto b_part = [&](int w, Index l, int part) VORN_INLINE_LAMBDA {
        V y = V::splat(b[w * b_apart + l * b_step + part]);
        if constexpr (Conjugated)
          if (part == 1) y = zero - y;
        return y;
      };
      // Of the even steps (re·re | im·re) and (re·im | im·im), then the same of the odd ones.
      V s[Cols][4];
      {
        const V x = x_of(0), y = x_of(1);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          const Parts<Quad> old = beta([&] VORN_INLINE_LAMBDA { return Parts<Quad>::load(c + w * ldc); });
          s[w][0] = x * b_part(w, 0, 0) + Halves::joined(old.re, minus_zero);
          s[w][1] = x * b_part(w, 0, 1) + Halves::joined(old.im, minus_zero);
        });
        unrolled<Cols>(
            [&](auto w) VORN_INLINE_LAMBDA { s[w][2] = y * b_part(w, 1, 0), s[w][3] = y * b_part(w, 1, 1); });
      }
      auto take = [&](Index l, int at) VORN_INLINE_LAMBDA {
        const V x = x_of(l);
        unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
          const V re = b_part(w, l, 0), im = b_part(w, l, 1);
          s[w][at] = step<false>(x, re, s[w][at]), s[w][at + 1] = step<false>(x, im, s[w][at + 1]);
        });
      };
      Index l = 2;
      for (; l + 1 < k; l += 2) take(l, 0), take(l + 1, 2);
      if (l < k) take(l, 0);
      unrolled<Cols>([&](auto w) VORN_INLINE_LAMBDA {
        // (re·re + re·re') - (im·im + im·im'), (re·im + im·re) + (re·im' + im·re').
        const V rr = s[w][0] + s[w][2], ii = s[w][1] + s[w][3];
        Quad re = half<0>(rr) - half<1>(ii),
             im = (half<0>(s[w][1]) + half<1>(s[w][0])) + (half<0>(s[w][3]) + half<1>(s[w][2]));
        // The completing step of an odd depth: see `rows`.
        if (k % 2 == 1) re = re + Quad::zero(), im = im + Quad::zero();
        times_one<Quad>({re, im}).store(c + w * ldc);
      });
    };
    // Threes of columns, but twos for the last four, as `block` takes them.
    Index j = 0;
    for (; j + 3 <= n && n - j != 4; j += 3) pass.template operator()<3>(j);
    for (; j + 2 <= n; j += 2) pass.template operator()<2>(j);
    if (j < n) pass.template operator()<1>(j);
  }

  /// `count` rows of alpha·S from row `first`, at most `W::lanes`, as `columns_of_a` leaves those of S
  /// written out: the steps on either side of the block on the diagonal down the columns of the triangle,
  /// or gathered along its rows from where each row's column holds its mirrors, and that block by
  /// `diagonal_block`. A conjugate is a change of sign.
  template <Simd W>
  VORN_INLINE static void rows_of_mirrored(const Product<Complex32>& p, const Mirrored& s, Index first,
                                           Index count, float* to) {
    const W ar = W::splat(p.alpha.re), minus_ai = W::splat(p.alpha.im * -1.0F),
            plus_ai = W::splat(p.alpha.im * 1.0F);
    const Index order = p.k(), end = first + count;
    // Step k of the lane that reads row `first` + i at column[i][k], the last row again past `count`.
    const Complex32* column[W::lanes];
    for (Index i = 0; i < W::lanes; ++i) column[i] = &s.a(0, first + min(i, count - 1));
    auto gathered = [&](Index from, Index until, auto conjugate) VORN_INLINE_LAMBDA {
      for (Index k = from; k < until; ++k) {
        Parts<W> x = Parts<W>::gather_at([&](Index i) VORN_INLINE_LAMBDA { return column[i] + k; });
        if constexpr (decltype(conjugate)::value) x.im = -x.im;
        float* at = to + 2 * k * W::lanes;
        (x.re * ar + x.im * minus_ai).store(at);
        (x.im * ar + x.re * plus_ai).store(at + W::lanes);
      }
    };
    auto beside = [&](Range steps, bool straight) VORN_INLINE_LAMBDA {
      if (steps.empty()) return;
      if (!straight)
        return s.conjugate_mirror ? gathered(steps.first, steps.end, std::true_type{})
                                  : gathered(steps.first, steps.end, std::false_type{});
      const Product<Complex32> q{p.alpha, s.a(all, steps), p.b, p.beta, p.c};
      float* at = to + 2 * steps.first * W::lanes;
      s.conjugate_stored ? columns_of_a<W, true>(q, first, count, at) : columns_of_a<W>(q, first, count, at);
    };
    // Steps before `first` lie below the rows, steps from `end` above them.
    beside({0, first}, s.lower);
    diagonal_block<W>(p.alpha, s, first, end, to + 2 * first * W::lanes);
    beside({end, order}, !s.lower);
  }

  /// The rows of alpha·S of `Order`, four to seven, from the left, as `one_tile` takes them from
  /// `columns_of_a` on S written out: rows 0 to 3 and then the rest, each block four lanes of rows step by
  /// step, its real parts and then its imaginary ones, `2·ks` steps of four apart; the lanes past the order
  /// hold zeros, the completing step of an odd depth nothing. Each element is read from where the triangle
  /// holds it, the addresses fixed by the order, with the operations of the lanes of `columns_of_a`; where
  /// `Conjugate`, a mirror's conjugate by a change of sign, and the diagonal `s.diagonal`'s. Written out
  /// first and then packed, the square took a third of `CSYMM('L','L', 5,6, ...)`.
  template <int Order, bool Lower, bool Conjugate>
  VORN_INLINE static void pack_small_mirrored(Complex32 alpha, const Mirrored& s, float* to) {
    static_assert(Order >= Quad::lanes && Order < 2 * Quad::lanes);
    constexpr int ks = Order + Order % 2;
    const Complex32* a = s.a.data();
    const Index lda = s.a.ld();
    const Quad ar = Quad::splat(alpha.re), minus_ai = Quad::splat(alpha.im * -1.0F),
               plus_ai = Quad::splat(alpha.im * 1.0F);
    // Element (r, k) of S: the stored triangle's, or its mirror's, or on a Hermitian diagonal `s.diagonal`'s.
    auto at = [&](int r, int k) VORN_INLINE_LAMBDA {
      if (Conjugate && r == k) return s.diagonal + k;
      return (Lower ? r >= k : r <= k) ? a + r + k * lda : a + k + r * lda;
    };
    // Rows r and r + 1 of step k, those past the order zeros.
    auto two = [&](int r, int k) VORN_INLINE_LAMBDA {
      if (r >= Order) return _mm_setzero_ps();
      const __m128 x = one_element(at(r, k));
      return r + 1 < Order ? _mm_loadh_pi(x, reinterpret_cast<const __m64*>(at(r + 1, k))) : x;
    };
    unrolled<2>([&](auto b) VORN_INLINE_LAMBDA {
      constexpr int first = decltype(b)::value * Quad::lanes;
      if constexpr (first < Order)
        unrolled<Order>([&](auto step) VORN_INLINE_LAMBDA {
          constexpr int k = decltype(step)::value;
          Parts<Quad> x = Parts<Quad>::of(Quad{two(first, k)}, Quad{two(first + 2, k)});
          if constexpr (Conjugate) {
            constexpr auto flip = [](int r) { return Lower ? r < k : r > k; };
            const __m128 signs = _mm_castsi128_ps(
                _mm_setr_epi32(flip(first) ? int(0x80000000) : 0, flip(first + 1) ? int(0x80000000) : 0,
                               flip(first + 2) ? int(0x80000000) : 0, flip(first + 3) ? int(0x80000000) : 0));
            x.im = Quad{_mm_xor_ps(x.im.raw, signs)};
          }
          float* into = to + (first / Quad::lanes * ks + k) * 2 * Quad::lanes;
          (x.re * ar + x.im * minus_ai).store(into);
          (x.im * ar + x.re * plus_ai).store(into + Quad::lanes);
        });
    });
  }

  /// A product short of a tile in its columns and its depth, and in its rows or as `one_tile_takes_rows`
  /// says: every tile of it is short in two directions or more, so nothing is fused, and whatever the shares,
  /// each element sees the operations of `rows` on the path of its row. Rows by eights in the lanes, a column
  /// at a time; the last one to four rows of two columns in the halves, or one or two on the scalar path
  /// beside enough columns with the columns in the lanes (`scalar_rows_across`). A and C are read where they
  /// lie, A times alpha once for all columns, or (`Formed`, of an A as stored beside one or two columns,
  /// where a copy would be read once or twice) in registers as each step's rows are read, whole registers of
  /// rows beside both columns at once; B's steps are broadcast from where they lie. Aligned on a line of
  /// code: placed wherever the code beside it left it, the smallest products ran up to 14% slower with the
  /// same instructions. `Crowded` where `crowded_tile_pairs` takes the product, each element as elsewhere: in
  /// a way of its own, since the test in every call's code took `CGEMM('T','C', 27,24,1, ...)` 175 ns → 250;
  /// `InTurn` where `blocks_in_turn` says so, in another. `Held` where the stores of C are held
  /// (held_stores.h), the fences between the groups of columns of the rows on the scalar path.
  /// Given `s`, of alpha·S, whose blocks of rows `rows_of_mirrored` packs from its triangle; or the blocks
  /// of rows themselves, packed as `cover` would lay them out.
  template <bool Formed, bool Crowded = false, bool InTurn = false, bool Held = false,
            class Source = std::nullptr_t>
  __attribute__((aligned(64))) static void one_tile(const Product<Complex32>& p, Source s = {}) {
    constexpr bool packed = std::is_same_v<Source, const float*>;
    const Index m = p.m(), n = p.n(), k = p.k(), ks = round_up(k, 2), ldc = p.c.ld();
    const Index grouped = k > deepest_scalar ? round_down(m, 4) : 0;
    struct Block {
      Index first, count;
      const float* a;
    };
    Block blocks[2 * largest_tile_size / Quad::lanes];
    alignas(32) float a[Formed || packed ? 1 : 2 * largest_tile_size * largest_tile_size];
    int block_count = 0;
    std::conditional_t<packed, const float*, float*> to = a;
    if constexpr (packed) to = s;
    // The rows of a path: by eights, then by at most four.
    auto cover = [&](Index first, Index end) {
      const int first_block = block_count;
      for (Index i = first; i < end; ++block_count) {
        const Index count = end - i >= V::lanes ? V::lanes : min(end - i, Quad::lanes);
        blocks[block_count] = {i, count, to};
        if constexpr (Formed || packed) {
          // Nothing to copy.
        } else if constexpr (!std::is_null_pointer_v<Source>) {
          count == V::lanes ? rows_of_mirrored<V>(p, *s, i, count, to)
                            : rows_of_mirrored<Quad>(p, *s, i, count, to);
        } else if (p.a.is_transposed()) {
          count == V::lanes ? pack_a<V>(p, i, i + count, ks, to) : pack_a<Quad>(p, i, i + count, ks, to);
        } else {
          count == V::lanes ? columns_of_a<V>(p, i, count, to) : columns_of_a<Quad>(p, i, count, to);
        }
        to += 2 * ks * (count == V::lanes ? V::lanes : Quad::lanes);
        i += count;
      }
      return std::pair{first_block, block_count};
    };
    const auto vector_blocks = cover(0, grouped), scalar_blocks = cover(grouped, m);

    const bool transposed = p.b.is_transposed();
    const Index b_step = transposed ? p.b.stored.ld() : 1;
    auto b_column = [&](Index j) { return transposed ? &p.b.stored(j, 0) : &p.b.stored(0, j); };
    const Scaling<V> beta(p.beta);
    const V zero = V::zero();

    // One block by one column, or by two in the halves (`Pair`), or by `Sets` such pairs side by side; the
    // vector path if `Grouped`.
    auto column = [&]<bool Grouped, bool Halves, bool Pair, bool Conjugated, int Sets = 1>(const Block& block,
                                                                                           Index j) {
      const Index apart = Pair ? ldc : 0;
      Complex32* c[Sets];
      Parts<V> old[Sets];
      const float *b0[Sets], *b1[Sets];
      unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
        const Index first = j + (Pair ? 2 : 1) * t;
        c[t] = &p.c(block.first, first);
        old[t] = beta([&] VORN_INLINE_LAMBDA {
          if constexpr (Halves) {
            return some_rows(c[t], apart, block.count);
          } else {
            return Parts<V>::load(c[t]);
          }
        });
        b0[t] = as_reals(b_column(first));
        b1[t] = Pair ? as_reals(b_column(first + 1)) : b0[t];
      });
      const auto x = rows_of_a<Formed, Halves>(p, block.first, block.count, block.a);
      auto b_of = [&](int t, Index l, int part) VORN_INLINE_LAMBDA {
        const Index at = 2 * l * b_step + part;
        V y;
        if constexpr (Halves) {
          y = Halves::joined(Quad{_mm_broadcast_ss(b0[t] + at)}, Quad{_mm_broadcast_ss(b1[t] + at)});
        } else {
          y = V::splat(b0[t][at]);
        }
        if constexpr (Conjugated)
          if (part == 1) y = zero - y;
        return y;
      };
      constexpr Index lanes = Halves ? Quad::lanes : V::lanes;
      auto a_of = [&](Index l, int part) VORN_INLINE_LAMBDA {
        if constexpr (Formed) {
          return x(l, part);
        } else if constexpr (Halves) {
          return Halves::a(x + (2 * l + part) * lanes);
        } else {
          return V::load(x + (2 * l + part) * lanes);
        }
      };
      V s[Sets][8];
      auto take = [&](Index l, int to) VORN_INLINE_LAMBDA {
        V xr = a_of(l, 0), xi = a_of(l, 1);
        unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
          V re = b_of(t, l, 0), im = b_of(t, l, 1);
          s[t][to] = step<false>(xr, re, s[t][to]), s[t][to + 1] = step<false>(xi, im, s[t][to + 1]);
          s[t][to + 2] = step<false>(xr, im, s[t][to + 2]), s[t][to + 3] = step<false>(xi, re, s[t][to + 3]);
        });
      };
      {
        V xr = a_of(0, 0), xi = a_of(0, 1);
        unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
          V re = b_of(t, 0, 0), im = b_of(t, 0, 1);
          s[t][0] = xr * re + old[t].re, s[t][1] = xi * im, s[t][2] = xr * im + old[t].im, s[t][3] = xi * re;
        });
      }
      Parts<V> total[Sets];
      if constexpr (Grouped) {
        V xr = a_of(1, 0), xi = a_of(1, 1);
        unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
          V re = b_of(t, 1, 0), im = b_of(t, 1, 1);
          s[t][4] = xr * re, s[t][5] = xi * im, s[t][6] = xr * im, s[t][7] = xi * re;
        });
        Index l = 2;
        for (; l + 1 < k; l += 2) take(l, 0), take(l + 1, 4);
        if (l < k) take(l, 0);
        unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
          total[t] = {(s[t][0] + s[t][4]) - (s[t][1] + s[t][5]), (s[t][2] + s[t][3]) + (s[t][6] + s[t][7])};
        });
      } else {
        for (Index l = 1; l < k; ++l) take(l, 0);
        unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA { total[t] = {s[t][0] - s[t][1], s[t][2] + s[t][3]}; });
      }
      unrolled<Sets>([&](auto t) VORN_INLINE_LAMBDA {
        // The completing step of an odd depth: see `rows`.
        if (k % 2 == 1) total[t] = {total[t].re + zero, total[t].im + zero};
        total[t] = times_one<V>(total[t]);
        if constexpr (Halves) {
          put_some_rows(total[t], c[t], apart, block.count);
        } else {
          total[t].store(c[t]);
        }
      });
    };
    // Where the blocks do not go in turn, `crowded_tile_pairs` says what `crowded_pairs` does, whose shorter
    // test leaves the code of the way block by block as the compiler made it before (a column of eight rows
    // in line, 700 instructions a call fewer at `CGEMM('C','C', 8,24,3, ..., C,512)`).
    const Index crowded = InTurn ? crowded_tile_pairs(p) : Crowded ? crowded_pairs(p) : 0;
    auto blocks_of = [&]<bool Grouped, bool Conjugated>(std::pair<int, int> range) {
      [[maybe_unused]] HeldStores<Held> gate(p);
      for (int q = range.first; q < range.second; ++q) {
        const Block& block = blocks[q];
        if (block.count == V::lanes) {
          // Two columns formed take both at once, which share each step of alpha·A.
          if constexpr (Formed)
            if (n == 2) {
              column.template operator()<Grouped, false, false, Conjugated, 2>(block, 0);
              continue;
            }
          for (Index j = 0; j < n; ++j)
            column.template operator()<Grouped, false, false, Conjugated>(block, j);
          continue;
        }
        if constexpr (!Grouped)
          // The count of columns first: the smallest products then pay one test.
          if (!Crowded && n >= 5 && block.count < Quad::lanes && across_takes(block.count, n)) {
            const float* x = block.a;
            const Index i = block.first;
            block.count == 1 ? scalar_rows_across<1, Conjugated, Held>(p, x, i)
                             : scalar_rows_across<2, Conjugated, Held>(p, x, i);
            continue;
          }
        Index j = 0;
        if constexpr (InTurn && !Grouped) {
          // Both blocks of the scalar path beside the same columns.
          const Block& next = blocks[++q];
          if (crowded == 2)
            for (; j + 4 <= n; j += 4) {
              column.template operator()<Grouped, true, true, Conjugated, 2>(block, j);
              column.template operator()<Grouped, true, true, Conjugated, 2>(next, j);
            }
          for (; j + 2 <= n; j += 2) {
            column.template operator()<Grouped, true, true, Conjugated>(block, j);
            column.template operator()<Grouped, true, true, Conjugated>(next, j);
          }
          if (j < n) {
            column.template operator()<Grouped, true, false, Conjugated>(block, j);
            column.template operator()<Grouped, true, false, Conjugated>(next, j);
          }
          continue;
        }
        // On the scalar path the sums of one pair wait on a step's latency, which a second pair fills.
        if constexpr (!Grouped)
          if (!Crowded || crowded == 2)
            for (; j + 4 <= n; j += 4) {
              column.template operator()<Grouped, true, true, Conjugated, 2>(block, j);
              if constexpr (Held) gate.after(4);
            }
        // The fences discarded where not `Held`, and no more than those: with `gate` taken from `one_tile` by
        // reference, even a call that did nothing took the column of eight rows out of line
        // (`CGEMM('N','C', 8,28,2, ..., C,256)` 1,853 → 2,619 instructions a call in this way).
        for (; j + 2 <= n; j += 2) {
          column.template operator()<Grouped, true, true, Conjugated>(block, j);
          if constexpr (Held) gate.after(2);
        }
        if (j < n) column.template operator()<Grouped, true, false, Conjugated>(block, j);
      }
    };
    // Beside four to eight columns the last block of either path, a block of four rows on the vector path, or
    // one or two rows on the scalar path, may go four columns at a time (`halves_rows_in_place`,
    // `rows_across_in_place`). Taken here, apart from `blocks_of`, whose code then stays as the compiler made
    // it: with them in it, it took the column of eight rows out of line (`CGEMM('C','C', 8,7,3, ...)` 782 →
    // 961 instructions a call). Each block writes rows of its own, so their order changes no bit.
    auto both_paths = [&]<bool Conjugated>() {
      auto [vector_first, vector_end] = vector_blocks;
      auto [scalar_first, scalar_end] = scalar_blocks;
      const bool few = !Crowded && !Held && n >= 4 && n <= 8;
      const Block* four = few && k >= shallowest_across_few && vector_end > vector_first &&
                                  blocks[vector_end - 1].count == Quad::lanes
                              ? &blocks[vector_end - 1]
                              : nullptr;
      const Block* last = scalar_end > scalar_first ? &blocks[scalar_end - 1] : nullptr;
      if (!few || !last || !(last->count == 1 || (last->count == 2 && k >= shallowest_across_few)))
        last = nullptr;
      blocks_of.template operator()<true, Conjugated>({vector_first, vector_end - (four ? 1 : 0)});
      if (four) halves_rows_in_place<Conjugated>(p, four->a, four->first);
      blocks_of.template operator()<false, Conjugated>({scalar_first, scalar_end - (last ? 1 : 0)});
      if (last)
        last->count == 1 ? rows_across_in_place<1, Conjugated>(p, last->a, last->first)
                         : rows_across_in_place<2, Conjugated>(p, last->a, last->first);
    };
    p.b.op == Op::adjoint ? both_paths.template operator()<true>() : both_paths.template operator()<false>();
  }

  /// Whether `one_step` takes a product that `one_tile` would: one step beside a few columns, where one
  /// tile's copy of A times alpha costs more than going down each column.
  static constexpr bool one_step_takes(Index m, Index n, Index k) {
    return k == 1 && m >= Quad::lanes && n < (m > 8 ? 8 : 4);
  }

  /// A single step of half a register of rows or more, as `run` would make it: down each column, where the
  /// copies of A and B of `run`'s blocks cost more than the products.
  static void one_step(const Product<Complex32>& p, Index shares) {
    p.m() >= V::lanes ? columns_in_turn<1>(p, shares) : columns_in_turn<1, Quad>(p, shares);
  }

  /// Whether `columns_in_turn` takes a product of `m` rows by `n` columns and `k` steps that `one_tile` or
  /// the blocks would make, of two to four steps: more rows than a wide register, not a multiple of it,
  /// beside fewer columns than a tile. Its rows past the whole registers cost one more register a column,
  /// where the blocks and one tile's way, which take five to seven of them on the scalar path, took up to
  /// two and a half times as long as at a multiple of a register (`CGEMM('N','N', 125,3,2, ...)` 354 ns
  /// against 149 at 128 rows). One to four rows past them take a register's halves beside two columns, and
  /// ran as fast or faster there below 25 rows (`('C','C', 9,31,3, ...)` 0.79 of their speed in turn,
  /// `('N','N', 19,4,2, ...)` 0.92).
  static constexpr bool in_turn_takes(Index m, Index n, Index k) {
    return V::lanes == 8 && k > 1 && k <= deepest_scalar && m > V::lanes && m % V::lanes != 0 &&
           (m % V::lanes > Quad::lanes || m > 3 * V::lanes) && n < fused_tile_size;
  }

  /// Aligned, as `columns_in_turn` is.
  [[gnu::aligned(64)]] static void run(const Product<Complex32>& p, Index shares) {
    // Columns whose rows do not fill their registers go faster two at a time in the blocks below, but as
    // `in_turn_takes` says.
    if (p.m() % V::lanes == 0 || in_turn_takes(p.m(), p.n(), p.k())) switch (p.k()) {
        case 1: return columns_in_turn<1>(p, shares);
        case 2: return columns_in_turn<2>(p, shares);
        case 3: return columns_in_turn<3>(p, shares);
        case 4: return columns_in_turn<4>(p, shares);
        default: break;
      }
    by_blocks(p, shares, [&p](auto width, Index first, Index end, Index ks, float* to) VORN_INLINE_LAMBDA {
      pack_a<typename decltype(width)::type>(p, first, end, ks, to);
    });
  }

  /// The eight steps of eight rows of S whose block on its diagonal starts at `corner`, each step's elements
  /// of the rows side by side in `to`: each step's column of the block where it holds the stored triangle and
  /// the diagonal, or `diagonal`'s element there if given, and else the step's row, turned in registers; the
  /// sign of the imaginary part flipped where S conjugates. The columns are read whole, the other triangle's
  /// elements too, and each element is moved as it lies. Out of line: in line, it moved the code after it in
  /// its object, and `CGEMM('C','C', 11,4,14, ...)` took 152 ns against 130 with the same instructions.
  [[gnu::noinline]] static void write_out_diagonal_block(const Mirrored& s, const Complex32* corner,
                                                         Index lda, const Complex32* diagonal,
                                                         Complex32* to) {
    const auto* at = reinterpret_cast<const double*>(corner);
    __m256d low[8], high[8];  // rows 0 to 3 and 4 to 7 of each column of the block
    for (int j = 0; j < 8; ++j)
      low[j] = _mm256_loadu_pd(at + j * lda), high[j] = _mm256_loadu_pd(at + j * lda + 4);
    // The rows of four columns, from their four elements at a time.
    auto turn = [](const __m256d* c, __m256d* r) VORN_INLINE_LAMBDA {
      const __m256d t0 = _mm256_unpacklo_pd(c[0], c[1]), t1 = _mm256_unpackhi_pd(c[0], c[1]),
                    t2 = _mm256_unpacklo_pd(c[2], c[3]), t3 = _mm256_unpackhi_pd(c[2], c[3]);
      r[0] = _mm256_permute2f128_pd(t0, t2, 0x20), r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
      r[2] = _mm256_permute2f128_pd(t0, t2, 0x31), r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    };
    __m256d rows[2][2][4];  // [rows of four][columns of four][row]
    turn(low, rows[0][0]), turn(low + 4, rows[0][1]), turn(high, rows[1][0]), turn(high + 4, rows[1][1]);
    auto* out = reinterpret_cast<double*>(to);
    const auto* on_diagonal = reinterpret_cast<const double*>(diagonal);
    // The sign bit of an element's imaginary part, for the lanes below the diagonal and for those above it.
    const __m256d sign = _mm256_castsi256_pd(_mm256_set1_epi64x(std::int64_t(std::uint64_t{1} << 63))),
                  zero = _mm256_setzero_pd(),
                  flip_below = (s.lower ? s.conjugate_stored : s.conjugate_mirror) ? sign : zero,
                  flip_above = (s.lower ? s.conjugate_mirror : s.conjugate_stored) ? sign : zero;
    auto steps = [&](auto lower) VORN_INLINE_LAMBDA {
      unrolled<8>([&](auto k) VORN_INLINE_LAMBDA {
        unrolled<2>([&](auto h) VORN_INLINE_LAMBDA {
          // The lanes of this half that take the column, those of the stored triangle and the diagonal; those
          // past the diagonal; and the diagonal's.
          constexpr int first = 4 * decltype(h)::value, step = decltype(k)::value;
          constexpr bool below = decltype(lower)::value;
          constexpr auto lanes = [](auto take) {
            int bits = 0;
            for (int l = 0; l < 4; ++l) bits |= int(take(first + l)) << l;
            return bits;
          };
          constexpr int stored = lanes([](int l) { return below ? l >= step : l <= step; }),
                        past = lanes([](int l) { return l > step; }),
                        on = lanes([](int l) { return l == step; });
          const __m256d column = h == 0 ? low[k] : high[k];
          __m256d x = _mm256_blend_pd(rows[k / 4][h][k % 4], column, stored);
          if constexpr (on != 0)
            if (on_diagonal != nullptr) x = _mm256_blend_pd(x, _mm256_broadcast_sd(on_diagonal + k), on);
          const __m256d flip = _mm256_blend_pd(_mm256_blend_pd(flip_above, flip_below, past), zero, on);
          _mm256_store_pd(out + 8 * k + 4 * h, _mm256_xor_pd(x, flip));
        });
      });
    };
    s.lower ? steps(std::true_type{}) : steps(std::false_type{});
  }

  /// Steps `first`, ..., `end` - 1 of as many rows of S from `first`, the block on its diagonal, as `pack_a`
  /// leaves them: each step's elements gathered from where the triangle holds them, those of a whole block of
  /// eight rows by `write_out_diagonal_block`, with the operations of the lanes of `columns_of_a`, a
  /// conjugate by a change of sign.
  template <Simd W>
  VORN_INLINE static void diagonal_block(Complex32 alpha, const Mirrored& s, Index first, Index end,
                                         float* to) {
    using Bits = std::conditional_t<W::lanes == 8, __v8si, __v4si>;
    auto bits = [](W x) VORN_INLINE_LAMBDA { return reinterpret_cast<Bits>(x.raw); };
    const W ar = W::splat(alpha.re), minus_ai = W::splat(alpha.im * -1.0F),
            plus_ai = W::splat(alpha.im * 1.0F);
    // Rows and steps from `first`: step k of row i lies at corner[i + k·lda] if i is on the stored side of
    // the diagonal, else at corner[k + i·lda].
    const W rows = W::generate([](int l) VORN_INLINE_LAMBDA { return float(Parts<W>::row_of_lane(l)); });
    const Index count = end - first, lda = s.a.ld();
    const Complex32* corner = &s.a(first, first);
    // A whole block is written out first, step by step, as the gathers below leave it, by the fused kernels
    // that run at 256 bits. The unfused ones keep the gathers: with that code among them, the unfused kernels
    // linked after them lay 2.5 KB further on, and `CSYMM('R','U', 57,2, ...)`, across the lines of C, took
    // 82 ns against 65.
    if constexpr (Isa::fused && W::lanes == 8)
      if (count == 8) {
        alignas(32) Complex32 whole[8 * 8];
        write_out_diagonal_block(s, corner, lda, s.diagonal != nullptr ? s.diagonal + first : nullptr, whole);
        for (Index k = 0; k < count; ++k, to += 2 * W::lanes) {
          const Parts<W> x = Parts<W>::load(whole + 8 * k);
          (x.re * ar + x.im * minus_ai).store(to);
          (x.im * ar + x.re * plus_ai).store(to + W::lanes);
        }
        return;
      }
    const float minus_zero = -0.0F;
    const Bits sign = bits(W::splat(minus_zero)),
               below = (s.lower ? s.conjugate_stored : s.conjugate_mirror) ? sign : Bits{},
               above = (s.lower ? s.conjugate_mirror : s.conjugate_stored) ? sign : Bits{},
               present = rows.raw < W::splat(float(count)).raw;
    for (Index k = 0; k < count; ++k, to += 2 * W::lanes) {
      const Complex32 *column = corner + k * lda, *row = corner + k,
                      *on_diagonal = s.diagonal != nullptr ? s.diagonal + first + k : column + k;
      Parts<W> x = Parts<W>::gather_at([&](Index i) VORN_INLINE_LAMBDA {
        i = min(i, count - 1);
        return i == k ? on_diagonal : (i > k) == s.lower ? column + i : row + i * lda;
      });
      const W step = W::splat(float(k));
      const Bits flip = ((rows.raw > step.raw) & below) | ((rows.raw < step.raw) & above);
      x.re = {reinterpret_cast<typename W::Raw>(bits(x.re) & present)};
      x.im = {reinterpret_cast<typename W::Raw>((bits(x.im) ^ flip) & present)};
      (x.re * ar + x.im * minus_ai).store(to);
      (x.im * ar + x.re * plus_ai).store(to + W::lanes);
    }
  }

  /// Rows `first`, ..., `end` - 1 of S, at most `W::lanes` of them, as `pack_a` leaves those of S written
  /// out: the steps on either side of the block on the diagonal straight from the triangle or from its
  /// mirror, each as it lies, and that block by `diagonal_block`.
  template <Simd W>
  static void pack_mirrored(const Product<Complex32>& p, const Mirrored& s, Index first, Index end, Index ks,
                            float* to) {
    const Index order = p.k(), count = end - first;
    // The steps `steps` into their place, and the zeros past the depth after the last of them.
    auto part = [&](Range steps, const auto& pack) {
      if (!steps.empty())
        pack(steps, steps.end == order ? ks - steps.first : steps.size(), to + 2 * steps.first * W::lanes);
    };
    auto beside = [&](Range steps, bool straight) {
      part(steps, [&](Range steps, Index depth, float* at) {
        if (!straight) {
          const Op op = s.conjugate_mirror ? Op::adjoint : Op::transpose;
          return pack_a<W>({p.alpha, {s.a(steps, all), op}, p.b, p.beta, p.c}, first, end, depth, at);
        }
        const Product<Complex32> q{p.alpha, s.a(all, steps), p.b, p.beta, p.c};
        s.conjugate_stored ? pack_a<W, true>(q, first, end, depth, at) : pack_a<W>(q, first, end, depth, at);
      });
    };
    // Steps before `first` lie below the rows, steps from `end` above them.
    beside({0, first}, s.lower);
    part({first, end}, [&](Range, Index depth, float* at) {
      diagonal_block<W>(p.alpha, s, first, end, at);
      if (count < depth) std::fill_n(at + 2 * count * W::lanes, 2 * W::lanes, 0.0F);
    });
    beside({end, order}, !s.lower);
  }

  /// `run` of the product by alpha·S, whose blocks of rows are packed from its triangle.
  [[gnu::aligned(64)]] static void run_mirrored(const Product<Complex32>& p, const Mirrored& s,
                                                Index shares) {
    by_blocks(p, shares, [&](auto width, Index first, Index end, Index ks, float* to) VORN_INLINE_LAMBDA {
      pack_mirrored<typename decltype(width)::type>(p, s, first, end, ks, to);
    });
  }

  /// Whether the blocks read B where it lies, not a copy: if it is as stored, and C's rows fill at most a
  /// register, so that each column of B is read once or twice, and the copy would cost more than the reads
  /// it makes nearer (TN 4×122×94: a fifth of the call). Those blocks never read the zero step that
  /// completes an odd depth; its copy took a tenth of `CGEMM('N','N', 4,6,67, ...)`.
  static bool b_where_it_lies(const Product<Complex32>& p) {
    return p.b.op == Op::none && p.m() <= V::lanes && !b_by_fours(p);
  }

  /// The blocks of `run`, each block of rows of A packed by `pack_rows(width, first, end, ks, to)` as
  /// `pack_a` packs them.
  VORN_INLINE static void by_blocks(const Product<Complex32>& p, Index shares, const auto& pack_rows) {
    const Index u = tile_size(), m = p.m(), n = p.n(), ks = round_up(p.k(), 2);
    // A pass of whole fours of columns leaves no columns over to the blocks of fewer, which waste lanes, but
    // at the end of a strip.
    const Index room_cols = b_room / (2 * ks),
                pass_cols = room_cols >= 4 ? round_down(room_cols, 4) : max(1, room_cols);
    alignas(32) float a[2 * largest_tile_size * largest_tile_size];
    alignas(32) Complex32 b[b_room / 2];
    for (Index tile = 0; tile < m; tile += u) {
      const Index mm = min(u, m - tile), grouped = p.k() > deepest_scalar ? round_down(mm, 4) : 0;
      float* to = a;
      for_each_block(mm, grouped, [&](Index i, Index count, auto width, auto) {
        using W = typename decltype(width)::type;
        pack_rows(width, tile + i, tile + i + count, ks, to);
        to += 2 * ks * W::lanes;
      });
      // Where the blocks read the columns of a pass, and how far apart.
      const Complex32* b_columns = b;
      Index b_apart = ks;
      auto multiply = [&](Range cols, auto fusion) {
        const float* from = a;
        for_each_block(mm, grouped, [&](Index i, Index count, auto width, auto path) {
          using W = typename decltype(width)::type;
          block<decltype(fusion), path, W>(p, from, tile + i, count, b_columns, cols, b_apart);
          from += 2 * ks * W::lanes;
        });
      };
      // The strips of each share, as the tiles take them: a tile of the depth is fused if no more than one
      // of its rows, its columns and its steps falls short of the tile's order.
      const Index last_steps = p.k() - round_down(p.k() - 1, u);
      for (Index share = 0; share < min(shares, n); ++share) {
        auto [begin, end] = thread_partition(shares, share, {0, n});
        for (Index strip = begin; strip < end; strip += u) {
          const Index strip_end = min(end, strip + u);
          const int short_sides = (mm < u) + (strip_end - strip < u);
          const bool whole = short_sides <= 1, last = short_sides + (last_steps < u) <= 1;
          for (Index j = strip; j < strip_end; j += pass_cols) {
            const Range cols{j, min(strip_end, j + pass_cols)};
            if (b_where_it_lies(p)) {
              b_columns = &p.b.stored(0, cols.first), b_apart = p.b.stored.ld();
            } else {
              b_by_fours(p) ? pack_b_by_fours(p, cols, ks, b) : pack_b(p, cols, ks, b);
            }
            auto with = [&](auto several, auto scalar_last) {
              if constexpr (Isa::fused) {
                if (last) return multiply(cols, Fusion<true, true, several, scalar_last>{});
                if constexpr (several)
                  if (whole) return multiply(cols, Fusion<true, false, several, scalar_last>{});
              }
              multiply(cols, Fusion<false, false, several, scalar_last>{});
            };
            if (p.k() <= u) {
              with(std::false_type{}, std::false_type{});
            } else if (last_steps <= deepest_scalar) {
              with(std::true_type{}, std::true_type{});
            } else {
              with(std::true_type{}, std::false_type{});
            }
          }
        }
      }
    }
  }
};

}  // namespace
}  // namespace vorn::blas::cgemm
