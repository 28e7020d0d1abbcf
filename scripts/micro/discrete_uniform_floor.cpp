// What a wide discrete uniform variate costs beside the uniforms that it takes: in calls of 10,000 from the
// Twister, the congruential generator, Wichmann-Hill and MRG32k3a, in both precisions, xRANDUNIFORM of as
// many uniforms as the call's candidates take (two a variate over up to 2^29 integers, 1.07 a candidate over
// 10^9 with its rejections), beside the call over
// (-5, 70,000) and (0, 10^9), and beside the call over (1, 6), which scales one uniform a variate. Their
// quotient bounds the speed of a wide range against one uniform's: with nothing but its uniforms, a variate
// over (0, 10^9) would run at (1, 6)'s time over the uniforms' time. Nanoseconds a variate, the best of the
// rounds.
//
//     cmake --build build --target script_discrete_uniform_floor
//     taskset -c 13 build/scripts/discrete_uniform_floor build/libvorn.so
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;
using Initialize = void(I, I, const I*, I*, I*, I*, I*);
using DiscreteUniform = void(I, I, I, I*, I*, I*);

template <class R>
void report(void* library, const char* letter, I genid) {
  using Uniform = void(I, R, R, I*, R*, I*);
  auto find = [&](const char* stem) { return dlsym(library, (std::string(letter) + stem).c_str()); };
  auto* initialize = reinterpret_cast<Initialize*>(find("randinitialize"));
  auto* uniform = reinterpret_cast<Uniform*>(find("randuniform"));
  auto* discrete = reinterpret_cast<DiscreteUniform*>(find("randdiscreteuniform"));
  constexpr I n = 10'000;
  I state[633], seed = 1, lseed = 1, lstate = 633, info;
  initialize(genid, genid == 2 ? 1 : 0, &seed, &lseed, state, &lstate, &info);
  std::vector<R> u(3 * n);
  std::vector<I> x(n);
  auto per_variate = [&](auto call) { return nanoseconds_a_call(call) / double(n); };
  double narrow = per_variate([&] { discrete(n, 1, 6, state, x.data(), &info); });
  std::printf("%s, generator %lld: (1, 6) %.2f ns a variate\n", letter, static_cast<long long>(genid),
              narrow);
  for (auto [b, uniforms] : {std::pair<I, double>{70'000, 2}, {1'000'000'000, 2 / (1 - 0.0687)}}) {
    I count = I(uniforms * double(n));
    double floor = per_variate([&] { uniform(count, 0, 1, state, u.data(), &info); });
    double call = per_variate([&] { discrete(n, b == 70'000 ? -5 : 0, b, state, x.data(), &info); });
    std::printf(
        "%s, generator %lld: (.., %lld) %.2f uniforms %.2f ns, call %.2f ns; (1, 6) over the uniforms %.2f, "
        "over the call %.2f\n",
        letter, static_cast<long long>(genid), static_cast<long long>(b), uniforms, floor, call,
        narrow / floor, narrow / call);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s LIBVORN.so\n", argv[0]), 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  for (I genid : {3, 1, 2, 4}) {
    report<double>(library, "d", genid);
    report<float>(library, "s", genid);
  }
  return 0;
}
