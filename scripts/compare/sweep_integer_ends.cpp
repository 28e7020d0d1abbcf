// Calls every exported entry with its integers at the ends of their range, to find sizes that wrap. Each row
// of the tables that the entries are generated from (src/capi/tables/, read by the generator's own parser) is
// called in its upper-case face, with everything by address, and in its C face, with scalars by value: once
// for each integer argument at each of 2^31, 2^32, 2^58+1, 2^60+1, 2^61-1, 2^61, 2^61+1, 2^62, 2^62+1,
// 3·2^61, 2^63-1, 0 and -1. The other arguments are small and consistent: orders of 3, leading dimensions of
// 8 that take the value too when another integer takes one above them, the first legal option, and workspace
// lengths of 2^20 elements. A random stream runs once for each built-in generator, on a STATE that its
// initialiser made. A callback is the caller's code: it reads the first array, and returns 0.
//
// Each call runs in a child with 8 GB of address space beyond what it holds and a 20-second alarm, pinned to
// one of cores 0 to 5, six at most at once. Every array that a call is given holds 16 MB and lies alone in a
// terabyte of address space where nothing else is mapped: the page below it and all that lies above it are
// its guards, which a call reaches only through a stride or an order that it claims, and so are the 16 TB
// below the first, where such a stride lands when it wraps past 2^64. Each outcome is one of
//   returned        with its INFO: 0, below 0 (refused) or above 0;
//   ended           the process exited with a failing status: a refusal, as the extra-precise products make;
//   in the arrays   a fault within an array or its guards, the caller's broken promise (no real caller owns
//                   2^62 elements);
//   non-canonical   a fault at an address that the processor cannot name. A legal stride this long leaves the
//                   address space as readily as a wrapped pointer does, so these are listed and do not fail
//                   the run; a size that wraps onto the library's own memory shows at a neighbouring value,
//                   where the address can be placed;
//   elsewhere       a fault at any other address (the library's stack, scratch or code, or the null page), or
//                   death by another signal: the library's fault;
//   working         a call still inside its arrays after a quarter of a second: the child then takes every
//                   access to them away, and a call that touches one within the next quarter is ended so.
//                   It works within what the caller claimed, as a legal call with that much work does (a
//                   leading dimension of 2^61 reals wraps each column onto the first), and does not fail the
//                   run;
//   stuck           a call that touched none then touches none within two seconds of its 20-second alarm
//                   either: it is stuck elsewhere, where a refusal or the arrays should have ended it. One
//                   that touches one then is working. A loop that steps for ever over columns that hold
//                   nothing (those of a band below its last row, or copies of 0 bytes where a leading
//                   dimension wraps each column onto the first) is stuck too, and is to be read, and
//                   accepted below where it is legal;
//   held 2 GB       a child that holds more, of its own, is stopped so that six fit on a shared machine. Its
//                   arrays are small, but a legal order this large may need that much scratch; listed, it
//                   does not fail the run.
// A fault elsewhere or a stuck call is the library's unless a row of the table `accepted` below names its
// routine, the integer that took the value, that value, and the reason: a reference auxiliary given an
// argument outside the range that its documents give and that it does not check, a legal loop over columns
// that it touches nothing in, or an element that the caller claims at an address past 2^64. Every fault
// elsewhere and every stuck call is written out, with the function where it faulted or where it was at its
// alarm; those that a row accepts say so, with the reason, and are counted apart. The exit code is 1 if any
// other call faulted elsewhere or was stuck: 0 means that the class is closed.
//
// Usage: sweep_integer_ends LIBRARY [REGEX...]
// A REGEX keeps the calls whose label it finds: the entry, the integer and its value, and the generator of a
// random stream, such as 'DGEMM n=2\^62' or '^dranduniform n=.* generator 4'. Where fewer than 100 calls are
// kept, every outcome is listed. A whole run of some 220,000 calls takes about half an hour, most of it in
// the calls that stay past their alarm.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/generator/routine.h"
#include "capi/generator/spelling.h"

#ifndef VORN_TABLES
#define VORN_TABLES "src/capi/tables"
#endif

namespace {

namespace gen = vorn::generator;
using gen::Argument;
using gen::Form;
using gen::Routine;
using gen::Type;
using Int = std::int64_t;
using Word = std::uint64_t;

struct End {
  Int value;
  const char* label;
};
constexpr End ends[] = {{Int{1} << 31, "2^31"},
                        {Int{1} << 32, "2^32"},
                        {(Int{1} << 58) + 1, "2^58+1"},
                        {(Int{1} << 60) + 1, "2^60+1"},
                        {(Int{1} << 61) - 1, "2^61-1"},
                        {Int{1} << 61, "2^61"},
                        {(Int{1} << 61) + 1, "2^61+1"},
                        {Int{1} << 62, "2^62"},
                        {(Int{1} << 62) + 1, "2^62+1"},
                        {3 * (Int{1} << 61), "3*2^61"},
                        {INT64_MAX, "2^63-1"},
                        {0, "0"},
                        {-1, "-1"}};

constexpr Int order = 3, leading = 8, length = Int{1} << 20;
constexpr int workers = 6, alarm_seconds = 20;
constexpr long long most_resident = 2LL << 30;
constexpr std::chrono::milliseconds first_probe{250}, grace{2000};

// The arrays, one to a terabyte from 32 TB on, and the 16 TB below them, where a stride that wraps past 2^64
// lands: all below the program, its heap and the mappings, which the kernel places above 80 TB.
constexpr std::size_t page = 4096, array_bytes = std::size_t{16} << 20, filled_bytes = 64 << 10;
constexpr std::uintptr_t arrays_start = std::uintptr_t{1} << 45, reach = std::uintptr_t{1} << 40;
constexpr int most_arrays = 32;

char* array_at(int index) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the arrays lie at addresses of our choosing.
  return reinterpret_cast<char*>(arrays_start + index * reach + page);
}
bool in_arrays(std::uintptr_t address) {
  return address >= arrays_start / 2 && address < arrays_start + most_arrays * reach;
}

// How each kind of argument is filled, by its name.

/// A leading dimension, or a stride that steps over a whole line of elements.
bool is_leading(const std::string& name) {
  return name.starts_with("ld") || name == "mm" || name == "nzc" || name == "incx2" || name == "incy2" ||
         name == "incx3" || name == "incy3";
}

bool is_length(const std::string& name) {
  return name == "lwork" || name == "liwork" || name == "lrwork" || name == "lcomm" || name == "lstate" ||
         name == "lref";
}

Int integer(const std::string& name) {
  static const std::map<std::string, Int> named = {
      {"m", order},   {"n", order},     {"k", order},       {"n3", order},      {"n4", order},
      {"ihi", order}, {"iu", order},    {"ihiz", order},    {"kbot", order},    {"nh", order},
      {"nv", order},  {"ncols", order}, {"qsiz", order},    {"maxfac", 3},      {"n1", 1},
      {"n2", 1},      {"smlsiz", 3},    {"n_err_bnds", 3},  {"df", 3},          {"df1", 3},
      {"df2", 3},     {"nrhs", 2},      {"nseq", 2},        {"nb", 2},          {"mb", 2},
      {"nw", 2},      {"ns", 2},        {"nshfts", 2},      {"ntrial", 10},     {"npop", 20},
      {"nsample", 5}, {"nmarked", 5},   {"ithresh", 10},    {"b", 100},         {"a", 0},
      {"mode", 0},    {"iverb", 0},     {"ialg", 0},        {"flag", 0},        {"sqre", 0},
      {"offset", 0},  {"givptr", 0},    {"curpbm", 0},      {"kase", 0},        {"info", 0},
      {"nparams", 0}, {"kacc22", 0},    {"prec_type", 212}, {"trans_type", 111}};
  if (is_leading(name)) return leading;
  if (is_length(name)) return length;
  auto found = named.find(name);
  return found == named.end() ? 1 : found->second;
}

char option(const std::string& name) {
  static const std::map<std::string, char> named = {
      {"uplo", 'U'},  {"side", 'L'},  {"norm", '1'},   {"direct", 'F'}, {"storev", 'C'},
      {"range", 'A'}, {"order", 'B'}, {"howmny", 'A'}, {"eigsrc", 'Q'}, {"signs", 'O'},
      {"cmach", 'E'}, {"ca", 'A'},    {"cb", 'A'},     {"type", 'G'}};
  auto found = named.find(name);
  return found == named.end() ? 'N' : found->second;
}

double real(const std::string& name) {
  static const std::map<std::string, double> named = {
      {"a", 0},    {"beta", 0}, {"lower", 0},    {"peak", 0.5}, {"p", 0.5}, {"vl", 0},
      {"vu", 100}, {"mean", 0}, {"location", 0}, {"abstol", 0}, {"tol", 0}};
  auto found = named.find(name);
  return found == named.end() ? 1 : found->second;
}

const char* text(const std::string& name) {
  if (name == "name") return "DGETRF";
  if (name == "srname") return "DGEMM";
  return name == "opts" ? "N" : "A";
}

/// The caller's code behind every procedure argument.
Word caller_code() { return *reinterpret_cast<volatile Word*>(array_at(0)) & 0; }

// A call as the System V convention for x86-64 passes it: the first six integers and addresses in registers,
// the first eight reals in vector registers, and the rest on the stack in the order of the arguments. One
// signature that fills them all serves every entry; the registers that an entry does not take are ignored.

struct Frame {
  std::array<Word, 6> integers{};
  std::array<double, 8> reals{};
  std::array<Word, 64> stack{};
  std::size_t next_integer = 0, next_real = 0, next_stack = 0;

  void integer(Word word) {
    if (next_integer < integers.size())
      integers[next_integer++] = word;
    else
      stack.at(next_stack++) = word;
  }
  /// A real or a complex scalar by value: one eightbyte, or two that go together.
  void real(Word low, bool pair = false, Word high = 0) {
    if (next_real + pair < reals.size()) {
      reals[next_real++] = std::bit_cast<double>(low);
      if (pair) reals[next_real++] = std::bit_cast<double>(high);
    } else {
      stack.at(next_stack++) = low;
      if (pair) stack.at(next_stack++) = high;
    }
  }
};

template <std::size_t>
using StackWord = Word;

template <std::size_t... S>
void enter(void* entry, const Frame& f, std::index_sequence<S...>) {
  using Entry = void(Word, Word, Word, Word, Word, Word, double, double, double, double, double, double,
                     double, double, StackWord<S>...);
  const auto& i = f.integers;
  const auto& r = f.reals;
  reinterpret_cast<Entry*>(entry)(i[0], i[1], i[2], i[3], i[4], i[5], r[0], r[1], r[2], r[3], r[4], r[5],
                                  r[6], r[7], f.stack[S]...);
}

// The calls.

struct Job {
  const Routine* routine;
  bool c_face;
  int swept;  ///< the integer argument that takes the value, or -1 in a call that has none
  End end;
  Int generator;  ///< the built-in generator that made STATE, or 0
  std::string label;
};

struct Call {
  Frame frame;
  std::string written;
  std::vector<std::pair<char*, Type>> arrays;
  char* state = nullptr;
  Int* info = nullptr;
};

/// The cells of the scalars that go by address.
std::array<std::array<Word, 2>, 128> cells;

std::string symbol(const Job& job) { return job.c_face ? job.routine->name : gen::upper(job.routine->name); }

const std::vector<Argument>& arguments(const Job& job) {
  return job.c_face ? job.routine->c_arguments : job.routine->arguments;
}

bool is_single(Type type) { return type == Type::real || type == Type::complex; }

Call prepare(const Job& job) {
  Call call;
  const auto& list = arguments(job);
  // An order above the leading dimensions takes them with it.
  const bool moves = job.swept >= 0 && !is_leading(list[job.swept].name) &&
                     !is_length(list[job.swept].name) && job.end.value > leading;
  std::size_t next_cell = 0;
  auto in_cell = [&](Word low, Word high = 0) {
    cells.at(next_cell) = {low, high};
    return cells[next_cell++].data();
  };
  std::vector<std::string> written;
  if (!job.c_face && gen::has_hidden_result(*job.routine)) {
    call.frame.integer(reinterpret_cast<Word>(in_cell(0)));
    if (job.routine->result == Type::character) call.frame.integer(1);
  }
  for (std::size_t at = 0; at < list.size(); ++at) {
    const Argument& argument = list[at];
    const std::string& name = argument.name;
    if (argument.form == Form::procedure) {
      call.frame.integer(reinterpret_cast<Word>(&caller_code));
      written.push_back(name);
      continue;
    }
    if (argument.form == Form::array) {
      char* array = array_at(static_cast<int>(call.arrays.size()));
      call.arrays.emplace_back(array, argument.type);
      if (name == "state" && job.generator != 0) call.state = array;
      call.frame.integer(reinterpret_cast<Word>(array));
      written.push_back(gen::upper(name));
      continue;
    }
    // A scalar: its bits, how a register takes them, and how it is written.
    Word low = 0, high = 0;
    bool in_vector = false, pair = false;
    char shown[64];
    switch (argument.type) {
      case Type::integer: {
        Int value = static_cast<int>(at) == job.swept ? job.end.value
                    : moves && is_leading(name)       ? job.end.value
                                                      : integer(name);
        if (name == "genid" && job.generator != 0) value = job.generator;
        low = static_cast<Word>(value);
        std::snprintf(shown, sizeof shown, "%" PRId64, value);
        break;
      }
      case Type::character:
        low = static_cast<unsigned char>(option(name));
        std::snprintf(shown, sizeof shown, "'%c'", option(name));
        break;
      case Type::string:
        low = reinterpret_cast<Word>(text(name));
        std::snprintf(shown, sizeof shown, "\"%s\"", text(name));
        break;
      case Type::logical:
      case Type::word:
        low = argument.type == Type::word;
        std::snprintf(shown, sizeof shown, "%d", static_cast<int>(low));
        break;
      default: {
        const double value = real(name);
        in_vector = true;
        pair = argument.type == Type::double_complex;
        if (is_single(argument.type))
          low = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        else
          low = std::bit_cast<Word>(value);
        std::snprintf(shown, sizeof shown, "%g", value);
      }
    }
    if (job.c_face && gen::is_by_value(argument)) {
      // Two floats share an eightbyte; two doubles take two.
      if (argument.type == Type::complex) pair = false;
      if (in_vector)
        call.frame.real(low, pair, high);
      else
        call.frame.integer(low);
      written.emplace_back(shown);
    } else {
      Word* cell = in_cell(low, high);
      if (argument.type == Type::integer && name == "info") call.info = reinterpret_cast<Int*>(cell);
      call.frame.integer(reinterpret_cast<Word>(cell));
      written.push_back(std::string("&") + shown);
    }
  }
  if (!job.c_face)
    for (const Argument& argument : list)
      if (argument.is_text())
        call.frame.integer(argument.form == Form::array    ? 64
                           : argument.type == Type::string ? std::strlen(text(argument.name))
                                                           : 1);
  call.written = symbol(job) + "(" + gen::join(written) + ")";
  return call;
}

/// Fills the head of each array with elements of its type: small positive reals, and integers of 1, which
/// are legal pivots, seeds and counts.
void fill(const Call& call) {
  for (auto [array, type] : call.arrays) {
    for (std::size_t at = 0; at < filled_bytes; at += 8) {
      Word word = 1;
      const double value = 0.125 * static_cast<double>(1 + at / 8 % 7);
      if (type == Type::double_real || type == Type::double_complex) word = std::bit_cast<Word>(value);
      if (type == Type::real || type == Type::complex) {
        const Word half = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        word = half | half << 32;
      }
      if (type == Type::character || type == Type::string) word = 0x2020202020202020;
      std::memcpy(array + at, &word, sizeof word);
    }
  }
}

// What became of a call.

/// Where XERBLA leaves the position of an illegal argument, in the mode that returns to the caller.
constexpr const char* refusal = "VORNTESTLAPACKENVINFO";

enum Kind : int {
  unset,
  returned,
  exited,
  arrays,
  non_canonical,
  elsewhere,
  working,
  stuck,
  held_memory,
  not_ready
};
constexpr const char* kind_names[] = {
    "no report",     "returned",  "ended the process",     "in the arrays",
    "non-canonical", "elsewhere", "working in its arrays", "past the alarm, stuck",
    "held 2 GB",     "not ready"};

struct Outcome {
  Kind kind;
  int signal;
  bool has_info;
  Int info;
  std::uintptr_t address;
  std::uintptr_t pc;  ///< where the call faulted, or where it was at its alarm
};

Outcome* outcomes;  // shared with the children
std::size_t current;
std::size_t arrays_mapped = 0;

bool fails(const Outcome& outcome) {
  return outcome.kind == elsewhere || outcome.kind == stuck || outcome.kind == unset;
}

// Where a call was.

struct Function {
  std::uintptr_t start, size;
  std::string name;
};

/// The functions of a shared object, from its full symbol table and its dynamic one.
std::vector<Function> functions_of(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Function> functions;
  if (bytes.size() < sizeof(Elf64_Ehdr) || !bytes.starts_with(ELFMAG)) return functions;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (int s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_SYMTAB && sections[s].sh_type != SHT_DYNSYM) continue;
    const char* names = bytes.data() + sections[sections[s].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[s].sh_offset);
    for (std::size_t at = 0; at < sections[s].sh_size / sizeof(Elf64_Sym); ++at)
      if (ELF64_ST_TYPE(symbols[at].st_info) == STT_FUNC && symbols[at].st_size > 0)
        functions.push_back({symbols[at].st_value, symbols[at].st_size, names + symbols[at].st_name});
  }
  return functions;
}

/// A function's name as its source writes it, without its parameters.
std::string readable(const std::string& name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0) return name;
  std::string shown(demangled);
  std::free(demangled);
  const std::string anonymous = "(anonymous namespace)::";
  for (std::size_t at; (at = shown.find(anonymous)) != std::string::npos;) shown.erase(at, anonymous.size());
  // The parameters begin at the first parenthesis outside the template arguments.
  int depth = 0;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    depth += shown[at] == '<' ? 1 : shown[at] == '>' ? -1 : 0;
    if (shown[at] == '(' && depth == 0) return shown.substr(0, at);
  }
  return shown;
}

/// The function that holds an address of the code, as NAME+OFFSET, or FILE+OFFSET where no symbol does, or
/// "". The children are forked, so their code lies where this process has it.
std::string function_at(std::uintptr_t pc) {
  Dl_info found{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a program counter that a child saved.
  if (pc == 0 || dladdr(reinterpret_cast<void*>(pc), &found) == 0 || found.dli_fname == nullptr) return "";
  static std::map<std::string, std::vector<Function>> files;
  auto [file, added] = files.try_emplace(found.dli_fname);
  if (added) file->second = functions_of(found.dli_fname);
  const std::uintptr_t offset = pc - reinterpret_cast<std::uintptr_t>(found.dli_fbase);
  for (const Function& function : file->second)
    if (offset - function.start < function.size)
      return readable(function.name) + "+" + std::to_string(offset - function.start);
  return std::filesystem::path(found.dli_fname).filename().string() + "+" + std::to_string(offset);
}

// Outcomes that are not the library's.

enum Reason : int { outside_range, touches_nothing, past_address_space };
constexpr const char* reason_names[] = {"an auxiliary's argument outside its range",
                                        "a legal loop that touches nothing", "an element past address 2^64"};

/// What a row asks beyond the routine, the argument and its value, told from the call and its outcome.
enum class Also {
  nothing,
  /// The leading dimensions that took the value lay each column where the one before starts, or one
  /// element on: their count of bytes wraps at 2^64. The first columns then lie within the arrays.
  columns_on_first,
  /// The fault lies below the first array, where nothing is mapped and where the address of an element
  /// that the caller claims past 2^64 wraps to (not the null page).
  below_arrays,
};

struct Values {
  Int least, most;
};
constexpr Values above(Int bound) { return {bound + 1, INT64_MAX}; }
constexpr Values exactly(Int value) { return {value, value}; }
/// More steps than a call can take before its alarm.
constexpr Values many_steps = above(Int{1} << 32);

struct Accepted {
  const char* routines;  ///< a regular expression over the lower-case name, for both faces
  const char* argument;  ///< the integer that took the value
  Values values;
  Kind kind;
  Also also;
  const char* where;  ///< a part of the name of the function where the call was, or ""
  Reason reason;
  const char* why;
};

// The reference auxiliaries check none of their arguments; the values named are outside the ranges that
// their documents give. The legal loops step over the caller's columns without touching one: the columns of
// a band below its last row; in the block reflector, past the first L columns of the triangle, copies of no
// rows from each column; and copies of columns of 2^64 bytes, which the copy counts as 0. A legal call of
// that order has at least that many steps to take. A triangular A of order 2^32 claims 2^67 bytes, and the
// address of an element past 2^64 wraps to one below the arrays.
const Accepted accepted[] = {
    {"^[sdcz]lar1v$", "r", above(order), elsewhere, Also::nothing, "", outside_range, "B1 <= R <= BN"},
    {"^[sd]larrj$", "ilast", above(order), elsewhere, Also::nothing, "", outside_range, "ILAST <= N"},
    {"^[sd]laexc$", "n2", above(2), elsewhere, Also::nothing, "", outside_range, "N2 is 0, 1 or 2"},
    {"^[sd]laexc$", "n2", above(2), stuck, Also::nothing, "", outside_range, "N2 is 0, 1 or 2"},
    {"^[sdcz]tprfb$", "l", above(order), elsewhere, Also::nothing, "", outside_range, "L <= K"},
    {"^[sdcz]lasyf$|^[cz]lahef$", "nb", exactly(0), elsewhere, Also::nothing, "", outside_range, "NB >= 1"},
    {"^[sdcz]tgex2$", "n2", above(2), elsewhere, Also::nothing, "", outside_range, "N2 is 1 or 2"},
    {"^[sd]lasd4$", "i", above(order), elsewhere, Also::nothing, "", outside_range, "I <= N"},
    {"^scsum1$|^dzsum1$", "incx", exactly(0), elsewhere, Also::nothing, "", outside_range, "INCX > 0"},
    {"^[sdcz]laed7$", "curlvl", above(1), stuck, Also::nothing, "", outside_range, "CURLVL <= TLVLS, 1 here"},
    {"^[sdcz]latrd$", "nb", above(order), stuck, Also::nothing, "", outside_range, "NB <= N"},
    {"^[sdcz]gbequb?$", "n", many_steps, stuck, Also::columns_on_first, "gbequ", touches_nothing,
     "the columns below the band's last row"},
    {"^[sdcz]gesvxx?$", "n", many_steps, stuck, Also::columns_on_first, "", touches_nothing,
     "a copy of each column, whose 2^64 bytes it counts as 0"},
    {"^[sdcz]tpqrt$", "n", many_steps, stuck, Also::columns_on_first, "tprfb", touches_nothing,
     "no rows copied from each column"},
    {"^[sdcz]tpmqrt$", "n", many_steps, stuck, Also::nothing, "tprfb", touches_nothing,
     "no rows copied from each column"},
    {"^ctrsm$|^ctfsm$", "m", exactly(Int{1} << 32), elsewhere, Also::below_arrays, "", past_address_space,
     "A's last elements lie past address 2^64"},
};

std::size_t element_bytes(Type type) {
  switch (type) {
    case Type::real: return 4;
    case Type::double_real:
    case Type::complex: return 8;
    case Type::double_complex: return 16;
    default: return 0;
  }
}

bool holds(Also also, const Job& job, const Outcome& outcome) {
  const Word bytes = element_bytes(job.routine->element);
  switch (also) {
    case Also::nothing: return true;
    case Also::columns_on_first: return bytes != 0 && static_cast<Word>(job.end.value) * bytes <= bytes;
    case Also::below_arrays: return outcome.address >= page && outcome.address < arrays_start / 2;
  }
  return false;
}

/// The row that accepts a fault elsewhere or a stuck call, or none.
const Accepted* accepted_by(const Job& job, const Outcome& outcome) {
  if (job.swept < 0 || (outcome.kind != elsewhere && outcome.kind != stuck)) return nullptr;
  const std::string& swept = arguments(job)[job.swept].name;
  for (const Accepted& row : accepted)
    if (row.kind == outcome.kind && swept == row.argument && job.end.value >= row.values.least &&
        job.end.value <= row.values.most && std::regex_search(job.routine->name, std::regex(row.routines)) &&
        holds(row.also, job, outcome) && function_at(outcome.pc).find(row.where) != std::string::npos)
      return &row;
  return nullptr;
}

/// The one timer, whose alarms go to the thread that made the call, so that the last says where it was.
timer_t timer;

/// Arms the timer: the alarms below run in turn, each after the delay that the one before gave.
void arm(std::chrono::milliseconds delay) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
  itimerspec when{};
  when.it_value.tv_sec = seconds.count();
  when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(delay - seconds).count();
  timer_settime(timer, 0, &when, nullptr);
}

std::uintptr_t pc_of(const void* context) {
  return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

void protect(int protection) {
  for (std::size_t at = 0; at < arrays_mapped; ++at)
    mprotect(array_at(static_cast<int>(at)), array_bytes, protection);
}

/// While the arrays are taken away, a touch of one ends the call as working.
volatile sig_atomic_t probing = 0;

void on_fault(int signal, siginfo_t* info, void* context) {
  Outcome& outcome = outcomes[current];
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  outcome.signal = signal;
  outcome.address = address;
  outcome.pc = pc_of(context);
  // Through the stack pointer such an address raises SIGBUS.
  if ((signal == SIGSEGV || signal == SIGBUS) && info->si_code == SI_KERNEL && address == 0)
    outcome.kind = non_canonical;
  else if (signal == SIGSEGV && in_arrays(address))
    outcome.kind = probing ? working : arrays;
  else
    outcome.kind = elsewhere;
  _exit(0);
}

/// The first probe comes early, so that a call that walks its arrays for ever ends at once; the second at
/// the alarm.
void on_alarm(int, siginfo_t*, void* context) {
  static int stage = 0;
  switch (stage++) {
    case 0:
    case 2:
      probing = 1;
      protect(PROT_NONE);
      arm(stage == 1 ? first_probe : grace);
      break;
    case 1:
      probing = 0;
      protect(PROT_READ | PROT_WRITE);
      arm(std::chrono::seconds(alarm_seconds) - 2 * first_probe);
      break;
    default: outcomes[current].kind = stuck, outcomes[current].pc = pc_of(context); _exit(0);
  }
}

rlim_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

/// Makes STATE ready for the job's generator through the initialiser of the row's precision.
bool make_state(void* library, const Job& job, char* state) {
  const bool single = is_single(job.routine->element);
  auto* initialise =
      reinterpret_cast<void (*)(const Int*, const Int*, const Int*, const Int*, Int*, const Int*, Int*)>(
          dlsym(library, single ? "SRANDINITIALIZE" : "DRANDINITIALIZE"));
  // Blum-Blum-Shub takes the lengths and digits of P, Q and S; the others take any positive seeds.
  std::array<Int, 624> seeds{1, 499, 1, 503, 1, 5};
  if (job.generator != 5)
    for (std::size_t at = 0; at < seeds.size(); ++at) seeds[at] = static_cast<Int>(at) + 1;
  const Int subid = 1, lseed = job.generator == 5 ? 6 : std::ssize(seeds);
  Int info = -1;
  initialise(&job.generator, &subid, seeds.data(), &lseed, reinterpret_cast<Int*>(state), &length, &info);
  return info == 0;
}

[[noreturn]] void run_in_child(void* library, void* entry, const Job& job, int core) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(core, &cores);
  sched_setaffinity(0, sizeof cores, &cores);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, STDOUT_FILENO);
  dup2(quiet, STDERR_FILENO);

  Call call = prepare(job);
  arrays_mapped = std::max<std::size_t>(call.arrays.size(), 1);
  for (std::size_t at = 0; at < arrays_mapped; ++at)
    if (mmap(array_at(static_cast<int>(at)), array_bytes, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0) == MAP_FAILED)
      outcomes[current].kind = not_ready, _exit(0);
  fill(call);
  if (call.state && !make_state(library, job, call.state)) outcomes[current].kind = not_ready, _exit(0);

  static std::array<char, 1 << 16> signal_stack;
  const stack_t alternate{.ss_sp = signal_stack.data(), .ss_flags = 0, .ss_size = signal_stack.size()};
  sigaltstack(&alternate, nullptr);
  struct sigaction fault {};
  fault.sa_sigaction = on_fault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigaction(signal, &fault, nullptr);
  struct sigaction alarm {};
  alarm.sa_sigaction = on_alarm;
  alarm.sa_flags = SA_SIGINFO;
  sigaction(SIGALRM, &alarm, nullptr);
  sigevent to_this_thread{};
  to_this_thread.sigev_notify = SIGEV_THREAD_ID;
  to_this_thread.sigev_signo = SIGALRM;
  to_this_thread._sigev_un._tid = gettid();  // glibc 2.36 does not name it
  timer_create(CLOCK_MONOTONIC, &to_this_thread, &timer);

  const rlim_t bytes = address_space() + (rlim_t{8} << 30);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
  arm(first_probe);
  unsetenv(refusal);
  enter(entry, call.frame, std::make_index_sequence<64>{});
  arm(std::chrono::milliseconds(0));
  outcomes[current] = {returned, 0, call.info != nullptr, call.info ? *call.info : 0, 0, 0};
  if (const char* position = getenv(refusal); position != nullptr && !outcomes[current].has_info)
    outcomes[current].has_info = true, outcomes[current].info = -std::atoll(position);
  _exit(0);
}

/// The memory that the machine can still give, in bytes.
long long available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);)
    if (line.starts_with("MemAvailable:")) return std::stoll(line.substr(13)) * 1024;
  return 0;
}

long long resident(pid_t child) {
  std::ifstream statm("/proc/" + std::to_string(child) + "/statm");
  long long size = 0, pages = 0;
  statm >> size >> pages;
  return pages * static_cast<long long>(page);
}

/// Runs every job, six at once.
void run(void* library, const std::vector<Job>& jobs, const std::vector<void*>& entries,
         const std::function<void(std::size_t)>& ended) {
  std::array<pid_t, workers> children{};
  std::array<std::size_t, workers> running{};
  std::array<std::chrono::steady_clock::time_point, workers> started{};
  std::size_t next = 0, finished = 0;
  while (finished < jobs.size()) {
    for (int w = 0; w < workers && next < jobs.size(); ++w) {
      if (children[w] != 0 || available_memory() < 3 * most_resident) continue;
      current = next++;
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) run_in_child(library, entries[current], jobs[current], w);
      children[w] = child, running[w] = current, started[w] = std::chrono::steady_clock::now();
    }
    int status = 0;
    const pid_t child = waitpid(-1, &status, WNOHANG);
    if (child > 0) {
      for (int w = 0; w < workers; ++w) {
        if (children[w] != child) continue;
        Outcome& outcome = outcomes[running[w]];
        if (outcome.kind == unset) {
          outcome.kind = WIFEXITED(status) && WEXITSTATUS(status) != 0 ? exited : elsewhere;
          outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        children[w] = 0;
        ++finished;
        ended(running[w]);
        if (finished % 5000 == 0) std::fprintf(stderr, "%zu of %zu calls\n", finished, jobs.size());
      }
      continue;
    }
    // A child that outlives its alarms, or holds more memory than six of them can on a shared machine, is
    // stopped.
    for (int w = 0; w < workers; ++w) {
      if (children[w] == 0) continue;
      const bool late =
          std::chrono::steady_clock::now() - started[w] > std::chrono::seconds(alarm_seconds) + 3 * grace;
      if (late || resident(children[w]) > most_resident) {
        outcomes[running[w]].kind = late ? stuck : held_memory;
        kill(children[w], SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

/// Every call of every entry: each face, each integer at each end, and each generator of a random stream.
std::vector<Job> jobs_of(const std::vector<gen::Table>& tables) {
  std::vector<Job> jobs;
  for (const auto& table : tables) {
    for (const auto& routine : table.routines) {
      for (bool c_face : {false, true}) {
        if (c_face ? !routine.has_c_face : !routine.has_fortran_faces) continue;
        const auto& list = c_face ? routine.c_arguments : routine.arguments;
        const bool has_state =
            std::ranges::any_of(list, [](const Argument& a) { return a.name == "state"; }) &&
            routine.name.find("initialize") == std::string::npos;
        std::vector<Int> generators = has_state ? std::vector<Int>{1, 2, 3, 4, 5} : std::vector<Int>{0};
        Job job{&routine, c_face, -1, {0, ""}, 0, ""};
        const std::string name = c_face ? routine.name : gen::upper(routine.name);
        for (Int generator : generators) {
          job.generator = generator;
          const std::string tail = generator ? " generator " + std::to_string(generator) : "";
          bool any = false;
          for (std::size_t at = 0; at < list.size(); ++at) {
            const Argument& argument = list[at];
            if (argument.type != Type::integer || argument.form == Form::array ||
                argument.form == Form::procedure || argument.name == "info")
              continue;
            any = true;
            for (const End& end : ends) {
              job.swept = static_cast<int>(at), job.end = end;
              job.label = name;
              job.label.append(" ").append(argument.name).append("=").append(end.label).append(tail);
              jobs.push_back(job);
            }
          }
          if (!any) {
            job.swept = -1, job.label = name + tail;
            jobs.push_back(job);
          }
        }
      }
    }
  }
  return jobs;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY [REGEX...]\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& file : std::filesystem::directory_iterator(VORN_TABLES))
    if (file.path().extension() == ".rows") files.push_back(file.path());
  std::ranges::sort(files);
  const std::vector<gen::Table> tables = gen::read_tables(files);

  std::vector<Job> jobs = jobs_of(tables);
  if (argc > 2) {
    std::vector<std::regex> kept(argv + 2, argv + argc);
    std::erase_if(jobs, [&](const Job& job) {
      return std::ranges::none_of(kept, [&](const std::regex& r) { return std::regex_search(job.label, r); });
    });
  }
  std::fprintf(stderr, "%zu calls\n", jobs.size());
  // XERBLA returns to the caller, and leaves the position of the argument that it refused.
  setenv("VORNTESTING", "LAPACK", 1);
  // Each child starts its own threads: the runtime must not have any when it forks.
  setenv("OMP_NUM_THREADS", "2", 0);
  setenv("OMP_WAIT_POLICY", "passive", 0);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  std::vector<void*> entries;
  for (const Job& job : jobs) {
    entries.push_back(dlsym(library, symbol(job).c_str()));
    if (entries.back() == nullptr) {
      std::fprintf(stderr, "%s exports no %s\n", argv[1], symbol(job).c_str());
      return 2;
    }
  }
  void* shared = mmap(nullptr, jobs.size() * sizeof(Outcome) + 1, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  outcomes = static_cast<Outcome*>(shared);
  const auto start = std::chrono::steady_clock::now();
  const bool every = jobs.size() < 100;
  run(library, jobs, entries, [&](std::size_t at) {
    const Outcome& outcome = outcomes[at];
    if (!every && !fails(outcome) && outcome.kind != held_memory) return;
    const Accepted* row = accepted_by(jobs[at], outcome);
    std::printf("%-24s", row ? "accepted" : kind_names[outcome.kind]);
    if (outcome.kind == returned) std::printf(" INFO %" PRId64, outcome.info);
    if (row) std::printf(" %s", kind_names[outcome.kind]);
    if (outcome.signal == SIGSEGV || outcome.signal == SIGBUS)
      std::printf(" %s at %#" PRIxPTR, strsignal(outcome.signal), outcome.address);
    else if (outcome.signal != 0)
      std::printf(" %s", strsignal(outcome.signal));
    if (const std::string where = function_at(outcome.pc); !where.empty())
      std::printf(" in %s", where.c_str());
    if (row) std::printf(" (%s: %s)", reason_names[row->reason], row->why);
    std::printf("  [%s]  %s\n", jobs[at].label.c_str(), prepare(jobs[at]).written.c_str());
    std::fflush(stdout);
  });

  std::map<std::string, std::size_t> counts;
  std::size_t faults = 0;
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    const Outcome& outcome = outcomes[at];
    std::string kind = kind_names[outcome.kind];
    if (outcome.kind == returned && outcome.has_info)
      kind += outcome.info == 0 ? ", INFO = 0" : outcome.info < 0 ? ", INFO < 0" : ", INFO > 0";
    if (const Accepted* row = accepted_by(jobs[at], outcome))
      kind = std::string("accepted, ") + reason_names[row->reason];
    else
      faults += fails(outcome);
    ++counts[kind];
  }
  std::printf("\n%zu calls in %.0f s\n", jobs.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (const auto& [kind, count] : counts) std::printf("%10zu  %s\n", count, kind.c_str());
  std::printf("%10zu  the library's: elsewhere or stuck, and not accepted\n", faults);
  return faults == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 2;
}
