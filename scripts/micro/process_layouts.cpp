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
//     taskset -c 9 build/scripts/process_layouts redraws LIBRARY/libvorn.so [-- ROUNDS]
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
// with those words at each 16 bytes of a page, and then with B there. `redraws` counts, in one process, how
// often each of a list of changes moves the level at which the triangular calls run (32 rounds unless
// given; the list is at `redraws_table`).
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
// 82.5-84.8 for one, as often with nothing moved under `setarch -R`, and at one level through every colour,
// offset and page of the stack in one process. The level is the core's, not the process's: at one layout
// in one process the call of two rows took 101.1-110.3 ns over 60 timings (its upper quartile 109.1), and
// two copies of the file in one process took their levels apart (40 processes: the first at 109 ns or more
// in 3, the second in 8, both in 1). In `redraws`, 60 rounds in each of four processes, its level moved
// after 27-35 runs of 32,768 taken jumps and 1-14 of 16,384, against 1-5 after 8,192 jumps, 0-10 after
// 32,768 branches never taken, 2-4 after 512 KB of no-ops and 5-8 with nothing done: what other code's
// taken branches displace from the core's predictors of branch targets sets it, and not where anything lies.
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
#include <utility>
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

/// A mapping of the process as /proc/self/maps lists it.
struct Mapping {
  char *start, *end;
  int prot;
  std::string name;
};

std::vector<Mapping> mappings() {
  std::vector<Mapping> all;
  std::ifstream maps("/proc/self/maps");
  for (std::string text; std::getline(maps, text);) {
    Mapping m{};
    void *start = nullptr, *end = nullptr;
    char perms[5] = {};
    int name_at = 0;
    std::sscanf(text.c_str(), "%p-%p %4s %*s %*s %*s %n", &start, &end, perms, &name_at);
    m.start = static_cast<char*>(start), m.end = static_cast<char*>(end);
    m.prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
             (perms[2] == 'x' ? PROT_EXEC : 0);
    m.name = text.substr(std::size_t(name_at));
    all.push_back(m);
  }
  return all;
}

/// Puts the bytes of `m` on other physical frames at the same addresses: a copy in fresh pages, huge ones
/// where `huge` and a whole 2 MiB fits, given the mapping's protection and moved over it. Nothing may write
/// the mapping meanwhile, so code and data that the move itself runs on stay as they were.
void onto_new_frames(const Mapping& m, bool huge) {
  constexpr Address huge_page = Address{2} << 20;
  const std::size_t bytes = m.end - m.start;
  char* copy = huge ? fresh(bytes, Address(m.start) % huge_page, huge_page, true) : fresh(bytes, 0);
  std::memcpy(copy, m.start, bytes);
  if (mprotect(copy, bytes, m.prot) != 0 ||
      mremap(copy, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, m.start) == MAP_FAILED)
    std::perror("mremap"), std::exit(1);
}

/// The kilobytes of huge pages under the mapping that holds `at`, as /proc/self/smaps gives them.
long huge_kilobytes(Address at) {
  std::ifstream smaps("/proc/self/smaps");
  bool in = false;
  for (std::string text; std::getline(smaps, text);) {
    Address start = 0, end = 0;
    if (std::sscanf(text.c_str(), "%zx-%zx ", &start, &end) == 2) in = start <= at && at < end;
    if (in && text.starts_with("AnonHugePages:")) return std::atol(text.c_str() + 14);
  }
  return -1;
}

/// Code that runs `slots` slots of `bytes` bytes each and returns: each slot begins with the two-byte
/// branch `opcode` to the next slot, a jump (0xeb) or a jump if carry (0x72, never taken, as the code
/// clears the carry first), or is only no-ops where `opcode` is 0; so that the same bytes pass through the
/// instruction caches with a taken branch a slot, one never taken or none.
using Code = void (*)();
Code slots_of(std::size_t slots, std::size_t bytes, unsigned char opcode) {
  auto* code = static_cast<unsigned char*>(mmap(
      nullptr, slots * bytes + page, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (code == MAP_FAILED) std::perror("mmap"), std::exit(1);
  constexpr unsigned char nop[4] = {0x0f, 0x1f, 0x40, 0x00};
  code[0] = 0xf8;  // clc
  unsigned char* slot = code + 1;
  for (std::size_t at = 0; at < slots * bytes; at += sizeof nop) std::memcpy(slot + at, nop, sizeof nop);
  // The branch and a two-byte no-op take the place of the slot's first no-op.
  constexpr unsigned char short_nop[2] = {0x66, 0x90};
  for (std::size_t s = 0; opcode && s < slots; ++s) {
    slot[s * bytes] = opcode, slot[s * bytes + 1] = bytes - 2;
    std::memcpy(slot + s * bytes + 2, short_nop, sizeof short_nop);
  }
  slot[slots * bytes] = 0xc3;
  return reinterpret_cast<Code>(code);
}

/// One branch a step, taken where `taken` says: over random outcomes it mispredicts one step in two.
[[gnu::noinline]] long branch_steps(const std::vector<unsigned char>& taken, long x) {
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (taken[i]) {
      x += long(i);
      asm volatile("" : "+r"(x));
    } else {
      x ^= long(i);
      asm volatile("" : "+r"(x));
    }
  }
  return x;
}

/// 2^20 outcomes of a branch, each taken or not at random, the same in every run.
std::vector<unsigned char> random_outcomes() {
  std::mt19937 draw(1);
  std::vector<unsigned char> random(1 << 20);
  for (unsigned char& t : random) t = draw() & 1;
  return random;
}

/// The cycles that a mispredicted branch costs, for a cycle of `cycle` ns: twice what a step over random
/// outcomes takes beyond a step over outcomes all taken.
double misprediction_cycles(double cycle) {
  const std::vector<unsigned char> random = random_outcomes(), taken(random.size(), 1);
  volatile long sink = 0;
  auto step = [&](const std::vector<unsigned char>& outcomes) {
    return 1e9 * best_of(5, [&] { sink = branch_steps(outcomes, sink); }) / double(outcomes.size()) / cycle;
  };
  return 2 * (step(random) - step(taken));
}

/// The cycles of a call of `c` at the level it runs at now: the eighth of 41 batches of 50 calls that took
/// least, over a cycle timed just before them, as the clock may change with the load of the other cores.
double level_of(const Call& c, void* entry, Arrays& arrays) {
  auto call = call_of(c, entry, arrays);
  constexpr long rounds = 2000;  // of 32 additions in a chain
  const double cycle = best_of(5, [] { additions_chained(rounds); }) / (32 * rounds);
  std::vector<double> t;
  t.reserve(41);
  for (int batch = 0; batch < 41; ++batch)
    t.push_back(seconds_of([&] {
                  for (int k = 0; k < 50; ++k) call();
                }) /
                50 / cycle);
  std::sort(t.begin(), t.end());
  return t[t.size() / 8];
}

/// How often each of a list of changes moves the level at which the triangular calls run, in one process:
/// the level of each call just after a change against that just before it, over `rounds` rounds of the
/// list. The changes: nothing; the library's code, its data (relocated tables and the rest of its writable
/// pages), every other mapping but the heap's, the stack's and the kernel's, and the stack under the calls,
/// each put on other physical frames at the same addresses; the arrays made anew elsewhere; B's pages
/// swapped with others held aside, which no page fault gives new frames; as many new pages faulted in and let
/// go as the library's code spans; 8 MB written; 512 KB of no-ops run, 32,768 taken jumps in 128 KB, as
/// many branches never taken, and 16,384, 8,192 and 4,096 jumps likewise; one branch of 2^20 random outcomes;
/// a sleep of 1 ms, in which the core runs other work; and a child forked, timed in place of the parent. Then
/// the levels seen before the changes, what a mispredicted branch costs, and the calls with the library's
/// code on huge pages.
void redraws_table(const std::vector<std::string>& libraries, int rounds) {
  char* library_path = realpath(libraries[0].c_str(), nullptr);
  auto entries = entries_of({libraries[0]}, "dtrmm_");
  std::vector<Arrays> arrays;
  for (std::size_t k = 1; k < std::size(calls); ++k) arrays.push_back(arrays_of(calls[k], 0, 128));
  // The library's mappings as the loader made them: its code, and its writable pages and those after them.
  std::vector<Mapping> code, data, all = mappings();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].name == library_path) {
      (all[i].prot & PROT_EXEC ? code : data).push_back(all[i]);
    } else if (i > 0 && all[i].name.empty() && all[i - 1].name == library_path &&
               all[i - 1].end == all[i].start) {
      data.push_back(all[i]);
    }
  std::free(library_path);
  auto theirs = [&](const Mapping& m) {
    auto meets = [&](const Mapping& l) { return l.start < m.end && m.start < l.end; };
    return std::any_of(code.begin(), code.end(), meets) || std::any_of(data.begin(), data.end(), meets);
  };
  auto move = [](const std::vector<Mapping>& list, bool huge = false) {
    for (const Mapping& m : list) onto_new_frames(m, huge);
  };
  const double cycle = 1e9 * cycle_seconds();
  auto levels = [&] {
    return deeper(8 * page, [&] {
      std::vector<double> cycles;
      for (std::size_t k = 1; k < std::size(calls); ++k)
        cycles.push_back(level_of(calls[k], entries[0], arrays[k - 1]));
      return cycles;
    });
  };
  // B's pages, and as many held aside with the same values, which a swap puts under B's addresses.
  std::vector<std::pair<char*, char*>> b_pages;
  std::size_t b_span = 0;
  for (std::size_t k = 1; k < std::size(calls); ++k) {
    b_span = std::max(b_span, (calls[k].b_bytes() + 128 + page - 1) / page * page);
    char* held = fresh(b_span, 0);
    std::memcpy(held, static_cast<char*>(arrays[k - 1].b) - 128, b_span);
    b_pages.emplace_back(static_cast<char*>(arrays[k - 1].b) - 128, held);
  }
  auto swap_pages = [&] {
    for (auto& [b, held] : b_pages) {
      char* aside = fresh(b_span, 0);
      for (auto [from, to] : {std::pair{b, aside}, {held, b}, {aside, held}})
        if (mremap(from, b_span, b_span, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED)
          std::perror("mremap"), std::exit(1);
    }
  };
  std::size_t code_bytes = 0;
  for (const Mapping& m : code) code_bytes += m.end - m.start;
  std::vector<char> written(8 << 20);
  const std::vector<unsigned char> random = random_outcomes();
  const Code no_ops = slots_of(32768, 16, 0), jumps = slots_of(32768, 4, 0xeb),
             untaken = slots_of(32768, 4, 0x72), jumps_4096 = slots_of(4096, 4, 0xeb),
             jumps_8192 = slots_of(8192, 4, 0xeb), jumps_16384 = slots_of(16384, 4, 0xeb);
  std::vector<double> now(std::size(calls) - 1);
  bool timed = false;
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"the library's code on new frames", [&] { move(code); }},
      {"its data on new frames", [&] { move(data); }},
      {"every other mapping on new frames",
       [&] {
         std::vector<Mapping> rest;
         for (const Mapping& m : mappings())
           if ((m.prot & PROT_READ) && !m.name.starts_with("[") && !theirs(m)) rest.push_back(m);
         move(rest);
       }},
      {"the arrays anew",
       [&] {
         for (std::size_t k = 0; k < arrays.size(); ++k) arrays[k] = arrays_of(calls[k + 1], 0, 128);
       }},
      {"the stack on new frames", [] { new_frames_below(16); }},
      {"B's pages swapped with others", swap_pages},
      {"as many pages as the code faulted in", [&] { munmap(fresh(code_bytes, 0), code_bytes); }},
      {"8 MB written", [&] { std::memset(written.data(), 1, written.size()); }},
      {"512 KB of no-ops", [&] { no_ops(); }},
      {"32,768 jumps in 128 KB", [&] { jumps(); }},
      {"as many branches never taken", [&] { untaken(); }},
      {"16,384 jumps in 64 KB", [&] { jumps_16384(); }},
      {"8,192 jumps in 32 KB", [&] { jumps_8192(); }},
      {"4,096 jumps in 16 KB", [&] { jumps_4096(); }},
      {"2^20 random outcomes of one branch", [&] { written[0] = char(branch_steps(random, 0)); }},
      {"a sleep of 1 ms", [] { usleep(1000); }},
      {"a child forked",
       [&] {
         // The child's levels, timed while the parent waits, stand for those after the change.
         int ends[2];
         if (pipe(ends) != 0) std::perror("pipe"), std::exit(1);
         std::fflush(stdout);
         if (fork() == 0) {
           std::vector<double> child = levels();
           _exit(write(ends[1], child.data(), child.size() * sizeof(double)) > 0 ? 0 : 1);
         }
         if (read(ends[0], now.data(), now.size() * sizeof(double)) <= 0) std::exit(1);
         close(ends[0]), close(ends[1]);
         wait(nullptr);
         timed = true;
       }},
  };
  std::vector<std::vector<int>> moved(changes.size(), std::vector<int>(now.size()));
  std::vector<std::vector<double>> seen(now.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < changes.size(); ++k) {
      const std::vector<double> before = levels();
      for (std::size_t j = 0; j < before.size(); ++j) seen[j].push_back(before[j]);
      changes[k].second();
      if (!std::exchange(timed, false)) now = levels();
      for (std::size_t j = 0; j < now.size(); ++j) moved[k][j] += std::abs(now[j] - before[j]) > 6;
    }
  std::printf(
      "change: how often of %d it moved each triangular call's level by more than 6 cycles (%.4f ns)\n",
      rounds, cycle);
  for (std::size_t k = 0; k < changes.size(); ++k) {
    std::printf("  %-36s", changes[k].first);
    for (int m : moved[k]) std::printf(" %3d", m);
    std::printf("\n");
  }
  std::printf("levels before the changes, cycles a call: least, tenths 1, 5 and 9, most\n");
  for (std::vector<double>& t : seen) {
    std::sort(t.begin(), t.end());
    std::printf(" ");
    for (std::size_t at : {std::size_t{0}, t.size() / 10, t.size() / 2, t.size() * 9 / 10, t.size() - 1})
      std::printf(" %.0f", t[at]);
    std::printf("\n");
  }
  std::printf("a mispredicted branch: %.0f cycles\n", misprediction_cycles(cycle));
  move(code, true);
  std::printf("the library's code on huge pages (%ld kB of its mapping), cycles a call:",
              huge_kilobytes(Address(entries[0])));
  for (double c : levels()) std::printf(" %.0f", c);
  std::printf("\n");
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
  if (mode == "redraws" && libraries.size() == 1) return redraws_table(libraries, count), 0;
  if (libraries.empty() || libraries.size() > 4 || !known ||
      (mode != "colours" && mode != "offsets" && mode != "processes" && mode != "repeat"))
    return std::fprintf(
               stderr,
               "usage: %s colours|offsets|repeat|processes LIBRARY... [-- COUNT "
               "[library|arrays|stack|none]]\n       %s redraws LIBRARY [-- ROUNDS]\n       %s walk\n",
               argv[0], argv[0], argv[0]),
           2;
  if (mode == "repeat")
    deeper(std::strtoul(vary.c_str(), nullptr, 10), [&] { return repeat_table(libraries, count), 0; });
  if (mode == "colours") colours_table(libraries);
  if (mode == "offsets") offsets_table(libraries);
  if (mode == "processes") return processes_table(argv, libraries, count, vary);
}
