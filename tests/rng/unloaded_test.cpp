// The finished library opened by a program that does not link it, after the program set an exit handler of
// its own. That handler runs after the library's exit work, and a draw there must still find the generators
// that the program registered.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sized_generator.h"
#include "support/child.h"

namespace {

using Index = std::int64_t;
using Initializer = void(const Index*, const Index*, const Index*, Index*, Index*, Index*, Index*);
using Generate = void(const Index*, Index*, double*, Index*);
using InitializeUser = void(Initializer*, Generate*, Index, Index, const Index*, Index*, Index*, Index*,
                            Index*);
using Uniform = void(Index, double, double, Index*, double*, Index*);

Uniform* uniform = nullptr;
std::vector<Index> last_registered;

/// Exits with 0 if the draw succeeds, and otherwise with 10 less its INFO.
void draw_at_exit() {
  double x[3] = {};
  Index info = 99;
  uniform(3, 0, 1, last_registered.data(), x, &info);
  _exit(info == 0 && x[2] == 0.25 ? 0 : int(10 - info));
}

// More registrations than the library keeps in static memory. Freed memory is overwritten, so that a
// registry that had been freed could not pass for one that was not.
TEST(Unloaded, RegistrationsServeAnExitHandlerThatRunsAfterTheLibrarysOwn) {
  int status = vorn::test::in_child(
      [] {
        setenv("VORNTESTING", "1", 1);
        mallopt(M_PERTURB, 0x5a);
        if (std::atexit(draw_at_exit) != 0) return 2;
        void* library = dlopen(VORN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return 3;
        auto* initialize = reinterpret_cast<InitializeUser*>(dlsym(library, "drandinitializeuser"));
        uniform = reinterpret_cast<Uniform*>(dlsym(library, "dranduniform"));
        if (initialize == nullptr || uniform == nullptr) return 4;
        for (Index length = 2; length < 302; ++length) {
          last_registered.assign(length + 3, 0);
          Index lseed = 1, lstate = length + 3, info = 99;
          initialize(vorn::test::sized::length_from_seed, vorn::test::sized::quarters<double>, 99, 0, &length,
                     &lseed, last_registered.data(), &lstate, &info);
          if (info != 0) return 5;
        }
        std::exit(0);
      },
      std::chrono::seconds(60));
  EXPECT_EQ(status, 0);
}

}  // namespace
