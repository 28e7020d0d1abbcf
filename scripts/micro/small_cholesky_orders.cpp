// What a Cholesky factor of order 1 to 100 costs in its fixed order of operations. Up to the first diagonal
// block (order 128, and 56 for the single upper factor) the library's xPOTRF on one thread is the unblocked
// xPOTF2, a dot product and a matrix-vector product a column, rounded as they are; the other library's
// blocked xPOTRF is free to take its own order. Its xPOTF2 beside it shows what the unblocked order costs a
// library that keeps it, and an order-1 call the fixed cost of a call, which is little but the square root.
//
//     g++ -std=c++20 -O2 -Ibench -Iscripts/compare scripts/micro/small_cholesky_orders.cpp -ldl -o sco
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 0 ./sco OURS/libvorn.so OURS.so OTHER.so 9 dU zL
//
// The first two libraries may be the same build (a copy, as two_builds.h asks); a case is a precision and a
// triangle. Prints, for each case and order, the median nanoseconds of one call of our xPOTRF over the
// rounds, turn about with the other library's xPOTRF and xPOTF2, and their times over ours: below 1 we are
// slower. Every call factors a copy of the same diagonally dominant matrix, and the copy is timed with it.
#include <complex>
#include <functional>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

template <class T>
void time_orders(const Library (&libraries)[3], int rounds, char uplo, const char* prefix) {
  for (Int n : listed_in("ORDERS", {1, 2, 3, 4, 8, 16, 32, 48, 64, 100})) {
    std::vector<Real<T>> reals =
        input_of<Real<T>>(Input::random, std::size_t((is_complex<T> ? 2 : 1) * n * n), 1);
    std::vector<T> given(std::size_t(n * n)), a(given.size());
    std::memcpy(static_cast<void*>(given.data()), reals.data(), reals.size() * sizeof(Real<T>));
    for (Int j = 0; j < n; ++j) given[std::size_t(j + j * n)] = T(Real<T>(n + 1));
    auto call = [&](const Library& library, const std::string& routine) -> std::function<void()> {
      auto f = library.find<Potrf<T>>(prefix + routine + "_");
      return [&, f] {
        Int info;
        std::copy(given.begin(), given.end(), a.begin());
        f(&uplo, &n, a.data(), &n, &info, 1);
      };
    };
    std::function<void()> calls[] = {call(libraries[1], "potrf"), call(libraries[2], "potrf"),
                                     call(libraries[2], "potf2")};
    const auto median = turn_about_medians(calls, rounds);
    std::printf("%spotrf%c %5ld %10.1f %10.3f %10.3f\n", prefix, uplo, long(n), median[0] * 1e9,
                median[1] / median[0], median[2] / median[0]);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6)
    return std::fprintf(stderr, "usage: %s OURS.so OURS-AGAIN.so OTHER.so ROUNDS CASE...\n", argv[0]), 2;
  Library libraries[3];
  if (!open_old_new_other(libraries, argv)) return 2;
  const int rounds = std::atoi(argv[4]);
  std::printf("%-8s %5s %10s %10s %10s\n", "call", "n", "ours ns", "potrf", "potf2");
  for (int c = 5; c < argc; ++c) {
    const char precision = argv[c][0], uplo = argv[c][1];
    if (precision == 's') time_orders<float>(libraries, rounds, uplo, "s");
    if (precision == 'd') time_orders<double>(libraries, rounds, uplo, "d");
    if (precision == 'c') time_orders<std::complex<float>>(libraries, rounds, uplo, "c");
    if (precision == 'z') time_orders<std::complex<double>>(libraries, rounds, uplo, "z");
  }
  return 0;
}
