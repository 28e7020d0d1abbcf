// Times the first transform of a new thread, on a COMM that the main thread planned, on two builds of the
// library turn about: what a thread pays for what it keeps. A case is one call, or the six families one
// after another (CFFT1DX, ZFFT1DX, SCFFT, CSFFT, DZFFT and ZDFFT of 64 points), each on a thread of its own.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_first_fft_calls.cpp -ldl -lpthread -o
//     time_first_fft_calls OMP_NUM_THREADS=1 taskset -c 5 ./time_first_fft_calls OLD/libvorn.so
//     NEW/libvorn.so 21
//
// Each round makes a thread for each case and build, in the reverse order every other round, and times its
// first call and a second; it prints the medians over the rounds in microseconds, and new ÷ old of the first.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "two_builds.h"

namespace {

using I = std::int64_t;

struct Buffers {
  std::vector<double> x = std::vector<double>(4096, 0.5), y = x, comm = std::vector<double>(16384, 0.0);
};

/// One call of a family on a length, by address, on buffers of one build.
using Call = std::function<void(const Library&, Buffers&, I mode)>;

Call complex_1dx(const char* name, I n) {
  return [=](const Library& build, Buffers& b, I mode) {
    I info = 0, one = 1, place = 0, length = n;
    if (name[0] == 'C') {
      float scale = 1;
      build.find<OneD<float>>(name)(&mode, &scale, &place, &length, b.x.data(), &one, b.y.data(), &one,
                                    b.comm.data(), &info);
    } else {
      double scale = 1;
      build.find<OneD<double>>(name)(&mode, &scale, &place, &length, b.x.data(), &one, b.y.data(), &one,
                                     b.comm.data(), &info);
    }
  };
}

Call complex_2dx(I m, I n) {
  return [=](const Library& build, Buffers& b, I mode) {
    I info = 0, one = 1, place = 0, normal = -1, rows = m, columns = n;
    double scale = 1;
    build.find<Plane<double>>("ZFFT2DX")(&mode, &scale, &normal, &place, &rows, &columns, b.x.data(), &one,
                                         &rows, b.y.data(), &one, &rows, b.comm.data(), &info);
  };
}

Call real_packed(const char* name, I n) {
  return [=](const Library& build, Buffers& b, I mode) {
    I info = 0, length = n, real_mode = mode == -1 ? 1 : mode;
    build.find<void(const I*, const I*, void*, void*, I*)>(name)(&real_mode, &length, b.x.data(),
                                                                 b.comm.data(), &info);
  };
}

struct Case {
  std::string name;
  std::vector<Call> calls;  ///< each on a thread of its own, one after another
};

double microseconds(auto&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "[ROUNDS]");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 21;
  std::vector<Case> cases = {
      {"CFFT1DX 64", {complex_1dx("CFFT1DX", 64)}},
      {"ZFFT1DX 64", {complex_1dx("ZFFT1DX", 64)}},
      {"ZFFT1DX 1024", {complex_1dx("ZFFT1DX", 1024)}},
      {"ZFFT2DX 16x16", {complex_2dx(16, 16)}},
      {"DZFFT 64", {real_packed("DZFFT", 64)}},
      {"six families 64",
       {complex_1dx("CFFT1DX", 64), complex_1dx("ZFFT1DX", 64), real_packed("SCFFT", 64),
        real_packed("CSFFT", 64), real_packed("DZFFT", 64), real_packed("ZDFFT", 64)}},
  };
  std::printf("%-18s %22s %22s %8s\n", "case", "old: first, second µs", "new: first, second µs", "new/old");
  for (const Case& c : cases) {
    std::vector<Buffers> buffers(2 * c.calls.size());
    for (int b = 0; b < 2; ++b)
      for (std::size_t k = 0; k < c.calls.size(); ++k) c.calls[k](builds[b], buffers[2 * k + b], 0);
    std::vector<double> first[2], second[2];
    for (int round = 0; round < rounds; ++round)
      for (int turn = 0; turn < 2; ++turn) {
        int b = round % 2 == 0 ? turn : 1 - turn;
        double one = 0, two = 0;
        for (std::size_t k = 0; k < c.calls.size(); ++k)
          std::thread([&] {
            Buffers& own = buffers[2 * k + b];
            one += microseconds([&] { c.calls[k](builds[b], own, -1); });
            two += microseconds([&] { c.calls[k](builds[b], own, -1); });
          }).join();
        first[b].push_back(one), second[b].push_back(two);
      }
    double median[2][2];
    for (int b = 0; b < 2; ++b)
      for (auto* times : {&first[b], &second[b]}) {
        std::sort(times->begin(), times->end());
        median[b][times == &second[b]] = (*times)[times->size() / 2];
      }
    std::printf("%-18s %11.1f %10.2f %11.1f %10.2f %8.2f\n", c.name.c_str(), median[0][0], median[0][1],
                median[1][0], median[1][1], median[1][0] / median[0][0]);
  }
}
