// STATEs that this process did not make ready: read back from another process, forged, or never initialised.
// Each is refused as the STATE argument, with no jump through its words and no read past the words that it
// claims. Every case runs in a child, so that a crash or a hang is a failure and not the end of the suite.
#include <vorn.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "sized_generator.h"
#include "streams.h"
#include "support/child.h"

namespace vorn::test {
namespace {

constexpr std::chrono::seconds limit{15};

/// Words whose last is followed by a page that may not even be read.
class Cornered {
 public:
  explicit Cornered(const Words& words)
      : bytes_(round_up(std::ssize(words) * Index{sizeof(Index)}, page()) + page()),
        pages_(mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (pages_ == MAP_FAILED || mprotect(pages_, bytes_ - page(), PROT_READ | PROT_WRITE) != 0)
      throw std::bad_alloc();
    words_ = static_cast<Index*>(pages_) + (bytes_ - page()) / Index{sizeof(Index)} - std::ssize(words);
    std::ranges::copy(words, words_);
  }
  Cornered(const Cornered&) = delete;
  Cornered& operator=(const Cornered&) = delete;
  ~Cornered() { munmap(pages_, bytes_); }

  Index* data() { return words_; }

 private:
  static Index page() { return sysconf(_SC_PAGESIZE); }

  Index bytes_;
  void* pages_;
  Index* words_ = nullptr;
};

/// Sets `state[at]` and `state[at + 1]` to the halves of `address`, as an initialisation would.
void name_routine(Words& state, Index at, std::uintptr_t address) {
  state[at] = Index(address >> 32);
  state[at + 1] = Index(address & 0xFFFFFFFF);
}

std::uintptr_t address_of(auto* routine) { return reinterpret_cast<std::uintptr_t>(routine); }

/// A generate routine that no registration names.
void never_registered(const Index* n, Index*, double* x, Index* info) {
  std::fill_n(x, *n, 0.5);
  *info = 0;
}

struct Foreign {
  std::string name;
  Words state;
  bool jumps = false, squares = false, single = true;
};

/// What the refusals of `c.state` were not: empty if every routine that draws from it gave its code. With
/// `jumps` the skip-ahead and the leap-frog are tried too, with `squares` the raw Blum-Blum-Shub values, and
/// without `single` the single-precision source is not.
std::string unrefused(const Foreign& c) {
  const Words& words = c.state;
  std::ostringstream wrong;
  auto expect = [&](const char* routine, Index info, Index wanted) {
    if (info != wanted) wrong << routine << " gave " << info << "; ";
  };
  Cornered state(words);
  double x[8];
  float y[8];
  Index k[8], info;
  dranduniform(8, 0, 1, state.data(), x, &info);
  expect("dranduniform", info, -4);
  if (c.single) {
    sranduniform(8, 0, 1, state.data(), y, &info);
    expect("sranduniform", info, -4);
  }
  drandgaussian(8, 0, 1, state.data(), x, &info);
  expect("drandgaussian", info, -4);
  drandgamma(8, 2.5, 1, state.data(), x, &info);
  expect("drandgamma", info, -4);
  dranddiscreteuniform(8, 0, 9, state.data(), k, &info);
  expect("dranddiscreteuniform", info, -4);
  if (c.jumps) {
    drandskipahead(5, state.data(), &info);
    expect("drandskipahead", info, -2);
    drandleapfrog(3, 2, state.data(), &info);
    expect("drandleapfrog", info, -3);
  }
  if (c.squares) {
    drandblumblumshub(8, state.data(), x, &info);
    expect("drandblumblumshub", info, -2);
    drandblumblumshub(0, state.data(), x, &info);  // asks for nothing, so its words are not examined
    expect("drandblumblumshub of none", info, 0);
  }
  if (!std::ranges::equal(words, std::span(state.data(), words.size()))) wrong << "STATE changed";
  return wrong.str();
}

/// Positive words, as memory that was never initialised may hold.
Words garbage(Index size, unsigned seed) {
  Words words(size);
  std::ranges::generate(words, [engine = std::mt19937_64(seed)]() mutable { return Index(engine() >> 1); });
  return words;
}

std::vector<Foreign> foreign_states() {
  std::vector<Foreign> cases;
  Words huge(633);
  huge[0] = Index{1} << 40;
  cases.push_back({"zeroed, its length 2^40", huge});
  for (Index size : {4, 20, 633})
    cases.push_back({"never initialised, " + std::to_string(size), garbage(size, 7)});

  const Words linear = initialized<double>(congruential);
  auto forged = [&](const std::string& name, std::uintptr_t address, bool single = true) {
    Words state = linear;
    name_routine(state, 13, address);
    cases.push_back({"generator 1 naming " + name, state, false, false, single});
  };
  forged("a place inside its routine", address_of(VORNDRNGYB0GND) + 1);
  forged("its routine in another load of the library", address_of(VORNDRNGYB0GND) + 0x7f3000);
  forged("a routine that generates nothing", address_of(VORNDRNGRN0PID));
  forged("the routine of the other precision", address_of(VORNSRNGYB0GND), false);
  forged("a routine that no registration names", address_of(never_registered));
  Words halves = linear;
  halves[14] += Index{1} << 32;  // a low half that does not fit
  cases.push_back({"generator 1 naming its routine with an overlong half", halves});

  // The Twister's words where generator 1 keeps its trailer, and its check value after them.
  Words shortened = initialized<double>(twister);
  shortened[0] = 13;
  shortened[15] = shortened[1];
  cases.push_back({"the Twister with the length of generator 1", shortened});

  Words divisions = initialized<double>(wichmann_hill, {1, 2, 3, 4});
  std::fill_n(divisions.begin() + 12, 4, 0);
  cases.push_back({"Wichmann-Hill without moduli", divisions, true});

  const Words squares = initialized<double>(blum_blum_shub, {1, 7, 1, 11, 1, 3});
  for (auto [at, value] :
       {std::pair<Index, Index>{4, Index{1} << 40}, {5, -1}, {3, 0}, {7, 1000}, {58, 0}, {8, -5}, {8, 0}}) {
    Words state = squares;
    state[at] = value;
    cases.push_back(
        {"Blum-Blum-Shub with word " + std::to_string(at) + " " + std::to_string(value), state, false, true});
  }
  return cases;
}

TEST(ForeignState, IsRefusedWithoutBeingReadOrCalled) {
  for (const Foreign& c : foreign_states()) {
    Ending ending = printed_in_child(
        [&] {
          setenv("VORNTESTING", "1", 1);
          std::printf("%s", unrefused(c).c_str());
          return 0;
        },
        limit);
    EXPECT_EQ(ending.status, 0) << c.name;
    EXPECT_EQ(ending.output, "") << c.name;
  }
}

// Without a test mode the report ends the program, and nothing else does.
TEST(ForeignState, OutsideTheTestModesEndsTheProgramWithItsReport) {
  for (const Foreign& c : foreign_states()) {
    Ending ending = printed_in_child(
        [&] {
          unsetenv("VORNTESTING");
          Cornered state(c.state);
          double x[8];
          Index info;
          drandgaussian(8, 0, 1, state.data(), x, &info);
          return 0;
        },
        limit);
    EXPECT_EQ(ending.status, EXIT_FAILURE) << c.name;
    EXPECT_EQ(ending.output,
              " ** VORN error: on entry to drandgaussian parameter number  4 had an illegal value\n")
        << c.name;
  }
}

using sized::length_from_seed;
constexpr auto* quarters = sized::quarters<double>;

Words registered(Index length) {
  Words state(length + 3);
  Index lseed = 1, lstate = std::ssize(state), info;
  drandinitializeuser(length_from_seed, quarters, 99, 0, &length, &lseed, state.data(), &lstate, &info);
  EXPECT_EQ(info, 0);
  return state;
}

Index drawn_info(Words& state) {
  double x[3];
  Index info = -99;
  dranduniform(3, 0, 1, state.data(), x, &info);
  return info;
}

/// -INFO of a draw in a child, where a refusal is not reported.
int refusal_in_child(Words& state) {
  return in_child(
      [&] {
        setenv("VORNTESTING", "1", 1);
        return int(-drawn_info(state));
      },
      limit);
}

/// The words that `write(fd)` writes in a child into a pipe.
Words written_elsewhere(const std::function<void(int fd)>& write_words, Index count) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  EXPECT_EQ(in_child(
                [&] {
                  write_words(ends[1]);
                  return 0;
                },
                limit),
            0);
  close(ends[1]);
  Words words(count);
  auto bytes = std::as_writable_bytes(std::span(words));
  std::size_t got = 0;
  for (ssize_t part;
       got < bytes.size() && (part = read(ends[0], bytes.data() + got, bytes.size() - got)) > 0;)
    got += part;
  close(ends[0]);
  EXPECT_EQ(got, bytes.size());
  return words;
}

// A registration made in a child is not one of this process; one made before a fork serves both.
TEST(ForeignState, OfAGeneratorRegisteredInAChildIsRefused) {
  constexpr Index length = 5000;  // which nothing in this process registers
  Words state = written_elsewhere(
      [](int fd) {
        Words state = registered(length);
        ssize_t ignored = write(fd, state.data(), state.size() * sizeof(Index));
        (void)ignored;
      },
      length + 3);
  EXPECT_EQ(state[length + 2], 4242);
  EXPECT_EQ(refusal_in_child(state), 4);

  Words here = registered(length + 1), copy = here;
  EXPECT_EQ(refusal_in_child(here), 0);
  EXPECT_EQ(drawn_info(copy), 0);
}

// The finished library, loaded by another program, writes its STATE: its routine lies elsewhere than ours.
TEST(ForeignState, WrittenByAnotherProgramIsRefused) {
  Words state = written_elsewhere(
      [](int fd) {
        dup2(fd, STDOUT_FILENO);
        execl(VORN_STATE_WRITER, VORN_STATE_WRITER, nullptr);
        _exit(1);
      },
      633);
  Words ours = initialized<double>(twister);
  EXPECT_TRUE(std::ranges::equal(std::span(state).first(630), std::span(ours).first(630)));
  auto routine = [](const Words& state) { return std::pair{state[630], state[631]}; };
  EXPECT_NE(routine(state), routine(ours));
  Ending ending = printed_in_child(
      [&] {
        setenv("VORNTESTING", "1", 1);
        std::printf("%s", unrefused({"", state}).c_str());
        return 0;
      },
      limit);
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(ending.output, "");
}

/// -INFO of a draw of 8 numbers of precision T from `state`, or 100 if one was written past them.
template <Real T>
int drawn_as(Words state) {
  T x[16];
  std::fill_n(x, 16, T(-7));
  Index info = -99;
  f77::randuniform<T>(8, 0, 1, state.data(), x, info);
  return std::all_of(x + 8, x + 16, [](T value) { return value == -7; }) ? int(-info) : 100;
}

// A routine writes the numbers of the precision that registered it, so a STATE that names it serves that one
// only. The library's own routines, registered as a user's, leave its plain STATEs as they were.
TEST(UserGenerator, ServesOnlyThePrecisionThatRegisteredIt) {
  struct Case {
    std::string name;
    std::function<int()> refusal;
  };
  const Case cases[] = {
      {"a double routine drawn in single precision", [] { return drawn_as<float>(registered(6000)); }},
      {"a single routine drawn in double precision",
       [] {
         Index length = 6001, lseed = 1, lstate = length + 3, info;
         Words state(lstate);
         srandinitializeuser(length_from_seed, sized::quarters<float>, 99, 0, &length, &lseed, state.data(),
                             &lstate, &info);
         return info != 0 ? 99 : drawn_as<double>(state);
       }},
      {"generator 1 with its double routine registered",
       [] {
         Words state = initialized<double>(congruential), same(state.size());
         Index seed = 1, lseed = 1, lstate = std::ssize(same), info;
         drandinitializeuser(VORNRNGYB0INI, VORNDRNGYB0GND, 1, 1, &seed, &lseed, same.data(), &lstate, &info);
         return info != 0 || same != state || drawn_as<double>(same) != 0 ? 99 : drawn_as<float>(state);
       }},
      {"generator 1 with its single routine registered", [] {
         Words state = initialized<float>(congruential), same(state.size());
         Index seed = 1, lseed = 1, lstate = std::ssize(same), info;
         srandinitializeuser(VORNRNGYB0INI, VORNSRNGYB0GND, 1, 1, &seed, &lseed, same.data(), &lstate, &info);
         return info != 0 || same != state || drawn_as<float>(same) != 0 ? 99 : drawn_as<double>(state);
       }}};
  for (const Case& c : cases)
    EXPECT_EQ(in_child(
                  [&] {
                    setenv("VORNTESTING", "1", 1);
                    return c.refusal();
                  },
                  limit),
              4)
        << c.name;
}

/// A generate routine and the length of the STATEs that name it.
struct Named {
  std::uintptr_t routine;
  Index length;
};

/// The library's own generate routines of precision T that a caller can come by: those that plain STATEs
/// name, and the exported ones by the names that gfortran programs pass.
template <Real T>
std::vector<Named> library_routines() {
  std::vector<Named> routines;
  for (Index genid : {congruential, wichmann_hill, twister, mrg32k3a, blum_blum_shub}) {
    Words state = initialized<T>(genid, genid == blum_blum_shub ? Words{1, 7, 1, 11, 1, 3} : Words{1});
    Index length = state[0];
    routines.push_back({std::uintptr_t(state[length]) << 32 | std::uintptr_t(state[length + 1]), length});
  }
  if constexpr (std::is_same_v<T, double>) {
    for (auto* routine : {f77::vorndrngyb0gnd_, f77::vorndrngwh0gnd_, f77::vorndrngmt0gnd_})
      routines.push_back({address_of(routine), routines[routines.size() - 5].length});
  } else {
    for (auto* routine : {f77::vornsrngyb0gnd_, f77::vornsrngwh0gnd_, f77::vornsrngmt0gnd_})
      routines.push_back({address_of(routine), routines[routines.size() - 5].length});
  }
  return routines;
}

using Initializer = void(const Index* genid, const Index* subid, const Index* seed, Index* lseed,
                         Index* state, Index* lstate, Index* info);
template <Real T>
using Generate = void(const Index* n, Index* state, T* x, Index* info);

/// Registers `routine` through the entry of precision T with a STATE of `length` words and its trailer.
template <Real T>
Words registered_as(std::uintptr_t routine, Index length, Index& info,
                    Initializer* initializer = length_from_seed) {
  Index lseed = 1, lstate = length + 3;
  Words state(lstate);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the routines of either precision, by one address.
  f77::randinitializeuser<T>(initializer, reinterpret_cast<Generate<T>*>(routine), 99, 0, &length, lseed,
                             state.data(), lstate, info);
  return state;
}

void writes_nothing(const Index*, Index*, double*, Index* info) { *info = 0; }

// A STATE serves the precision of the registration that made it, whatever was registered where. The library's
// own routines of the other precision are refused before the initialiser is called, and the STATEs that one
// routine registered through both entries makes tell the two registrations apart.
TEST(UserGenerator, AStateServesOnlyThePrecisionOfTheRegistrationThatMadeIt) {
  Ending ending = printed_in_child(
      [] {
        setenv("VORNTESTING", "1", 1);
        std::ostringstream wrong;
        static Index calls = 0;
        auto counting = [](const Index*, const Index*, const Index* seed, Index*, Index* state, Index*,
                           Index* info) {
          ++calls;
          length_from_seed(nullptr, nullptr, seed, nullptr, state, nullptr, info);
        };
        // At the lengths of plain STATEs, which such a registration would open to the other precision.
        auto refuse = [&]<Real T>(Named named) {
          Index info = 0;
          reported([&] { registered_as<T>(named.routine, named.length, info, counting); });
          if (info != -2) wrong << "a registration at length " << named.length << " gave " << info << "; ";
        };
        for (Named named : library_routines<double>()) refuse.operator()<float>(named);
        for (Named named : library_routines<float>()) refuse.operator()<double>(named);
        if (calls != 0) wrong << "an initialiser was called; ";

        for (Index genid : {congruential, wichmann_hill, twister, mrg32k3a, blum_blum_shub}) {
          const Words seed = genid == blum_blum_shub ? Words{1, 7, 1, 11, 1, 3} : Words{1};
          if (drawn_as<float>(initialized<double>(genid, seed)) != 4 ||
              drawn_as<double>(initialized<float>(genid, seed)) != 4)
            wrong << "generator " << genid << " served the other precision; ";
        }

        for (bool double_first : {true, false}) {
          Index length = double_first ? 7000 : 7001, info_double, info_single;
          Words twice, single;
          if (double_first) twice = registered_as<double>(address_of(writes_nothing), length, info_double);
          single = registered_as<float>(address_of(writes_nothing), length, info_single);
          if (!double_first) twice = registered_as<double>(address_of(writes_nothing), length, info_double);
          if (info_double != 0 || info_single != 0 || drawn_as<double>(twice) != 0 ||
              drawn_as<float>(single) != 0 || drawn_as<float>(twice) != 4 || drawn_as<double>(single) != 4)
            wrong << "a routine registered in both precisions, the double "
                  << (double_first ? "first" : "last") << "; ";
        }
        std::printf("%s", wrong.str().c_str());
        return 0;
      },
      limit);
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(ending.output, "");
}

// Without a generate routine no draw could use the STATE, and without an initialiser there is none to make:
// the registration refuses either, as its argument 2 or 1, before it calls anything.
TEST(UserGenerator, WithoutAnInitialiserOrAGenerateRoutineIsRefused) {
  static Index initialized = 0;
  Initializer* initializer = [](const Index*, const Index*, const Index* seed, Index*, Index* state, Index*,
                                Index* info) {
    ++initialized;
    length_from_seed(nullptr, nullptr, seed, nullptr, state, nullptr, info);
  };
  struct Case {
    Initializer* uini;
    bool has_ugen;
    Index position;
  };
  for (auto [uini, has_ugen, position] :
       {Case{nullptr, true, 1}, {nullptr, false, 1}, {initializer, false, 2}}) {
    Generate<double>* ugen = has_ugen ? sized::quarters<double> : nullptr;
    Generate<float>* single = has_ugen ? sized::quarters<float> : nullptr;
    Index length = 4, lseed = 1, lstate = 7, info = 99;
    Words state(lstate);
    auto upper = reported([&] {
      f77::randinitializeuser<double>(uini, ugen, 99, 0, &length, lseed, state.data(), lstate, info);
    });
    EXPECT_EQ(upper, (Report{"user-supplied RNG init routine", position}));
    EXPECT_EQ(info, -position);
    EXPECT_EQ(reported([&] {
                srandinitializeuser(uini, single, 99, 0, &length, &lseed, state.data(), &lstate, &info);
              }),
              (Report{"srandinitializeuser", position}));
    EXPECT_EQ(info, -position);
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(state, Words(7));
  }
}

// Such a program passes stubs of its own for the library's routines: they are known all the same.
TEST(UserGenerator, IsKnownAsTheLibrarysOwnByAProgramWithFixedAddresses) {
  Ending ending = printed_in_child(
      [] {
        execl(VORN_FIXED_ADDRESS_PROGRAM, VORN_FIXED_ADDRESS_PROGRAM, nullptr);
        return 1;
      },
      limit);
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(ending.output, "-2 -2 0 0 0 0\n-2 -2 0 0 0 0\n-2 -2 0 0 0 0\n");
}

// Registrations and draws from many threads at once, more than fit in the first block of the record.
TEST(UserGenerator, RegistrationsFromManyThreadsAreEachRecorded) {
  constexpr Index threads = 8, each = 50;
  std::vector<Index> failures(threads);
  std::vector<std::thread> team;
  team.reserve(threads);
  for (Index t = 0; t < threads; ++t)
    team.emplace_back([&, t] {
      for (Index i = 0; i < each; ++i) {
        Words state = registered(2 + t * each + i), copy = state;
        failures[t] += (drawn_info(state) != 0) + (drawn_info(copy) != 0);
      }
    });
  for (std::thread& member : team) member.join();
  EXPECT_EQ(failures, std::vector<Index>(threads));
  // The same routine, in a STATE of a length that no registration gave it.
  constexpr Index length = 2 + threads * each;
  Words unknown(length + 3);
  unknown[0] = length;
  unknown[1] = unknown[length + 2] = 4242;
  name_routine(unknown, length, address_of(quarters));
  EXPECT_EQ(refusal_in_child(unknown), 4);
}

}  // namespace
}  // namespace vorn::test
