// The one operation of every transform: butterflies of one radix over columns and groups, with their
// twiddles.
#pragma once

#include "fft/complex/stages.h"

namespace vorn::fft {

/// Leg t of the butterfly in column j of group k is element e = t·leg + j·column + k·group of `data`. Its
/// parts are neighbours, or else, if `imaginary` is not 0, they are apart: the real part is real e from
/// `data` on, and the imaginary part is `imaginary` reals later.
template <class T>
struct Legs {
  T* data;
  Index leg, column, group;
  Index imaginary = 0;

  /// The reals from the first element to element `elements`.
  Index reals(Index elements) const { return imaginary == 0 ? 2 * elements : elements; }

  /// The same legs from element `elements` on.
  Legs shifted(Index elements) const {
    Legs legs = *this;
    legs.data = reinterpret_cast<T*>(as_reals(data) + reals(elements));
    return legs;
  }
};

/// What is the same wherever a stage runs.
template <Scalar T>
struct Arithmetic {
  Butterfly butterfly;
  Index radix;
  T before = {1, 1};    ///< multiplies the real and the imaginary parts of the inputs
  T after = {1, 1};     ///< and of outputs that have no twiddles
  RealOf<T> scale = 1;  ///< applied inside `three_scaled` and `direct`

  /// For `direct`: exp(-2πi·s/radix) is `roots[(s - 1)·root_step]`.
  const T* roots = nullptr;
  Index root_step = 0;
};

inline constexpr TwiddleLayout no_twiddles{0, 0, 0};

/// The outputs of a butterfly may take the places of its own inputs, but of no others.
template <Scalar T>
struct Sweep {
  const Arithmetic<T>& arithmetic;
  Index columns, groups;
  Legs<const T> from;
  Legs<T> to;
  T* scratch = nullptr;  ///< `direct_scratch` elements, for `direct`
  const RealOf<T>* twiddles = nullptr;
  const TwiddleLayout* layout = &no_twiddles;
};

/// A sweep may have inputs or outputs apart (see `Legs`) if its butterflies have a radix up to this, and fill
/// whole vectors of `split_columns` columns, each column next to the last.
inline constexpr Index most_split_radix = 8;

template <Scalar T, class Isa>
constexpr Index split_columns = Isa::vector_bytes / sizeof(RealOf<T>);

/// One widest vector for each input and each output.
template <Scalar T>
constexpr Index direct_scratch(Index radix) {
  return 2 * radix * Index(32 / sizeof(T));
}

template <Scalar T, class Isa>
void run_sweep(const Sweep<T>& sweep);

/// The butterflies of a sweep in some of its columns and groups, in one form.
template <Scalar T>
struct SweepPart {
  void (*run)(const Sweep<T>& sweep, Range columns, Range groups) = nullptr;
  Range columns, groups;
};

/// The parts that `run_sweep` runs a sweep in, which depend on its legs, twiddles and arithmetic but not on
/// where its data lie. Running them gives the same bits.
template <Scalar T>
using SweepParts = std::array<SweepPart<T>, 2>;

template <Scalar T, class Isa>
SweepParts<T> sweep_parts(const Sweep<T>& sweep);

}  // namespace vorn::fft
