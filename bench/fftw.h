// FFTW's plans, the yardstick of the transforms as programs call them. FFTW is called as a black box, by the
// bench program alone: neither the library nor its tests link it. The build defines VORN_BENCH_FFTW where it
// links FFTW; elsewhere this header offers nothing, and the cases that FFTW's plans would time are left out.
#pragma once

#if VORN_BENCH_FFTW
#include <fftw3.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "harness.h"

namespace vorn::bench::fftw {

/// FFTW's planners of one precision.
template <Real R>
struct Library;

#define VORN_FFTW_LIBRARY(R, prefix)                                                   \
  template <>                                                                          \
  struct Library<R> {                                                                  \
    using Complex = prefix##_complex;                                                  \
    using Made = prefix##_plan;                                                        \
    static constexpr auto many = prefix##_plan_many_dft, plane = prefix##_plan_dft_2d; \
    static constexpr auto many_to_complex = prefix##_plan_many_dft_r2c;                \
    static constexpr auto many_to_real = prefix##_plan_many_dft_c2r;                   \
    static constexpr auto plane_to_complex = prefix##_plan_dft_r2c_2d;                 \
    static constexpr auto plane_to_real = prefix##_plan_dft_c2r_2d;                    \
    static constexpr auto execute = prefix##_execute, destroy = prefix##_destroy_plan; \
  }

VORN_FFTW_LIBRARY(double, fftw);
VORN_FFTW_LIBRARY(float, fftwf);
#undef VORN_FFTW_LIBRARY

/// "fftw" or "fftwf", as FFTW names its precisions.
template <Scalar T>
std::string named(const std::string& stem) {
  return (is_single<T> ? "fftwf/" : "fftw/") + stem;
}

/// A plan that the closures of a job share, with the arrays that it reads and writes. Plans are measured, as
/// FFTW's users commonly make them; measuring writes over the arrays, so fill them only afterwards.
template <Real R>
class Plan {
 public:
  using Made = typename Library<R>::Made;

  Plan(Made made, std::shared_ptr<const void> from, std::shared_ptr<const void> to)
      : plan_(made ? made : throw std::runtime_error("FFTW made no plan"), Library<R>::destroy),
        from_(std::move(from)),
        to_(std::move(to)) {}

  void operator()() const { Library<R>::execute(plan_.get()); }

 private:
  std::shared_ptr<std::remove_pointer_t<Made>> plan_;
  std::shared_ptr<const void> from_, to_;
};

inline constexpr unsigned rigour = FFTW_MEASURE;

template <Real R>
auto* in_fftw(Complex<R>* values) {
  return reinterpret_cast<typename Library<R>::Complex*>(values);
}

inline int sign_of(Index direction) { return direction < 0 ? FFTW_FORWARD : FFTW_BACKWARD; }

/// `count` contiguous sequences of n, from `from` into `to`, each from `offset` on: forward for a negative
/// direction.
template <Scalar T>
Plan<RealOf<T>> sequences(Index n, Index count, const Array<T>& from, const Array<T>& to, Index direction,
                          Index offset = 0) {
  using R = RealOf<T>;
  int length = int(n);
  return {Library<R>::many(1, &length, int(count), in_fftw<R>(from.get() + offset), nullptr, 1, length,
                           in_fftw<R>(to.get() + offset), nullptr, 1, length, sign_of(direction), rigour),
          from, to};
}

/// One sequence of n whose elements lie `stride` apart, from `from` into `to`.
template <Scalar T>
Plan<RealOf<T>> strided(Index n, Index stride, const Array<T>& from, const Array<T>& to, Index direction) {
  using R = RealOf<T>;
  int length = int(n), apart = int(stride);
  return {Library<R>::many(1, &length, 1, in_fftw<R>(from.get()), nullptr, apart, length * apart,
                           in_fftw<R>(to.get()), nullptr, apart, length * apart, sign_of(direction), rigour),
          from, to};
}

/// An m by n array stored by columns, from `from` into `to`.
template <Scalar T>
Plan<RealOf<T>> plane(Index m, Index n, const Array<T>& from, const Array<T>& to, Index direction) {
  using R = RealOf<T>;
  return {Library<R>::plane(int(n), int(m), in_fftw<R>(from.get()), in_fftw<R>(to.get()), sign_of(direction),
                            rigour),
          from, to};
}

/// `count` contiguous sequences of n reals into the n/2 + 1 first Fourier coefficients of each.
template <Real R>
Plan<R> to_complex(Index n, Index count, const Array<R>& from, const Array<Complex<R>>& to) {
  int length = int(n);
  return {Library<R>::many_to_complex(1, &length, int(count), from.get(), nullptr, 1, length,
                                      in_fftw<R>(to.get()), nullptr, 1, length / 2 + 1, rigour),
          from, to};
}

/// Back from the coefficients to the reals; it writes over its input.
template <Real R>
Plan<R> to_real(Index n, Index count, const Array<Complex<R>>& from, const Array<R>& to) {
  int length = int(n);
  return {Library<R>::many_to_real(1, &length, int(count), in_fftw<R>(from.get()), nullptr, 1, length / 2 + 1,
                                   to.get(), nullptr, 1, length, rigour),
          from, to};
}

/// An m by n array of reals stored by columns into its m/2 + 1 by n first Fourier coefficients.
template <Real R>
Plan<R> plane_to_complex(Index m, Index n, const Array<R>& from, const Array<Complex<R>>& to) {
  return {Library<R>::plane_to_complex(int(n), int(m), from.get(), in_fftw<R>(to.get()), rigour), from, to};
}

/// Back from the coefficients to the reals; it writes over its input.
template <Real R>
Plan<R> plane_to_real(Index m, Index n, const Array<Complex<R>>& from, const Array<R>& to) {
  return {Library<R>::plane_to_real(int(n), int(m), in_fftw<R>(from.get()), to.get(), rigour), from, to};
}

}  // namespace vorn::bench::fftw
#endif
