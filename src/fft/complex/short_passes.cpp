// Each stage loads its butterflies' inputs from the numbers that the stage before it left, at places known
// as the code is made, so that the data of a short plan stays in registers, or spills to the stack, and no
// loop or call comes between the stages.
#include "fft/complex/short_passes.h"

#include "fft/complex/algorithms.h"
#include "fft/complex/butterfly_makers.h"
#include "fft/complex/factor.h"

namespace vorn::fft {
namespace {

/// The stages of a design, as `for_each_stage` makes them from its list, with their butterflies.
template <Scalar T, const ShortPassDesign& Design>
struct ShortStages {
  static constexpr Index factor_count = [] {
    Index count = 0;
    while (count < std::ssize(Design.factors) && Design.factors[count] != 0) ++count;
    return count;
  }();
  static constexpr auto listed = [] {
    std::array<Stage, most_codelet_stages> stages{};
    Index count = 0;
    std::span<const Index> factors(Design.factors.data(), std::size_t(factor_count));
    for_each_stage<T>(Design.n, Design.algorithm, factors, [&](const Stage& stage) {
      if (count < most_codelet_stages) stages[count] = stage;
      ++count;
    });
    return std::pair{stages, count};
  }();
  static constexpr Index count = listed.second;
  static_assert(count >= 2 && count <= most_codelet_stages, "a one-pass plan has two to six stages");
  static constexpr std::array<Stage, most_codelet_stages> stages = listed.first;

  static constexpr Butterfly butterfly(Index i) {
    return method_of(Design.algorithm, stages[i], {is_single<T>, false, factor_count % 2 == 1}).butterfly;
  }

  /// Whether each stage has a butterfly that needs nothing of the arithmetic of its plan, and no stage scales
  /// inside its butterfly: the factors of the first and last stages are then all that a plan adds.
  static constexpr bool plain = [] {
    for (Index i = 0; i < count; ++i) {
      if (stages[i].direct || !in_codelets(butterfly(i))) return false;
      for (bool scaled : {false, true})
        if (method_of(Design.algorithm, stages[i], {is_single<T>, scaled, factor_count % 2 == 1}).scaled ==
                Scaled::inside &&
            stages[i].last())
          return false;
    }
    return Design.algorithm != Algorithm::by_rows;
  }();
  static_assert(plain, "a one-pass plan runs by columns, with butterflies that codelets have");

  /// Where a scale other than 1 multiplies the last stage: its inputs or its outputs.
  static constexpr Scaled scaled_place =
      method_of(Design.algorithm, stages[count - 1], {is_single<T>, true, factor_count % 2 == 1}).scaled;

  /// Where the real part of the twiddle of output s in group k of stage I lies in the table, and its
  /// imaginary part.
  static constexpr std::pair<Index, Index> twiddle_at(Index i, Index s, Index k) {
    for (const Stretch& stretch : stretches<T>(Design.algorithm, stages[i]))
      if (!stretch.groups.empty() && k >= stretch.groups.first && k < stretch.groups.end) {
        Index re =
            stretch.offset + stretch.layout.at(k - stretch.groups.first) + (s - 1) * stretch.layout.output;
        return {re, re + stretch.layout.imaginary};
      }
    return {-1, -1};
  }
};

/// A vector of two halves.
template <Simd W>
VORN_INLINE W halves(typename W::Half low, typename W::Half high) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return W{__builtin_shufflevector(low.raw, high.raw, I...)};
  }
  (std::make_integer_sequence<int, W::lanes>{});
}

template <Scalar T, class Isa, const ShortPassDesign& Design>
struct ShortPass {
  using R = RealOf<T>;
  using S = ShortStages<T, Design>;
  static constexpr Index n = Design.n;
  /// As many numbers in each vector as a register holds, or one in a narrow design.
  static constexpr int numbers = Design.narrow ? 1 : std::max(Isa::vector_bytes / (2 * int(sizeof(R))), 1);

  static constexpr Index output_place(Index l, Index r, Index s, Index c) {
    return s * l + c % l + c / l * l * r;
  }

  /// The factors of stage I.
  template <Index I>
  VORN_INLINE static T before(const CodeletStages<T>& all, const EndStage<T>& end) {
    if constexpr (I == S::count - 1) {
      return end.before;
    } else {
      return all.before[I];
    }
  }

  /// Butterflies C, C + 1, ... of stage I, one in each number of a W: butterfly c is column c mod l of group
  /// c div l, so that input t of neighbouring butterflies are neighbours, element t·l·m + c. Output s of
  /// column j in group k goes to element s·l + j + k·l·r.
  template <Index I, class W, Index C, FactorKind Before, FactorKind After>
  VORN_INLINE static void butterflies(const CodeletStages<T>& all, const EndStage<T>& end, const R* in,
                                      R* out) {
    constexpr Stage shape = S::stages[I];
    constexpr Index r = shape.radix, l = shape.l, m = shape.m;
    constexpr auto butterfly = std::get<Index(S::butterfly(I))>(butterfly_makers<T>)(Arithmetic<T>{});
    static_assert(decltype(butterfly)::radix == r);
    W x[r];
    unrolled<int(r)>([&](auto t) VORN_INLINE_LAMBDA {
      x[t] = times<Before>(W::load(in + 2 * (t * l * m + C)), repeated<W>(before<I>(all, end)));
    });
    butterfly(x);
    unrolled<int(r)>([&](auto s) VORN_INLINE_LAMBDA {
      W y = x[s];
      if constexpr (shape.last()) {
        y = times<After>(y, repeated<W>(end.after));
      } else if constexpr (s > 0) {
        y = y *
            Multiplier<W>{twiddle_parts<W, I, s, C, 0>(all.table), twiddle_parts<W, I, s, C, 1>(all.table)};
      }
      store<W, l, r, s, C>(y, out);
    });
  }

  /// The real (0) or imaginary (1) parts of the twiddles of output s of butterflies C, C + 1, ... of stage
  /// I, each repeated in the lanes of its number: one splat where they are all of one group.
  template <class W, Index I, Index s, Index C, int Part>
  VORN_INLINE static W twiddle_parts(const R* table) {
    constexpr Index l = S::stages[I].l, count = W::lanes / 2;
    if constexpr (count == 1 || C / l == (C + count - 1) / l) {
      constexpr auto at = S::twiddle_at(I, s, C / l);
      static_assert(at.first >= 0);
      return W::splat(table[Part == 0 ? at.first : at.second]);
    } else {
      using Half = typename W::Half;
      return halves<W>(twiddle_parts<Half, I, s, C, Part>(table),
                       twiddle_parts<Half, I, s, C + count / 2, Part>(table));
    }
  }

  /// Stores output s of butterflies C, C + 1, ..., whole where their places are neighbours, else by halves.
  template <class W, Index l, Index r, Index s, Index C>
  VORN_INLINE static void store(W y, R* out) {
    constexpr Index count = W::lanes / 2;
    if constexpr (count == 1 || C / l == (C + count - 1) / l) {
      y.store(out + 2 * output_place(l, r, s, C));
    } else {
      store<typename W::Half, l, r, s, C>(half<0>(y), out);
      store<typename W::Half, l, r, s, C + count / 2>(half<1>(y), out);
    }
  }

  /// Butterflies C to `count` of stage I, by vectors of `Numbers` numbers and then narrower ones.
  template <Index I, int Numbers, Index C, Index count, FactorKind Before, FactorKind After>
  VORN_INLINE static void stage_from(const CodeletStages<T>& all, const EndStage<T>& end, const R* in,
                                     R* out) {
    constexpr Index whole = (count - C) / Numbers;
    unrolled<int(whole)>([&](auto v) VORN_INLINE_LAMBDA {
      butterflies<I, Vec<R, Isa, 2 * Numbers>, C + v * Numbers, Before, After>(all, end, in, out);
    });
    if constexpr (C + whole * Numbers < count)
      stage_from<I, Numbers / 2, C + whole * Numbers, count, Before, After>(all, end, in, out);
  }

  /// Stage I from `in` to `out`. Only the first stage multiplies its inputs, and only the last its outputs.
  template <Index I, FactorKind Before, FactorKind After>
  VORN_INLINE static void stage(const CodeletStages<T>& all, const EndStage<T>& end, const R* in, R* out) {
    stage_from<I, numbers, 0, S::stages[I].l * S::stages[I].m, Before, After>(all, end, in, out);
  }

  template <EndFactors F>
  [[gnu::noinline]] static void run(const CodeletStages<T>& all, const EndStage<T>& end, const T* from, T* to,
                                    R*) {
    alignas(32) R buffers[2][2 * n];
    unrolled<int(S::count)>([&](auto i) VORN_INLINE_LAMBDA {
      constexpr bool last = i == S::count - 1;
      constexpr FactorKind before = i == 0 ? F.first_before : last ? F.last_before : FactorKind::one;
      constexpr FactorKind after = last ? F.last_after : FactorKind::one;
      const R* in = i == 0 ? as_reals(from) : buffers[(i + 1) % 2];
      R* out = last ? as_reals(to) : buffers[i % 2];
      stage<i, before, after>(all, end, in, out);
    });
  }
};

/// Whether a design runs a function of its own for these factors: those of the usual factors that its plans
/// have, unscaled, or scaled at the last stage where they scale it if the design runs those apart. Any other
/// runs as the last of them, which multiplies by any.
template <Scalar T, const ShortPassDesign& Design>
constexpr bool has_factors(EndFactors factors) {
  constexpr Scaled place = ShortStages<T, Design>::scaled_place;
  bool scaled = factors.last_before == FactorKind::any || factors.last_after == FactorKind::any;
  return (!scaled || Design.scaled_apart) &&
         (factors.last_before != FactorKind::any || place == Scaled::inputs) &&
         (factors.last_after != FactorKind::any || place == Scaled::outputs);
}

/// Factors of 1 change no bit, and factors that conjugate none but the signs of NaNs, whichever of the usual
/// factors runs them.
template <Scalar T, class Isa, const ShortPassDesign& Design>
CodeletFunction<T> pass_of(EndFactors factors) {
  using P = ShortPass<T, Isa, Design>;
  constexpr std::size_t count = std::size(usual_end_factors);
  CodeletFunction<T> found = &P::template run<usual_end_factors[count - 1]>;
  unrolled<count - 1>([&](auto i) {
    if constexpr (has_factors<T, Design>(usual_end_factors[i]))
      if (usual_end_factors[i] == factors) found = &P::template run<usual_end_factors[i]>;
  });
  return found;
}

template <Scalar T, const auto& Designs, std::size_t... I>
FoundCodelet<T> find(const CodeletShape& shape, auto on_design, std::index_sequence<I...>) {
  FoundCodelet<T> found;
  auto consider = [&]<std::size_t Place, const ShortPassDesign& Design = Designs[Place]>() {
    using S = ShortStages<T, Design>;
    if (found.function || Design.n != shape.n || Design.algorithm != shape.algorithm ||
        std::ssize(shape.radices) != S::count)
      return;
    for (Index i = 0; i < S::count; ++i)
      if (shape.radices[i] != S::stages[i].radix || shape.butterflies[i] != S::butterfly(i) ||
          shape.offsets[i] != S::stages[i].offset)
        return;
    found = on_design.template operator()<Design>();
  };
  (consider.template operator()<I>(), ...);
  return found;
}

}  // namespace

template <Scalar T, class Isa>
FoundCodelet<T> find_short_pass(const CodeletShape& shape, ScaleFactors scales) {
  auto make = [&]<const ShortPassDesign & Design>() {
    return FoundCodelet<T>{pass_of<T, Isa, Design>(shape.factors), 0, pass_of<T, Isa, Design>(scales.unit),
                           pass_of<T, Isa, Design>(scales.scaled)};
  };
  auto in = [&]<const auto & Designs>() {
    return find<T, Designs>(shape, make, std::make_index_sequence<std::size(Designs)>{});
  };
  if constexpr (is_single<T>) {
    return in.template operator()<single_short_passes>();
  } else {
    return in.template operator()<double_short_passes>();
  }
}

VORN_INSTANTIATE_COMPLEX(find_short_pass, Target);

}  // namespace vorn::fft
