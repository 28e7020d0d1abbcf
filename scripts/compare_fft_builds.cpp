// Runs the same complex transforms through two builds of the library and compares every bit of the results:
// every length to 4096 and a sample of longer ones, both directions and precisions, in and out of place, with
// default and timed plans, and as multiple and two-dimensional transforms.
//
//     g++ -O1 -std=c++20 scripts/compare_fft_builds.cpp -o compare -ldl
//     ./compare OLD/libvorn.so NEW/libvorn.so [short|long|multi|timed|sample|all]
//
// It exits with 1 if any result differs. Under `qemu-x86_64 -cpu Nehalem` the library takes its 128-bit path.
#include <dlfcn.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using I = int64_t;
// Entry points for one precision. Each argument goes by address, and the order must match the
// library exactly, because the casts in open() check nothing.
template <class R>
struct Fns {
  using F1 = void (*)(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
  using FM = void (*)(const I*, const R*, const I*, const I*, const I*, void*, const I*, const I*, void*,
                      const I*, const I*, void*, I*);
  using F2 = void (*)(const I*, const R*, const I*, const I*, const I*, const I*, void*, const I*, const I*,
                      void*, const I*, const I*, void*, I*);
  F1 d1;
  FM dm;
  F2 d2;
};
// The handle is kept open until the program ends, since the function pointers lead into the loaded
// library.
struct Lib {
  void* h;
  Fns<float> s;
  Fns<double> d;
};
Lib open(const char* path) {
  Lib l;
  // Both builds export the same names. RTLD_LOCAL keeps one build's symbols from resolving the
  // other's references, and RTLD_DEEPBIND makes a build prefer its own definitions; otherwise the
  // comparison could run one build's code twice.
  l.h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!l.h) {
    fprintf(stderr, "%s\n", dlerror());
    exit(2);
  }
  auto g = [&](const char* n) {
    void* p = dlsym(l.h, n);
    if (!p) {
      fprintf(stderr, "no %s\n", n);
      exit(2);
    }
    return p;
  };
  l.s.d1 = (Fns<float>::F1)g("CFFT1DX");
  l.d.d1 = (Fns<double>::F1)g("ZFFT1DX");
  l.s.dm = (Fns<float>::FM)g("CFFT1MX");
  l.d.dm = (Fns<double>::FM)g("ZFFT1MX");
  l.s.d2 = (Fns<float>::F2)g("CFFT2DX");
  l.d.d2 = (Fns<double>::F2)g("ZFFT2DX");
  return l;
}
Lib A, B;
long cases = 0, failures = 0;
// The fixed seed repeats the inputs from run to run. The generator is shared, so a case's input
// depends on the cases before it, and running another part changes it.
std::mt19937_64 rng(7);

// Buffers with the same alignment in both runs.
template <class R>
struct Buf {
  std::vector<R> v;
  R* p;
  // Example for float: with a % 64 = 16, skip is 48 / 4 + 1 = 13, so p lies one real past a
  // 64-byte boundary. The 64 spare reals cover the largest skip. A copied Buf would keep a pointer
  // into the original's storage.
  explicit Buf(size_t reals, size_t off = 1) : v(reals + 64 + off, R(0)) {
    uintptr_t a = (uintptr_t)v.data();
    size_t skip = ((64 - a % 64) % 64) / sizeof(R) + off;
    p = v.data() + skip;
  }
};
template <class R>
std::vector<R> random_reals(size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<R> x(n);
  for (auto& e : x) e = R(u(rng));
  return x;
}
template <class R>
Fns<R>& fns(Lib& l) {
  // The two returns have different types, so the untaken branch has to be discarded at compile
  // time.
  if constexpr (sizeof(R) == 4)
    return l.s;
  else
    return l.d;
}

template <class R>
void check(const char* what, const std::vector<R>& a, const std::vector<R>& b, I ia, I ib) {
  ++cases;
  // Comparing bytes tells -0 from +0 and accepts NaNs with equal bits, which == would not.
  if (ia != ib || a.size() != b.size() || memcmp(a.data(), b.data(), a.size() * sizeof(R)) != 0) {
    size_t k = 0;
    while (k < a.size() && !memcmp(&a[k], &b[k], sizeof(R))) ++k;
    // Every failure is counted but only the first 40 are printed. If just the info values differ,
    // k equals the size.
    if (failures++ < 40) fprintf(stderr, "DIFF %s info %ld %ld first real %zu\n", what, ia, ib, k);
  }
}

// kind 0: 1D, 1: multiple, 2: 2D. mode0: 0 or 100. comm planned in A, copied to B when 100.
template <class R>
void run(int kind, I n, I m, I nseq, bool inpl, I dir, R scale, I plan_mode, bool ltrans = false) {
  I total = kind == 0 ? n : kind == 1 ? n * nseq : n * m;
  // Counted in reals, hence the factor 2: a 64 by 64 array gets 2 * (12 * 4096 + 8 * 128 + 400) =
  // 101152.
  I csize = 2 * (12 * total + 8 * (n + m) + 400);
  auto x0 = random_reals<R>(2 * total);
  std::vector<R> out[2];
  I infos[2];
  std::vector<R> planned_comm;
  for (int which = 0; which < 2; ++which) {
    Lib& l = which ? B : A;
    auto& f = fns<R>(l);
    Buf<R> comm(csize), x(2 * total), y(2 * total);
    for (I i = 0; i < csize; ++i) comm.p[i] = R(0);
    memcpy(x.p, x0.data(), x0.size() * sizeof(R));
    // NaN marks outputs that a transform leaves unwritten, so a value written by one build alone
    // shows up as a difference.
    for (I i = 0; i < 2 * total; ++i) y.p[i] = R(NAN);
    I info = 0, one = 1, lt = ltrans ? 1 : 0, ip = inpl ? 1 : 0;
    auto call = [&](I mode) {
      if (kind == 0)
        f.d1(&mode, &scale, &ip, &n, x.p, &one, y.p, &one, comm.p, &info);
      else if (kind == 1)
        f.dm(&mode, &scale, &ip, &nseq, &n, x.p, &one, &n, y.p, &one, &n, comm.p, &info);
      else {
        // The second stride of y follows its layout: for m = 7 and n = 512 it is 7 with ltrans and
        // 512 without. Both layouts fill n * m elements.
        I ym = ltrans ? m : n;
        f.d2(&mode, &scale, &lt, &ip, &m, &n, x.p, &one, &m, y.p, &one, &ym, comm.p, &info);
      }
    };
    // Timing can pick different plans from run to run, so B takes A's plan and only the transforms
    // are compared. This relies on both builds reading comm alike. In mode 0 each build plans for
    // itself.
    if (plan_mode == 100 && which == 1) {
      memcpy(comm.p, planned_comm.data(), csize * sizeof(R));
    } else {
      call(plan_mode);
      // Saved before the transform, which also receives comm and may write to it.
      if (which == 0) planned_comm.assign(comm.p, comm.p + csize);
    }
    call(dir);
    R* res = inpl ? x.p : y.p;
    out[which].assign(res, res + 2 * total);
    infos[which] = info;
  }
  char what[200];
  snprintf(what, sizeof what, "%s kind %d n %ld m %ld nseq %ld inpl %d dir %ld scale %g plan %ld lt %d",
           sizeof(R) == 4 ? "single" : "double", kind, n, m, nseq, inpl, dir, double(scale), plan_mode,
           ltrans);
  check(what, out[0], out[1], infos[0], infos[1]);
}

template <class R>
void all_1d(I n, I plan_mode = 0) {
  for (I dir : {-1, 1})
    for (bool inpl : {false, true}) run<R>(0, n, 1, 1, inpl, dir, R(1), plan_mode);
  // Scaling by 0.25 is exact barring underflow, while 1/3 rounds, so the point at which the scale
  // is applied can show in the bits.
  run<R>(0, n, 1, 1, false, -1, R(0.25), plan_mode);
  run<R>(0, n, 1, 1, true, 1, R(1.0 / 3), plan_mode);
}

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  A = open(argv[1]);
  B = open(argv[2]);
  // A name that matches no block runs no cases and exits with 0.
  std::string part = argc > 3 ? argv[3] : "all";
  if (part == "all" || part == "short") {
    for (I n = 1; n <= 4096; ++n) {
      all_1d<float>(n);
      all_1d<double>(n);
    }
    // The counters run on across parts, so later lines include earlier cases.
    fprintf(stderr, "1d to 4096: %ld cases, %ld differ\n", cases, failures);
  }
  // Not part of "all"; it has to be asked for by name.
  if (part == "sample") {
    for (I n = 1; n <= 300; ++n) {
      all_1d<float>(n);
      all_1d<double>(n);
    }
    for (I n : {384L, 512L, 640L, 1000L, 1024L, 2048L, 3000L, 4096L, 8192L, 65536L}) {
      all_1d<float>(n);
      all_1d<double>(n);
    }
    for (I n : {16L, 64L, 256L, 1024L})
      for (I dir : {-1L, 1L}) {
        run<float>(1, n, 1, 8, false, dir, 1.f, 0);
        run<double>(1, n, 1, 8, false, dir, 1.0, 0);
      }
    for (I dir : {-1L, 1L}) {
      run<float>(2, 64, 64, 1, false, dir, 1.f, 0);
      run<double>(2, 64, 64, 1, false, dir, 1.0, 0);
    }
    fprintf(stderr, "sample: %ld cases, %ld differ\n", cases, failures);
  }
  if (part == "all" || part == "long") {
    // The largest length needs about 1.34 GB for comm alone in double precision.
    for (I n : {4100L, 5000L, 6144L, 8192L, 10000L, 12288L, 16384L, 19683L, 30030L, 32768L, 65536L, 78125L,
                100000L, 131072L, 262144L, 1048576L, 1000000L, 4194304L}) {
      all_1d<float>(n);
      all_1d<double>(n);
    }
    fprintf(stderr, "long: %ld cases, %ld differ\n", cases, failures);
  }
  if (part == "all" || part == "multi") {
    for (I n : {2L, 6L, 16L, 17L, 32L, 64L, 100L, 128L, 256L, 243L, 1000L, 1024L, 4096L, 9000L})
      for (I nseq : {1L, 3L, 8L, 64L})
        for (I dir : {-1L, 1L})
          for (bool inpl : {false, true}) {
            run<float>(1, n, 1, nseq, inpl, dir, 1.f, 0);
            run<double>(1, n, 1, nseq, inpl, dir, 1.0, 0);
          }
    // Pairs are (m, n), but run takes n first.
    for (auto [m, n] : std::vector<std::pair<I, I>>{{64, 64},
                                                    {256, 256},
                                                    {2, 128},
                                                    {128, 2},
                                                    {3, 5},
                                                    {16, 16},
                                                    {100, 30},
                                                    {1024, 8},
                                                    {7, 512},
                                                    {512, 60}})
      for (I dir : {-1L, 1L})
        for (bool inpl : {false, true})
          for (bool lt : {false, true}) {
            run<float>(2, n, m, 1, inpl, dir, 1.f, 0, lt);
            run<double>(2, n, m, 1, inpl, dir, 1.0, 0, lt);
          }
    fprintf(stderr, "multiple and 2d: %ld cases, %ld differ\n", cases, failures);
  }
  if (part == "all" || part == "timed") {
    for (I n : {12L, 24L, 64L, 96L, 128L, 200L, 256L, 360L, 512L, 1000L, 1024L, 2048L, 4096L}) {
      all_1d<float>(n, 100);
      all_1d<double>(n, 100);
    }
    fprintf(stderr, "timed plans: %ld cases, %ld differ\n", cases, failures);
  }
  printf("%ld cases, %ld differ\n", cases, failures);
  return failures != 0;
}
