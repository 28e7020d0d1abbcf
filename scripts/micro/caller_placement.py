#!/usr/bin/env python3
"""Times one short call of libraries given, turn about, from a loop of the caller's own that lies at a
different place within 4 KB in each run: the same program compiled once for each place, its loop put that
many bytes past a 4 KB boundary by code laid before it. Prints a line for each place, with each library's best
nanoseconds a call, so that a call slower in one library at a few places only shows the caller's lines
meeting the library's at one place within 4 KB, not a slower library.

    scripts/micro/caller_placement.py [--step BYTES] OLD/libvorn.so NEW/libvorn.so ...

The call is `SSYRK('U','N', 4,1, 1.0, A,4, 0.0, C,4)`, which the sweep of small calls listed below the build
before though its code had not changed: in 3635c67, 1c958fb and the build after them it takes about 50 ns at
every place of 32 but one, where the last takes 57–60. The programs are built with the system's C compiler in a folder of
their own under /tmp.
"""
import os
import subprocess
import sys
import tempfile

PROGRAM = r"""
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <time.h>
typedef void F(const char*, const char*, const int64_t*, const int64_t*, const float*, const float*, const int64_t*, const float*, float*, const int64_t*, size_t, size_t);
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e9 + t.tv_nsec; }
/* Code laid before the loop, which moves it PAD bytes past a 4 KB boundary. */
__attribute__((used, noinline, aligned(4096))) void pad(void) { __asm__ volatile(".skip PAD + 1, 0x90"); }
__attribute__((noinline)) int run(int argc, char** argv) {
  // UPLO TRANS N K LDA LDC, then up to eight libraries.
  char u = argv[1][0], t = argv[2][0]; int64_t n = atoll(argv[3]), k = atoll(argv[4]), lda = atoll(argv[5]), ldc = atoll(argv[6]);
  int libs = argc - 7; F* f[8];
  if (libs < 1 || libs > 8) return 2;
  for (int i = 0; i < libs; ++i) { void* h = dlopen(argv[7 + i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND); if (!h) { puts(dlerror()); return 1; } f[i] = (F*)dlsym(h, "ssyrk_"); }
  static float A[256 * 256], C[256 * 256];
  for (int i = 0; i < 256 * 256; ++i) { A[i] = (i % 7) * 0.25f; C[i] = (i % 5) * 0.5f; }
  float alpha = 1, beta = 0; double best[8]; for (int i = 0; i < libs; ++i) best[i] = 1e30;
  for (int round = 0; round < 15; ++round)
    for (int j = 0; j < libs; ++j) { int i = round % 2 ? libs - 1 - j : j;
      double t0 = now(); for (int r = 0; r < 20000; ++r) f[i](&u, &t, &n, &k, &alpha, A, &lda, &beta, C, &ldc, 1, 1);
      double d = (now() - t0) / 20000; if (d < best[i]) best[i] = d; }
  for (int i = 0; i < libs; ++i) printf(" %7.1f", best[i]);
  return 0;
}
int main(int argc, char** argv) { return run(argc, argv); }
"""


def main():
    arguments = sys.argv[1:]
    step = 128
    if arguments[:1] == ["--step"]:
        step, arguments = int(arguments[1]), arguments[2:]
    libraries = [os.path.abspath(a) for a in arguments]
    folder = tempfile.mkdtemp(prefix="caller_placement.")
    print("place  " + "  ".join(os.path.basename(os.path.dirname(l)) or l for l in libraries))
    for place in range(0, 4096, step):
        source, program = os.path.join(folder, f"at{place}.c"), os.path.join(folder, f"at{place}")
        with open(source, "w") as out:
            out.write(PROGRAM.replace("PAD", str(place)))
        subprocess.run(["cc", "-O2", source, "-ldl", "-o", program], check=True)
        times = subprocess.run([program, "U", "N", "4", "1", "4", "4", *libraries], capture_output=True, text=True, check=True).stdout
        print(f"{place:5d}{times}", flush=True)


if __name__ == "__main__":
    main()
