// Lengths and counts at the ends of their ranges, whose sizes do not fit in 64 bits or cannot be had: every
// transform refuses them with its negative INFO, and leaves its arrays as they were. Each call runs in a
// child with an address-space limit, on small arrays that end at a page that may not be touched, so that a
// write through a wrapped size, or a read far past what the call may take, ends the child instead.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "f77/complex_fft.h"
#include "f77/real_fft.h"
#include "support/child.h"
#include "support/guard_page.h"
#include "support/settings.h"

#ifdef __SANITIZE_ADDRESS__
// The scratch that the huge lengths ask for is refused, as a lack of memory, not taken for a fault.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace vorn::test {
namespace {

/// The faces that take everything by address, of one precision, by the letters that start their names.
template <Scalar T>
struct Faces;
#define FACES(T, P)                                 \
  template <>                                       \
  struct Faces<T> {                                 \
    static constexpr auto fft1d = f77::P##fft1d_;   \
    static constexpr auto fft2d = f77::P##fft2d_;   \
    static constexpr auto fft1dx = f77::P##fft1dx_; \
    static constexpr auto fft1m = f77::P##fft1m_;   \
    static constexpr auto fft1mx = f77::P##fft1mx_; \
    static constexpr auto fft2dx = f77::P##fft2dx_; \
    static constexpr auto fft3d = f77::P##fft3d_;   \
    static constexpr auto fft3dx = f77::P##fft3dx_; \
    static constexpr auto fft3dy = f77::P##fft3dy_; \
  }
FACES(Complex32, c);
FACES(Complex64, z);
#undef FACES

/// Those of the real transforms, forward and backward.
template <Real R, bool backward>
struct RealFaces;
#define REAL_FACES(R, BACKWARD, P)                                         \
  template <>                                                              \
  struct RealFaces<R, BACKWARD> {                                          \
    static constexpr auto packed = f77::P##fft_, multiple = f77::P##fftm_; \
    static constexpr auto fft1d = f77::P##fft1d_;                          \
    static constexpr auto fft1m = f77::P##fft1m_;                          \
    static constexpr auto fft2d = f77::P##fft2d_;                          \
    static constexpr auto fft3d = f77::P##fft3d_;                          \
  }
REAL_FACES(float, false, sc);
REAL_FACES(float, true, cs);
REAL_FACES(double, false, dz);
REAL_FACES(double, true, zd);
#undef REAL_FACES

using Wide = __int128;
constexpr Wide offsets_reach = (Wide{1} << 63) - 1;
constexpr Index big = Index{1} << 62;

/// The lengths of the table: 2^k - 1, 2^k, 2^k + 1 and 3·2^k from 2^30 on, and those whose tables wrapped to
/// a few reals, or whose sums of tables did.
std::vector<Index> huge_lengths() {
  std::vector<Index> lengths;
  for (int k = 30; k <= 63; ++k) {
    Wide power = Wide{1} << k;
    for (Wide n : {power - 1, power, power + 1, 3 * power})
      if (n <= offsets_reach) lengths.push_back(Index(n));
  }
  for (Index d : {Index{64}, Index{1} << 20, Index{1} << 26})
    for (Index base : {Index{1} << 61, big, 3 * (Index{1} << 61)}) lengths.push_back(base + d);
  lengths.push_back(1537228672809129302);
  return lengths;
}

/// Small arrays of a call, each next to a guard page: the data filled with a pattern, COMM with zeros, as
/// an array that no plan was written in.
template <class X, class R>
struct Arrays {
  static constexpr Index elements = 512;
  BeforeGuardPage<X> x{elements, 1, [](Index i, Index) { return X(i + 1); }};
  BeforeGuardPage<X> y{elements, 1, [](Index i, Index) { return X(-i); }};
  BeforeGuardPage<R> comm{4 * elements, 1, [](Index, Index) { return R(0); }};

  bool untouched() const {
    for (Index i = 0; i < elements; ++i)
      if (!(x(i, 0) == X(i + 1)) || !(y(i, 0) == X(-i))) return false;
    for (Index i = 0; i < 4 * elements; ++i)
      if (!(comm(i, 0) == R(0))) return false;
    return true;
  }
};

/// One call of an entry with its lengths and mode; the report that a refusal of it makes.
template <class X, class R>
struct Case {
  std::string what;
  std::function<void(Arrays<X, R>&)> call;
  Report expected;
};

/// 0 where the call reported what the case expects and left every array as it was; else 1.
template <class X, class R>
int refused(const Case<X, R>& each) {
  Arrays<X, R> arrays;
  return reported([&] { each.call(arrays); }) == each.expected && arrays.untouched() ? 0 : 1;
}

/// All in one child, which stops at the first that fails; where one does, each again in a child of its own,
/// so that every case that fails is named, whether it made another report or a fault.
template <class X, class R>
void expect_refusals(const std::vector<Case<X, R>>& cases) {
  int together = limited_child([&] {
    for (const Case<X, R>& each : cases)
      if (refused(each) != 0) return 1;
    return 0;
  });
  if (together == 0) return;
  for (const Case<X, R>& each : cases)
    EXPECT_EQ(limited_child([&] { return refused(each); }), 0) << each.what << ", expected " << each.expected;
}

std::string named(const char* routine, std::initializer_list<Index> values) {
  std::string text = routine;
  for (Index value : values) text += " " + std::to_string(value);
  return text;
}

/// The complex elements of COMM that the manual gives for these lengths, those of 1 not counted.
template <Scalar T>
Wide documented_comm(std::initializer_list<Index> lengths) {
  Wide sum = 0, product = 1;
  int rank = 0;
  for (Index n : lengths)
    if (n > 1) sum += n, product *= n, ++rank;
  if (rank < 2) return (is_single<T> ? 5 : 3) * sum + 36;
  if (rank == 2) return (is_single<T> ? 4 : 2) * sum + 67;
  return (is_single<T> ? 0 : product) + (is_single<T> ? 4 : 2) * sum + 103;
}

template <Scalar T>
bool comm_fits(std::initializer_list<Index> lengths) {
  return documented_comm<T>(lengths) * Wide(sizeof(T)) <= offsets_reach;
}

/// The calls of the complex transforms of one huge length among short ones, in the modes that read a plan,
/// and in mode 0 where the plan would outgrow every COMM: each is refused, reporting COMM, as no table so
/// long can be had.
template <Scalar T>
std::vector<Case<T, T>> complex_cases(Index n) {
  using R = RealOf<T>;
  std::vector<Case<T, T>> cases;
  const Index one = 1, two = 2;
  const R scale = 1;
  // Mode 0 is asked where it writes COMM and the plan would outgrow it, or always.
  enum { never, past_comm, always };
  auto add = [&](const std::string& stem, Index position,
                 const std::function<void(Arrays<T, T>&, Index)>& call, int plans,
                 std::initializer_list<Index> lengths) {
    for (Index mode : {Index{-1}, Index{1}, Index{0}}) {
      if (mode == 0 && (plans == never || (plans == past_comm && comm_fits<T>(lengths)))) continue;
      cases.push_back({named(stem.c_str(), {mode, n}), [=](Arrays<T, T>& a) { call(a, mode); },
                       illegal<T>(stem, position)});
    }
  };
  Index info = 0, lcomm = 4 * Arrays<T, T>::elements / 2;
  add("FFT1D", 4,
      [=](Arrays<T, T>& a, Index mode) mutable {
        Faces<T>::fft1d(&mode, &n, a.x.data(), a.comm.data(), &info);
      },
      past_comm, {n});
  add("FFT1DX", 9,
      [=](Arrays<T, T>& a, Index mode) mutable {
        Faces<T>::fft1dx(&mode, &scale, &one, &n, a.x.data(), &one, a.y.data(), &one, a.comm.data(), &info);
      },
      past_comm, {n});
  add("FFT1M", 5,
      [=](Arrays<T, T>& a, Index mode) mutable {
        Faces<T>::fft1m(&mode, &one, &n, a.x.data(), a.comm.data(), &info);
      },
      past_comm, {n});
  add("FFT1MX", 12,
      [=](Arrays<T, T>& a, Index mode) mutable {
        Faces<T>::fft1mx(&mode, &scale, &one, &one, &n, a.x.data(), &one, &n, a.y.data(), &one, &n,
                         a.comm.data(), &info);
      },
      past_comm, {n});
  for (bool first : {true, false}) {
    Index m1 = first ? n : 2, m2 = first ? 2 : n;
    add("FFT2D", 5,
        [=](Arrays<T, T>& a, Index mode) mutable {
          Faces<T>::fft2d(&mode, &m1, &m2, a.x.data(), a.comm.data(), &info);
        },
        never, {m1, m2});
    add("FFT2DX", 13,
        [=](Arrays<T, T>& a, Index mode) mutable {
          Faces<T>::fft2dx(&mode, &scale, &one, &one, &m1, &m2, a.x.data(), &one, &m1, a.y.data(), &one, &m1,
                           a.comm.data(), &info);
        },
        past_comm, {m1, m2});
    Index l3 = first ? n : 2, n3 = first ? 2 : n;
    add("FFT3D", 6,
        [=](Arrays<T, T>& a, Index mode) mutable {
          Faces<T>::fft3d(&mode, &l3, &two, &n3, a.x.data(), a.comm.data(), &info);
        },
        never, {l3, two, n3});
    for (Index ltrans : {Index{0}, Index{1}})
      add("FFT3DX", 10,
          [=](Arrays<T, T>& a, Index mode) mutable {
            Faces<T>::fft3dx(&mode, &scale, &ltrans, &one, &l3, &two, &n3, a.x.data(), a.y.data(),
                             a.comm.data(), &info);
          },
          past_comm, {l3, two, n3});
    // Its LCOMM is what the array holds, which no plan of such a length fits; with the other lengths 1, no
    // strides overlap.
    Index l1 = first ? n : 1, n1 = first ? 1 : n;
    add("FFT3DY", 16,
        [=](Arrays<T, T>& a, Index mode) mutable {
          Faces<T>::fft3dy(&mode, &scale, &one, &l1, &one, &n1, a.x.data(), &one, &one, &one, a.y.data(),
                           &one, &one, &one, a.comm.data(), &lcomm, &info);
        },
        always, {});
  }
  return cases;
}

template <Scalar T>
class HugeSizes : public ::testing::Test {};
using Precisions = ::testing::Types<Complex32, Complex64>;
TYPED_TEST_SUITE(HugeSizes, Precisions);

TYPED_TEST(HugeSizes, ComplexTransformsRefuseLengthsWhoseTablesCannotBeHad) {
  for (Index n : huge_lengths()) expect_refusals(complex_cases<TypeParam>(n));
}

/// Sequences whose count times their length takes more bytes than offsets reach, wrapped or not: none is
/// transformed, and the count is reported. The first four wrapped to counts that nothing did, the next two
/// to the count of one sequence.
TYPED_TEST(HugeSizes, MultipleFormsRefuseCountsThatCannotBeAddressed) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index most = std::numeric_limits<Index>::max();
  const std::pair<Index, Index> counts[] = {{most, 2},
                                            {most - 2, 2},
                                            {most, 3},
                                            {most, 4},
                                            {big + 1, 4},
                                            {(Index{1} << 60) + 1, 16},
                                            {(Index{1} << 58) + 1, 4},
                                            {(Index{1} << 59) + 1, 2}};
  std::vector<Case<T, T>> cases;
  const Index one = 1;
  const R scale = 1;
  for (auto [nseq, n] : counts)
    for (Index mode : {Index{-1}, Index{1}, Index{-2}}) {
      cases.push_back({named("FFT1M", {mode, nseq, n}),
                       [=](Arrays<T, T>& a) mutable {
                         Index info = 0;
                         Faces<T>::fft1m(&mode, &nseq, &n, a.x.data(), a.comm.data(), &info);
                       },
                       illegal<T>("FFT1M", 2)});
      for (Index inpl : {Index{0}, Index{1}})
        cases.push_back({named("FFT1MX", {mode, inpl, nseq, n}),
                         [=](Arrays<T, T>& a) mutable {
                           Index info = 0;
                           Faces<T>::fft1mx(&mode, &scale, &inpl, &nseq, &n, a.x.data(), &one, &n, a.y.data(),
                                            &one, &n, a.comm.data(), &info);
                         },
                         illegal<T>("FFT1MX", 4)});
    }
  expect_refusals(cases);
}

/// Products of small-looking lengths that make 2^64 elements, and strides that take an array past what
/// offsets reach: the length or stride at which it stops fitting is reported.
TYPED_TEST(HugeSizes, ArraysRefuseProductsAndReachesThatCannotBeAddressed) {
  using T = TypeParam;
  using R = RealOf<T>;
  std::vector<Case<T, T>> cases;
  const Index one = 1, two = 2, l = Index{1} << 21, m = Index{1} << 21, n = Index{1} << 22;
  const R scale = 1;
  // Transposed in place, the work array had the wrapped size. The double COMM holds l·m·n elements too.
  for (Index ltrans : {Index{0}, Index{1}})
    cases.push_back({named("FFT3DX", {ltrans, l, m, n}),
                     [=](Arrays<T, T>& a) mutable {
                       Index info = 0, mode = -1;
                       Faces<T>::fft3dx(&mode, &scale, &ltrans, &one, &l, &m, &n, a.x.data(), a.y.data(),
                                        a.comm.data(), &info);
                     },
                     illegal<T>("FFT3DX", is_single<T> ? 7 : 10)});
  // 2^32 by 2^32 wrapped to no elements at all.
  cases.push_back({named("FFT2D", {Index{1} << 32, Index{1} << 32}),
                   [=](Arrays<T, T>& a) mutable {
                     Index info = 0, mode = -1, side = Index{1} << 32;
                     Faces<T>::fft2d(&mode, &side, &side, a.x.data(), a.comm.data(), &info);
                   },
                   illegal<T>("FFT2D", 3)});
  cases.push_back({named("FFT2DX", {Index{1} << 32, Index{1} << 32}),
                   [=](Arrays<T, T>& a) mutable {
                     Index info = 0, mode = -1, side = Index{1} << 32;
                     Faces<T>::fft2dx(&mode, &scale, &one, &one, &side, &side, a.x.data(), &one, &side,
                                      a.y.data(), &one, &side, a.comm.data(), &info);
                   },
                   illegal<T>("FFT2DX", 6)});
  cases.push_back({named("FFT3D", {l, m, n}),
                   [=](Arrays<T, T>& a) mutable {
                     Index info = 0, mode = 1;
                     Faces<T>::fft3d(&mode, &l, &m, &n, a.x.data(), a.comm.data(), &info);
                   },
                   illegal<T>("FFT3D", is_single<T> ? 4 : 6)});
  // With an LCOMM that claims room enough, the elements are what is refused.
  const Index rows = l, plane = l * m, most = std::numeric_limits<Index>::max();
  cases.push_back({named("FFT3DY", {l, m, n}),
                   [=](Arrays<T, T>& a) mutable {
                     Index info = 0, mode = 0;
                     Faces<T>::fft3dy(&mode, &scale, &one, &l, &m, &n, a.x.data(), &one, &rows, &plane,
                                      a.y.data(), &one, &rows, &plane, a.comm.data(), &most, &info);
                   },
                   illegal<T>("FFT3DY", 6)});
  // Strides: of one sequence, of the starts of many, of the columns of a plane and of the planes of an array.
  const Index far = big, sixteen = 16, planes = Index{1} << 59;
  for (Index inpl : {Index{0}, Index{1}}) {
    cases.push_back({named("FFT1DX", {inpl}),
                     [=](Arrays<T, T>& a) mutable {
                       Index info = 0, mode = -1;
                       Faces<T>::fft1dx(&mode, &scale, &inpl, &sixteen, a.x.data(), &far, a.y.data(), &one,
                                        a.comm.data(), &info);
                     },
                     illegal<T>("FFT1DX", 6)});
    cases.push_back({named("FFT1MX", {inpl}),
                     [=](Arrays<T, T>& a) mutable {
                       Index info = 0, mode = 1;
                       Faces<T>::fft1mx(&mode, &scale, &inpl, &sixteen, &two, a.x.data(), &one, &far,
                                        a.y.data(), &one, &two, a.comm.data(), &info);
                     },
                     illegal<T>("FFT1MX", 8)});
    cases.push_back({named("FFT2DX", {inpl}),
                     [=](Arrays<T, T>& a) mutable {
                       Index info = 0, mode = -1;
                       Faces<T>::fft2dx(&mode, &scale, &one, &inpl, &sixteen, &sixteen, a.x.data(), &one,
                                        &far, a.y.data(), &one, &sixteen, a.comm.data(), &info);
                     },
                     illegal<T>("FFT2DX", 9)});
    // The planes lie 2^59 apart: sixteen of them reach past what offsets hold in bytes, though not in
    // elements.
    Index lcomm = 2 * Arrays<T, T>::elements, four = 4;
    cases.push_back({named("FFT3DY", {inpl}),
                     [=](Arrays<T, T>& a) mutable {
                       Index info = 0, mode = -1;
                       Faces<T>::fft3dy(&mode, &scale, &inpl, &two, &two, &sixteen, a.x.data(), &one, &two,
                                        &planes, a.y.data(), &one, &two, &four, a.comm.data(), &lcomm, &info);
                     },
                     illegal<T>("FFT3DY", 10)});
  }
  expect_refusals(cases);
}

/// The bound of LCOMM wrapped negative from l of about 2^61, so that any LCOMM passed and mode 0 wrote its
/// plan far past it; the COMM here ends at a guard page after the LCOMM that the call is given.
TYPED_TEST(HugeSizes, ThreeDimensionalPlansRefuseBoundsOfCommThatDoNotFit) {
  using T = TypeParam;
  using R = RealOf<T>;
  std::vector<Case<T, T>> cases;
  const Index one = 1, two = 2, l = 3 * (Index{1} << 60), incx3 = 2 * l;
  const R scale = 1;
  for (Index lcomm : {Index{1000}, Index{2 * Arrays<T, T>::elements}, big, std::numeric_limits<Index>::max()})
    for (Index mode : {Index{0}, Index{-1}, Index{2}})
      cases.push_back({named("FFT3DY", {mode, lcomm}),
                       [=](Arrays<T, T>& a) mutable {
                         Index info = 0;
                         // COMM ends where LCOMM does, where it can.
                         T* comm = a.comm.data() + max(Index(0), 4 * Arrays<T, T>::elements - lcomm);
                         Faces<T>::fft3dy(&mode, &scale, &one, &l, &two, &two, a.x.data(), &one, &l, &incx3,
                                          a.y.data(), &one, &l, &incx3, comm, &lcomm, &info);
                       },
                       illegal<T>("FFT3DY", 16)});
  expect_refusals(cases);
}

/// The reals of COMM that the manual gives for a real transform of a first dimension of n, in place or
/// into complex storage, and for arrays with later dimensions m and n.
template <Real R>
Wide real_comm(Index n, bool forward_complex) {
  return forward_complex ? 4 * Wide(n) + 100 : 3 * Wide(n) + (is_single<R> ? 68 : 66);
}

template <Real R>
class HugeRealSizes : public ::testing::Test {};
using RealPrecisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HugeRealSizes, RealPrecisions);

/// The source and the result of the forms that keep half of the spectrum as complex numbers.
template <bool backward, Real R>
auto source(Arrays<Complex<R>, R>& a) {
  if constexpr (backward)
    return a.x.data();
  else
    return &a.x.data()->re;
}
template <bool backward, Real R>
auto result(Arrays<Complex<R>, R>& a) {
  if constexpr (backward)
    return &a.y.data()->re;
  else
    return a.y.data();
}

template <Real R, bool backward>
std::string real_family() {
  return backward ? (is_single<R> ? "CSFFT" : "ZDFFT") : (is_single<R> ? "SCFFT" : "DZFFT");
}

std::string padded(std::string routine) {
  routine.resize(std::max<std::size_t>(routine.size(), 6), ' ');
  return routine;
}

/// The calls of one direction's real transforms of n in a mode, each refused, reporting COMM.
template <Real R, bool backward>
void add_real_calls(std::vector<Case<Complex<R>, R>>& cases, Index mode, Index n) {
  using C = Complex<R>;
  using F = RealFaces<R, backward>;
  std::string family = real_family<R, backward>();
  auto add = [&](const std::string& form, Index position,
                 const std::function<void(Arrays<C, R>&, Index*)>& call) {
    std::string routine = family + form;
    cases.push_back({named(routine.c_str(), {mode, n}),
                     [=](Arrays<C, R>& a) {
                       Index info = 0;
                       call(a, &info);
                     },
                     {padded(routine), position}});
  };
  auto from = source<backward, R>;
  auto to = result<backward, R>;
  const Index one = 1, two = 2;
  add("", 4,
      [=](Arrays<C, R>& a, Index* info) { F::packed(&mode, &n, &a.x.data()->re, &a.comm(0, 0), info); });
  if (mode == 0)
    add("M", 4,
        [=](Arrays<C, R>& a, Index* info) { F::multiple(&one, &n, &a.x.data()->re, &a.comm(0, 0), info); });
  add("1D", 5,
      [=](Arrays<C, R>& a, Index* info) { F::fft1d(&mode, &n, from(a), to(a), &a.comm(0, 0), info); });
  add("1M", 6,
      [=](Arrays<C, R>& a, Index* info) { F::fft1m(&mode, &one, &n, from(a), to(a), &a.comm(0, 0), info); });
  add("2D", 6,
      [=](Arrays<C, R>& a, Index* info) { F::fft2d(&mode, &n, &two, from(a), to(a), &a.comm(0, 0), info); });
}

/// An array of 2^33 by 2^32 and one of 2^21 by 2^21 by 2^22 in one direction, in mode 1.
template <Real R, bool backward>
void add_real_arrays(std::vector<Case<Complex<R>, R>>& cases) {
  using F = RealFaces<R, backward>;
  const std::string family = real_family<R, backward>();
  const Index mode = 1, rows = Index{1} << 33, side = Index{1} << 32, l = Index{1} << 21, n = Index{1} << 22;
  cases.push_back({named((family + "2D").c_str(), {rows, side}),
                   [=](Arrays<Complex<R>, R>& a) {
                     Index info = 0;
                     F::fft2d(&mode, &rows, &side, source<backward>(a), result<backward>(a), &a.comm(0, 0),
                              &info);
                   },
                   {family + "2D", 3}});
  cases.push_back({named((family + "3D").c_str(), {l, l, n}),
                   [=](Arrays<Complex<R>, R>& a) {
                     Index info = 0;
                     F::fft3d(&mode, &l, &l, &n, source<backward>(a), result<backward>(a), &a.comm(0, 0),
                              &info);
                   },
                   {family + "3D", 4}});
}

/// Lengths whose COMM would take more bytes than offsets reach are refused, reporting COMM, before it is
/// read: a plan of them read the words n - 1 and 2n - 1, and wrote them in mode 0.
TYPED_TEST(HugeRealSizes, RealTransformsRefuseLengthsWhoseCommCannotBeAddressed) {
  using R = TypeParam;
  std::vector<Case<Complex<R>, R>> cases;
  for (Index n : huge_lengths()) {
    if (real_comm<R>(n, false) * Wide(sizeof(R)) <= offsets_reach) continue;
    for (Index mode : {Index{0}, Index{1}, Index{2}}) {
      add_real_calls<R, false>(cases, mode, n);
      add_real_calls<R, true>(cases, mode, n);
    }
  }
  expect_refusals(cases);
}

/// Arrays of small-looking dimensions whose half spectrum takes 2^64 complex numbers or more: the dimension
/// at which it passes what offsets reach is reported.
TYPED_TEST(HugeRealSizes, ArraysRefuseProductsThatCannotBeAddressed) {
  using R = TypeParam;
  std::vector<Case<Complex<R>, R>> cases;
  add_real_arrays<R, false>(cases);
  add_real_arrays<R, true>(cases);
  expect_refusals(cases);
}

/// Sequences of the in-place multiple form whose count takes them past what offsets reach.
TYPED_TEST(HugeRealSizes, MultipleFormsRefuseCountsThatCannotBeAddressed) {
  using R = TypeParam;
  using C = Complex<R>;
  std::vector<Case<C, R>> cases;
  const std::string family[2] = {is_single<R> ? "SCFFTM" : "DZFFTM", is_single<R> ? "CSFFTM" : "ZDFFTM"};
  for (auto [nseq, n] : {std::pair{std::numeric_limits<Index>::max(), Index{2}},
                         {big + 1, Index{4}},
                         {(Index{1} << 60) + 1, Index{16}}})
    for (int backward : {0, 1})
      cases.push_back({named(family[backward].c_str(), {nseq, n}),
                       [=](Arrays<C, R>& a) {
                         Index info = 0;
                         auto multiple =
                             backward ? RealFaces<R, true>::multiple : RealFaces<R, false>::multiple;
                         multiple(&nseq, &n, &a.x.data()->re, &a.comm(0, 0), &info);
                       },
                       {family[backward], 1}});
  expect_refusals(cases);
}

}  // namespace
}  // namespace vorn::test
