// The argument lists of the level-3 routines, as the comparison and timing programs call them by address.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

using Int = std::int64_t;
using Length = std::size_t;

// A type that is not a std::complex is its own real type; a const-qualified complex lands here
// too, so pass T without qualifiers.
template <class T>
struct RealOf {
  using type = T;
};
template <class T>
struct RealOf<std::complex<T>> {
  using type = T;
};
template <class T>
using Real = typename RealOf<T>::type;

// True where taking the real type changes T: std::complex<float> gives float, while double stays
// double.
template <class T>
constexpr bool is_complex = !std::is_same_v<T, Real<T>>;

// The last branch is a fallback, so every type but the first three gives 'z', not an error.
template <class T>
constexpr char prefix = std::is_same_v<T, float>                 ? 's'
                        : std::is_same_v<T, double>              ? 'd'
                        : std::is_same_v<T, std::complex<float>> ? 'c'
                                                                 : 'z';

// The trailing Lengths, by value, are the hidden lengths of the character arguments, one for each
// in order.
template <class T>
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                  const Int*, const T*, const Int*, const T*, T*, const Int*, Length, Length);
template <class T>
using Symm = void(const char*, const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*,
                  const Int*, const T*, T*, const Int*, Length, Length);
// Both scalars are S: T itself for a symmetric update, Real<T> for a Hermitian one.
template <class T, class S>
using Rank = void(const char*, const char*, const Int*, const Int*, const S*, const T*, const Int*, const S*,
                  T*, const Int*, Length, Length);
// Unlike in Rank, alpha is a T here, and only beta is an S.
template <class T, class S>
using Rank2 = void(const char*, const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*,
                   const Int*, const S*, T*, const Int*, Length, Length);
// Four options bring four hidden lengths; the one writable matrix is overwritten with the result.
template <class T>
using Triangular = void(const char*, const char*, const char*, const char*, const Int*, const Int*, const T*,
                        const T*, const Int*, T*, const Int*, Length, Length, Length, Length);
template <class T>
using Potrf = void(const char*, const Int*, T*, const Int*, Int*, Length);
// Without character arguments there are no hidden lengths; the writable integers are the pivots,
// then INFO.
template <class T>
using Getrf = void(const Int*, const Int*, T*, const Int*, Int*, Int*);
