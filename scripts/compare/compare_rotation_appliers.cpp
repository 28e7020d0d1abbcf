// Runs the two iterations that hand their rotations to the vectors in batches, xSTEQR and xBDSQR, of two
// builds of the library on the same inputs, and compares every bit of what they return.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/compare/compare_rotation_appliers.cpp -ldl -o cra
//     OMP_NUM_THREADS=3 ./cra OLD/libvorn.so NEW/libvorn.so
//
// All four precisions; xSTEQR at orders 0 to 40 and 130 with every COMPZ, xBDSQR at orders 0 to 30 and 70
// with both UPLO and 0, 1, 3, N and 40 columns of VT and rows of U and C. Leading dimensions are the least
// and five more, so that the vectors the rotations combine lie both next to each other and apart. The
// diagonals take random numbers with -0 among them or signed zeros around a single 1; the vectors take those
// and the input with a NaN and infinities, which the iterations carry without looking at them. Every array
// lies between guard words. Prints each difference; the exit code is 1 if a result differs.
#include "level3_faces.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;

template <class T>
using Steqr = void(const char*, const I*, Real<T>*, Real<T>*, T*, const I*, Real<T>*, I*, std::size_t);
template <class T>
using Bdsqr = void(const char*, const I*, const I*, const I*, const I*, Real<T>*, Real<T>*, T*, const I*, T*,
                   const I*, T*, const I*, Real<T>*, I*, std::size_t);

constexpr int guard = 8;
constexpr double guard_value = 1234.5;

/// An array of `count` elements of one input between guard words.
template <class T>
std::vector<T> guarded(Input kind, std::size_t count, unsigned seed) {
  using R = Real<T>;
  std::vector<R> reals = input_of<R>(kind, count * sizeof(T) / sizeof(R), seed);
  std::vector<T> x(count + 2 * guard, T(R(guard_value)));
  if (count > 0) std::memcpy(static_cast<void*>(&x[guard]), reals.data(), reals.size() * sizeof(R));
  return x;
}

template <class T>
bool guards_stand(const std::vector<T>& x) {
  using R = Real<T>;
  for (std::size_t i = 0; i < guard; ++i)
    if (x[i] != T(R(guard_value)) || x[x.size() - 1 - i] != T(R(guard_value))) return false;
  return true;
}

template <class T>
void compare(Tally& tally, const std::vector<T>& a, const std::vector<T>& b, I info_a, I info_b,
             const std::string& what) {
  using R = Real<T>;
  if (!guards_stand(a) || !guards_stand(b)) {
    ++tally.differ;
    std::fprintf(stderr, "guard words overwritten: %s\n", what.c_str());
  }
  tally.results(reinterpret_cast<const R*>(a.data()), reinterpret_cast<const R*>(b.data()),
                a.size() * sizeof(T) / sizeof(R), info_a, info_b, what);
}

template <class T>
void steqr_cases(const Library (&builds)[2], Tally& tally) {
  constexpr char letter = prefix<T>;
  using R = Real<T>;
  unsigned seed = 1;
  for (char compz : {'N', 'V', 'I'})
    for (I n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 33, 40, 130})
      for (I ldz : {std::max<I>(1, n), n + 5})
        for (Input diagonals : {Input::random, Input::zeros})
          for (Input vectors : inputs) {
            if (compz == 'I' && vectors != Input::random) continue;
            ++seed;
            const std::vector<R> d = guarded<R>(diagonals, n, seed), e = guarded<R>(diagonals, n, seed + 7);
            const std::vector<T> z = guarded<T>(vectors, std::size_t(ldz * n), seed + 13);
            std::vector<R> ds[2], es[2], works[2];
            std::vector<T> zs[2];
            I info[2];
            for (int b = 0; b < 2; ++b) {
              ds[b] = d, es[b] = e, zs[b] = z;
              works[b] = guarded<R>(Input::zeros, std::size_t(std::max<I>(1, 2 * n - 2)), 5);
              builds[b].find<Steqr<T>>(std::string(1, letter) + "steqr_")(&compz, &n, &ds[b][guard],
                                                                          &es[b][guard], &zs[b][guard], &ldz,
                                                                          &works[b][guard], &info[b], 1);
            }
            const std::string what = std::string(1, letter) + "steqr " + compz + " n " + std::to_string(n) +
                                     " ldz " + std::to_string(ldz) + " " + name_of(diagonals) + "/" +
                                     name_of(vectors);
            compare(tally, ds[0], ds[1], info[0], info[1], what + " d");
            compare(tally, es[0], es[1], info[0], info[1], what + " e");
            compare(tally, zs[0], zs[1], info[0], info[1], what + " z");
          }
}

template <class T>
void bdsqr_cases(const Library (&builds)[2], Tally& tally) {
  constexpr char letter = prefix<T>;
  using R = Real<T>;
  unsigned seed = 1000;
  for (char uplo : {'U', 'L'})
    for (I n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 30, 70})
      for (I extra : {0, 5})
        for (Input diagonals : {Input::random, Input::zeros})
          for (Input vectors : inputs)
            for (I count : {I(0), I(1), I(3), n, I(40)}) {
              ++seed;
              const I ncvt = count, nru = (count + 1) % 41, ncc = count == 3 ? n : 1;
              const I ldvt = std::max<I>(1, n) + extra, ldu = std::max<I>(1, nru) + extra,
                      ldc = std::max<I>(1, n) + extra;
              const std::vector<R> d = guarded<R>(diagonals, n, seed), e = guarded<R>(diagonals, n, seed + 7);
              const std::vector<T> vt = guarded<T>(vectors, std::size_t(ldvt * ncvt), seed + 11),
                                   u = guarded<T>(vectors, std::size_t(ldu * n), seed + 13),
                                   c = guarded<T>(vectors, std::size_t(ldc * ncc), seed + 17);
              std::vector<R> ds[2], es[2], works[2];
              std::vector<T> vts[2], us[2], cs[2];
              I info[2];
              for (int b = 0; b < 2; ++b) {
                ds[b] = d, es[b] = e, vts[b] = vt, us[b] = u, cs[b] = c;
                works[b] = guarded<R>(Input::zeros, std::size_t(std::max<I>(1, 4 * n)), 5);
                builds[b].find<Bdsqr<T>>(std::string(1, letter) + "bdsqr_")(
                    &uplo, &n, &ncvt, &nru, &ncc, &ds[b][guard], &es[b][guard], &vts[b][guard], &ldvt,
                    &us[b][guard], &ldu, &cs[b][guard], &ldc, &works[b][guard], &info[b], 1);
              }
              const std::string what = std::string(1, letter) + "bdsqr " + uplo + " n " + std::to_string(n) +
                                       " ncvt " + std::to_string(ncvt) + " nru " + std::to_string(nru) +
                                       " ncc " + std::to_string(ncc) + " extra " + std::to_string(extra) +
                                       " " + name_of(diagonals) + "/" + name_of(vectors);
              compare(tally, ds[0], ds[1], info[0], info[1], what + " d");
              compare(tally, es[0], es[1], info[0], info[1], what + " e");
              compare(tally, vts[0], vts[1], info[0], info[1], what + " vt");
              compare(tally, us[0], us[1], info[0], info[1], what + " u");
              compare(tally, cs[0], cs[1], info[0], info[1], what + " c");
            }
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "");
  Tally tally;
  steqr_cases<float>(builds, tally);
  steqr_cases<double>(builds, tally);
  steqr_cases<std::complex<float>>(builds, tally);
  steqr_cases<std::complex<double>>(builds, tally);
  bdsqr_cases<float>(builds, tally);
  bdsqr_cases<double>(builds, tally);
  bdsqr_cases<std::complex<float>>(builds, tally);
  bdsqr_cases<std::complex<double>>(builds, tally);
  return tally.report(false);
}
