#include "fft/complex/sweep.h"

#include <tuple>
#include <utility>

#include "fft/complex/butterfly_makers.h"
#include "frame/opaque.h"

namespace vorn::fft {
namespace {

template <Scalar T>
using VecOf = Vec<RealOf<T>, Target>;

/// Where the twiddles of the butterflies in one vector lie.
enum class Twiddling {
  none,
  shared,       ///< the butterflies are of one group
  split,        ///< the real parts are neighbours, and so are the imaginary parts
  interleaved,  ///< the twiddles are neighbours
  paired,       ///< the butterflies are the columns of two groups, half a vector each
  anywhere,     ///< or there are none
};

/// Where the inputs, or the outputs, of the butterflies in one vector lie.
enum class Placing {
  adjacent,    ///< each leg fills a vector
  apart,       ///< anywhere
  transposed,  ///< the legs of each butterfly are neighbours
  halves,      ///< each half of a vector fills a leg of its own
};

/// With twiddles `anywhere`, there may be fewer butterflies than fill the vector.
struct Form {
  Placing inputs, outputs;
  Twiddling twiddling;
};

using enum Placing;
constexpr Form any_form{apart, apart, Twiddling::anywhere};

/// Neighbouring columns of one group, or the same columns of neighbouring groups.
struct Neighbours {
  Index column, group;
  bool along_columns;
  Index count;
  Index across = 1;  ///< columns of each group, when groups are neighbours
};

/// Walks from leg to leg of the butterflies in one vector.
template <Simd V, Placing How, class R>
class Cursor {
 public:
  /// `offset(i)` leads from `first` to butterfly i.
  VORN_INLINE Cursor(R* first, Index step, Index count, auto offset) : place_(first), step_(step) {
    // Spare lanes repeat the last butterfly, and store the same results again.
    unrolled<width<V>>([&](int i)
                           VORN_INLINE_LAMBDA { offsets_[i] = offset(i == 0 ? 0 : min(i, count - 1)); });
  }

  VORN_INLINE R* place() const { return place_; }
  VORN_INLINE V load(Index shift = 0) const {
    return How == adjacent ? V::load(place_ + shift) : gather<V>(place_ + shift, offsets_);
  }
  VORN_INLINE void store(V z) const {
    if constexpr (How == halves) {
      half<0>(z).store(place_ + offsets_[0]);
      half<1>(z).store(place_ + offsets_[width<V> / 2]);
    } else {
      How == adjacent ? z.store(place_) : scatter(z, place_, offsets_);
    }
  }

  /// Loads every leg, as `store_all` stores them.
  template <int Radix>
  VORN_INLINE void load_all(V (&legs)[Radix]) {
    constexpr int side = width<V>, squares = How == transposed ? Radix / side : 0;
    unrolled<squares>([&](int square) VORN_INLINE_LAMBDA {
      V* rows = legs + square * side;
      unrolled<side>([&](int i) VORN_INLINE_LAMBDA { rows[i] = V::load(place_ + offsets_[i]); });
      transpose(rows);
      place_ += V::lanes;
    });
    unrolled<Radix - squares * side>([&](int s) VORN_INLINE_LAMBDA {
      legs[squares * side + s] = load();
      advance();
    });
  }

  /// Stores every leg, and leaves `legs` in disorder.
  template <int Radix>
  VORN_INLINE void store_all(V (&legs)[Radix]) {
    constexpr int side = width<V>, squares = How == transposed ? Radix / side : 0;
    if constexpr (How == transposed && Radix == 2 && side == 4) {
      // Each half of a vector holds both outputs of a butterfly: 0 and 2 of the four, or 1 and 3.
      unrolled<2>([&](auto which) VORN_INLINE_LAMBDA {
        V pairs = interleave<which(), V::lanes / 2, 2>(legs[0], legs[1]);
        half<0>(pairs).store(place_ + offsets_[which]);
        half<1>(pairs).store(place_ + offsets_[which + 2]);
      });
      return;
    }
    unrolled<squares>([&](int square) VORN_INLINE_LAMBDA {
      V* rows = legs + square * side;
      transpose(rows);
      unrolled<side>([&](int i) VORN_INLINE_LAMBDA { rows[i].store(place_ + offsets_[i]); });
      place_ += V::lanes;
    });
    unrolled<Radix - squares * side>([&](int s) VORN_INLINE_LAMBDA {
      store(legs[squares * side + s]);
      advance();
    });
  }

  VORN_INLINE void advance() {
    place_ += step_;
    opaque(place_);  // else the compiler keeps a pointer for every leg, and spills them
  }

 private:
  R* place_;
  Index step_;
  Index offsets_[width<V>];
};

template <Simd V, Placing How, class T>
VORN_INLINE auto cursor(const Legs<T>& legs, Neighbours at) {
  auto* first = as_reals(legs.data + at.column * legs.column + at.group * legs.group);
  return Cursor<V, How, std::remove_pointer_t<decltype(first)>>(
      first, 2 * legs.leg, at.count, [&](Index i) VORN_INLINE_LAMBDA {
        return at.along_columns ? 2 * i * legs.column
                                : 2 * (i / at.across * legs.group + i % at.across * legs.column);
      });
}

/// Yields the twiddles of the butterflies in one vector, from output 1 on.
template <Twiddling Where, Simd V>
class Twiddles {
  using R = typename V::Element;

 public:
  VORN_INLINE Twiddles(const R* table, const TwiddleLayout& layout, Neighbours at)
      : cursor_(table + layout.at(at.group), layout.output, at.count,
                [&](Index i) VORN_INLINE_LAMBDA {
                  return at.along_columns ? 0 : layout.at(at.group + i) - layout.at(at.group);
                }),
        imaginary_(layout.imaginary),
        second_(Where == Twiddling::paired ? layout.at(at.group + 1) - layout.at(at.group) : 0) {}

  VORN_INLINE Multiplier<V> next() {
    Multiplier<V> twiddle = current();
    cursor_.advance();
    return twiddle;
  }

 private:
  VORN_INLINE Multiplier<V> current() const {
    const R* re = cursor_.place();
    if constexpr (Where == Twiddling::shared) {
      return Multiplier<V>::splat(*re, re[imaginary_]);
    } else if constexpr (Where == Twiddling::split) {
      return {load_doubled<V>(re), load_doubled<V>(re + imaginary_)};
    } else if constexpr (Where == Twiddling::interleaved) {
      return {duplicate_even(V::load(re)), duplicate_odd(V::load(re))};
    } else if constexpr (Where == Twiddling::paired) {
      return {split_pair(re, second_), split_pair(re + imaginary_, second_)};
    } else {
      return {duplicate_even(cursor_.load()), duplicate_odd(cursor_.load(imaginary_ - 1))};
    }
  }

  /// One real in the lower half, and the real `distance` further on in the upper.
  VORN_INLINE static V split_pair(const R* first, Index distance) {
    using Half = typename V::Half;
    return joined<V>(Half::splat(first[0]), Half::splat(first[distance]));
  }

  Cursor<V, apart, const R> cursor_;
  Index imaginary_;
  Index second_;  ///< from the twiddles of the first group to those of the second
};

/// Stores each output as soon as it is twiddled, which frees its registers early.
template <class V, int Radix>
VORN_INLINE void store_twiddled(V (&x)[Radix], auto& to, auto twiddles) {
  unrolled<Radix>([&](int s) VORN_INLINE_LAMBDA {
    to.store(s == 0 ? x[0] : x[s] * twiddles.next());
    to.advance();
  });
}

/// Calls `body` for each vector of the butterflies in some columns and groups.
template <Form F, int Width>
VORN_INLINE void for_each_neighbours(Range columns, Range groups, auto body) {
  constexpr bool any = F.twiddling == Twiddling::anywhere;
  if constexpr (F.twiddling == Twiddling::paired) {
    for (Index k = groups.first; k < groups.end; k += 2)
      body(Neighbours{columns.first, k, false, Width, columns.size()});
    return;
  }
  bool along_columns = any ? columns.size() > groups.size()
                           : F.twiddling == Twiddling::none || F.twiddling == Twiddling::shared;
  Range outer = along_columns ? groups : columns, inner = along_columns ? columns : groups;
  for (Index o = outer.first; o < outer.end; ++o)
    for (Index i = inner.first; i < inner.end; i += Width)
      body(Neighbours{along_columns ? i : o, along_columns ? o : i, along_columns,
                      any ? min(Width, inner.end - i) : Width});
}

/// Whether the factors `before` and `after` are both exactly 1, so that a form may leave them out: a product
/// with 1 changes no bit.
template <Scalar T>
VORN_INLINE bool unscaled(const Arithmetic<T>& arithmetic) {
  return arithmetic.before == T{1, 1} && arithmetic.after == T{1, 1};
}

template <Form F, bool Unscaled, class Kind, Scalar T>
[[gnu::noinline]] void run_form(Kind butterfly, const Sweep<T>& given, Range columns, Range groups) {
  using V = VecOf<T>;
  constexpr int radix = Kind::radix;
  const Sweep<T> sweep = given;  // copies, which no store can change
  const TwiddleLayout layout = *sweep.layout;
  V before = repeated<V>(sweep.arithmetic.before), after = repeated<V>(sweep.arithmetic.after);
  opaque(before.raw, after.raw);  // else they are put together in memory, and loaded with a stall
  for_each_neighbours<F, width<V>>(columns, groups, [&](Neighbours at) VORN_INLINE_LAMBDA {
    V x[radix];
    auto from = cursor<V, F.inputs>(sweep.from, at);
    if constexpr (F.inputs == transposed) {
      from.load_all(x);
      if (!Unscaled) unrolled<radix>([&](int t) VORN_INLINE_LAMBDA { x[t] = x[t] * before; });
    } else {
      unrolled<radix>([&](int t) VORN_INLINE_LAMBDA {
        x[t] = Unscaled ? from.load() : from.load() * before;
        from.advance();
      });
    }
    butterfly(x);
    auto to = cursor<V, F.outputs>(sweep.to, at);
    if (F.twiddling == Twiddling::anywhere ? sweep.twiddles != nullptr : F.twiddling != Twiddling::none) {
      Twiddles<F.twiddling, V> twiddles(sweep.twiddles, layout, at);
      unrolled<radix - 1>([&](int s) VORN_INLINE_LAMBDA { x[s + 1] = x[s + 1] * twiddles.next(); });
      to.store_all(x);
    } else {
      if (!Unscaled) unrolled<radix>([&](int s) VORN_INLINE_LAMBDA { x[s] *= after; });
      to.store_all(x);
    }
  });
}

/// Walks from leg to leg of `V::lanes` neighbouring columns, whose parts are neighbours or `Apart`.
template <Simd V, bool Apart, class R>
class Columns {
 public:
  VORN_INLINE Columns(R* first, Index step, Index imaginary)
      : place_(first), step_(step), imaginary_(imaginary) {}

  VORN_INLINE Split<V> load() const {
    if constexpr (Apart) {
      return {V::load(place_), V::load(place_ + imaginary_)};
    } else {
      return split(V::load(place_), V::load(place_ + V::lanes));
    }
  }
  VORN_INLINE void store(Split<V> z) const {
    if constexpr (Apart) {
      z.re.store(place_);
      z.im.store(place_ + imaginary_);
    } else {
      interleaved<0>(z).store(place_);
      interleaved<1>(z).store(place_ + V::lanes);
    }
  }
  VORN_INLINE void advance() {
    place_ += step_;
    opaque(place_);  // as in `Cursor`
  }

 private:
  R* place_;
  Index step_, imaginary_;
};

template <Simd V, bool Apart, class T>
VORN_INLINE auto columns_at(const Legs<T>& legs, Index column, Index group) {
  Index first = column * legs.column + group * legs.group, reals = Apart ? 1 : 2;
  auto* data = as_reals(legs.data);
  return Columns<V, Apart, std::remove_pointer_t<decltype(data)>>(data + reals * first, reals * legs.leg,
                                                                  legs.imaginary);
}

/// The butterflies of whole vectors of columns, each vector as a `Split`: its inputs, or its outputs, or
/// both, are apart. Twiddles are those of one group at a time.
template <bool FromApart, bool ToApart, bool Twiddled, bool Unscaled, class Kind, Scalar T>
[[gnu::noinline]] void run_split_form(Kind butterfly, const Sweep<T>& given) {
  using V = VecOf<T>;
  using S = Split<V>;
  constexpr int radix = Kind::radix;
  const Sweep<T> sweep = given;
  const TwiddleLayout layout = *sweep.layout;
  const T before = sweep.arithmetic.before, after = sweep.arithmetic.after;
  auto times = [](S z, T factor) VORN_INLINE_LAMBDA { return S{z.re * factor.re, z.im * factor.im}; };
  for (Index k = 0; k < sweep.groups; ++k)
    for (Index j = 0; j < sweep.columns; j += V::lanes) {
      S x[radix];
      auto from = columns_at<V, FromApart>(sweep.from, j, k);
      unrolled<radix>([&](int t) VORN_INLINE_LAMBDA {
        x[t] = Unscaled ? from.load() : times(from.load(), before);
        from.advance();
      });
      butterfly(x);
      auto to = columns_at<V, ToApart>(sweep.to, j, k);
      if constexpr (Twiddled) {
        store_twiddled(x, to, Twiddles<Twiddling::shared, S>(sweep.twiddles, layout, {j, k, true, width<V>}));
      } else {
        unrolled<radix>([&](int s) VORN_INLINE_LAMBDA {
          to.store(Unscaled ? x[s] : times(x[s], after));
          to.advance();
        });
      }
    }
}

/// Calls `body` with `flag` as a type.
VORN_INLINE void with_flag(bool flag, auto body) {
  if (flag) {
    body(std::true_type{});
  } else {
    body(std::false_type{});
  }
}

/// A form, with whether its factors `before` and `after` are left out.
template <Form F, bool Unscaled>
struct InForm {
  template <class Kind, Scalar T>
  VORN_INLINE static void run(Kind butterfly, const Sweep<T>& sweep, Range columns, Range groups) {
    run_form<F, Unscaled>(butterfly, sweep, columns, groups);
  }
};

/// Whole vectors of columns, with inputs or outputs apart.
template <bool FromApart, bool ToApart, bool Twiddled, bool Unscaled>
struct InSplitForm {
  template <class Kind, Scalar T>
  VORN_INLINE static void run(Kind butterfly, const Sweep<T>& sweep, Range, Range) {
    run_split_form<FromApart, ToApart, Twiddled, Unscaled>(butterfly, sweep);
  }
};

template <Scalar T>
VORN_INLINE void in_split_form(const Sweep<T>& sweep, auto use) {
  Range all{0, 0};
  with_flag(sweep.from.imaginary != 0, [&](auto from_apart) {
    with_flag(sweep.to.imaginary != 0, [&](auto to_apart) {
      with_flag(sweep.twiddles != nullptr, [&](auto twiddled) {
        with_flag(unscaled(sweep.arithmetic), [&](auto unit) {
          use(InSplitForm<from_apart(), to_apart(), twiddled(), unit()>{}, all, all);
        });
      });
    });
  });
}

template <Form F, Scalar T>
VORN_INLINE void in_form(const Sweep<T>& sweep, auto use, Range columns, Range groups) {
  with_flag(unscaled(sweep.arithmetic), [&](auto unit) { use(InForm<F, unit()>{}, columns, groups); });
}

/// Calls `use(InForm or InSplitForm, columns, groups)` for the butterflies that fill whole vectors in the
/// fastest form that fits, and then for the rest in `any_form`.
template <class Kind, Scalar T>
VORN_INLINE void each_form(const Sweep<T>& sweep, auto use) {
  using enum Twiddling;
  constexpr Index lanes = width<VecOf<T>>;
  Range columns{0, sweep.columns}, groups{0, sweep.groups};
  const TwiddleLayout& layout = *sweep.layout;
  if constexpr (Kind::radix <= most_split_radix) {
    if (sweep.from.imaginary != 0 || sweep.to.imaginary != 0) return in_split_form(sweep, use);
  }

  if (sweep.to.column == 1 && sweep.columns >= lanes && (sweep.from.column == 1 || !sweep.twiddles)) {
    Range full{0, round_down(sweep.columns, lanes)};
    if (sweep.twiddles) {
      in_form<Form{adjacent, adjacent, shared}>(sweep, use, full, groups);
    } else if (sweep.from.column == 1) {
      in_form<Form{adjacent, adjacent, none}>(sweep, use, full, groups);
    } else {
      in_form<Form{apart, adjacent, none}>(sweep, use, full, groups);
    }
    columns.first = full.end;
  } else if (lanes >= 4 && 2 * sweep.columns == lanes && sweep.twiddles && sweep.from.column == 1 &&
             sweep.from.group == sweep.columns && sweep.to.column == 1) {
    // Too few columns to fill a vector, but two groups of them do.
    Range full{0, round_down(sweep.groups, 2)};
    if constexpr (lanes >= 4) in_form<Form{adjacent, halves, paired}>(sweep, use, columns, full);
    groups.first = full.end;
  } else if (sweep.from.group == 1 && sweep.twiddles) {
    Range full{0, round_down(sweep.groups, lanes)};
    if ((layout.slot_mask != 0 || layout.group == 1) && sweep.to.leg == 1) {
      in_form<Form{adjacent, transposed, split}>(sweep, use, columns, full);
      groups.first = full.end;
    } else if (layout.group == 2 && layout.imaginary == 1 && sweep.to.group == 1) {
      in_form<Form{adjacent, adjacent, interleaved}>(sweep, use, columns, full);
      groups.first = full.end;
    }
  }
  // Contiguous sequences side by side, each one butterfly, as the first axis of a small array has them: whole
  // squares of legs are loaded and stored, and transposed in registers.
  if (Kind::radix % lanes == 0 && sweep.from.leg == 1 && sweep.to.leg == 1 && !sweep.twiddles &&
      columns.first == 0 && groups.first == 0 && sweep.columns >= lanes) {
    Range full{0, round_down(sweep.columns, lanes)};
    in_form<Form{transposed, transposed, none}>(sweep, use, full, groups);
    columns.first = full.end;
  }
  if (!columns.empty() && !groups.empty()) in_form<any_form>(sweep, use, columns, groups);
}

/// Butterflies of any odd prime radix, by the method of `Paired` with the roots from the table. The scratch
/// holds a vector for each input, and then one for each output.
template <Scalar T>
class Direct {
  using V = VecOf<T>;

 public:
  explicit Direct(const Sweep<T>& sweep) : how_(sweep.arithmetic), scratch_(as_reals(sweep.scratch)) {}

  /// Takes the inputs, as their sums (1 to radix/2) and differences (above).
  void load(auto from) const {
    for (Index t = 0; t < how_.radix; ++t, from.advance()) set(t, from.load() * repeated<V>(how_.before));
    set(0, how_.scale * get(0));
    for (Index t = 1, mirror = how_.radix - 1; t < mirror; ++t, --mirror) {
      auto [sum, difference] = butterfly::fold(get(t), get(mirror));
      set(t, how_.scale * sum);
      set(mirror, how_.scale * difference);
    }
  }

  void transform() const {
    Index half = how_.radix / 2, s = 1;
    V total = get(0);
    for (Index t = 1; t <= half; ++t) total += get(t);
    set(how_.radix, total);
    if (!is_single<T> && how_.radix >= many_outputs)
      for (; s + 5 <= half; s += 6) mirrored_outputs<6>(s);
    for (; s + 2 <= half; s += 3) mirrored_outputs<3>(s);
    for (; s <= half; ++s) mirrored_outputs<1>(s);
  }

  void twiddle(Twiddles<Twiddling::anywhere, V> twiddles) const {
    for (Index s = how_.radix + 1; s < 2 * how_.radix; ++s) set(s, get(s) * twiddles.next());
  }

  void store(auto to) const {
    for (Index s = 0; s < how_.radix; ++s, to.advance())
      to.store(get(how_.radix + s) * repeated<V>(how_.after));
  }

 private:
  /// Outputs are formed three at a time, independent sums enough to hide the latency of an addition, and in
  /// double precision six at a time from this radix on, where sharing the loads of the inputs and the steps
  /// through the roots among more of them ran up to 8% faster; below it six ran 5 to 10% slower at radices 19
  /// to 47, and in single precision 4 to 6% slower at 1,627 to 3,181.
  static constexpr Index many_outputs = 100;

  V get(Index i) const { return V::load(scratch_ + i * V::lanes); }
  void set(Index i, V z) const { z.store(scratch_ + i * V::lanes); }

  /// Outputs s and radix - s, for `Count` values of s from `first` on.
  template <int Count>
  void mirrored_outputs(Index first) const {
    Index radix = how_.radix, step = how_.root_step, turn = radix * step;
    V cosines[Count], sines[Count];
    Index root[Count];
    unrolled<Count>([&](int i) VORN_INLINE_LAMBDA {
      root[i] = (first + i - 1) * step;
      cosines[i] = get(0) + how_.roots[root[i]].re * get(1);
      sines[i] = how_.roots[root[i]].im * get(radix - 1);
    });
    for (Index t = 2; t <= radix / 2; ++t)
      unrolled<Count>([&](int i) VORN_INLINE_LAMBDA {
        root[i] += (first + i) * step;
        root[i] -= root[i] >= turn ? turn : 0;
        cosines[i] += how_.roots[root[i]].re * get(t);
        sines[i] += how_.roots[root[i]].im * get(radix - t);
      });
    unrolled<Count>([&](int i) VORN_INLINE_LAMBDA {
      set(radix + first + i, cosines[i] - turned(sines[i]));
      set(2 * radix - first - i, cosines[i] + turned(sines[i]));
    });
  }

  Arithmetic<T> how_;
  RealOf<T>* scratch_;
};

template <Scalar T>
[[gnu::noinline]] void run_direct(const Sweep<T>& sweep) {
  using V = VecOf<T>;
  const Direct<T> direct(sweep);
  for_each_neighbours<any_form, width<V>>({0, sweep.columns}, {0, sweep.groups}, [&](Neighbours at) {
    direct.load(cursor<V, apart>(sweep.from, at));
    direct.transform();
    if (sweep.twiddles) direct.twiddle({sweep.twiddles, *sweep.layout, at});
    direct.store(cursor<V, apart>(sweep.to, at));
  });
}

template <Butterfly B, Scalar T>
VORN_INLINE auto kind_of(const Sweep<T>& sweep) {
  return std::get<Index(B)>(butterfly_makers<T>)(sweep.arithmetic);
}

/// Calls `body` with the butterfly as a template argument.
VORN_INLINE void with_butterfly(Butterfly butterfly, auto body) {
  [&]<Index... B>(std::integer_sequence<Index, B...>) VORN_INLINE_LAMBDA {
    ((Index(butterfly) == B && (body.template operator()<Butterfly(B)>(), true)) || ...);
  }
  (std::make_integer_sequence<Index, Index(Butterfly::direct) + 1>{});
}

template <Butterfly B, class InSomeForm, Scalar T>
void run_part(const Sweep<T>& sweep, Range columns, Range groups) {
  InSomeForm::run(kind_of<B>(sweep), sweep, columns, groups);
}

template <Scalar T>
void run_direct_part(const Sweep<T>& sweep, Range, Range) {
  run_direct(sweep);
}

}  // namespace

template <Scalar T, class Isa>
void run_sweep(const Sweep<T>& sweep) {
  with_butterfly(sweep.arithmetic.butterfly, [&]<Butterfly B> {
    if constexpr (B == Butterfly::direct) {
      run_direct(sweep);
    } else {
      auto butterfly = kind_of<B>(sweep);
      each_form<decltype(butterfly)>(sweep, [&](auto form, Range columns, Range groups) {
        form.run(butterfly, sweep, columns, groups);
      });
    }
  });
}

template <Scalar T, class Isa>
SweepParts<T> sweep_parts(const Sweep<T>& sweep) {
  SweepParts<T> parts{};
  with_butterfly(sweep.arithmetic.butterfly, [&]<Butterfly B> {
    if constexpr (B == Butterfly::direct) {
      parts[0] = {&run_direct_part<T>, {0, sweep.columns}, {0, sweep.groups}};
    } else {
      Index count = 0;
      each_form<decltype(kind_of<B>(sweep))>(sweep, [&](auto form, Range columns, Range groups) {
        parts[count++] = {&run_part<B, decltype(form), T>, columns, groups};
      });
    }
  });
  return parts;
}

VORN_INSTANTIATE_COMPLEX(run_sweep, Target);
VORN_INSTANTIATE_COMPLEX(sweep_parts, Target);

}  // namespace vorn::fft
