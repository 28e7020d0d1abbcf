// The arrays and plans with which the complex transforms are called.
#pragma once

#include "f77/complex_fft.h"
#include "fft/complex/complex.h"
#include "fft/complex/stages.h"
#include "fft/reference.h"
#include "support/settings.h"

namespace vorn::test {

/// COMM as reals, which start as NaN, one real off every alignment.
template <Scalar T>
struct CommArray : Guarded<RealOf<T>> {
  explicit CommArray(Index reals, Index offset = 1)
      : Guarded<RealOf<T>>(reals, nan<RealOf<T>>, offset * sizeof(RealOf<T>)) {}
  T* elements() { return reinterpret_cast<T*>(this->data()); }
};

/// The reals that the documentation asks for one length.
template <Scalar T>
Index comm_size(Index n) {
  return (is_single<T> ? 10 : 6) * n + 72;
}

/// A COMM that holds this recipe, `offset` reals past a line.
template <Scalar T>
CommArray<T> planned(fft::Algorithm algorithm, const fft::Factors& factors, Index offset = 1) {
  Index n = product_of(factors);
  CommArray<T> comm(comm_size<T>(n), offset);
  fft::Plan<T> plan{n, {algorithm, factors}, nullptr};
  fft::Comm<T>(comm.data(), {&n, 1}).write(0, plan);
  return comm;
}

/// The stages of a recipe, in order.
template <Scalar T>
std::vector<fft::Stage> stages_of(Index n, const fft::Recipe& recipe) {
  std::vector<fft::Stage> stages;
  fft::for_each_stage<T>(n, recipe, [&](const fft::Stage& stage) { stages.push_back(stage); });
  return stages;
}

/// Twiddle k of output s of a stage, as a table holds it; for k = 0 of a direct stage, exp(-2πi·s/radix).
template <Scalar T>
T twiddle_in(const RealOf<T>* table, fft::Algorithm algorithm, const fft::Stage& stage, Index s, Index k) {
  for (const fft::Stretch& stretch : fft::stretches<T>(algorithm, stage))
    if (stretch.groups.contains(k)) {
      const RealOf<T>* place = table + stretch.offset + stretch.layout.at(k - stretch.groups.first) +
                               (s - 1) * stretch.layout.output;
      return {place[0], place[stretch.layout.imaginary]};
    }
  return nan<T>;
}

/// The exact value of that twiddle.
inline Exact exact_twiddle(Index n, const fft::Stage& stage, Index s, Index k) {
  return stage.direct && k == 0 ? root(-1, s, stage.radix) : root(-1, s * k * stage.l, n);
}

/// The table of a COMM that holds a plan of one length.
template <Scalar T>
const RealOf<T>* table_in(CommArray<T>& comm, Index n) {
  fft::Plan<T> plan{n, {}, nullptr};
  return fft::Comm<T>(comm.data(), {&n, 1}).read(0, plan) ? plan.table : nullptr;
}

template <Scalar T>
Guarded<T> rounded(const std::vector<Exact>& x) {
  Guarded<T> array(std::ssize(x), T(0), sizeof(RealOf<T>));
  std::ranges::transform(x, array.begin(), [](Exact z) { return T(z); });
  return array;
}

template <Scalar T>
double error_of(const Guarded<T>& got, const std::vector<Exact>& expected, long double scale = 1) {
  return transform_error<T>([&](Index i) { return got[i]; }, expected, scale);
}

}  // namespace vorn::test
