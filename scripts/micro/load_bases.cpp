// What a few short products cost by where the loader puts the library: `DGEMM('N','N', 1,16,8, -1.0, A,1,
// B,9, -1.0, C,1)`, `('N','N', 1,42,6, 0.5, A,256, B,64, 1.0, C,1)` and `('N','N', 1,72,15, 2.0, A,1, B,64,
// -1.0, C,1)`, in every library named, turn about, in each of a number of processes of their own (32, or
// the number given after `--`). Each process loads the libraries where address-space randomisation puts
// them, at a 2 MiB boundary, so that from one process to the next only the bits of their addresses from 21
// up move: the code, its place within 2 MiB and the physical pages under it stay as they are. It prints, for
// each library and each place of its first byte within 8 MiB, how many processes loaded it there and the
// median, least and most nanoseconds of each call over them.
//
//     cmake --build build --target vorn script_load_bases
//     taskset -c 7 build/scripts/load_bases OLD/libvorn.so build/libvorn.so -- 48
//
// Run it with randomisation on (not under `setarch -R`), else every process loads at the same place. On a
// core with AVX2 and FMA3, c594abf5's library took 79-95 ns for the first call (median 79, against 55),
// 88-123 for the second and 211-249 for the third in the processes that loaded it 2 MiB past a multiple of 4
// MiB, and 54-56, 85-89 and 197-207 in every other; a link of the same sources whose code lay 2.3 KB further
// on from the transforms' entries took 54-56, 85-89 and 195-209 wherever it lay. The extra time falls in the
// depth loop of the kernel and in the copy of C through the sums, on loads of what that code keeps on the
// stack. It follows the library's own place alone: it stays with the store bypass turned off, with the stack
// 64 bytes to 64 KB further down, and with the libraries that it loads put elsewhere before it. Linked with
// its segments aligned to 8 MiB, every process loads the library at the same place within 8 MiB, but
// `SGEMM('T','N', 1,106,1, ...)` of that link took 52-74 ns from one process to the next, moving with the
// bits from 23 up: what the processor keeps of the code and data of a call hangs on bits of their addresses
// above any alignment a library could ask for, so a short call of one link runs at a few speeds, and a second
// copy of a build may run apart from the first.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;
using Dgemm = void(const char*, const char*, const I*, const I*, const I*, const double*, const double*,
                   const I*, const double*, const I*, const double*, double*, const I*, std::size_t,
                   std::size_t);

struct Shape {
  I m, n, k, lda, ldb;
  double alpha, beta;
};
constexpr Shape shapes[] = {
    {1, 16, 8, 1, 9, -1.0, -1.0}, {1, 42, 6, 256, 64, 0.5, 1.0}, {1, 72, 15, 1, 64, 2.0, -1.0}};
constexpr int calls = std::size(shapes);
constexpr std::uintptr_t window = std::uintptr_t{8} << 20;

/// What one process reports for one library.
struct Report {
  std::uintptr_t place;
  double ns[calls];
};

/// Loads every library, times every call turn about, and writes a report for each library to `out`.
int measure(const std::vector<std::string>& libraries, int out) {
  std::vector<Dgemm*> entries;
  std::vector<std::uintptr_t> places;
  for (const std::string& path : libraries) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 1;
    auto* dgemm = reinterpret_cast<Dgemm*>(dlsym(library, "dgemm_"));
    Dl_info info{};
    if (dgemm == nullptr || dladdr(reinterpret_cast<void*>(dgemm), &info) == 0) return 1;
    entries.push_back(dgemm);
    places.push_back(reinterpret_cast<std::uintptr_t>(info.dli_fbase) % window);
  }
  std::vector<double> a(256 * 16), b(64 * 72), c(72);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = double(i % 7) * 0.25 + 0.125;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = double(i % 5) * 0.5 - 0.875;
  std::fill(c.begin(), c.end(), 0.5);
  std::vector<Report> reports(libraries.size());
  for (int s = 0; s < calls; ++s) {
    const Shape& shape = shapes[s];
    auto best = best_in_turn(entries.size(), 5, [&](std::size_t l) {
      return [&, dgemm = entries[l]] {
        const I ldc = 1;
        dgemm("N", "N", &shape.m, &shape.n, &shape.k, &shape.alpha, a.data(), &shape.lda, b.data(),
              &shape.ldb, &shape.beta, c.data(), &ldc, 1, 1);
      };
    });
    for (std::size_t l = 0; l < entries.size(); ++l) reports[l].ns[s] = best[l];
  }
  for (std::size_t l = 0; l < entries.size(); ++l) reports[l].place = places[l];
  auto bytes = std::ptrdiff_t(reports.size() * sizeof(Report));
  return write(out, reports.data(), std::size_t(bytes)) == bytes ? 0 : 1;
}

double median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--measure") == 0)
    return measure({argv + 3, argv + argc}, std::atoi(argv[2]));
  std::vector<std::string> libraries;
  int processes = 32;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
      processes = std::max(1, std::atoi(argv[++i]));
    } else {
      libraries.emplace_back(argv[i]);
    }
  }
  if (libraries.empty()) return std::fprintf(stderr, "usage: %s LIBRARY... [-- PROCESSES]\n", argv[0]), 2;
  // By library, then by place within the window: each call's times over the processes.
  std::vector<std::map<std::uintptr_t, std::vector<std::vector<double>>>> times(libraries.size());
  for (int p = 0; p < processes; ++p) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::perror("pipe"), 1;
    // A process of its own: a fork would keep the parent's places, an exec draws new ones.
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      std::string out = std::to_string(pipe_ends[1]);
      std::vector<char*> words{argv[0], const_cast<char*>("--measure"), out.data()};
      for (std::string& library : libraries) words.push_back(library.data());
      words.push_back(nullptr);
      execv("/proc/self/exe", words.data());
      _exit(1);
    }
    close(pipe_ends[1]);
    std::vector<Report> reports(libraries.size());
    auto bytes = std::ptrdiff_t(reports.size() * sizeof(Report));
    bool read_all = read(pipe_ends[0], reports.data(), std::size_t(bytes)) == bytes;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      auto& at = times[l][reports[l].place];
      at.resize(calls);
      for (int s = 0; s < calls; ++s) at[s].push_back(reports[l].ns[s]);
    }
  }
  std::printf("library  MiB into 8  processes  ns a call, median (least-most):");
  for (const Shape& shape : shapes)
    std::printf("  %lldx%lldx%lld", (long long)shape.m, (long long)shape.n, (long long)shape.k);
  std::printf("\n");
  for (std::size_t l = 0; l < libraries.size(); ++l)
    for (const auto& [place, at] : times[l]) {
      std::printf("%s  %4.1f  %3zu ", libraries[l].c_str(), double(place) / double(1 << 20), at[0].size());
      for (const auto& call : at)
        std::printf("  %7.1f (%.1f-%.1f)", median(call), *std::min_element(call.begin(), call.end()),
                    *std::max_element(call.begin(), call.end()));
      std::printf("\n");
    }
}
