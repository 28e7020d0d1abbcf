// Writes the twiddle table of a plan, in the layouts of stages.h.
//
// The values are formed in the table's own precision, stage by stage. The unit of a stage, close to
// 2π/(radix·m), is a running product: 2π/n, times the radix of each earlier stage. Row s of a stage (the
// twiddles of its output s) has the angle φ(s) = φ(s-1) - unit, by repeated subtraction from φ(0) = 0, and
// twiddle k of the row is formed in one of two ways:
// - by sines: from its own sine and cosine, at the angle k·φ (the general algorithm in single precision);
// - by turns: from the sine and cosine of φ alone, by the recurrence of `turns` (all others).
// A stage with no butterfly for its prime holds exp(-2πi·s/radix) in place of the first twiddle of row s,
// from the angle ψ(s) = ψ(s-1) + m·unit; the others of the row are by sines at (k-1)·φ + φ (in single
// precision, but for the power-of-two algorithm), or by turns from φ. The last such stage holds only its
// roots, at the angles (s-1)·φ + φ or by turns from φ, where φ = -unit. The ones of a last stage are exact.
//
// Where the twiddles of a row, or its root, stray further than `most_units` from the exact roots, they take
// `rounded_roots` instead. Only the rows that roots.h does not know to keep close are measured.
//
// A whole table also sets to +0 the cells that hold no twiddle: those of each stage's part beyond its
// twiddles, which fill the part from its start, and the rest of the table after the last stage. A direct
// stage with many of them clears them a few at each twiddle, where the stores cost nothing beside the long
// recurrence that its twiddles wait for, and the rest at its end; any other stage clears them by one fill
// before its twiddles.
#include "fft/complex/stages.h"
#include "fft/roots.h"

namespace vorn::fft {
namespace {

template <Scalar T>
class TableWriter {
  using R = RealOf<T>;

 public:
  /// `clears` sets the cells that hold no twiddle to +0.
  TableWriter(Index n, Algorithm algorithm, R* table, bool clears)
      : n_(n),
        clears_(clears),
        algorithm_(algorithm),
        rows_by_sines_(is_single<T> && algorithm == Algorithm::general),
        roots_by_sines_(is_single<T> && algorithm != Algorithm::power_of_two),
        table_(table),
        unit_(two_pi<R> / R(n)) {}

  void write(const Stage& stage) {
    stage_ = stage;
    places_ = stretches<T>(algorithm_, stage);
    if (clears_) aim_clearing();
    if (stage.direct && stage.last()) {
      write_last_roots();
    } else if (!stage.direct && !stage.last() && !rows_by_sines_) {
      write_rows_by_turns();
    } else {
      for_each_row([&](Index s, R angle, R root_angle) { write_row(s, angle, root_angle); });
    }
    std::fill(clear_next_, clear_end_, R(0));
    clear_next_ = clear_end_;
    unit_ *= R(stage.radix);
  }

 private:
  /// Aims the clearing at the cells of the stage's part after its twiddles, and for the last stage at the
  /// rest of the table too. A single stage of one group by powers of two holds the real parts of its r - 1
  /// twiddles, a cell that holds none, and their imaginary parts: it is cleared whole first.
  void aim_clearing() {
    Index r = stage_.radix, filled = 0;
    for (const Stretch& stretch : places_) filled += 2 * stretch.copies * (r - 1) * stretch.groups.size();
    R* part = table_ + stage_.offset;
    if (algorithm_ == Algorithm::power_of_two && stage_.m == 1) {
      filled = 2 * r - 1;
      std::fill_n(part, filled, R(0));
    }
    R* end = table_ + table_size<T>(n_).value();
    clear_next_ = part + filled;
    clear_end_ = stage_.last() ? end : std::min(end, part + part_size<T>(algorithm_, r, stage_.m));
    if (!stage_.direct || clear_end_ - clear_next_ < cleared_beside) {
      std::fill(clear_next_, clear_end_, R(0));
      clear_next_ = clear_end_;
    }
  }

  /// The fewest cells that a direct stage clears beside its roots: fewer cost less in one fill.
  static constexpr Index cleared_beside = 1024;

  /// Clears the next few cells that hold no twiddle.
  void clear_some() {
    constexpr Index few = 8;
    if (clear_end_ - clear_next_ < few) return;
    std::fill_n(clear_next_, few, R(0));
    clear_next_ += few;
  }

  /// Whether the recipe is known to keep close to the exact roots in a row of so many points.
  bool known_close(Index points) const {
    bool by_sines = stage_.direct ? roots_by_sines_ : rows_by_sines_;
    bool short_enough = by_sines || points <= longest_known_turns<R>;
    return short_enough && (!stage_.direct || stage_.last() || stage_.radix <= widest_known_direct);
  }

  /// Calls `write(s, φ(s), ψ(s))` for each row s of the stage but row 0.
  void for_each_row(const auto& write) const {
    R row_angle = 0, root_angle = 0, root_step = R(stage_.m) * unit_;
    for (Index s = 1; s < stage_.radix; ++s) {
      row_angle -= unit_;
      root_angle += root_step;
      write(s, row_angle, root_angle);
    }
  }

  /// Any row but those by turns of a stage that is neither direct nor last.
  void write_row(Index s, R angle, R root_angle) {
    Index m = stage_.m, q = s * stage_.l;
    if (stage_.direct) {
      R* cells = cell(s, 1);
      auto put_and_clear = [&](Complex<R> twiddle) {
        put_side_by_side(cells, twiddle);
        clear_some();
      };
      Complex<R> root = on_circle(root_angle);
      place(s, 0, {root.re, 0 - root.im});
      // The root stands for point m of the row.
      auto root_of_row = [&](Index) { return twiddle(s, 0); };
      if (!known_close(m)) keep_close<R>(n_, q, m, m, root_of_row, [&](Complex<R> z) { place(s, 0, z); });
      roots_by_sines_ ? sines_from(angle, m - 1, put_and_clear) : turns(angle, true, m - 1, put_and_clear);
    } else if (stage_.last()) {
      place(s, 0, {1, 0});
      return;
    } else if (rows_by_sines_) {
      // The first twiddle is at the angle 0·φ, which is -0; but at +0 in the stages of a last factor.
      bool of_last_factor = stage_.composite && stage_.remaining == 2 && stage_.m == 8;
      for (Index k = 0; k < m; ++k) place(s, k, on_circle(k == 0 && of_last_factor ? R(0) : R(k) * angle));
    }
    keep_row_close(s);
  }

  /// The rows of a stage that is neither direct nor last, twiddle k of row s at the angle k·φ(s) by turns.
  /// The places come from a copy of the stretch in hand, which changes once: found afresh from the writer's
  /// stretches, each twiddle's place read them again. Out of line, with a loop over the rows of its own:
  /// inlined among the other kinds of row, planning 196 points took 1.05 times as long, and a call apart
  /// for each row cost more than it saved at 60.
  [[gnu::noinline]] void write_rows_by_turns() {
    for_each_row([&](Index s, R angle, R) {
      Index k = 0, end = places_[0].groups.end;
      RowPlaces row = row_places(s, places_[0]);
      turns(angle, false, stage_.m, [&](Complex<R> twiddle) {
        if (k == end) row = row_places(s, places_[1]);
        row.put(k++, twiddle);
      });
      keep_row_close(s);
    });
  }

  /// Where twiddles 1 to m - 1 of row s stray too far, rounds them afresh.
  void keep_row_close(Index s) {
    Index m = stage_.m, next = 1;
    auto row = [&](Index k) { return twiddle(s, k); };
    if (!known_close(m))
      keep_close<R>(n_, s * stage_.l, 1, m - 1, row, [&](Complex<R> z) { place(s, next++, z); });
  }

  /// Each root of a last stage in place of the one of its row.
  void write_last_roots() {
    Index r = stage_.radix, next = 1;
    auto put_next = [&](Complex<R> root) { place(next++, 0, root); };
    if (roots_by_sines_) {
      R* cells = cell(1, 0);
      sines_from(0 - unit_, r - 1, [&](Complex<R> root) {
        put_side_by_side(cells, root);
        clear_some();
      });
    } else {
      turns(0 - unit_, true, r - 1, [&](Complex<R> root) {
        put_next(root);
        clear_some();
      });
    }
    auto roots = [&](Index s) { return twiddle(s, 0); };
    next = 1;
    if (!known_close(r - 1)) keep_close<R>(n_, stage_.l, 1, r - 1, roots, put_next);
  }

  /// The points (k - 1)·φ + φ, for k from 1 to `count`.
  static void sines_from(R angle, Index count, const auto& put) {
    for (Index k = 1; k <= count; ++k) put(on_circle(R(k - 1) * angle + angle));
  }

  const Stretch& stretch_of(Index k) const { return k < places_[0].groups.end ? places_[0] : places_[1]; }

  /// The places of the twiddles of one row in one stretch.
  struct RowPlaces {
    R* row;
    Index first, copies;
    TwiddleLayout layout;

    /// The real part of twiddle k, in its first copy.
    R* cell(Index k) const { return row + layout.at(k - first); }

    /// Twiddle k, in each of its copies.
    void put(Index k, Complex<R> twiddle) const {
      Index imaginary = layout.imaginary, next_copy = imaginary == 1 ? 2 : 1;
      R* place = cell(k);
      // A twiddle of one copy, as most are, without the loop: it kept its count on the stack, and the rows
      // of long tables ran 1.1 times as long where that loop fell badly in the code.
      if (copies == 1) [[likely]] {
        place[0] = twiddle.re;
        place[imaginary] = twiddle.im;
        return;
      }
      for (Index copy = 0; copy < copies; ++copy) {
        place[copy * next_copy] = twiddle.re;
        place[copy * next_copy + imaginary] = twiddle.im;
      }
    }
  };

  RowPlaces row_places(Index s, const Stretch& stretch) const {
    return {table_ + stretch.offset + (s - 1) * stretch.layout.output, stretch.groups.first, stretch.copies,
            stretch.layout};
  }

  /// The real part of twiddle k of row s, in its first copy.
  R* cell(Index s, Index k) const { return row_places(s, stretch_of(k)).cell(k); }

  Complex<R> twiddle(Index s, Index k) const {
    return {cell(s, k)[0], cell(s, k)[stretch_of(k).layout.imaginary]};
  }

  /// A twiddle of a direct stage at `cells`, which then points to the next. Such a stage keeps one copy of
  /// each, its real part just before its imaginary part, and the twiddles of a row side by side, as are the
  /// roots of the rows of a last stage. Finding the place of each twiddle afresh read the stretch from the
  /// writer's members, again after each call of the sine: single-precision rows took a fifth longer. The
  /// roots of a last stage by turns still find theirs: with the pointer, the compiler passed one value of
  /// their recurrence through an integer register, and a prime length planned 1.02 times as long.
  static void put_side_by_side(R*& cells, Complex<R> twiddle) {
    cells[0] = twiddle.re;
    cells[1] = twiddle.im;
    cells += 2;
  }

  /// Twiddle k of row s, in each of its copies.
  void place(Index s, Index k, Complex<R> twiddle) { row_places(s, stretch_of(k)).put(k, twiddle); }

  Index n_;
  bool clears_;
  Algorithm algorithm_;
  bool rows_by_sines_, roots_by_sines_;
  R* table_;
  R unit_;
  Stage stage_{};
  std::array<Stretch, 2> places_{};
  R* clear_next_ = nullptr;
  R* clear_end_ = nullptr;
};

/// Most tables end with their length.
template <Scalar T>
void write_length(Index n, Algorithm algorithm, const Stage& last, RealOf<T>* table) {
  if (is_single<T> && algorithm != Algorithm::general) return;
  bool in_slots = algorithm == Algorithm::mixed_radix && !last.direct && last.radix != 2;
  RealOf<T>* end = table + last.offset + (in_slots ? 4 : 2) * (last.radix - 1);
  if (is_single<T> || algorithm == Algorithm::mixed_radix) end[0] = RealOf<T>(n);
  end[1] = RealOf<T>(n);
}

template <Scalar T>
void write_stages(Index n, const Recipe& recipe, RealOf<T>* table, bool clears) {
  TableWriter<T> writer(n, recipe.algorithm, table, clears);
  for_each_stage<T>(n, recipe, [&](const Stage& stage) {
    writer.write(stage);
    if (stage.last()) write_length<T>(n, recipe.algorithm, stage, table);
  });
}

}  // namespace

template <Scalar T>
void write_twiddles(Index n, const Recipe& recipe, RealOf<T>* table) {
  write_stages<T>(n, recipe, table, false);
}

template <Scalar T>
void write_table(Index n, const Recipe& recipe, RealOf<T>* table) {
  write_stages<T>(n, recipe, table, true);
}

VORN_INSTANTIATE_COMPLEX(write_twiddles);
VORN_INSTANTIATE_COMPLEX(write_table);

}  // namespace vorn::fft
