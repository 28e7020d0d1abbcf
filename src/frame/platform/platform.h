// All that the library asks of the operating system and of the processor's control registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::platform {

/// The value of an environment variable; empty when it is not set.
std::string_view environment(std::string_view name);

/// One environment variable, for a caller that reads it at every call. The list of variables is searched
/// again only when it may have changed: when the program has set, put or unset a variable, or given
/// `environ` a new list. Each thread keeps its own record of where the variable was found.
class WatchedVariable {
 public:
  explicit constexpr WatchedVariable(std::string_view name) : name_(name) {}

  /// The variable's value as it is now; empty when it is not set.
  std::string_view value() const;

 private:
  std::string_view name_;
};

/// Sets an environment variable to `value`, as far as its first zero byte. False on failure.
bool set_environment(std::string_view name, std::string_view value);

/// A block of memory, or null.
void* allocate(std::size_t bytes);
void release(void* block);

/// Pages for a stack that lasts as long as the process, mapped apart from the heap; null if they cannot be
/// had.
void* stack_pages(std::size_t bytes);

/// A reading of a clock that never runs backward.
std::int64_t nanoseconds();

enum class Stream { output, error };

/// Prints and flushes; returns the number of characters, as printf does.
[[gnu::format(printf, 2, 3)]] int print(Stream stream, const char* format, ...);

[[noreturn]] void exit_failing(int status = 1);

/// The address by which the program and the libraries that it links know the routine `name`; 0 if none
/// exports it. A program built without position independence knows a routine of a shared library by a stub
/// of its own, and the process then knows it by that address too.
std::uintptr_t address_in_program(const char* name);

/// Zeroed memory that reads as zeros again in every child of a fork, however it forks and whatever handlers
/// run; null if the system cannot give it.
void* zeroed_in_children(std::size_t bytes);

/// Has the thread that calls fork() run `before()` first, before every fork of the process. False if the
/// system refuses.
bool run_before_each_fork(void (*before)());

/// A number that names the calling process among those whose memory it holds: it is not that of its parent
/// or of any forebear. It stays the same for the life of the process, is never 0 and stays below 2^63. A
/// child has a number of its own if it comes from fork(), whose handlers tell it, or has an id other than
/// its parent's, or if the system clears memory for a child.
std::uint64_t process_mark();

/// Whether the calling thread is the one with which its process started, or the one that forked it.
bool first_thread();

/// How a thread starts: with a stack of `stack_bytes` (0: the system's default), and free to run on the
/// `processors` (none: on those of the thread that starts it).
struct ThreadShape {
  std::size_t stack_bytes = 0;
  std::span<const int> processors;
};

/// Starts a thread that runs `start(argument)`, whose result nobody reads. False if none can be started.
bool start_thread(void* (*start)(void*), void* argument, const ThreadShape& shape);

/// Starts up to `count` threads with a stack of `stack_bytes` that end at once, waits for them, and gives how
/// many could be started.
std::int64_t threads_that_start(std::int64_t count, std::size_t stack_bytes);

/// Where a routine that gave way on this thread resumes: the thread's own stack, or a stack of the caller's.
/// Holds the registers that the calling convention keeps, and the floating-point controls.
struct alignas(16) Context {
  unsigned char state[1024];
};

/// Readies `context` to run `start(argument)` on the `bytes` of `stack` when it is first switched to, by this
/// thread and before it readies another. `start` must never return: it ends by switching to another context.
void prepare_context(Context& context, void* stack, std::size_t bytes, void (*start)(void*), void* argument);

/// Keeps the calling routine in `from` and resumes `to`; returns when something switches back to `from`.
void switch_context(Context& from, Context& to);

/// The number of threads that were ready to run, on average over the last 15 minutes; negative if unknown.
double load_average();

/// Floating-point exceptions, as bits of a set.
enum Exceptions : unsigned {
  invalid = 1,
  denormal = 2,
  div_by_zero = 4,
  overflow = 8,
  underflow = 16,
  inexact = 32,
  nasty = invalid | div_by_zero | overflow,
  every = nasty | denormal | underflow | inexact,
};

/// Makes these exceptions trap on the calling thread, or give their default results.
void set_traps(unsigned exceptions, bool trap);

struct CpuidWords {
  std::uint32_t eax, ebx, ecx, edx;
  friend bool operator==(const CpuidWords&, const CpuidWords&) = default;
};

CpuidWords cpuid_call(std::uint32_t leaf, std::uint32_t subleaf);

/// XCR0: the register state that the system saves. Only for a processor that reports OSXSAVE.
std::uint64_t saved_register_state();

}  // namespace vorn::platform
