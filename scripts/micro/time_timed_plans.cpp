// Times, in one build of the library, the plan that MODE 100 finds against the default plan of MODE 0: each
// plan made in its own COMM, turn about in one process, best of many batches of repeated calls on one thread.
//
//     cmake --build build --target script_time_timed_plans
//     OMP_NUM_THREADS=1 taskset -c 1 build/scripts/time_timed_plans LIB.so [ROUNDS [SEARCHES [CASE...]]]
//
// A case is a precision and a length: c or z for the complex xFFT1DX, forward and out of place; sc, cs, dz or
// zd for the packed real transforms; c or z with two lengths, as c64x64, for xFFT2DX; cm or zm with a count
// and a length, as zm64x1024, for xFFT1MX of that many contiguous sequences, out of place or, with a final
// i, in place. Without cases it runs every
// power of two from 32 to 4096 of each 1-D family, 64×64 and 256×256, and 64 sequences of 1024. Each case
// makes two default plans and SEARCHES plans by timing (default 2), each a search of its own, and then, for
// ROUNDS rounds (default 300), times a batch of calls of every plan, in an order shuffled anew each round
// (with one that reversed every other round, a disturbance that came with the rounds kept to one plan and
// made it 1.2-1.3 times as slow as its twin), after one call that is not timed. Every plan runs on the same
// arrays, its COMM copied into the same place before each batch, so that where they lie tells no plan from
// another.
//
// It prints the factors of each plan with its algorithm number, the best time a call, and each timed plan's
// time against the default's. The second default plan, timed as the others are, shows how far two runs of
// one plan differ: where that is more than a few thousandths, the core was shared and the ratios say little.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;

void* library;

template <class F>
F* find(const std::string& name) {
  void* symbol = dlsym(library, name.c_str());
  if (!symbol) std::fprintf(stderr, "no %s\n", name.c_str()), std::exit(2);
  return reinterpret_cast<F*>(symbol);
}

template <class R>
using OneD = void(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
template <class R>
using Packed = void(const I*, const I*, R*, R*, I*);
template <class R>
using Plane = void(const I*, const R*, const I*, const I*, const I*, const I*, void*, const I*, const I*,
                   void*, const I*, const I*, void*, I*);

template <class R>
using Many = void(const I*, const R*, const I*, const I*, const I*, void*, const I*, const I*, void*,
                  const I*, const I*, void*, I*);

enum class Kind { complex, real, plane, many };

struct Case {
  std::string name;
  Kind kind;
  bool single;
  bool in_place = false;  ///< of many sequences
  I m, n;                 ///< m is 1 but for a plane and many sequences, where it counts them
};

Case parse(const std::string& word) {
  Case c{word, Kind::complex, word[0] == 'c' || word[0] == 's', false, 1, 0};
  std::size_t at = 1;
  if (word.rfind("sc", 0) == 0 || word.rfind("cs", 0) == 0 || word.rfind("dz", 0) == 0 ||
      word.rfind("zd", 0) == 0) {
    c.kind = Kind::real;
    at = 2;
  } else if (word.size() > 1 && word[1] == 'm') {
    c.kind = Kind::many;
    at = 2;
  } else if (word[0] != 'c' && word[0] != 'z') {
    std::fprintf(stderr, "bad case %s\n", word.c_str()), std::exit(2);
  }
  std::size_t end = 0;
  c.n = std::stoll(word.substr(at), &end);
  if (at + end < word.size() && word[at + end] == 'x') {
    if (c.kind != Kind::many) c.kind = Kind::plane;
    c.m = c.n;
    c.n = std::stoll(word.substr(at + end + 1));
    c.in_place = c.kind == Kind::many && word.back() == 'i';
  }
  return c;
}

/// Reals that start `offset` bytes past a page.
template <class R>
class Buffer {
 public:
  Buffer(std::size_t reals, std::size_t offset)
      : size_(reals),
        offset_(offset),
        storage_(static_cast<R*>(std::aligned_alloc(4096, round_up(reals * sizeof(R) + offset)))) {
    std::fill_n(data(), reals, R(0));
  }
  Buffer(Buffer&& other) noexcept
      : size_(other.size_), offset_(other.offset_), storage_(std::exchange(other.storage_, nullptr)) {}
  ~Buffer() { std::free(storage_); }
  R* data() const { return storage_ + offset_ / sizeof(R); }
  std::size_t size() const { return size_; }
  R& operator[](std::size_t i) const { return data()[i]; }

 private:
  static std::size_t round_up(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }
  std::size_t size_, offset_;
  R* storage_;
};

/// The arrays of a case, which all its plans transform.
template <class R>
struct Data {
  // Apart modulo pages, as arrays of the heap mostly are: COMM a quarter of a page after x, y half a page.
  explicit Data(const Case& c)
      : x(2 * c.m * c.n + 64, 64), y(x.size(), 64 + 2048), input(x.size(), 0), comm(comm_size(c), 64 + 1024) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<R> uniform(-1, 1);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = input[i] = uniform(generator);
  }
  static std::size_t comm_size(const Case& c) { return std::size_t(24 * (c.m + c.n) + 400); }

  Buffer<R> x, y, input;
  Buffer<R> comm;  ///< where each plan runs, copied from its own
};

/// One plan of a case in a COMM of its own, and the call that it times.
template <class R>
class Planned {
 public:
  Planned(const Case& c, Data<R>& data, I mode)
      : c_(c), data_(data), plan_(Data<R>::comm_size(c), 64 + 1024) {
    call(mode, plan_);
  }

  /// The best time a call of `batch` calls, after one call that is not timed, for `rounds` batches.
  double time_batch(int batch) {
    Buffer<R>& comm = data_.comm;
    std::copy_n(plan_.data(), comm.size(), comm.data());
    if (c_.kind == Kind::real || c_.in_place)  // they drift
      std::copy_n(data_.input.data(), data_.x.size(), data_.x.data());
    call(transform_mode(), comm);
    double start = now();
    for (int i = 0; i < batch; ++i) call(transform_mode(), comm);
    return (now() - start) / batch;
  }

  /// The algorithm number and factors of the plan, as COMM holds them.
  std::string describe() const {
    auto word = [](R r) { return std::to_string(I(r)); };
    auto list = [&](const R* at) {
      std::string s;
      for (I i = 1; i <= I(at[0]); ++i) s += (i > 1 ? "." : "") + word(at[i]);
      return s;
    };
    const R* reals = plan_.data();
    if (c_.kind == Kind::real) return list(reals + 2 * c_.n);
    I table = is_single() ? 8 : 4;
    if (c_.kind == Kind::complex) {
      I header = is_single() ? 1 : 3;
      const R* start = reals + header + pad(reals + header);
      return word(reals[0]) + ":" + list(start + table * c_.n + 2 * c_.n);
    }
    if (c_.kind == Kind::many) {
      I header = is_single() ? 1 : 3;
      const R* start = reals + header + pad(reals + header);
      return word(reals[0]) + ":" + list(start + table * c_.n + 2 * c_.n);
    }
    const R* start = reals + 3 + pad(reals + 3);
    const R* lists = start + table * (c_.m + c_.n);
    return word(reals[0]) + ":" + list(lists) + " " + word(reals[1]) + ":" + list(lists + 64);
  }

 private:
  static constexpr bool is_single() { return sizeof(R) == 4; }
  static I pad(const R* at) { return I((16 - reinterpret_cast<std::uintptr_t>(at) % 16) % 16 / sizeof(R)); }
  I transform_mode() const { return c_.kind == Kind::real ? 1 : -1; }

  void call(I mode, const Buffer<R>& comm) {
    R *x = data_.x.data(), *y = data_.y.data();
    I info = 0, one = 1, no = 0, yes = -1;
    R scale = 1;
    if (c_.kind == Kind::complex) {
      static auto* f = find<OneD<R>>(is_single() ? "CFFT1DX" : "ZFFT1DX");
      f(&mode, &scale, &no, &c_.n, x, &one, y, &one, comm.data(), &info);
    } else if (c_.kind == Kind::plane) {
      static auto* f = find<Plane<R>>(is_single() ? "CFFT2DX" : "ZFFT2DX");
      f(&mode, &scale, &yes, &no, &c_.m, &c_.n, x, &one, &c_.m, y, &one, &c_.m, comm.data(), &info);
    } else if (c_.kind == Kind::many) {
      static auto* f = find<Many<R>>(is_single() ? "CFFT1MX" : "ZFFT1MX");
      f(&mode, &scale, c_.in_place ? &yes : &no, &c_.m, &c_.n, x, &one, &c_.n, y, &one, &c_.n, comm.data(),
        &info);
    } else {
      std::string family = c_.name.substr(0, 2);
      for (char& ch : family) ch = char(std::toupper(ch));
      find<Packed<R>>(family + "FFT")(&mode, &c_.n, x, comm.data(), &info);
    }
    if (info != 0)
      std::fprintf(stderr, "%s: MODE %ld gives INFO %ld\n", c_.name.c_str(), long(mode), long(info));
  }

  Case c_;
  Data<R>& data_;
  Buffer<R> plan_;  ///< as its mode left it
};

template <class R>
void run(const Case& c, int rounds, int searches) {
  Data<R> data(c);
  std::vector<Planned<R>> plans;
  plans.reserve(2 + searches);
  plans.emplace_back(c, data, 0);
  plans.emplace_back(c, data, 0);
  for (int s = 0; s < searches; ++s) plans.emplace_back(c, data, 100);
  I points = c.m * c.n;
  // In place, a real sequence drifts by up to √2 a call, so its batches stay short.
  int batch = int(std::clamp<I>(20000 / points, 1, c.kind == Kind::real ? 32 : 400));
  std::vector<double> best(plans.size(), 1e9);
  std::vector<std::size_t> order(plans.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(11);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (std::size_t p : order) best[p] = std::min(best[p], plans[p].time_batch(batch));
  }
  std::printf("%-10s default %-22s %10.1f ns  again %6.3f", c.name.c_str(), plans[0].describe().c_str(),
              1e9 * best[0], best[1] / best[0]);
  for (std::size_t p = 2; p < plans.size(); ++p)
    std::printf("  | timed %-22s %10.1f ns %6.3f", plans[p].describe().c_str(), 1e9 * best[p],
                best[p] / best[0]);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BUILD/libvorn.so [ROUNDS [SEARCHES [CASE...]]]\n", argv[0]);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 300, searches = argc > 3 ? std::atoi(argv[3]) : 2;
  std::vector<Case> cases;
  for (int i = 4; i < argc; ++i) cases.push_back(parse(argv[i]));
  if (cases.empty()) {
    for (const char* family : {"c", "z", "sc", "cs", "dz", "zd"})
      for (I n = 32; n <= 4096; n *= 2) cases.push_back(parse(family + std::to_string(n)));
    for (const char* plane : {"c64x64", "z64x64", "c256x256", "z256x256", "zm64x1024"})
      cases.push_back(parse(plane));
  }
  for (const Case& c : cases) c.single ? run<float>(c, rounds, searches) : run<double>(c, rounds, searches);
}
