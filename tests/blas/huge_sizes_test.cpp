// Products whose sizes lie at the ends of the integer range: legal calls, though no caller could own their
// arrays. Each runs in a child with an address-space limit, on arrays of 16 MB between pages that may not be
// touched. A call must walk the arrays as it promises, and so fault on one of those pages; a fault anywhere
// else, on the library's stack or in its scratch, is a size that wrapped before it chose a path or a block.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "f77/blas3.h"
#include "f77/gemm.h"
#include "f77/orthogonal.h"
#include "support/child.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// An array of a caller, between two pages that may not be touched.
class Guarded {
 public:
  static constexpr Index bytes = Index{16} << 20;

  Guarded() : pages_(mmap(nullptr, bytes + 2 * page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (pages_ == MAP_FAILED || mprotect(start(), bytes, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
    // Every real that this reads, of either precision, is a normal number that is not zero.
    std::memset(start(), 0x3f, bytes);
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  ~Guarded() { munmap(pages_, bytes + 2 * page()); }

  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(start());
  }
  /// Whether `address` lies in the array or its guard pages.
  bool holds(std::uintptr_t address) const {
    auto first = reinterpret_cast<std::uintptr_t>(pages_);
    return address >= first && address - first < std::uintptr_t(bytes + 2 * page());
  }

 private:
  static Index page() { return sysconf(_SC_PAGESIZE); }
  char* start() const { return static_cast<char*>(pages_) + page(); }

  void* pages_;
};

/// The arrays that a call may take: its operands, and its workspace of `work_length` elements.
struct Arrays {
  static constexpr Index work_length = Guarded::bytes / 8;
  std::array<Guarded, 4> all;

  template <class T>
  T* a() const {
    return all[0].as<T>();
  }
  template <class T>
  T* b() const {
    return all[1].as<T>();
  }
  template <class T>
  T* c() const {
    return all[2].as<T>();
  }
  template <class T>
  T* work() const {
    return all[3].as<T>();
  }
};

/// How a child ended.
enum Outcome { in_arrays, elsewhere, returned };

const Arrays* watched = nullptr;

void on_fault(int, siginfo_t* info, void*) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const Guarded& array : watched->all)
    if (array.holds(address)) _exit(in_arrays);
  _exit(elsewhere);
}

/// Runs `call` with a handler of faults that says where they lie, on a stack of its own, for a fault may
/// come of a call's stack overwritten.
int outcome(const Arrays& arrays, const std::function<void(const Arrays&)>& call) {
  static std::array<char, 1 << 16> handler_stack;
  stack_t stack{.ss_sp = handler_stack.data(), .ss_flags = 0, .ss_size = handler_stack.size()};
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  watched = &arrays;
  if (sigaltstack(&stack, nullptr) != 0 || sigaction(SIGSEGV, &action, nullptr) != 0) return elsewhere;
  call(arrays);
  return returned;
}

struct Case {
  std::string what;
  std::function<void(const Arrays&)> call;
};

std::string named(const std::string& routine, std::initializer_list<Index> values) {
  std::string text = routine;
  for (Index value : values) text += " " + std::to_string(value);
  return text;
}

constexpr Index deep = Index{1} << 62;

/// The length of which a column's bytes wrap to one element: the second column of an array of this leading
/// dimension lies inside the first, as it would not at twice the length, past the addresses that can be.
template <Scalar T>
constexpr Index wraps_to_one = Index(~std::uint64_t{0} / sizeof(T) + 2);

/// Huge lengths, each of which a leading dimension may be too.
template <Scalar T>
constexpr Index huge[] = {wraps_to_one<T>, deep, std::numeric_limits<Index>::max()};

/// The letter that starts the names of routines of `T`.
template <Scalar T>
std::string letter() {
  if constexpr (is_complex<T>) return is_single<T> ? "C" : "Z";
  return is_single<T> ? "S" : "D";
}

template <Scalar T>
void add_product(std::vector<Case>& cases, char ta, char tb, Index m, Index n, Index k) {
  Index lda = ta == 'N' ? m : k, ldb = tb == 'N' ? k : n;
  cases.push_back({named(letter<T>() + "GEMM " + ta + tb, {m, n, k}), [=](const Arrays& x) {
                     f77::gemm(ta, tb, m, n, k, T(1), x.a<T>(), lda, x.b<T>(), ldb, T(0), x.c<T>(), m);
                   }});
}

/// The real products of few rows or columns and a huge other side, or of a huge depth, in every transpose
/// pair.
template <Real T>
void add_products(std::vector<Case>& cases) {
  for (char ta : {'N', 'T'})
    for (char tb : {'N', 'T'}) {
      auto add = [&](Index m, Index n, Index k) { add_product<T>(cases, ta, tb, m, n, k); };
      for (Index huge_side : huge<T>)
        for (Index narrow : {1, 2, 3}) {
          for (Index k : {1, 4}) add(narrow, huge_side, k);
          add(huge_side, narrow, 1);
        }
      for (Index m : {1, 2, 3, 4})
        for (Index n : {1, 2, 3, 4}) add(m, n, deep);
    }
}

/// The level-3 and orthogonal routines that send such products to the thin path.
template <Real T>
void add_routines(std::vector<Case>& cases) {
  std::string precision = letter<T>();
  for (Index n : huge<T>)
    for (Index m : {1, 2, 3, 4})
      cases.push_back({named(precision + "SYMM LU", {m, n}), [=](const Arrays& x) {
                         f77::symm('L', 'U', m, n, T(1), x.a<T>(), m, x.b<T>(), m, T(0), x.c<T>(), m);
                       }});
  // Orders that cut the right-hand sides into slabs, whose count of elements wraps to 0 or is near the
  // largest index.
  for (Index n : {Index{1} << 56, std::numeric_limits<Index>::max()})
    cases.push_back({named(precision + "SYMM LU", {256, n}), [=](const Arrays& x) {
                       f77::symm('L', 'U', 256, n, T(1), x.a<T>(), 256, x.b<T>(), 256, T(0), x.c<T>(), 256);
                     }});
  for (Index k : {wraps_to_one<T>, deep})
    for (Index n : {2, 3, 4})
      cases.push_back({named(precision + "SYR2K UT", {n, k}), [=](const Arrays& x) {
                         f77::syr2k('U', 'T', n, k, T(1), x.a<T>(), k, x.b<T>(), k, T(0), x.c<T>(), n);
                       }});
  if constexpr (!is_single<T>) {
    Index info = 0, lwork = Arrays::work_length;
    cases.push_back({named("DORGQR", {deep, 2, 2}), [=](const Arrays& x) mutable {
                       f77::orgqr(deep, 2, 2, x.a<T>(), deep, x.b<T>(), x.work<T>(), lwork, info);
                     }});
    cases.push_back({named("DORGBR Q", {deep, 2, 2}), [=](const Arrays& x) mutable {
                       f77::orgbr('Q', deep, 2, 2, x.a<T>(), deep, x.b<T>(), x.work<T>(), lwork, info);
                     }});
    Index tall = std::numeric_limits<Index>::max();
    cases.push_back({named("DGEMQRT LN", {tall, 2, 2, 1}), [=](const Arrays& x) mutable {
                       f77::gemqrt('L', 'N', tall, 2, 2, 1, x.a<T>(), tall, x.b<T>(), 1, x.c<T>(), tall,
                                   x.work<T>(), info);
                     }});
    cases.push_back({named("DTPMQRT LN", {deep, 2, 2, 2, 1}), [=](const Arrays& x) mutable {
                       f77::tpmqrt('L', 'N', deep, 2, 2, 2, 1, x.a<T>(), deep, x.b<T>(), 1, x.work<T>() + 16,
                                   2, x.c<T>(), deep, x.work<T>() + 64, info);
                     }});
  }
}

/// The symmetric products of a huge order: their blocks of the order were once counted in a sum that wrapped
/// to none.
template <Scalar T>
void add_symmetric_orders(std::vector<Case>& cases) {
  for (Index big : huge<T>)
    for (Index few : {1, 2, 3}) {
      cases.push_back({named(letter<T>() + "SYMM LU", {big, few}), [=](const Arrays& x) {
                         f77::symm('L', 'U', big, few, T(1), x.a<T>(), big, x.b<T>(), big, T(0), x.c<T>(),
                                   big);
                       }});
      cases.push_back({named(letter<T>() + "SYMM RU", {few, big}), [=](const Arrays& x) {
                         f77::symm('R', 'U', few, big, T(1), x.a<T>(), big, x.b<T>(), few, T(0), x.c<T>(),
                                   few);
                       }});
    }
}

/// The rank-k updates of a huge order, whose list of the rectangles beside the diagonal blocks was once more
/// than a container can count: its refusal ended the program in place of the update going product by product.
/// Each order puts a column 16 MB past the one before, modulo 2^64, on the page after the array.
void add_rank_k_orders(std::vector<Case>& cases) {
  for (Index n : {(Index{1} << 62) + (1 << 20), 3 * (Index{1} << 61) + (1 << 20)}) {
    cases.push_back({named("ZSYRK UN", {n, 3}), [=](const Arrays& x) {
                       f77::syrk('U', 'N', n, 3, Complex64(1), x.a<Complex64>(), n, Complex64(0),
                                 x.c<Complex64>(), n);
                     }});
    cases.push_back({named("ZHERK UN", {n, 3}), [=](const Arrays& x) {
                       f77::herk('U', 'N', n, 3, 1.0, x.a<Complex64>(), n, 0.0, x.c<Complex64>(), n);
                     }});
  }
}

TEST(HugeSizes, CallsWalkTheCallersArraysAndNothingElse) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers end a call at the first index of such an array that overflows, before it reaches memory.
  GTEST_SKIP() << "the index arithmetic of arrays larger than any address space is itself reported";
#endif
  std::vector<Case> cases;
  add_symmetric_orders<Complex32>(cases);
  add_symmetric_orders<Complex64>(cases);
  add_symmetric_orders<double>(cases);
  add_symmetric_orders<float>(cases);
  add_products<double>(cases);
  add_products<float>(cases);
  // A single row of a transposed A, whose dot products once swept every column before the first.
  for (char ta : {'T', 'C'})
    for (char tb : {'N', 'T', 'C'})
      for (Index n : huge<Complex64>) add_product<Complex64>(cases, ta, tb, 1, n, 1);
  add_routines<double>(cases);
  add_routines<float>(cases);
  add_rank_k_orders(cases);
  // On one thread each call walks its arrays from their start, and so reaches a guard page first.
  ScopedThreads one(1);
  Arrays arrays;
  for (const Case& each : cases)
    EXPECT_EQ(limited_child([&] { return outcome(arrays, each.call); }), in_arrays)
        << each.what << " (" << elsewhere << ": a fault elsewhere, " << returned << ": returned)";
}

}  // namespace
}  // namespace vorn::test
