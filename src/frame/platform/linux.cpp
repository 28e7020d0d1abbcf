#include <cpuid.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "frame/platform/platform.h"

namespace vorn::platform {

std::string_view environment(std::string_view name) {
  // Names come without a terminator. Searching the list ourselves needs no copy, and so no memory.
  for (char** entry = environ; entry != nullptr && *entry != nullptr && !name.empty(); ++entry) {
    if (**entry != name.front()) continue;
    std::string_view text = *entry;
    if (text.starts_with(name) && text.substr(name.size()).starts_with('='))
      return text.substr(name.size() + 1);
  }
  return {};
}

namespace {

/// The value in an entry of the list, if the entry is that of `name`.
const char* value_in(const char* entry, std::string_view name) {
  std::string_view text = entry;
  return text.starts_with(name) && text.substr(name.size()).starts_with('=') ? entry + name.size() + 1
                                                                             : nullptr;
}

/// Where a search of the list found a variable, or how long the list was where it found none. The C library
/// changes a list in place only to replace an entry, to append one or to close up the gap of one taken out:
/// each of them changes the entry that the search found, or the last entry, or the end.
struct Sighting {
  std::string_view name;
  const char* const* list = nullptr;
  std::size_t place = 0;  ///< of the entry, or of the end where there is none
  const char* entry = nullptr;
  const char* last = nullptr;  ///< where there is none

  bool holds(const char* const* now, std::string_view watched) const {
    if (now != list || watched != name || now == nullptr) return false;
    if (entry != nullptr) return now[place] == entry && value_in(entry, watched) != nullptr;
    return now[place] == nullptr && (place == 0 || now[place - 1] == last);
  }
};

}  // namespace

std::string_view WatchedVariable::value() const {
  // A record for each thread; a second name would take turns at it, and find its variable anew each time.
  constinit static thread_local Sighting seen;
  const char* const* now = environ;
  if (!seen.holds(now, name_)) {
    seen = {.name = name_, .list = now};
    for (; now != nullptr && now[seen.place] != nullptr; ++seen.place)
      if (value_in(now[seen.place], name_) != nullptr) {
        seen.entry = now[seen.place];
        break;
      }
    if (seen.entry == nullptr && seen.place > 0) seen.last = now[seen.place - 1];
  }
  return seen.entry == nullptr ? std::string_view{} : value_in(seen.entry, name_);
}

bool set_environment(std::string_view name, std::string_view value) {
  char* c_name = strndup(name.empty() ? "" : name.data(), name.size());
  char* c_value = strndup(value.empty() ? "" : value.data(), value.size());
  bool done = c_name != nullptr && c_value != nullptr && setenv(c_name, c_value, 1) == 0;
  std::free(c_name);
  std::free(c_value);
  return done;
}

void* allocate(std::size_t bytes) {
  auto* block = static_cast<char*>(std::malloc(bytes));
  // A large block is often mapped afresh for each call, and then its page faults cost as much as filling it.
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (block != nullptr && bytes >= 2 * huge_page) {
    std::size_t skipped = -reinterpret_cast<std::uintptr_t>(block) % huge_page;
    madvise(block + skipped, (bytes - skipped) / huge_page * huge_page, MADV_HUGEPAGE);
  }
  return block;
}

void release(void* block) { std::free(block); }

void* stack_pages(std::size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

std::int64_t nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

int print(Stream stream, const char* format, ...) {
  std::FILE* file = stream == Stream::error ? stderr : stdout;
  std::va_list arguments;
  va_start(arguments, format);
  int count = std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fflush(file);
  return count;
}

void exit_failing(int status) { std::exit(status); }

std::uintptr_t address_in_program(const char* name) {
  return reinterpret_cast<std::uintptr_t>(dlsym(RTLD_DEFAULT, name));
}

void* zeroed_in_children(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (madvise(block, bytes, MADV_WIPEONFORK) == 0) return block;
  munmap(block, bytes);
  return nullptr;
}

bool run_before_each_fork(void (*before)()) { return pthread_atfork(before, nullptr, nullptr) == 0; }

namespace {

/// Process ids stay below this, so a mark holds one in its low bits.
constexpr std::uint64_t id_end = std::uint64_t{1} << 22;

/// How many marks this process and its forebears have made. Each takes the next number, so no process has
/// the number of a forebear, whose memory it holds.
constinit std::atomic<std::uint64_t> marks_made = 0;

/// The mark, where the system cannot clear memory for a child: every fork() clears it in the child.
constinit std::atomic<std::uint64_t> kept_mark = 0;

/// The mark as the thread that forks last saw it.
constinit std::atomic<std::uint64_t> mark_before_fork = 0;

/// Whether the mark lives in memory that a child keeps, where an id alone cannot tell it from a forebear's.
constinit bool mark_kept = false;

/// When the process that made the kept mark started, in clock ticks since boot; 0 where it could not tell.
constinit std::atomic<std::uint64_t> mark_started = 0;

/// A kept mark that its maker is still writing, with the maker's id in its low bits.
constexpr std::uint64_t making = std::uint64_t{1} << 63;

/// When this process started, in clock ticks since boot (the 22nd field of its stat line), or 0 where the
/// system cannot tell. It takes no memory and no lock, so a child of the system call can ask it at any time.
std::uint64_t start_time() {
  const int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[1024];
  std::size_t length = 0;
  while (length < sizeof text) {
    const ssize_t got = read(file, text + length, sizeof text - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(file);
  // The name, in parentheses, may hold spaces and parentheses of its own; the fields after it do not.
  const std::string_view line(text, length);
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos) return 0;
  // The state is the 3rd field, the first after the name.
  int field = 2;
  std::uint64_t value = 0;
  for (std::size_t at = name_end + 1; at < line.size(); ++at) {
    if (line[at] == ' ') {
      if (field == 22) return value;
      ++field;
      value = 0;
    } else if (field == 22) {
      if (line[at] < '0' || line[at] > '9') return 0;
      value = value * 10 + static_cast<std::uint64_t>(line[at] - '0');
    }
  }
  return field == 22 ? value : 0;
}

/// Where the mark is kept, which holds this process's, a forebear's or 0.
std::atomic<std::uint64_t>& current_mark() {
  static std::atomic<std::uint64_t>* const mark = [] {
    // The child clears the parent's mark, but keeps one that a handler that ran before this one made there,
    // so that what the child has built on it, such as its pool, stays its own.
    pthread_atfork([] { mark_before_fork.store(kept_mark.load(std::memory_order_relaxed)); }, nullptr,
                   [] {
                     std::uint64_t parents = mark_before_fork.load(std::memory_order_relaxed);
                     kept_mark.compare_exchange_strong(parents, 0, std::memory_order_relaxed);
                   });
    void* word = zeroed_in_children(sizeof(std::atomic<std::uint64_t>));
    if (word != nullptr) return std::construct_at(static_cast<std::atomic<std::uint64_t>*>(word));
    mark_kept = true;
    return &kept_mark;
  }();
  return *mark;
}

/// Made as the library loads, before a thread of the program can fork.
[[maybe_unused]] const std::atomic<std::uint64_t>& mark_at_load = current_mark();

}  // namespace

std::uint64_t process_mark() {
  std::atomic<std::uint64_t>& mark = current_mark();
  // A mark of another id is that of a forebear that the system call forked without handlers. Where a filter
  // refuses the id, the mark goes without it.
  const pid_t process = getpid();
  const std::uint64_t id = process > 0 ? static_cast<std::uint64_t>(process) % id_end : 0;
  std::uint64_t seen = mark.load(std::memory_order_acquire);
  if (!mark_kept) {
    while (seen == 0 || seen % id_end != id) {
      const std::uint64_t made = (marks_made.fetch_add(1, std::memory_order_relaxed) + 1) * id_end + id;
      if (mark.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) return made;
    }
    return seen;
  }
  // A child keeps the mark, so one of this id may be a forebear's: that of a process whose id it was given,
  // the first process of another pid namespace, or any where the id is refused. The start time tells them
  // apart; where it cannot be read, the mark is taken as this process's.
  const std::uint64_t started = start_time();
  for (;;) {
    if ((seen & making) != 0 && seen % id_end == id) {
      // Another thread of this process, or of a forebear that forked while it wrote, is making it.
      sched_yield();
      seen = mark.load(std::memory_order_acquire);
      continue;
    }
    if ((seen & making) == 0 && seen != 0 && seen % id_end == id) {
      const std::uint64_t maker = mark_started.load(std::memory_order_relaxed);
      if (started == 0 || maker == 0 || maker == started) return seen;
    }
    // The start time is written before the mark, which no other thread takes for its own until then.
    if (mark.compare_exchange_strong(seen, making | id, std::memory_order_acq_rel)) {
      mark_started.store(started, std::memory_order_relaxed);
      const std::uint64_t made = (marks_made.fetch_add(1, std::memory_order_relaxed) + 1) * id_end + id;
      mark.store(made, std::memory_order_release);
      return made;
    }
  }
}

bool first_thread() { return gettid() == getpid(); }

namespace {

/// Attributes for a thread of this shape; false if they cannot be had.
bool set_shape(pthread_attr_t& attributes, std::size_t stack_bytes, std::span<const int> processors) {
  if (pthread_attr_init(&attributes) != 0) return false;
  // A size that the system refuses leaves its default, as it does for the runtime's threads.
  if (stack_bytes != 0) pthread_attr_setstacksize(&attributes, stack_bytes);
  bool set = true;
  if (!processors.empty()) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu : processors)
      if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &cpus);
    set = pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus) == 0;
  }
  if (!set) pthread_attr_destroy(&attributes);
  return set;
}

/// Waits until the word it is given is no longer 0.
void* waits_for_release(void* word) {
  auto& released = *static_cast<std::atomic<int>*>(word);
  released.wait(0);
  return nullptr;
}

}  // namespace

bool start_thread(void* (*start)(void*), void* argument, const ThreadShape& shape) {
  // Processors that the process may no longer use fail the start: then the thread runs where it is started.
  for (std::span<const int> processors : {shape.processors, std::span<const int>{}}) {
    pthread_attr_t attributes;
    if (!set_shape(attributes, shape.stack_bytes, processors)) continue;
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, start, argument) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_detach(thread);
      return true;
    }
    if (processors.empty()) break;
  }
  return false;
}

static_assert(sizeof(ucontext_t) <= sizeof(Context::state) && alignof(ucontext_t) <= alignof(Context));

namespace {

/// What the context that this thread readied last starts with, read as it starts.
using Start = void (*)(void*);
constinit thread_local Start starting = nullptr;
constinit thread_local void* starting_argument = nullptr;

void enter_context() { starting(starting_argument); }

ucontext_t& held(Context& context) { return *reinterpret_cast<ucontext_t*>(context.state); }

}  // namespace

void prepare_context(Context& context, void* stack, std::size_t bytes, void (*start)(void*), void* argument) {
  ucontext_t& state = *new (context.state) ucontext_t;
  getcontext(&state);
  state.uc_stack.ss_sp = stack;
  state.uc_stack.ss_size = bytes;
  state.uc_link = nullptr;
  makecontext(&state, enter_context, 0);
  starting = start;
  starting_argument = argument;
}

void switch_context(Context& from, Context& to) { swapcontext(&held(from), &held(to)); }

std::int64_t threads_that_start(std::int64_t count, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  std::unique_ptr<pthread_t[]> threads(new (std::nothrow) pthread_t[std::max<std::int64_t>(count, 1)]);
  if (count <= 0 || threads == nullptr || !set_shape(attributes, stack_bytes, {})) return 0;
  // All live at once, as a team's would.
  std::atomic<int> released = 0;
  std::int64_t started = 0;
  while (started < count && pthread_create(&threads[started], &attributes, waits_for_release, &released) == 0)
    ++started;
  pthread_attr_destroy(&attributes);
  released = 1;
  released.notify_all();
  for (std::int64_t i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  return started;
}

double load_average() {
  double averages[3];
  return getloadavg(averages, 3) == 3 ? averages[2] : -1;
}

void set_traps(unsigned exceptions, bool trap) {
  auto changed = [trap](unsigned word, unsigned masks) { return trap ? word & ~masks : word | masks; };

  constexpr int mxcsr_mask_shift = 7;
  _mm_setcsr(changed(_mm_getcsr(), exceptions << mxcsr_mask_shift));

  // The x87 unit traps on a flag that is already raised as soon as it is unmasked, so those are cleared.
  struct {
    std::uint32_t control, status, rest[5];
  } x87;
  asm volatile("fnstenv %0" : "=m"(x87));
  x87.control = changed(x87.control, exceptions);
  if (trap) x87.status &= ~exceptions;
  asm volatile("fldenv %0" : : "m"(x87));
}

CpuidWords cpuid_call(std::uint32_t leaf, std::uint32_t subleaf) {
  CpuidWords words{};
  __cpuid_count(leaf, subleaf, words.eax, words.ebx, words.ecx, words.edx);
  return words;
}

std::uint64_t saved_register_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

}  // namespace vorn::platform
