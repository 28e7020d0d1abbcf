// What bounds SSYMM and DSYMM of an order up to 128 that no other way takes: the product by A written out,
// alpha·A in a square, whose operations the layout fixes, made by the multiply as xGEMM makes it ('N','N'
// from the right, 'T','N' from the left, alpha 1 and the call's beta), and the writing out. For each shape it
// times each library's xSYMM (alpha 2, beta 1/2, lower), then in the first library the xGEMM of that product
// on a square written out beforehand, and a loop that writes the square out as the library does below order
// 10, each element of the stored triangle to both of its places.
//
//     cmake --build build --target script_real_symm_floor
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/real_symm_floor
//         build/libvorn.so [OTHER.so]... [s|d SIDE M N]...
//
// With `draw SEED COUNT` in place of shapes and three libraries (OLD NEW OTHER), it draws COUNT calls of
// either precision, side and triangle, orders 4 to 64 beside 2 to 16 right-hand sides, alpha 0.5, 2 or -1.5,
// beta 0, 1 or 0.5 and leading dimensions tight or up to 40 longer, and times the three turn about, each
// call's median of 5 rounds; it prints each call with NEW over OLD and OTHER over NEW, and for both ratios
// the median, the least, the geometric mean and how many are below 0.8.
//
// With `writes COUNT [U]` in place of shapes it times, in the library built with this program, the write-out
// from the lower triangle, or the upper with U, alone at orders 1 to 11 both ways (an element at a time, as
// below order 10, and in squares of registers), on tight columns and on columns a cache line each, and each
// way followed by the first library's product beside COUNT columns, with the product on a square written
// before, turn about, medians of 7 rounds.
//
// With `layers SEED COUNT [s|d M N]...` in place of shapes and two libraries (OURS OTHER), it draws COUNT
// calls from the left of either precision and triangle, orders 1 to 12 beside 1 to 40 columns, alpha 1, 0.5
// or 2, beta 0, 1 or 0.5 and tight leading dimensions, then the shapes given, and times turn about, medians
// of 7 rounds: each library's call, and in the library built with this program the layers under ours: the
// write-out alone (as above), the product by the square written out as xGEMM('T','N') makes it, the same
// product by `multiply_symmetric_in_place`, which asks the plan and runs the kernel in place, and that kernel
// alone. It prints each call and each column's median over the drawn calls where the product goes in place;
// what the call takes beyond the write-out and the kernel is its frame.
//
// Without shapes it takes d R 4 58, s R 2 87, d L 53 1, s L 13 10, s L 38 11, s R 79 11, the calls of a
// few lines from the left d L 10 1, d L 13 5 and s L 9 2, and s L 17 3, s L 4 13 and s R 118 10. It prints
// nanoseconds a call.
//
// From the left beside a few columns, where the multiply would sum the product on its thin path, the library
// reads alpha·A from the triangle and writes no square, so that its call there stands against the product and
// the write-out together: `DSYMM` of 10 by 1 ours 140 ns, OpenBLAS 126, the product 98 and the write-out 41;
// 13 by 5 235, 234, 273 and 62. What is left of such a call is its frame: of about 1,700 instructions, the
// kernel takes about 570, and the entry, the question whether the multiply would take that path and the
// choice of the kernel the rest. Single precision sums such a product in lanes, each column a chain of
// dependent additions for each register of rows, and takes the kernel only beside one or two columns and to
// order 23 (`SSYMM` of 9 by 2 176, OpenBLAS 109, the product 119); `SSYMM` of 17 by 3 goes by the square
// (334, OpenBLAS 264, the product 162, the write-out 92), and so do orders of 2 to 7 beside many columns, on
// the multiply's tiny or blocked paths (`SSYMM` of 4 by 13 238, OpenBLAS 148, the product 146). From the
// right by an order of 9 to 16 beside many rows, single precision runs down C's columns so that a zero of A
// skips its step, slower than the thin path on data without zeros (`SSYMM` of 118 by 10 944 ns, the product
// 746, OpenBLAS 731); the thin path's sums are unfused there, two operations a term.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "blas/gemm/gemm.h"
#include "blas/gemm/plan.h"
#include "blas/level3/write_out.h"
#include "level3_faces.h"
#include "two_builds.h"

namespace {

/// From the lower triangle, or from the upper one where `upper`.
template <class T>
void write_out(const T* a, Int n, T alpha, T* square, Int ld, bool upper = false) {
  for (Int j = 0; j < n; ++j) {
    for (Int i = upper ? 0 : j + 1; i < (upper ? j : n); ++i) {
      const T x = a[i + j * ld];
      square[i + j * ld] = alpha * x;
      square[j + i * ld] = alpha * x;
    }
    square[j + j * ld] = alpha * a[j + j * ld];
  }
}

template <class T>
void write_out(const std::vector<T>& a, Int n, T alpha, std::vector<T>& square) {
  write_out(a.data(), n, alpha, square.data(), n);
}

template <class T>
void shape(const std::vector<Library>& libraries, const std::vector<std::string>& names, char side, Int m,
           Int n) {
  const Int order = side == 'L' ? m : n;
  std::vector<T> a(order * order), square(order * order), b(m * n), c(m * n), kept(m * n, T(0.5));
  for (Int i = 0; i < order * order; ++i) a[i] = T(1) / T(2 + i % 5);
  for (Int i = 0; i < m * n; ++i) b[i] = T(1) / T(3 + i % 4);
  const T alpha(2), beta(0.5), one(1);
  const std::string p(1, prefix<T>);
  std::printf("%ssymm %c %3ld by %3ld:", p.c_str(), side, long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* symm = libraries[l].find<Symm<T>>(p + "symm_");
    const double s = best_of_batches(
        [&] {
          c = kept;
          symm(&side, "L", &m, &n, &alpha, a.data(), &order, b.data(), &m, &beta, c.data(), &m, 1, 1);
        },
        0.05);
    std::printf(" %s %7.0f", names[l].c_str(), s * 1e9);
  }
  write_out(a, order, alpha, square);
  auto* gemm = libraries[0].find<Gemm<T>>(p + "gemm_");
  const double product = best_of_batches(
      [&] {
        c = kept;
        if (side == 'L') {
          gemm("T", "N", &m, &n, &m, &one, square.data(), &m, b.data(), &m, &beta, c.data(), &m, 1, 1);
        } else {
          gemm("N", "N", &m, &n, &n, &one, b.data(), &m, square.data(), &n, &beta, c.data(), &m, 1, 1);
        }
      },
      0.05);
  const double written = best_of_batches([&] { write_out(a, order, alpha, square); }, 0.05);
  std::printf("  product %7.0f  write-out %7.0f ns\n", product * 1e9, written * 1e9);
}

/// The write-out alone at orders 5 to 11 both ways, an element at a time as the loop above and in squares of
/// registers as the library's kernel, and each followed by the product that reads the square (from the left
/// beside `count` columns, alpha 1, beta 1/2), turn about, medians of 7 rounds in nanoseconds; and the
/// product on a square written long before. A way whose write-out alone is the faster and whose write-out and
/// product together are the slower loses on what the product's loads meet of its stores, not on its own work.
template <class T>
void write_outs(const Library& library, Int count, bool upper) {
  const vorn::Uplo uplo = upper ? vorn::Uplo::upper : vorn::Uplo::lower;
  auto* gemm = library.find<Gemm<T>>(std::string(1, prefix<T>) + "gemm_");
  std::printf(
      "%c, %ld columns   elements   squares   on lines: elements   squares  elements+product  "
      "squares+product  product\n",
      prefix<T>, long(count));
  // A and the square again with each column on a cache line of its own, so that no load or store of a
  // vector crosses two.
  constexpr Int line = 64 / sizeof(T);
  alignas(64) static T spaced_a[11 * line], spaced_square[11 * line];
  for (Int order = 1; order <= 11; ++order) {
    std::vector<T> a(order * order), square(order * order), b(order * count), c(order * count),
        kept(order * count, T(0.5));
    for (Int i = 0; i < order * order; ++i) a[i] = T(1) / T(2 + i % 5);
    for (T& x : b) x = T(1) / T(3);
    const T alpha(2), beta(0.5), one(1);
    const vorn::Matrix<const T> stored{a.data(), order, order, order};
    const vorn::Matrix<T> out{square.data(), order, order, order};
    auto elements = [&] { write_out(a.data(), order, alpha, square.data(), order, upper); };
    auto squares = [&] { vorn::blas::level3::write_out(uplo, alpha, stored, out); };
    for (Int j = 0; j < order; ++j) std::copy_n(&a[j * order], order, &spaced_a[j * line]);
    const vorn::Matrix<const T> on_lines{spaced_a, order, order, line};
    const vorn::Matrix<T> out_on_lines{spaced_square, order, order, line};
    auto elements_on_lines = [&] { write_out(spaced_a, order, alpha, spaced_square, line, upper); };
    auto squares_on_lines = [&] { vorn::blas::level3::write_out(uplo, alpha, on_lines, out_on_lines); };
    auto product = [&] {
      c = kept;
      gemm("T", "N", &order, &count, &order, &one, square.data(), &order, b.data(), &order, &beta, c.data(),
           &order, 1, 1);
    };
    const std::function<void()> calls[] = {elements,
                                           squares,
                                           elements_on_lines,
                                           squares_on_lines,
                                           [&] {
                                             elements();
                                             product();
                                           },
                                           [&] {
                                             squares();
                                             product();
                                           },
                                           product};
    const auto t = turn_about_medians(calls, 7, 0.002);
    std::printf("order %2ld %16.1f %9.1f %19.1f %9.1f %17.1f %16.1f %8.1f\n", long(order), t[0] * 1e9,
                t[1] * 1e9, t[2] * 1e9, t[3] * 1e9, t[4] * 1e9, t[5] * 1e9, t[6] * 1e9);
  }
}

template <class T>
std::array<double, 2> drawn_call(const std::vector<Library>& libraries, std::mt19937_64& random) {
  auto pick = [&](Int least, Int most) { return least + Int(random() % std::uint64_t(most - least + 1)); };
  const char side = pick(0, 1) ? 'L' : 'R', uplo = pick(0, 1) ? 'U' : 'L';
  const Int order = pick(4, 64), count = pick(2, 16);
  const Int m = side == 'L' ? order : count, n = side == 'L' ? count : order;
  const Int lda = order + (pick(0, 1) ? 0 : pick(1, 40)), ld = m + (pick(0, 1) ? 0 : pick(1, 40));
  const T alphas[] = {0.5, 2, -1.5}, betas[] = {0, 1, 0.5};
  const T alpha = alphas[pick(0, 2)], beta = betas[pick(0, 2)];
  std::vector<T> a(lda * order), b(ld * n), c(ld * n), kept(ld * n);
  for (auto* v : {&a, &b, &kept})
    for (T& x : *v) x = T(pick(1, 1000)) / T(997);
  const std::string name = std::string(1, prefix<T>) + "symm_";
  std::function<void()> calls[3];
  for (int l = 0; l < 3; ++l) {
    auto* symm = libraries[l].find<Symm<T>>(name);
    calls[l] = [=, &a, &b, &c, &kept] {
      c = kept;
      symm(&side, &uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &ld, &beta, c.data(), &ld, 1, 1);
    };
  }
  const std::array<double, 3> t = turn_about_medians(calls, 5, 0.002);
  std::printf(
      "%cSYMM('%c','%c', %ld,%ld, %g, A,%ld, B,%ld, %g, C,%ld) old %.0f ns  old/new %.2f  other/new %.2f\n",
      prefix<T> - 'a' + 'A', side, uplo, long(m), long(n), double(alpha), long(lda), long(ld), double(beta),
      long(ld), t[0] * 1e9, t[0] / t[1], t[2] / t[1]);
  return {t[0] / t[1], t[2] / t[1]};
}

/// A call from the left of `layers`, drawn, or of M by N where they are given, and its layers; false where
/// the product does not go in place.
template <class T>
bool left_layers(const std::vector<Library>& libraries, std::mt19937_64& random, std::array<double, 6>& t,
                 Int given_m = 0, Int given_n = 0) {
  auto pick = [&](Int least, Int most) { return least + Int(random() % std::uint64_t(most - least + 1)); };
  const char side = 'L', uplo = pick(0, 1) ? 'U' : 'L';
  const Int m = given_m > 0 ? given_m : pick(1, 12), n = given_n > 0 ? given_n : pick(1, 40);
  const T alphas[] = {1, 0.5, 2}, betas[] = {0, 1, 0.5};
  const T alpha = alphas[pick(0, 2)], beta = betas[pick(0, 2)], one(1);
  std::vector<T> a(m * m), square(m * m), b(m * n), c(m * n), kept(m * n);
  for (auto* v : {&a, &b, &kept})
    for (T& x : *v) x = T(pick(1, 1000)) / T(997);
  const std::string p(1, prefix<T>);
  std::function<void()> calls[6];
  for (int l = 0; l < 2; ++l) {
    auto* symm = libraries[l].find<Symm<T>>(p + "symm_");
    calls[l] = [=, &a, &b, &c, &kept] {
      c = kept;
      symm(&side, &uplo, &m, &n, &alpha, a.data(), &m, b.data(), &m, &beta, c.data(), &m, 1, 1);
    };
  }
  write_out(a.data(), m, alpha, square.data(), m, uplo == 'U');
  calls[2] = [&] { write_out(a.data(), m, alpha, square.data(), m, uplo == 'U'); };
  auto* gemm = libraries[0].find<Gemm<T>>(p + "gemm_");
  calls[3] = [&] {
    c = kept;
    gemm("T", "N", &m, &n, &m, &one, square.data(), &m, b.data(), &m, &beta, c.data(), &m, 1, 1);
  };
  const vorn::Matrix<const T> stored{square.data(), m, m, m};
  const vorn::Matrix<const T> rhs{b.data(), m, n, m};
  const vorn::blas::Product<T> product{one, {stored, vorn::Op::transpose}, {rhs}, beta, {c.data(), m, n, m}};
  if (!vorn::blas::multiply_symmetric_in_place(product)) return false;
  calls[4] = [&] {
    c = kept;
    vorn::blas::multiply_symmetric_in_place(product);
  };
  const auto engine = vorn::blas::real_gemm::engine<T>();
  calls[5] = [&] {
    c = kept;
    engine.packed.in_place({stored, b.data(), 1, m, beta, {c.data(), m, n, m}});
  };
  t = turn_about_medians(calls, 7, 0.002);
  std::printf(
      "%cSYMM('L','%c', %2ld,%2ld, %g, .., %g)  ours %5.0f  other %5.0f  write-out %4.0f  gemm %5.0f  "
      "in place %5.0f  kernel %5.0f ns\n",
      prefix<T> - 'a' + 'A', uplo, long(m), long(n), double(alpha), double(beta), t[0] * 1e9, t[1] * 1e9,
      t[2] * 1e9, t[3] * 1e9, t[4] * 1e9, t[5] * 1e9);
  return true;
}

/// Speed-ups, so that a ratio above 1 favours the new build.
void summarise(const char* what, std::vector<double> ratios) {
  std::ranges::sort(ratios);
  double logs = 0;
  for (double r : ratios) logs += std::log(r);
  std::printf("%s: median %.3f, least %.3f, geometric mean %.3f, %ld below 0.8\n", what,
              ratios[ratios.size() / 2], ratios.front(), std::exp(logs / double(ratios.size())),
              long(std::ranges::count_if(ratios, [](double r) { return r < 0.8; })));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Library> libraries;
  std::vector<std::string> names;
  int first = 1;
  for (; first < argc && std::string(argv[first]).find('/') != std::string::npos; ++first) {
    void* handle = dlopen(argv[first], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back({handle});
    names.push_back("lib" + std::to_string(libraries.size()));
  }
  if (libraries.empty()) {
    std::fprintf(stderr, "usage: %s build/libvorn.so [OTHER.so]... [s|d SIDE M N]...\n", argv[0]);
    return 2;
  }
  std::printf("%s\n", openblas_kernels.c_str());
  struct Shape {
    char precision, side;
    Int m, n;
  };
  std::vector<Shape> shapes;
  if (first + 2 < argc && std::string(argv[first]) == "draw" && libraries.size() == 3) {
    std::mt19937_64 random(std::atol(argv[first + 1]));
    std::vector<double> against_old, against_other;
    for (long i = std::atol(argv[first + 2]); i > 0; --i) {
      const auto [old, other] =
          random() % 2 ? drawn_call<float>(libraries, random) : drawn_call<double>(libraries, random);
      against_old.push_back(old);
      against_other.push_back(other);
    }
    summarise("old over new", against_old);
    summarise("other over new", against_other);
    return 0;
  }
  if (first + 2 < argc && std::string(argv[first]) == "layers" && libraries.size() == 2) {
    std::mt19937_64 random(std::atol(argv[first + 1]));
    std::array<std::vector<double>, 6> columns;
    for (long i = std::atol(argv[first + 2]); i > 0; --i) {
      std::array<double, 6> t{};
      if (random() % 2 ? left_layers<float>(libraries, random, t) : left_layers<double>(libraries, random, t))
        for (std::size_t k = 0; k < t.size(); ++k) columns[k].push_back(t[k] * 1e9);
    }
    // Shapes after the count are timed after the drawn calls, their triangle and scalars drawn too.
    for (int i = first + 3; i + 2 < argc; i += 3) {
      std::array<double, 6> t{};
      const Int m = std::atol(argv[i + 1]), n = std::atol(argv[i + 2]);
      argv[i][0] == 's' ? left_layers<float>(libraries, random, t, m, n)
                        : left_layers<double>(libraries, random, t, m, n);
    }
    if (columns[0].empty()) return 0;
    for (auto& column : columns) std::ranges::sort(column);
    auto median = [&](std::size_t k) { return columns[k][columns[k].size() / 2]; };
    std::printf(
        "medians over %zu calls in place: ours %.0f  other %.0f  write-out %.0f  gemm %.0f  in place %.0f  "
        "kernel %.0f ns\n",
        columns[0].size(), median(0), median(1), median(2), median(3), median(4), median(5));
    return 0;
  }
  if (first + 1 < argc && std::string(argv[first]) == "writes") {
    const Int count = std::atol(argv[first + 1]);
    const bool upper = first + 2 < argc && argv[first + 2][0] == 'U';
    write_outs<float>(libraries[0], count, upper);
    write_outs<double>(libraries[0], count, upper);
    return 0;
  }
  for (int i = first; i + 3 < argc; i += 4)
    shapes.push_back({argv[i][0], argv[i + 1][0], std::atol(argv[i + 2]), std::atol(argv[i + 3])});
  if (shapes.empty())
    shapes = {{'d', 'R', 4, 58},  {'s', 'R', 2, 87},  {'d', 'L', 53, 1}, {'s', 'L', 13, 10},
              {'s', 'L', 38, 11}, {'s', 'R', 79, 11}, {'d', 'L', 10, 1}, {'d', 'L', 13, 5},
              {'s', 'L', 9, 2},   {'s', 'L', 17, 3},  {'s', 'L', 4, 13}, {'s', 'R', 118, 10}};
  for (const Shape& s : shapes) {
    if (s.precision == 's') {
      shape<float>(libraries, names, s.side, s.m, s.n);
    } else {
      shape<double>(libraries, names, s.side, s.m, s.n);
    }
  }
}
