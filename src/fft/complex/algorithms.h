// What sets the results of the algorithms apart: how each groups the sums of a butterfly, which may depend on
// the place of the stage, and where its last stage multiplies by the scale.
#pragma once

#include "fft/complex/sweep.h"

namespace vorn::fft {

/// What the scale multiplies: the inputs of the butterflies, some of their inner terms, or their outputs.
enum class Scaled { inputs, inside, outputs };

struct Method {
  Butterfly butterfly;
  Scaled scaled = Scaled::outputs;
};

/// What a method may depend on, besides its stage.
struct Circumstances {
  bool single;
  bool scaled;    ///< the scale is not 1
  bool odd_list;  ///< of factors
};

namespace method {

using enum Butterfly;
using enum Scaled;

/// What each algorithm does where it says nothing else; the power-of-two algorithm, everywhere.
constexpr Method usual(const Stage& stage) {
  if (stage.direct) return {direct, inside};
  return {usual_butterfly(stage.radix)};
}

constexpr Method one_butterfly(const Stage& stage) {
  if (stage.radix == 3) return {three, inputs};
  if (stage.radix == 5) return {five_by_matrix, inputs};
  return usual(stage);
}

constexpr Method by_rows(const Stage& stage, Circumstances plan) {
  if (stage.radix == 3)
    return stage.last() && plan.scaled ? Method{three_scaled, inside} : Method{three_by_matrix};
  if (stage.radix == 5 && stage.last()) return {five_by_matrix, inputs};
  if (stage.radix == 5 && stage.first()) return {five_chained};
  if (stage.radix == 8 && stage.first() && plan.odd_list) return {eight_rotations_first};
  if (stage.radix == 16 && stage.first() && !plan.odd_list) return {sixteen_chained};
  return usual(stage);
}

constexpr Method general(const Stage& stage, Circumstances plan) {
  if (stage.direct && stage.first() && plan.single) return {direct, inputs};
  if (stage.radix == 3) return {stage.last() && plan.single ? three_by_matrix : three_chained};
  if (stage.radix == 5 && stage.last())
    return plan.single ? Method{five_by_matrix, inputs} : Method{five_products_first};
  if (stage.radix == 5 && stage.first()) return {five_alternating};
  return usual(stage);
}

constexpr Method single_mixed_radix(const Stage& stage, Circumstances plan) {
  if (stage.direct) return {direct, stage.first() ? inputs : outputs};
  if (stage.radix == 5) return {five_products_first};
  if (stage.radix == 13 && (!stage.last() || plan.scaled)) return {thirteen_lopsided};
  return usual(stage);
}

constexpr Method double_mixed_radix(const Stage& stage, Circumstances plan) {
  bool narrow_middle = !stage.first() && !stage.last() && stage.l < 4 && !stage.composite;
  if (stage.radix == 5) return {narrow_middle ? five_chained : five_products_first};
  if (stage.radix == 13 && plan.odd_list) return {thirteen, inputs};
  return usual(stage);
}

}  // namespace method

constexpr Method method_of(Algorithm algorithm, const Stage& stage, Circumstances plan) {
  switch (algorithm) {
    case Algorithm::one_butterfly: return method::one_butterfly(stage);
    case Algorithm::by_rows: return method::by_rows(stage, plan);
    case Algorithm::general: return method::general(stage, plan);
    case Algorithm::mixed_radix:
      return plan.single ? method::single_mixed_radix(stage, plan) : method::double_mixed_radix(stage, plan);
    case Algorithm::power_of_two: return method::usual(stage);
  }
  return method::usual(stage);  // no other number is admitted
}

}  // namespace vorn::fft
