// The library as a program opens it while it runs, where each thread's room for its last sequence is found
// by a slower road.
#include <dlfcn.h>

#include <thread>

#include "calls.h"

namespace vorn::test {
namespace {

using Zfft1dx = void(const Index*, const double*, const Index*, const Index*, Complex64*, const Index*,
                     Complex64*, const Index*, Complex64*, Index*);

/// The first search of a thread for its room allocates it, which may overwrite every vector register.
TEST(OpenedLibrary, AThreadsFirstPlannedTransformKeepsItsScale) {
  void* library = dlopen(VORN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* zfft1dx = reinterpret_cast<Zfft1dx*>(dlsym(library, "ZFFT1DX"));
  ASSERT_NE(zfft1dx, nullptr);
  constexpr Index n = 64;
  Guarded<Complex64> x = rounded<Complex64>(random_sequence<Complex64>(n)), expected(n), got(n);
  CommArray<Complex64> comm(comm_size<Complex64>(n));
  Index info;
  f77::fft1dx(0, 0.5, false, n, x.data(), 1, expected.data(), 1, comm.elements(), info);
  f77::fft1dx(-1, 0.5, false, n, x.data(), 1, expected.data(), 1, comm.elements(), info);
  std::thread([&] {
    Index mode = -1, in_place = 0, one = 1, length = n;
    double scale = 0.5;
    zfft1dx(&mode, &scale, &in_place, &length, x.data(), &one, got.data(), &one, comm.elements(), &info);
  }).join();
  EXPECT_EQ(info, 0);
  EXPECT_TRUE(identical(got, expected));
}

}  // namespace
}  // namespace vorn::test
