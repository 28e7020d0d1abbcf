// What a short call costs by the layout of its process: where its arrays lie in virtual and in physical
// memory, and where the caller's stack and the libraries lie. It times `ZSYMM('L','U', 1,118, 2.0, A,1,
// B,1, 0.5, C,128)`, whose 118 elements of C lie 2 KB apart, in two sets of the first-level cache and over
// 59 pages, and `DTRMM('R','U','N','N', 2,16, ...)` and `DTRMM('R','L','T','U', 1,12, ...)`, whose B is
// put back before each call; each in every library named, turn about, the best of batches of calls.
//
//     cmake --build build --target script_process_layouts
//     taskset -c 9 build/scripts/process_layouts colours|offsets OLD/libvorn.so NEW/libvorn.so
//     taskset -c 9 build/scripts/process_layouts repeat OLD/libvorn.so [NEW/libvorn.so] [-- COUNT [BYTES]]
//     taskset -c 9 build/scripts/process_layouts processes OLD/libvorn.so [NEW/libvorn.so] [-- COUNT [WHAT]]
//     taskset -c 9 build/scripts/process_layouts walk
//
// `colours` builds the spaced array (C, or the triangular calls' B) anew from pages of a pool whose
// physical frames it reads from /proc/self/pagemap (as root), moved into place by mremap: from frames of 1,
// 2, 4, 8 or all the colours of the second-level cache (its sets over a page's), from fresh pages as the
// kernel gives them, and from a huge page; for each it prints the most lines of the array that share a set
// of that cache and the time in each library. `offsets` moves one thing at a time, the others left as they
// were: the caller's stack by 64 bytes through a page and by whole pages, on its frames and on new ones; A
// and B within a page, 256 bytes a step; and the spaced array whole by some pages on its frames. `repeat`
// times each call COUNT times (32 unless given) at one layout, on a stack BYTES further down, and prints
// the spread of each library's times, those on a shared core apart. `processes` runs the calls in COUNT
// processes of their own, each with its arrays where the heap puts them, as the sweep of small calls leaves
// them, and prints beside each process's times where its arrays, stack and libraries lie and the most
// lines of C in one set of the second-level cache; run under `setarch -R` with WHAT one of `library`,
// `arrays`, `stack`, `stack-pages` or `stack-bytes`, only that is put at a random place, or nothing with
// `none`. `walk` times a walk of such a C, four columns at a time, with the two words that address each
// group read from memory after the last group's stores, as the dot products' kernel reads its arguments,
// with those words at each 16 bytes of a page, and then with B there.
//
// On a core with AVX2 and FMA3 (48 KB first-level data cache of 64 sets, 1 MB second-level of 1,024 sets,
// 16 colours), `ZSYMM` took 257-320 ns with C's lines in 1 to 16 colours, the most in a set 4 to 59, in
// no order of the colours. Under `setarch -R`, over 24 to 32 processes each: 210-286 ns with nothing moved,
// 214-298 with the library moved, 229-288 with the arrays, 211-287 with the stack moved by whole pages, and
// 230-423 with it moved within a page (7 of 32 above 330, their stack 1,200 to 1,760 bytes past a 2 KB
// boundary where the library found it). The walk took 517 ns in the median and 620-700 with its words in
// the lines of C's two sets, and nowhere else; B's place moved it by no more than 1.1 times. B's place
// against C's moved `ZSYMM` all the same, over three runs alike: 205-225 ns with B 1,536 or 1,792 bytes past
// a 2 KB boundary, 237-345 from 0 to 1,280, where a build that walks C eight columns at a time took
// 300-378 wherever B lay. At one layout, in one process, its times spread over 268-372 ns (84 of 100
// above 1.15 times the least, none on a shared core), those of the build that walks C eight columns at a time
// over 300-304. The triangular calls ran at two levels, 104-108 and 112-115 ns for two rows and 80.6-81.3 and
// 82.5-84.8 for one, set once for each process: as often with nothing moved under `setarch -R`, and at one
// level through every colour, offset and page of the stack in one process.
#include <alloca.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

using Z = std::complex<double>;
using Address = std::uintptr_t;
constexpr Address page = 4096, line = 64;

/// A call and the sizes of its arrays; `spaced` is the array whose columns lie far apart, the one that
/// `colours` builds from chosen frames.
struct Call {
  const char* text;
  const char* entry;
  char side, uplo, trans, diag;
  Int m, n, lda, ldb, ldc;
  std::size_t element;
  std::size_t a_bytes() const { return std::size_t(lda * (side == 'L' ? m : n)) * element; }
  std::size_t b_bytes() const { return std::size_t(ldb * n) * element; }
  std::size_t c_bytes() const { return std::size_t(ldc * n) * element; }
};

const Call calls[] = {
    {"ZSYMM('L','U', 1,118, 2.0, A,1, B,1, 0.5, C,128)", "zsymm_", 'L', 'U', 0, 0, 1, 118, 1, 1, 128, 16},
    {"DTRMM('R','U','N','N', 2,16, -1.0, A,16, B,128)", "dtrmm_", 'R', 'U', 'N', 'N', 2, 16, 16, 128, 0, 8},
    {"DTRMM('R','L','T','U', 1,12, 2.0, A,12, B,256)", "dtrmm_", 'R', 'L', 'T', 'U', 1, 12, 12, 256, 0, 8},
};
constexpr int call_count = std::size(calls);

/// Where one call's arrays lie; B's first values, which a triangular call gets back before each call.
struct Arrays {
  void* a;
  void* b;
  void* c;
  std::vector<double> given;
};

/// The stack's place at the last call, as the library found it.
volatile Address stack_at_call = 0;

void fill(void* at, std::size_t bytes, unsigned seed) {
  auto* x = static_cast<double*>(at);
  for (std::size_t i = 0; i < bytes / sizeof(double); ++i) x[i] = double((i * 7 + seed) % 13) / 8 - 0.75;
}

/// A function that makes `c` once on `arrays` in the library whose entry is `f`.
std::function<void()> call_of(const Call& c, void* f, Arrays& arrays) {
  if (c.entry[0] == 'z')
    return [&c, f, &arrays] {
      const Z alpha = 2.0, beta = 0.5;
      stack_at_call = Address(__builtin_frame_address(0));
      reinterpret_cast<Symm<Z>*>(f)(&c.side, &c.uplo, &c.m, &c.n, &alpha, static_cast<Z*>(arrays.a), &c.lda,
                                    static_cast<Z*>(arrays.b), &c.ldb, &beta, static_cast<Z*>(arrays.c),
                                    &c.ldc, 1, 1);
    };
  return [&c, f, &arrays] {
    const double alpha = c.diag == 'U' ? 2.0 : -1.0;
    for (Int j = 0; j < c.n; ++j)
      std::memcpy(static_cast<double*>(arrays.b) + j * c.ldb, arrays.given.data() + j * c.ldb,
                  c.m * sizeof(double));
    stack_at_call = Address(__builtin_frame_address(0));
    reinterpret_cast<Triangular<double>*>(f)(&c.side, &c.uplo, &c.trans, &c.diag, &c.m, &c.n, &alpha,
                                             static_cast<double*>(arrays.a), &c.lda,
                                             static_cast<double*>(arrays.b), &c.ldb, 1, 1, 1, 1);
  };
}

/// The best nanoseconds a call of `c` in each library, turn about over 5 rounds.
std::vector<double> times_of(const Call& c, const std::vector<void*>& entries, Arrays& arrays) {
  return best_in_turn(entries.size(), 5, [&](std::size_t l) { return call_of(c, entries[l], arrays); });
}

/// What `run()` returns, run on a stack `depth` bytes further down.
template <class Run>
[[gnu::noinline]] auto deeper(std::size_t depth, Run run) {
  auto* pad = static_cast<volatile char*>(alloca(depth + 1));
  pad[0] = 0;
  return run();
}

/// The physical frame under the page of `at`, or 0 where none is mapped (or where pagemap hides it).
Address frame_of(Address at) {
  static int pagemap = open("/proc/self/pagemap", O_RDONLY);
  std::uint64_t entry = 0;
  if (pread(pagemap, &entry, sizeof entry, off_t(at / page * sizeof entry)) != sizeof entry) return 0;
  return entry >> 63 ? entry & ((std::uint64_t{1} << 55) - 1) : 0;
}

/// The sets of the second-level cache, read from the first core's description.
Address second_level_sets() {
  std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index2/number_of_sets");
  Address sets = 1024;
  file >> sets;
  return sets;
}
const Address sets = second_level_sets();
const Address colours = std::max<Address>(1, sets* line / page);

/// The most lines of a spaced array's elements that fall in one set of the second-level cache.
int most_in_a_set(const Call& c, const void* at) {
  std::map<Address, int> in_set;
  int most = 0;
  for (Int j = 0; j < c.n; ++j) {
    Address first = Address(at) + std::size_t(j * (c.ldc ? c.ldc : c.ldb)) * c.element;
    for (Address l = first / line; l <= (first + std::size_t(c.m) * c.element - 1) / line; ++l) {
      Address frame = frame_of(l * line);
      Address set = (frame * page / line + l % (page / line)) % sets;
      most = std::max(most, ++in_set[set]);
    }
  }
  return most;
}

/// Fresh anonymous pages, `bytes` of them at `offset` past a boundary of `align`, faulted in.
char* fresh(std::size_t bytes, std::size_t offset, std::size_t align = page, bool huge = false) {
  std::size_t span = (bytes + offset + align - 1) / align * align;
  auto* at = static_cast<char*>(
      mmap(nullptr, span + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (at == MAP_FAILED) std::perror("mmap"), std::exit(1);
  char* start = at + (align - Address(at) % align) % align;
  madvise(start, span, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  std::memset(start, 0, bytes + offset);
  return start + offset;
}

/// Gives `pages` of the stack below this frame new frames: they are let go, and pages held here take the
/// frames just freed before the stack faults its pages in again.
[[gnu::noinline]] void new_frames_below(std::size_t pages) {
  auto* frame = static_cast<char*>(__builtin_frame_address(0));
  char* below = frame - Address(frame) % page - 2 * page;
  if (madvise(below - pages * page, pages * page, MADV_DONTNEED) != 0) std::perror("madvise");
  fresh(pages * page, 0);
}

/// Pages of a pool, by the colour of their frames, from which `colours` builds arrays.
struct Pool {
  std::vector<std::vector<char*>> by_colour = std::vector<std::vector<char*>>(colours);
  explicit Pool(std::size_t pages) {
    char* at = fresh(pages * page, 0);
    for (std::size_t p = 0; p < pages; ++p)
      by_colour[frame_of(Address(at + p * page)) % colours].push_back(at + p * page);
  }
  /// `bytes` at `offset` into a page, the pages moved here from frames of the first `used` colours in turn.
  char* build(std::size_t bytes, std::size_t offset, Address used) {
    std::size_t pages = (bytes + offset + page - 1) / page;
    char* at = fresh(pages * page, 0);
    for (std::size_t p = 0; p < pages; ++p) {
      auto& from = by_colour[p % used];
      if (from.empty()) std::fprintf(stderr, "the pool ran out of a colour\n"), std::exit(1);
      if (mremap(from.back(), page, page, MREMAP_MAYMOVE | MREMAP_FIXED, at + p * page) == MAP_FAILED)
        std::perror("mremap"), std::exit(1);
      from.pop_back();
    }
    return at + offset;
  }
};

std::vector<void*> entries_of(const std::vector<std::string>& libraries, const char* name) {
  std::vector<void*> entries;
  for (const std::string& path : libraries) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* f = library ? dlsym(library, name) : nullptr;
    if (f == nullptr) std::fprintf(stderr, "%s: no %s\n", path.c_str(), name), std::exit(1);
    entries.push_back(f);
  }
  return entries;
}

void print_times(const std::vector<double>& ns) {
  for (double t : ns) std::printf("  %7.1f", t);
  std::printf("\n");
}

/// Arrays of `c` in fresh pages at the offsets given, the spaced one where `spaced` says if anywhere.
Arrays arrays_of(const Call& c, std::size_t a_offset, std::size_t b_offset, char* spaced = nullptr) {
  Arrays arrays{fresh(c.a_bytes(), a_offset), fresh(c.b_bytes(), b_offset), nullptr, {}};
  if (c.ldc) arrays.c = spaced ? spaced : fresh(c.c_bytes(), 16);
  if (!c.ldc && spaced) arrays.b = spaced;
  fill(arrays.a, c.a_bytes(), 1);
  fill(arrays.b, c.b_bytes(), 2);
  if (c.ldc) fill(arrays.c, c.c_bytes(), 3);
  arrays.given.assign(static_cast<double*>(arrays.b), static_cast<double*>(arrays.b) + c.b_bytes() / 8);
  return arrays;
}

void colours_table(const std::vector<std::string>& libraries) {
  Pool pool(16384);
  std::printf("call; the spaced array's frames: most lines in one set of %zu, ns a call in each library\n",
              std::size_t(sets));
  for (const Call& c : calls) {
    auto entries = entries_of(libraries, c.entry);
    std::size_t bytes = c.ldc ? c.c_bytes() : c.b_bytes();
    std::printf("%s\n", c.text);
    for (int repeat = 0; repeat < 2; ++repeat) {
      for (Address used = 1; used <= colours; used *= 2) {
        Arrays arrays = arrays_of(c, 0, 128, pool.build(bytes, 16, used));
        std::printf("  %2zu colours     %3d", std::size_t(used),
                    most_in_a_set(c, c.ldc ? arrays.c : arrays.b));
        print_times(times_of(c, entries, arrays));
      }
      for (bool huge : {false, true}) {
        char* spaced = fresh(bytes, 16, huge ? Address{2} << 20 : page, huge);
        Arrays arrays = arrays_of(c, 0, 128, spaced);
        std::printf("  %s  %3d", huge ? "a huge page   " : "fresh pages   ", most_in_a_set(c, spaced));
        print_times(times_of(c, entries, arrays));
      }
    }
  }
}

void offsets_table(const std::vector<std::string>& libraries) {
  std::printf(
      "call; what moves, bytes into a page (the stack's as the library found it): ns a call in each "
      "library\n");
  for (const Call& c : calls) {
    auto entries = entries_of(libraries, c.entry);
    std::printf("%s\n", c.text);
    Arrays arrays = arrays_of(c, 0, 128);
    for (std::size_t depth = 0; depth < page; depth += 64) {
      auto ns = deeper(depth, [&] { return times_of(c, entries, arrays); });
      std::printf("  stack  %4zu", std::size_t(stack_at_call % page));
      print_times(ns);
    }
    // Whole pages further down, each on the frames it had and then on others at the same place.
    for (std::size_t pages = 1; pages <= 16; ++pages)
      for (bool anew : {false, true}) {
        if (anew) new_frames_below(pages);
        auto ns = deeper(pages * page, [&] { return times_of(c, entries, arrays); });
        std::printf("  stack %2zu pages down%s", pages, anew ? ", new frames" : "            ");
        print_times(ns);
      }
    for (std::size_t offset = 0; offset < page; offset += 256) {
      Arrays moved = arrays_of(c, offset, 128, static_cast<char*>(c.ldc ? arrays.c : nullptr));
      std::printf("  A      %4zu", offset);
      print_times(times_of(c, entries, moved));
    }
    for (std::size_t offset = 0; offset < page; offset += 256) {
      Arrays moved = arrays_of(c, 0, offset, static_cast<char*>(c.ldc ? arrays.c : nullptr));
      std::printf("  B      %4zu", offset);
      print_times(times_of(c, entries, moved));
    }
    // The spaced array moved whole by a number of pages, on the same frames.
    void*& spaced = c.ldc ? arrays.c : arrays.b;
    std::size_t span = ((c.ldc ? c.c_bytes() : c.b_bytes()) + 16 + page - 1) / page * page;
    for (std::size_t pages = 1; pages < 64; pages += 7) {
      char* from = static_cast<char*>(spaced) - Address(spaced) % page;
      char* to = fresh(span + 64 * page, 0) + pages * page;
      if (mremap(from, span, span, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED) std::perror("mremap");
      spaced = to + Address(spaced) % page;
      std::printf("  moved  %4zu", pages);
      print_times(times_of(c, entries, arrays));
    }
  }
}

/// The spread of each library's time at one layout, measured again and again turn about, apart for the
/// measurements that the probe of a shared core passed and for the others.
void repeat_table(const std::vector<std::string>& libraries, int count) {
  std::printf(
      "call; library: measurements on a core of its own, their least, quartiles and most ns, how many "
      "above 1.15 times the least; measurements on a shared core\n");
  for (const Call& c : calls) {
    auto entries = entries_of(libraries, c.entry);
    Arrays arrays = arrays_of(c, 0, 128);
    std::vector<std::vector<double>> own(entries.size());
    std::vector<int> shared(entries.size());
    for (int r = 0; r < count; ++r)
      for (std::size_t l = 0; l < entries.size(); ++l) {
        double before = shared_core_probe();
        double ns = nanoseconds_a_call(call_of(c, entries[l], arrays));
        if (on_own_core(before, shared_core_probe())) {
          own[l].push_back(ns);
        } else {
          ++shared[l];
        }
      }
    std::printf("%s, the stack %zu bytes into a page\n", c.text, std::size_t(stack_at_call % page));
    for (std::size_t l = 0; l < entries.size(); ++l) {
      auto& t = own[l];
      std::sort(t.begin(), t.end());
      if (t.empty()) continue;
      auto above = std::count_if(t.begin(), t.end(), [&](double x) { return x > 1.15 * t[0]; });
      std::printf("  %zu  %3zu  %7.1f %7.1f %7.1f %7.1f %7.1f  %3zd   %3d\n", l, t.size(), t[0],
                  t[t.size() / 4], t[t.size() / 2], t[t.size() * 3 / 4], t.back(), above, shared[l]);
    }
  }
}

/// What a walk like the dot products' of one row takes: 118 elements of C 2 KB apart, four at a time, each
/// group addressed through C's place and spacing as read from `args` after the last group's stores, the
/// way the write-back reads its arguments where the caller keeps them.
struct WalkArgs {
  Z* c;
  Int ldc;
  Z alpha;
};

[[gnu::noinline]] void walk(const volatile WalkArgs& args, const Z* b, Int n) {
  for (Int j = 0; j + 4 <= n; j += 4) {
    Z* c = args.c + j * args.ldc;
    const Int ldc = args.ldc;
    const Z alpha = const_cast<const Z&>(args.alpha);
    for (Int i = 0; i < 4; ++i) c[i * ldc] = alpha * c[i * ldc] + b[j + i];
  }
}

/// The walk's time with its arguments, and then B, at each 16 bytes of a page, the other 1 KB from C's
/// place in its page, C 16 bytes into its pages as the heap puts it: the places that take longer than the
/// median, and the median.
void walk_table() {
  constexpr Int n = 118, ldc = 128;
  Z* c = reinterpret_cast<Z*>(fresh(n * ldc * sizeof(Z), 16));
  for (Int j = 0; j < n; ++j) c[j * ldc] = Z(1, -1);
  char* room = fresh(2 * page, 0);
  char* b_room = fresh(2 * page, 0);
  for (bool moving_b : {false, true}) {
    std::vector<double> ns(page / 16);
    for (int round = 0; round < 3; ++round)
      for (std::size_t at = 0; at < page; at += 16) {
        auto* args = new (room + (moving_b ? 1040 : at)) WalkArgs{c, ldc, Z(0.5, 0.5)};
        auto* b = reinterpret_cast<Z*>(b_room + (moving_b ? at : 1040));
        std::fill(b, b + n, Z(0.5, 0.25));
        double t = nanoseconds_a_call([&] { walk(*args, b, n); });
        ns[at / 16] = round ? std::min(ns[at / 16], t) : t;
      }
    std::vector<double> sorted = ns;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    std::printf("%s, bytes into a page: ns a call where above 1.1 times the median of %.1f\n",
                moving_b ? "B" : "the walk's arguments", middle);
    for (std::size_t k = 0; k < ns.size(); ++k)
      if (ns[k] > 1.1 * middle) std::printf("  %4zu  %6.1f\n", k * 16, ns[k]);
  }
}

/// What one process reports: where things lay, and each call's time in each library.
struct Report {
  Address library[4];
  Address a, b, c, stack;
  int most;
  double ns[call_count][4];
};

/// Makes every call and writes a report to `out`: with its arrays where the heap puts them, or, where
/// `vary` names one of the library, the arrays or the stack, with that one put at a random place of the
/// process and the others where they fall, which under `setarch -R` is the same place in every process.
int measure(const std::vector<std::string>& libraries, int out, const std::string& vary) {
  std::mt19937_64 draw(std::random_device{}());
  // Mapped before the libraries, a reserve of 2 MiB to 128 MiB moves where the loader puts them.
  if (vary == "library" && mmap(nullptr, (draw() % 64 + 1) << 21, PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED)
    return std::perror("mmap"), 1;
  Report report{};
  for (std::size_t l = 0; l < libraries.size() && l < 4; ++l) {
    Dl_info info{};
    void* f = entries_of({libraries[l]}, "zsymm_")[0];
    if (dladdr(f, &info)) report.library[l] = Address(info.dli_fbase);
  }
  auto run = [&] {
    for (int k = 0; k < call_count; ++k) {
      const Call& c = calls[k];
      std::vector<double> a(c.a_bytes() / 8), b(c.b_bytes() / 8), spaced(c.c_bytes() / 8);
      Arrays arrays{a.data(), b.data(), c.ldc ? spaced.data() : nullptr, {}};
      if (!vary.empty()) {
        // At a random page of 16 GiB of room, or where the kernel puts them, at the places in a page
        // that the heap gives them.
        const std::size_t bytes = c.a_bytes() + c.b_bytes() + c.c_bytes() + 6 * page;
        auto* next = static_cast<char*>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (vary == "arrays") {
          constexpr std::size_t room = std::size_t{16} << 30;
          auto* space = static_cast<char*>(
              mmap(nullptr, room + bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
          next = static_cast<char*>(mmap(space + draw() % (room / page) * page, bytes, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
        }
        if (next == MAP_FAILED) std::perror("mmap"), std::exit(1);
        auto place = [&](std::size_t bytes, std::size_t offset) {
          char* at = next + offset;
          next += (offset + bytes + page - 1) / page * page + page;
          return at;
        };
        arrays.a = place(c.a_bytes(), 464);
        arrays.b = place(c.b_bytes(), 1312);
        if (c.ldc) arrays.c = place(c.c_bytes(), 16);
      }
      fill(arrays.a, c.a_bytes(), 1);
      fill(arrays.b, c.b_bytes(), 2);
      if (c.ldc) fill(arrays.c, c.c_bytes(), 3);
      arrays.given.assign(static_cast<double*>(arrays.b), static_cast<double*>(arrays.b) + c.b_bytes() / 8);
      auto ns = times_of(c, entries_of(libraries, c.entry), arrays);
      std::copy(ns.begin(), ns.begin() + std::min<std::size_t>(ns.size(), 4), report.ns[k]);
      if (k == 0) {
        report.a = Address(arrays.a), report.b = Address(arrays.b), report.c = Address(arrays.c);
        report.stack = stack_at_call;
        report.most = most_in_a_set(c, arrays.c);
      }
    }
    return 0;
  };
  // Up to 1 MiB further down, by whole pages, by 16 bytes within a page, or both.
  const std::size_t pages_down = draw() % 256 * page, bytes_down = draw() % (page / 16) * 16;
  if (vary.starts_with("stack")) {
    deeper((vary == "stack-bytes" ? 0 : pages_down) + (vary == "stack-pages" ? 0 : bytes_down), run);
  } else {
    run();
  }
  return write(out, &report, sizeof report) == sizeof report ? 0 : 1;
}

int processes_table(char** argv, const std::vector<std::string>& libraries, int count,
                    const std::string& vary) {
  std::vector<Report> reports;
  for (int p = 0; p < count; ++p) {
    int ends[2];
    if (pipe(ends) != 0) return std::perror("pipe"), 1;
    // An exec draws new places for the stack, the heap and the libraries; a fork keeps the parent's.
    pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      std::string out = std::to_string(ends[1]);
      std::vector<char*> words{argv[0], const_cast<char*>("--measure"), out.data(),
                               const_cast<char*>(vary.c_str())};
      for (const std::string& library : libraries) words.push_back(const_cast<char*>(library.c_str()));
      words.push_back(nullptr);
      execv("/proc/self/exe", words.data());
      _exit(1);
    }
    close(ends[1]);
    Report report{};
    bool read_all = read(ends[0], &report, sizeof report) == sizeof report;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    reports.push_back(report);
  }
  std::sort(reports.begin(), reports.end(),
            [](const Report& x, const Report& y) { return x.ns[0][0] < y.ns[0][0]; });
  std::printf(
      "where A, B, C, the stack and each library lie; the most lines of C in a set; then ns a call of each "
      "call in each library\n");
  for (const Report& r : reports) {
    std::printf("%12zx %12zx %12zx %12zx ", std::size_t(r.a), std::size_t(r.b), std::size_t(r.c),
                std::size_t(r.stack));
    for (std::size_t l = 0; l < libraries.size() && l < 4; ++l)
      std::printf(" %12zx", std::size_t(r.library[l]));
    std::printf("  %2d", r.most);
    for (int k = 0; k < call_count; ++k) {
      std::printf(" |");
      for (std::size_t l = 0; l < libraries.size() && l < 4; ++l) std::printf(" %6.1f", r.ns[k][l]);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], "--measure") == 0)
    return measure({argv + 4, argv + argc}, std::atoi(argv[2]), argv[3]);
  std::vector<std::string> libraries;
  int count = 32;
  std::string vary;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
      if (i + 1 < argc) vary = argv[++i];
    } else {
      libraries.emplace_back(argv[i]);
    }
  }
  std::string mode = argc > 1 ? argv[1] : "";
  const bool known = vary.empty() || mode == "repeat" || vary == "library" || vary == "arrays" ||
                     vary == "stack" || vary == "none" || vary == "stack-pages" || vary == "stack-bytes";
  if (mode == "walk") return walk_table(), 0;
  if (libraries.empty() || libraries.size() > 4 || !known ||
      (mode != "colours" && mode != "offsets" && mode != "processes" && mode != "repeat"))
    return std::fprintf(stderr,
                        "usage: %s colours|offsets|repeat|processes LIBRARY... [-- COUNT "
                        "[library|arrays|stack|none]]\n",
                        argv[0]),
           2;
  if (mode == "repeat")
    deeper(std::strtoul(vary.c_str(), nullptr, 10), [&] { return repeat_table(libraries, count), 0; });
  if (mode == "colours") colours_table(libraries);
  if (mode == "offsets") offsets_table(libraries);
  if (mode == "processes") return processes_table(argv, libraries, count, vary);
}
