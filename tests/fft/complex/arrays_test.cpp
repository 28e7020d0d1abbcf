// Many sequences, and two and three dimensions: strides, orders, threads and errors.
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vorn.h>

#include <functional>
#include <optional>

#include "calls.h"

namespace vorn::test {
namespace {

using Triple = std::array<Index, 3>;

/// An array with strides, whose gaps hold NaN.
template <Scalar T>
struct Strided {
  Triple lengths, strides;
  // Reads lengths and strides through place(), so it must be declared after them. It ends right at
  // the last element.
  Guarded<T> storage{place(size() - 1) + 1, nan<T>};

  Index size() const { return lengths[0] * lengths[1] * lengths[2]; }
  // Maps the packed index i, first axis fastest, to its position. With lengths {2, 3, 1} and
  // strides {2, 5, 16}, i = 3 is element (1, 1, 0) and lies at 2 + 5 = 7.
  Index place(Index i) const {
    return i % lengths[0] * strides[0] + i / lengths[0] % lengths[1] * strides[1] +
           i / (lengths[0] * lengths[1]) * strides[2];
  }
  T* data() { return storage.data(); }
};

/// Strides with `gap` spare elements after each element, column and plane.
Triple spaced(Triple lengths, Index gap) {
  // Lengths {2, 3, 1} with a gap of 1 give {2, 5, 16}. A gap of 0 gives the packed strides {1, 2,
  // 6}.
  Index first = 1 + gap, second = first * lengths[0] + gap;
  return {first, second, second * lengths[1] + gap};
}

// Packed strides with the axes in opposite order, the last one contiguous: {2, 3, 4} gives {12, 4,
// 1}. This is how a transposed result lies.
Triple reversed(Triple lengths) { return {lengths[1] * lengths[2], lengths[2], 1}; }

/// Checks `call(x, y)`, which transforms the first `rank` axes and puts the result at `result` strides.
template <Scalar T>
void check(Triple lengths, Index rank, int sign, long double scale, bool in_place, Triple strides,
           Triple result, const auto& call) {
  SCOPED_TRACE(testing::Message() << testing::PrintToString(lengths) << " from "
                                  << testing::PrintToString(strides) << " to "
                                  << testing::PrintToString(result) << " in place " << in_place);
  // Both start as all NaN. Only the elements of x are filled in below, so y holds no number until
  // the call writes one.
  Strided<T> x{lengths, strides}, y{lengths, result};
  auto expected = random_sequence<T>(x.size());
  for (Index i = 0; i < x.size(); ++i) x.storage[x.place(i)] = T(expected[i]);
  // The reference is transformed one axis after another while it stays packed, so the stride of an
  // axis is the product of the lengths before it: 1, then 4 for lengths {4, 7, 1}. It is left
  // unscaled, and the scale goes to the comparison instead.
  for (Index axis = 0, stride = 1; axis < rank; stride *= lengths[axis++])
    expected = direct_transform(expected, sign, lengths[axis], stride);

  on_threads({1, 3}, [&] {
    // Fresh copies for each run, since a call in place overwrites its input.
    Strided<T> from = x, to = y;
    EXPECT_EQ(call(from.data(), to.data()), 0);
    // In place, the result lies in the storage of X but at the strides of the result, which is why
    // y.place serves both cases.
    const Guarded<T>& got = in_place ? from.storage : to.storage;
    EXPECT_LT(transform_error<T>([&](Index i) { return got[y.place(i)]; }, expected, scale), tolerance);
    // The NaNs left must be exactly as many as the gaps. A number written into a gap lowers the
    // count, and an element left unwritten or turned to NaN raises it.
    EXPECT_EQ(std::ranges::count_if(got, is_nan<T>), got.size() - x.size());
    // Out of place, X must keep its bits, gaps included.
    EXPECT_TRUE(in_place || identical(from.storage, x.storage));
  });
}

/// Runs `body(in place, strides of X, strides of the result)`.
void for_each_layout(Triple lengths, const auto& body) {
  // In place the strides of X and of the result agree. Out of place exactly one side has gaps, so
  // the two strides always differ where a gap matters.
  for (Index gap : {0, 1}) {
    body(true, spaced(lengths, gap), spaced(lengths, gap));
    body(false, spaced(lengths, gap), spaced(lengths, 1 - gap));
  }
}

constexpr double scale = 0.75;

VORN_TYPED_SUITE(ComplexArrays, Complexes);

TYPED_TEST(ComplexArrays, ManySequences) {
  using T = TypeParam;
  for (auto [n, count] :
       {std::pair<Index, Index>{1, 5}, {5, 1}, {13, 700}, {34, 1}, {60, 37}, {48, 400}, {256, 9}}) {
    // Each sequence is a column, and the second axis counts them. Rank 1 in the checks leaves that
    // axis untransformed.
    Triple lengths{n, count, 1};
    CommArray<T> comm(comm_size<T>(n));
    Index info;
    auto run = [&](bool in_place, Triple from, Triple to) {
      check<T>(lengths, 1, 1, scale, in_place, from, to, [&](T* x, T* y) {
        // No planning call comes before this one, so mode 2 has to prepare COMM and transform with
        // sign 1 in the same call.
        f77::fft1mx(2, scale, in_place, count, n, x, from[0], from[1], y, to[0], to[1], comm.elements(),
                    info);
        return info;
      });
    };
    for_each_layout(lengths, run);
    // Interleaved input: for n = 60 and count = 37 the elements of a sequence lie 37 apart and the
    // sequences start 1 apart.
    run(false, reversed(lengths), spaced(lengths, 0));
    // This form takes no scale and no strides: it works in place on packed data and scales by
    // 1/sqrt(n).
    check<T>(lengths, 1, -1, 1 / std::sqrt(1.0L * n), true, spaced(lengths, 0), spaced(lengths, 0),
             [&](T* x, T*) {
               f77::fft1m(-1, count, n, x, comm.elements(), info);
               return info;
             });
  }
}

// Sequences of a length that needs no plan give the bits of each transformed alone, in place or not, packed
// or apart, few, so many that they run side by side, and as many as one thread takes or more; on a COMM
// that holds no plan, and on one that holds the plan of their length, from which they run side by side;
// with vectors that hold the numbers of several sequences, and with 128-bit ones.
TYPED_TEST(ComplexArrays, ShortSequencesGiveTheBitsOfEachAlone) {
  using T = TypeParam;
  for (bool narrow : {false, true})
    for (Index n : {2, 3, 4, 5, 7, 8, 11, 13, 16})
      for (Index count : {Index{3}, Index{4}, Index{8}, Index{16}, 8192 / n, 8192 / n + 1})
        for (bool planned : {false, true})
          for (auto [in_place, gap_x, gap_y] :
               {std::tuple{true, 0, 0}, {true, 2, 2}, {false, 0, 1}, {false, 3, 0}})
            for (Index mode : {-1, 1, -2}) {
              SCOPED_TRACE(testing::Message()
                           << n << " x " << count << (in_place ? " in place" : "") << ", gaps " << gap_x
                           << " " << gap_y << ", mode " << mode << (planned ? ", planned" : "")
                           << (narrow ? ", 128-bit vectors" : ""));
              // The optional keeps the guard alive to the end of the case; a guard declared inside
              // the `if` would end with it.
              std::optional<ScopedProcessor> narrowed;
              if (narrow) narrowed.emplace(processors({3}).front());
              // The distance between the starts of neighbouring sequences. In place the result
              // keeps the distance of X.
              Index line_x = n + gap_x, line_y = in_place ? line_x : n + gap_y, info = -1;
              // `alone` starts as a copy of whatever the joint call will write into, so the
              // comparison of bits covers the gaps as well as the elements.
              Guarded<T> input = rounded<T>(random_sequence<T>(count * line_x)), x = input,
                         y(count * line_y, nan<T>), alone = in_place ? input : y;
              // Planned on a cleared COMM, whose plan the thread keeps: one left full of NaN is not kept, and
              // its sequences run one at a time.
              CommArray<T> comm(comm_size<T>(16));
              if (planned) {
                std::fill(comm.begin(), comm.end(), RealOf<T>(0));
                f77::fft1mx(0, 1, false, count, n, x.data(), 1, line_x, y.data(), 1, line_y, comm.elements(),
                            info);
              }
              // The expected bits, one sequence per call. These read `input` and not x, which the
              // joint call may overwrite.
              for (Index i = 0; i < count; ++i)
                f77::fft1dx(mode, scale, false, n, &input[i * line_x], 1, &alone[i * line_y], 1,
                            comm.elements(), info);
              f77::fft1mx(mode, scale, in_place, count, n, x.data(), 1, line_x, y.data(), 1, line_y,
                          comm.elements(), info);
              EXPECT_EQ(info, 0);
              EXPECT_TRUE(identical(in_place ? x : y, alone));
              // fft1m has no stride arguments, so it is compared only where the sequences are
              // packed and in place.
              if (gap_x == 0 && in_place) {
                // The joint call above has transformed x, so it needs its input back.
                x = input;
                f77::fft1m(mode, count, n, x.data(), comm.elements(), info);
                // Here `input` itself is transformed into the expected result, which is fine as
                // nothing in this case reads it afterwards. The scale is computed in the precision
                // of T, because bits are compared.
                for (Index i = 0; i < count; ++i)
                  f77::fft1dx(mode, 1 / std::sqrt(RealOf<T>(n)), true, n, &input[i * n], 1, nullptr, 1,
                              comm.elements(), info);
                EXPECT_TRUE(identical(x, input));
              }
            }
}

// Out of place, short sequences too few to run side by side, whose results land on the inputs of later
// ones, find them as the calls one after another would: each is read after the one before it is written.
TYPED_TEST(ComplexArrays, ShortSequencesWrittenOverLaterOnesRunInOrder) {
  using T = TypeParam;
  for (Index n : {2, 8})
    for (Index count : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << n << " x " << count);
      Index info = -1;
      CommArray<T> comm(comm_size<T>(16));
      // One sequence more than is transformed, as room for the last result. Sequence i is written
      // over sequence i + 1, so with a count of 3 the last one ends as the first transformed three
      // times. Reading a later input too early would lose that chain.
      Guarded<T> data = rounded<T>(random_sequence<T>((count + 1) * n)), alone = data;
      for (Index i = 0; i < count; ++i)
        f77::fft1dx(-1, scale, false, n, &alone[i * n], 1, &alone[(i + 1) * n], 1, comm.elements(), info);
      f77::fft1mx(-1, scale, false, count, n, data.data(), 1, n, &data[n], 1, n, comm.elements(), info);
      EXPECT_EQ(info, 0);
      EXPECT_TRUE(identical(data, alone));
    }
}

/// The reals that the documentation asks for two or three dimensions.
template <Scalar T>
Index comm_size(Triple lengths) {
  auto [l, m, n] = lengths;
  // Lengths of 1 do not count as dimensions, so {1, 12, 1} is sized as a single sequence of 12.
  Index rank = std::ranges::count_if(lengths, [](Index length) { return length > 1; });
  if (rank < 2) return test::comm_size<T>(l * m * n);
  // Double precision with {20, 12, 10} gives 4 * 42 + 2 * 2400 + 206 = 5174. The product term,
  // room for a whole complex array, is there only for three true dimensions in double precision.
  return (is_single<T> ? 8 : 4) * (l + m + n) + (rank == 3 && !is_single<T> ? 2 * l * m * n : 0) + 206;
}

TYPED_TEST(ComplexArrays, TwoDimensions) {
  using T = TypeParam;
  for (auto [m, n] : {std::pair<Index, Index>{1, 1},
                      {1, 12},
                      {20, 1},
                      {4, 7},
                      {3, 34},
                      {64, 64},
                      {100, 100},
                      {130, 72},
                      {6, 128}}) {
    Triple lengths{m, n, 1}, packed = spaced(lengths, 0);
    CommArray<T> comm(comm_size<T>(lengths));
    Index info;
    for_each_layout(lengths, [&](bool in_place, Triple from, Triple to) {
      // Mode -2 plans and transforms with sign -1. The calls of mode 1 further down run on the
      // COMM that these leave behind.
      check<T>(lengths, 2, -1, scale, in_place, from, to, [&](T* x, T* y) {
        f77::fft2dx(-2, scale, true, in_place, m, n, x, from[0], from[1], y, to[0], to[1], comm.elements(),
                    info);
        return info;
      });
    });
    // A result out of order is transposed: element (i, j) lies at i * n + j, so its columns are n
    // long, and the strides passed for Y are 1 and n.
    for (bool in_place : {true, false})
      check<T>(lengths, 2, 1, scale, in_place, packed, reversed(lengths), [&](T* x, T* y) {
        f77::fft2dx(1, scale, false, in_place, m, n, x, 1, m, y, 1, n, comm.elements(), info);
        return info;
      });
    check<T>(lengths, 2, 1, 1 / std::sqrt(1.0L * m * n), true, packed, packed, [&](T* x, T*) {
      f77::fft2d(1, m, n, x, comm.elements(), info);
      return info;
    });
  }
}

TYPED_TEST(ComplexArrays, RepeatedCallsInPlaceReachTheirOwnArraysInEitherOrder) {
  using T = TypeParam;
  for (auto [m, n] : {std::pair<Index, Index>{8, 8}, {12, 20}, {32, 4}}) {
    Triple lengths{m, n, 1}, packed = spaced(lengths, 0);
    CommArray<T> comm(comm_size<T>(lengths));
    Index info;
    // Planned without arrays and for the untransposed order only. The calls below must therefore
    // work on the arrays they are given, and serve both orders from this one COMM.
    f77::fft2dx(0, scale, true, true, m, n, nullptr, 1, m, nullptr, 1, m, comm.elements(), info);
    // Each order twice over, on new arrays at each call, in turn with the other order.
    for (int round = 0; round < 2; ++round)
      for (bool ltrans : {false, true})
        for (int sign : {-1, 1})
          check<T>(lengths, 2, sign, scale, true, packed, ltrans ? packed : reversed(lengths), [&](T* x, T*) {
            // The second stride of the result follows the order: for 12 x 20 it is 12 in order and
            // 20 transposed.
            f77::fft2dx(sign, scale, ltrans, true, m, n, x, 1, m, x, 1, ltrans ? m : n, comm.elements(),
                        info);
            return info;
          });
  }
}

TYPED_TEST(ComplexArrays, ThreeDimensions) {
  using T = TypeParam;
  // Lengths of 1 stand at each of the three places, so that lines and planes pass through the
  // three-dimensional forms too.
  for (Triple lengths : {Triple{1, 1, 1},
                         {1, 1, 200},
                         {1, 2, 3},
                         {1, 64, 64},
                         {6, 1, 9},
                         {9, 6, 1},
                         {2, 3, 4},
                         {10, 10, 10},
                         {37, 12, 20}}) {
    auto [l, m, n] = lengths;
    Triple packed = spaced(lengths, 0);
    // The smallest LCOMM that the call accepts, counted in complex elements: for {2, 3, 4} it is
    // 177 in double precision and 186 in single.
    Index lcomm = (is_single<T> ? 4 : 3) * (l + m + n) + 150, info;
    // A plan that outgrew LCOMM would land beyond the guard words, so what follows COMM is watched too.
    Index beyond = 2 * l * m * n + 400;
    CommArray<T> least(2 * lcomm + beyond), comm(comm_size<T>(lengths));
    for_each_layout(lengths, [&](bool in_place, Triple from, Triple to) {
      check<T>(lengths, 3, 1, scale, in_place, from, to, [&](T* x, T* y) {
        // Planning is given the real arrays, and the transform follows on the same ones, so a plan
        // that disturbed X would spoil the result. Only the info of the last call reaches the
        // check.
        for (Index mode : {0, 1})
          f77::fft3dy(mode, scale, in_place, l, m, n, x, from[0], from[1], from[2], y, to[0], to[1], to[2],
                      least.elements(), lcomm, info);
        return info;
      });
    });
    // COMM starts full of NaN, so any number in this tail would be a write past LCOMM.
    EXPECT_TRUE(std::all_of(least.end() - beyond, least.end(), is_nan<RealOf<T>>));
    for (bool in_place : {true, false})
      for (bool normal : {true, false})
        check<T>(lengths, 3, -1, scale, in_place, packed, normal ? packed : reversed(lengths),
                 [&](T* x, T* y) {
                   for (Index mode : {0, -1})
                     f77::fft3dx(mode, scale, normal, in_place, l, m, n, x, y, comm.elements(), info);
                   return info;
                 });
    check<T>(lengths, 3, -1, 1 / std::sqrt(1.0L * l * m * n), true, packed, packed, [&](T* x, T*) {
      f77::fft3d(-1, l, m, n, x, comm.elements(), info);
      return info;
    });
  }
}

// A plan by timing tries its candidates on arrays of its own, laid out as the caller's: it writes none of the
// caller's, and serves the calls that follow.
TYPED_TEST(ComplexArrays, APlanByTimingServesTheCallsOfItsLayout) {
  using T = TypeParam;
  for (Triple lengths : {Triple{48, 40, 1}, {256, 9, 1}, {64, 64, 1}, {20, 12, 1}, {10, 10, 10}, {6, 1, 9}}) {
    auto [l, m, n] = lengths;
    // Picks the form by shape: 48 x 40 and 256 x 9 are 40 and 9 separate sequences, the other
    // planes are two-dimensional, and a third length above 1 makes it three-dimensional.
    Index rank = n > 1 ? 3 : m == 40 || m == 9 ? 1 : 2;
    // The sum of both needs, so that one COMM suffices for whichever form is called.
    Index lcomm = comm_size<T>(lengths) + (is_single<T> ? 4 : 3) * (l + m + n) + 150, info;
    CommArray<T> comm(2 * lcomm + 2 * l * m * n + 400);
    for_each_layout(lengths, [&](bool in_place, Triple from, Triple to) {
      check<T>(lengths, rank, -1, scale, in_place, from, to, [&](T* x, T* y) {
        // Mode 100 plans by timing on the caller's layout, and mode -1 then reads X. Had the
        // timing written to X, the result would be wrong.
        for (Index mode : {100, -1}) {
          if (rank == 1) {
            f77::fft1mx(mode, scale, in_place, m, l, x, from[0], from[1], y, to[0], to[1], comm.elements(),
                        info);
          } else if (rank == 2) {
            f77::fft2dx(mode, scale, true, in_place, l, m, x, from[0], from[1], y, to[0], to[1],
                        comm.elements(), info);
          } else {
            f77::fft3dy(mode, scale, in_place, l, m, n, x, from[0], from[1], from[2], y, to[0], to[1], to[2],
                        comm.elements(), lcomm, info);
          }
        }
        return info;
      });
    });
  }
}

TYPED_TEST(ComplexArrays, CallsInsideARegionDoAllTheWork) {
  using T = TypeParam;
  Triple lengths{128, 96, 1}, packed = spaced(lengths, 0);
  CommArray<T> comm(comm_size<T>(lengths));
  check<T>(lengths, 2, 1, 1 / std::sqrt(128.0L * 96), true, packed, packed, [&](T* x, T*) {
    // Starts nonzero, so that the check would fail if the call never set it.
    Index info = 1;
#pragma omp parallel num_threads(2)
    // One thread of the two makes the call while the other has nothing to do, so the call may not
    // count on its neighbour for a share. The region ends with a barrier, after which info can be
    // read.
    if (omp_get_thread_num() == 0) f77::fft2d(1, 128, 96, x, comm.elements(), info);
    return info;
  });
}

/// COMM on pages of its own, which become read-only once it is planned: a write into it is fatal.
template <Scalar T>
class SealedComm {
 public:
  using R = RealOf<T>;
  // Protection applies to whole pages, so the size is rounded up to them. bytes_ is declared
  // before pages_, whose initializer uses it.
  explicit SealedComm(Index reals)
      : bytes_(round_up(reals * Index(sizeof(R)), sysconf(_SC_PAGESIZE))),
        pages_(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    // Throwing from the constructor means that the destructor does not run, so a failed mapping is
    // never unmapped.
    if (pages_ == MAP_FAILED) throw std::bad_alloc();
    std::fill_n(static_cast<R*>(pages_), bytes_ / Index(sizeof(R)), nan<R>);
  }
  // The object owns its mapping, and a copy would unmap the same pages twice.
  SealedComm(const SealedComm&) = delete;
  SealedComm& operator=(const SealedComm&) = delete;
  ~SealedComm() { munmap(pages_, bytes_); }

  T* elements() const { return static_cast<T*>(pages_); }
  // Must return void, as ASSERT_EQ leaves by a plain return. A failure is recorded, but the
  // calling test goes on.
  void seal() const { ASSERT_EQ(mprotect(pages_, bytes_, PROT_READ), 0); }

 private:
  Index bytes_;
  void* pages_;
};

/// A call of some form, mode and scale on an array of `elements` elements; `plans` if it takes mode 0.
template <Scalar T>
struct ReadingCall {
  // Names the call in the trace of a failure.
  const char* form;
  bool plans;
  // The length of both x and y, whether or not the form uses y.
  Index elements;
  std::function<void(Index mode, T* x, T* y, T* comm, Index& info)> call;
};

template <Scalar T>
std::vector<ReadingCall<T>> reading_calls() {
  using R = RealOf<T>;
  using C = std::conditional_t<is_single<T>, vorn_complex, vorn_doublecomplex>;
  // Views the elements as the complex type of the C interface.
  auto c = [](T* p) { return reinterpret_cast<C*>(p); };
  const R s = 0.75;
  // `one` exists because an entry that takes arguments by address needs an object to point to. The
  // calls outlive this function, so those that use these values capture them by copy.
  const Index l = 24, m = 20, n = 18, one = 1, mn = m * n, lm = l * m;
  std::vector<ReadingCall<T>> calls{
      {"1D", true, 60,
       [](Index mode, T* x, T*, T* comm, Index& info) { f77::fft1d(mode, 60, x, comm, info); }},
      {"1DX", true, 60,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         f77::fft1dx(mode, s, false, 60, x, 1, y, 1, comm, info);
       }},
      {"1M", true, 3 * 60,
       [](Index mode, T* x, T*, T* comm, Index& info) { f77::fft1m(mode, 3, 60, x, comm, info); }},
      {"1MX", true, 3 * 60,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         // X holds three interleaved sequences, 3 between elements and 1 between sequences; the
         // result has them one after another, 60 apart.
         f77::fft1mx(mode, s, false, 3, 60, x, 3, 1, y, 1, 60, comm, info);
       }},
      {"2D", false, mn,
       [=](Index mode, T* x, T*, T* comm, Index& info) { f77::fft2d(mode, m, n, x, comm, info); }},
      {"2D of a line", false, n,
       [=](Index mode, T* x, T*, T* comm, Index& info) { f77::fft2d(mode, 1, n, x, comm, info); }},
      {"2DX in order", true, mn,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         f77::fft2dx(mode, s, true, false, m, n, x, 1, m, y, 1, m, comm, info);
       }},
      {"2DX transposed", true, mn,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         f77::fft2dx(mode, s, false, false, m, n, x, 1, m, y, 1, n, comm, info);
       }},
      {"3D", false, l * mn,
       [=](Index mode, T* x, T*, T* comm, Index& info) { f77::fft3d(mode, l, m, n, x, comm, info); }},
      {"3D of a plane", false, lm,
       [=](Index mode, T* x, T*, T* comm, Index& info) { f77::fft3d(mode, l, m, 1, x, comm, info); }},
      {"3DX in order", true, l * mn,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         f77::fft3dx(mode, s, true, false, l, m, n, x, y, comm, info);
       }},
      {"3DX in order, in place", true, l * mn,
       [=](Index mode, T* x, T*, T* comm, Index& info) {
         f77::fft3dx(mode, s, true, true, l, m, n, x, x, comm, info);
       }},
      {"3DX transposed", true, l * mn,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         f77::fft3dx(mode, s, false, false, l, m, n, x, y, comm, info);
       }},
      {"3DY", true, l * mn,
       [=](Index mode, T* x, T* y, T* comm, Index& info) {
         // LCOMM is 4 * 62 + 150 = 398 in both precisions, which meets the minimum of each.
         f77::fft3dy(mode, s, false, l, m, n, x, 1, l, lm, y, 1, l, lm, comm, 4 * (l + m + n) + 150, info);
       }},
  };
  // The C face, and the one that takes every argument by address.
  if constexpr (is_single<T>) {
    calls.push_back({"c 2D", false, mn, [=](Index mode, T* x, T*, T* comm, Index& info) {
                       cfft2d(mode, m, n, c(x), c(comm), &info);
                     }});
    calls.push_back({"C 3D", false, l * mn, [=](Index mode, T* x, T*, T* comm, Index& info) {
                       CFFT3D(&mode, &l, &m, &n, c(x), c(comm), &info);
                     }});
  } else {
    calls.push_back({"c 3DX", true, l * mn, [=](Index mode, T* x, T* y, T* comm, Index& info) {
                       // The logicals are plain integers here: 1 for a result in order, 0 for out
                       // of place.
                       zfft3dx(mode, s, 1, 0, l, m, n, c(x), c(y), c(comm), &info);
                     }});
    calls.push_back({"C 2D", false, mn, [=](Index mode, T* x, T*, T* comm, Index& info) {
                       // One line of all 360 elements rather than the 20 x 18 plane.
                       ZFFT2D(&mode, &one, &mn, c(x), c(comm), &info);
                     }});
  }
  return calls;
}

// Calls of mode ±1 only read COMM, so threads may share one: on a COMM that is read-only once planned, each
// form gives the bits that it gives on one that may be written.
TYPED_TEST(ComplexArrays, CallsOfModeOneLeaveCommAlone) {
  using T = TypeParam;
  constexpr Index l = 24, m = 20, n = 18;
  // Room in reals for the whole array and the plan of the largest form: 2 * (8640 + 248 + 150) =
  // 18076.
  Index reals = 2 * (l * m * n + 4 * (l + m + n) + 150);
  // As long as the largest form needs; the smaller ones take its first elements.
  auto input = random_sequence<T>(l * m * n);
  for (const ReadingCall<T>& each : reading_calls<T>()) {
    SCOPED_TRACE(each.form);
    // `open` stays writable and yields the bits that the calls on `sealed` must match.
    SealedComm<T> sealed(reals), open(reals);
    Index info = 0;
    // A form without mode 0 runs on a COMM that still holds only NaN, and has to give its result
    // without a plan.
    if (each.plans) {
      each.call(0, nullptr, nullptr, sealed.elements(), info);
      each.call(0, nullptr, nullptr, open.elements(), info);
    }
    // Only after planning, which writes into COMM and would fault on sealed pages.
    sealed.seal();
    on_threads({1, 3}, [&] {
      for (Index mode : {-1, 1}) {
        // A form in place leaves both results full of NaN, so comparing x and y suits every form.
        Guarded<T> x(each.elements), y(each.elements, nan<T>), x_open(each.elements), y_open = y;
        for (Index i = 0; i < each.elements; ++i) x[i] = x_open[i] = T(input[i]);
        each.call(mode, x_open.data(), y_open.data(), open.elements(), info);
        each.call(mode, x.data(), y.data(), sealed.elements(), info);
        EXPECT_EQ(info, 0);
        EXPECT_TRUE(identical(x, x_open) && identical(y, y_open)) << mode;
      }
    });
  }
}

TYPED_TEST(ComplexArrays, ScarceMemoryNarrowsTheWorkAndNoneIsReported) {
  using T = TypeParam;
  Triple lengths{128, 96, 1}, packed = spaced(lengths, 0);
  CommArray<T> comm(comm_size<T>(lengths));
  Index info;
  RealOf<T> scale = 1 / std::sqrt(RealOf<T>(128 * 96));
  // Planned before any limit is set, so the scarcity below strikes the transform alone.
  f77::fft2dx(0, scale, true, true, 128, 96, nullptr, 1, 128, nullptr, 1, 128, comm.elements(), info);
  auto run = [&](T* x) {
    f77::fft2dx(1, scale, true, true, 128, 96, x, 1, 128, x, 1, 128, comm.elements(), info);
  };
  check<T>(lengths, 2, 1, scale, true, packed, packed, [&](T* x, T*) {
    // Lives only inside the callback, so the checks around the call can still allocate. It leaves
    // 256 elements for an array of 12288.
    ScopedMemoryLimit limit(256 * sizeof(T));
    run(x);
    return info;
  });
  Guarded<T> x(128 * 96, T(1)), before = x;
  ScopedMemoryLimit limit(150 * sizeof(T));  // enough for the first axis alone
  // COMM is argument 13 of this routine, and the shortage of memory is reported under that
  // position.
  EXPECT_EQ(reported([&] { run(x.data()); }), illegal<T>("FFT2DX", 13));
  EXPECT_EQ(info, -13);
  // The refusal must come before the first write. A transform of all ones would have changed the
  // array.
  EXPECT_TRUE(identical(x, before));
}

TEST(ComplexArraysInDouble, ATransposedResultInPlaceIsStagedInComm) {
  using T = Complex64;
  Triple lengths{20, 12, 10};
  CommArray<T> comm(comm_size<T>(lengths));
  Index info;
  // Planning needs no data, and COMM stands in for X and Y.
  f77::fft3dx(0, 1, false, true, 20, 12, 10, comm.elements(), comm.elements(), comm.elements(), info);
  check<T>(lengths, 3, -1, scale, true, spaced(lengths, 0), reversed(lengths), [&](T* x, T* y) {
    // Room for 2160 elements, less than the 2400 of the array, so a full copy cannot be allocated.
    // In double precision COMM itself has 2 * 2400 reals for one, which is why this test has only
    // that precision.
    ScopedMemoryLimit no_room_for_a_copy(20 * 12 * 9 * sizeof(T));
    f77::fft3dx(-1, scale, false, true, 20, 12, 10, x, y, comm.elements(), info);
    return info;
  });
}

/// Each case sets one of the integer or logical arguments of a legal call.
struct Illegal {
  // The position counts from 1 over all arguments of the call, arrays included.
  Index position, value;
};

TYPED_TEST(ComplexArrays, IllegalArgumentsAreReportedAndNothingIsWritten) {
  using T = TypeParam;
  // Has no elements, so anything written through p falls outside it.
  Guarded<T> untouched(0);
  T* p = untouched.data();
  Index info;
  // The lambdas below read their arguments from here at the time of the call, so each case only
  // has to refill it.
  std::vector<Index> a;
  auto refuses = [&](const char* stem, const std::vector<Index>& legal, const std::vector<Illegal>& cases,
                     auto call) {
    for (Illegal bad : cases) {
      a = legal;
      // The zero in front makes a[k] the k-th argument. {2, 6} becomes {0, 2, 6}, and the case {2,
      // 0} then sets the length to 0 and expects position 2 and an info of -2.
      a.insert(a.begin(), 0);
      a[bad.position] = bad.value;
      EXPECT_EQ(reported(call), illegal<T>(stem, bad.position));
      EXPECT_EQ(info, -bad.position);
    }
  };
  refuses("FFT1D", {2, 6}, {{1, 3}, {1, -100}, {2, 0}}, [&] { f77::fft1d(a[1], a[2], p, p, info); });
  refuses("FFT1DX", {2, 0, 0, 6, 0, 1, 0, 1}, {{1, 99}, {4, 0}, {6, 0}, {8, 0}},
          [&] { f77::fft1dx(a[1], 1, false, a[4], p, a[6], p, a[8], p, info); });
  refuses("FFT1M", {2, 2, 6}, {{1, -3}, {2, 0}, {3, 0}}, [&] { f77::fft1m(a[1], a[2], a[3], p, p, info); });
  // Positions 2, 3, 6 and 9 are fillers for the scale, the logical and the arrays, which the call
  // passes directly.
  refuses("FFT1MX", {2, 0, 0, 2, 6, 0, 1, 6, 0, 1, 6},
          {{1, 3}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {10, 0}, {11, 0}},
          [&] { f77::fft1mx(a[1], 1, false, a[4], a[5], p, a[7], a[8], p, a[10], a[11], p, info); });
  refuses("FFT2D", {1, 6, 6}, {{1, 0}, {1, 2}, {2, 0}, {3, 0}},
          [&] { f77::fft2d(a[1], a[2], a[3], p, p, info); });
  // Named because two lists of legal arguments share it, one out of place and one in place.
  auto fft2dx = [&] {
    f77::fft2dx(a[1], 1, a[3], a[4], a[5], a[6], p, a[8], a[9], p, a[11], a[12], p, info);
  };
  // Out of place, with m = 6 and n = 4: the stride of 5 between columns of the result is too short
  // for columns of 6.
  refuses("FFT2DX", {2, 0, 1, 0, 6, 4, 0, 1, 6, 0, 1, 6},
          {{1, 3}, {5, 0}, {6, 0}, {8, 0}, {9, 0}, {11, 0}, {12, 5}, {3, 0}}, fft2dx);
  // In place, where the zero strides of Y at positions 11 and 12 draw no report.
  refuses("FFT2DX", {2, 0, 1, 1, 6, 4, 0, 1, 7, 0, 0, 0}, {{9, 5}, {3, 0}}, fft2dx);
  refuses("FFT3D", {1, 6, 6, 6}, {{1, 100}, {2, 0}, {3, 0}, {4, 0}},
          [&] { f77::fft3d(a[1], a[2], a[3], a[4], p, p, info); });
  refuses("FFT3DX", {1, 0, 0, 0, 6, 6, 6}, {{1, 2}, {5, 0}, {6, 0}, {7, 0}},
          [&] { f77::fft3dx(a[1], 1, true, true, a[5], a[6], a[7], p, p, p, info); });
  // The exact minimum for lengths 2, 3 and 4. It is accepted as the legal value, and one less is
  // refused at position 16.
  Index lcomm = (is_single<T> ? 4 : 3) * 9 + 150;
  // The legal strides 1, 2 and 6 are the tightest for 2 x 3 x 4, so lowering the second to 1 or
  // the third to 5 makes them overlap.
  refuses(
      "FFT3DY", {2, 0, 0, 2, 3, 4, 0, 1, 2, 6, 0, 1, 2, 6, 0, lcomm},
      {{1, 3}, {4, 0}, {5, 0}, {6, 0}, {8, 0}, {9, 1}, {10, 5}, {16, lcomm - 1}, {12, 0}, {13, 1}, {14, 5}},
      [&] {
        f77::fft3dy(a[1], 1, false, a[4], a[5], a[6], p, a[8], a[9], a[10], p, a[12], a[13], a[14], p, a[16],
                    info);
      });
}

}  // namespace
}  // namespace vorn::test
