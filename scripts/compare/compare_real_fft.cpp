// Runs the real transforms of two builds of the library on the same inputs and compares every bit of their
// results and of the plans that they leave in COMM.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_real_fft.cpp -ldl -o compare_real_fft
//     ./compare_real_fft OLD/libvorn.so NEW/libvorn.so [quick|in-turn] [tables-changed]
//
// Every length to 4096 and a sample of longer ones, both directions and precisions, the packed, multiple,
// complex-storage and two-dimensional forms. Each build plans every form (MODE 0), and the plans are
// compared, but for the words that hold the records of the real plan and of a complex plan in a
// two-dimensional COMM.
// Both builds then run MODE 1 on copies of NEW's plan, so that a change of the tables cannot hide
// a change of the passes, and MODE 1 on a plan that NEW found by timing; and each runs MODE 2, which plans
// for itself. Each runs every call twice on one COMM, the second time with what the first kept. Each case
// runs four inputs: random numbers with -0 among them; the same with a NaN and infinities; signed zeros
// around a single 1; and subnormal numbers. First, and alone with `in-turn`, each build runs the forms of a
// few lengths in turn, each direction on a COMM of its own, on more COMMs than a thread keeps, over three
// rounds.
//
// Between builds either side of a deliberate change of the tables the plans differ, and so do the results of
// MODE 2 and of the multiple forms, which plan on every call: say `tables-changed`, and the plans are counted
// but fail nothing. Results that differ where the plans do are counted apart, and so are results that differ
// only in the sign of a NaN. Prints each difference; the exit code is 1 if a result differs where the plans
// do not, or a plan where the tables were to stay.
#include <functional>

#include "two_builds.h"

namespace {

using Int = std::int64_t;

Library builds[2];
Tally tally;

template <class T>
struct Names {
  static constexpr bool single = sizeof(T) == 4;
  std::string of(bool forward, const std::string& form) const {
    return (forward ? (single ? "scfft" : "dzfft") : (single ? "csfft" : "zdfft")) + form;
  }
};

/// One form of the transform of one shape. `call(build, mode, x, y, comm)` returns INFO; a form without
/// MODE plans on every call.
template <class T>
struct Form {
  std::string what;
  Int comm_reals, in_reals, out_reals;  ///< out_reals 0: in place
  std::function<Int(const Library&, Int, T*, T*, T*)> call;
  bool has_modes = true;
  Int complex_plan = -1;   ///< where COMM holds the plan of a complex transform of one length, if it does
  Int complex_length = 0;  ///< its length
  Int record = -1;         ///< where the three words of the record of the real plan lie, if it has one
};

/// A plan with zeros in the words of records: those of a complex plan of one length, between its header and
/// its table, which the layout leaves unused, and from the 64th word of the room of its list on, beyond the
/// reach of any list, where a record of one word before the table goes on; and the last three of the room of
/// the real plan's list. COMM lies on 16 bytes, as the heap gives it, and the complex table on the next 16
/// bytes after the header, followed by room for 2n reals of data and the list.
template <class T>
std::vector<T> without_record(std::vector<T> plan, const Form<T>& form) {
  auto clear = [&](Int from, Int to) {
    for (Int i = std::max<Int>(from, 0); i < std::min(to, Int(plan.size())); ++i) plan[i] = 0;
  };
  if (form.record >= 0) clear(form.record, form.record + 3);
  if (form.complex_plan < 0) return plan;
  Int header = sizeof(T) == 4 ? 1 : 3, after = Int(sizeof(T)) * (form.complex_plan + header) % 16;
  Int start = form.complex_plan + header + (16 - after) % 16 / Int(sizeof(T)), n = form.complex_length;
  bool is_short = n <= 5 || n == 7 || n == 8 || n == 11 || n == 13 || n == 16;
  Int lists = start + (is_short ? 0 : (sizeof(T) == 4 ? 8 : 4) * n) + 2 * n;
  clear(form.complex_plan + 1, start);
  clear(lists + 63, lists + 66);
  return plan;
}

/// Runs a form in both builds on every input: MODE 1 on NEW's plan and on `timed`, if there is one, and
/// MODE 2. Returns whether the builds plan it alike; a form without MODE takes that from `planned_alike`.
template <class T>
bool compare(const Form<T>& form, const std::vector<T>* timed, bool planned_alike = true) {
  std::vector<T> plans[2];
  if (form.has_modes) {
    for (int b = 0; b < 2; ++b) {
      std::vector<T> comm(form.comm_reals, T(0)), x(form.in_reals, T(0)), y(form.out_reals, T(0));
      form.call(builds[b], 0, x.data(), y.data(), comm.data());
      plans[b] = comm;
    }
    planned_alike = tally.plan(without_record(plans[0], form), without_record(plans[1], form), form.what);
  }
  for (Input kind : inputs_with_subnormals) {
    std::vector<T> x0 = input_of<T>(kind, form.in_reals, unsigned(form.in_reals + form.out_reals));
    // Twice on one COMM, so that the second call runs the plan that the first kept.
    auto run = [&](Int mode, const std::vector<T>* plan, bool alike, const std::string& how) {
      std::vector<T> results[2][2];
      Int infos[2][2];
      for (int b = 0; b < 2; ++b) {
        std::vector<T> comm(form.comm_reals, T(0));
        if (plan) std::copy_n(plan->begin(), std::min(plan->size(), comm.size()), comm.begin());
        for (int call = 0; call < 2; ++call) {
          std::vector<T> x = x0, y(form.out_reals, T(0));
          infos[call][b] = form.call(builds[b], mode, x.data(), y.data(), comm.data());
          results[call][b] = form.out_reals ? y : x;
        }
      }
      for (int call = 0; call < 2; ++call)
        tally.results(results[call][0].data(), results[call][1].data(), results[call][0].size(),
                      infos[call][0], infos[call][1],
                      form.what + how + (call ? " again" : "") + ", " + name_of(kind), alike);
    };
    if (!form.has_modes) {
      run(0, nullptr, planned_alike, "");
      continue;
    }
    run(1, &plans[1], true, " mode 1");
    run(2, nullptr, planned_alike, " mode 2");
    if (timed) run(1, timed, true, " timed plan");
  }
  return planned_alike;
}

std::string label(const std::string& routine, Int n, const std::string& more = "") {
  return routine + " n=" + std::to_string(n) + more;
}

/// The packed form; returns whether the builds plan it alike.
template <class T>
bool packed(bool forward, Int n, const std::vector<T>* timed) {
  std::string name = Names<T>().of(forward, "");
  return compare<T>({label(name, n), 3 * n + 100, n, 0,
                     [=](const Library& build, Int mode, T* x, T*, T* comm) {
                       Int info = 0;
                       build.find<void(Int, Int, T*, T*, Int*)>(name)(mode, n, x, comm, &info);
                       return info;
                     },
                     true, -1, 0, n > 1 ? 2 * n + 63 : -1},
                    timed);
}

template <class T>
void multiple(bool forward, Int n, Int count, bool planned_alike) {
  std::string name = Names<T>().of(forward, "m");
  compare<T>({label(name, n, " x" + std::to_string(count)), 3 * n + 100, n * count, 0,
              [=](const Library& build, Int, T* x, T*, T* comm) {
                Int info = 0;
                build.find<void(Int, Int, T*, T*, Int*)>(name)(count, n, x, comm, &info);
                return info;
              },
              false},
             nullptr, planned_alike);
}

/// The complex-storage forms of `count` lines, as the 1D form if `count` is 0.
template <class T>
void lines(bool forward, Int n, Int count, const std::vector<T>* timed) {
  Int many = count == 0 ? 1 : count, half = n / 2 + 1;
  std::string name = Names<T>().of(forward, count == 0 ? "1d" : "1m");
  Int real = n * many, spectrum = 2 * half * many;
  compare<T>({label(name, n, count == 0 ? "" : " x" + std::to_string(count)), 4 * n + 100,
              forward ? real : spectrum, forward ? spectrum : real,
              [=](const Library& build, Int mode, T* x, T* y, T* comm) {
                Int info = 0;
                if (count == 0) {
                  build.find<void(Int, Int, const void*, void*, T*, Int*)>(name)(mode, n, x, y, comm, &info);
                } else {
                  build.find<void(Int, Int, Int, const void*, void*, T*, Int*)>(name)(mode, count, n, x, y,
                                                                                      comm, &info);
                }
                return info;
              },
              true, -1, 0, n > 1 ? 2 * n + 63 : -1},
             timed);
}

template <class T>
void array(bool forward, Int m, Int n) {
  std::string name = Names<T>().of(forward, "2d");
  Int real = m * n, spectrum = 2 * (m / 2 + 1) * n;
  compare<T>({label(name, m, " by " + std::to_string(n)), 4 * m + 10 * n + 300, forward ? real : spectrum,
              forward ? spectrum : real,
              [=](const Library& build, Int mode, T* x, T* y, T* comm) {
                Int info = 0;
                build.find<void(Int, Int, Int, const void*, void*, T*, Int*)>(name)(mode, m, n, x, y, comm,
                                                                                    &info);
                return info;
              },
              true, 4 * m + 100, n, m > 1 ? 2 * m + 63 : -1},
             nullptr);
}

/// The plan that timing chooses in NEW, for a direction.
template <class T>
std::vector<T> timed_plan(bool forward, Int n) {
  std::vector<T> comm(3 * n + 100, T(0)), x(n, T(0));
  Int info = 0;
  builds[1].find<void(Int, Int, T*, T*, Int*)>(Names<T>().of(forward, ""))(100, n, x.data(), comm.data(),
                                                                           &info);
  return comm;
}

template <class T>
void compare_precision(bool quick) {
  std::vector<Int> lengths;
  for (Int n = 1; n <= 4096; ++n) lengths.push_back(n);
  for (Int n : {4100,  4104,  4374,  5000,  6144,  7776,  8192,   10000,  12288,  15625,  16384,  16807,
                30030, 32768, 46656, 65536, 65537, 98304, 100000, 131072, 262144, 393216, 1 << 20})
    lengths.push_back(n);
  for (Int n : lengths) {
    if (quick && n > 300 && n % 64 != 0 && n % 17 != 0) continue;
    bool timed = n > 1 && (n <= 64 || n % 16 == 0 || n % 61 == 0) && n <= 65536;
    for (bool forward : {true, false}) {
      std::vector<T> plan;
      if (timed) plan = timed_plan<T>(forward, n);
      const std::vector<T>* given = timed ? &plan : nullptr;
      bool alike = packed<T>(forward, n, given);
      if (n <= 4096) {
        lines<T>(forward, n, 0, given);
        if (n % 3 == 0 || n < 100 || n % 64 == 0) lines<T>(forward, n, 3, given);
        if (n % 5 == 0 || n < 100 || n % 64 == 0) multiple<T>(forward, n, n < 300 ? 5 : 2, alike);
        // Short sequences that run side by side: whole groups of 2, 4 or 8, and a group with lanes to spare.
        if (n <= 65) lines<T>(forward, n, 14, given), multiple<T>(forward, n, 14, alike);
      }
    }
  }
  for (Int m : {1, 2, 3, 4, 7, 8, 12, 16, 30, 64, 100, 128, 256, 1000, 1024})
    for (Int n : {1, 2, 3, 5, 8, 16, 32, 64, 96})
      for (bool forward : {true, false}) array<T>(forward, m, n);
}

/// The forms of many lengths, each direction with a COMM of its own, called in turn over three rounds on more
/// COMMs than a thread keeps: each build's calls run what it kept of each COMM, or read it again.
template <class T>
void in_turn() {
  struct Call {
    std::string what;
    Int in_reals, out_reals, comm_reals;
    std::function<Int(const Library&, Int, T*, T*, T*)> call;
  };
  std::vector<Call> calls;
  for (Int n : {64, 1000, 30, 64, 4096, 60, 100, 128, 17, 2000, 64})
    for (bool forward : {true, false}) {
      Int half = 2 * (n / 2 + 1);
      std::string packed = Names<T>().of(forward, ""), many = Names<T>().of(forward, "m"),
                  line = Names<T>().of(forward, "1d"), plane = Names<T>().of(forward, "2d");
      calls.push_back(
          {label(packed, n), n, 0, 3 * n + 100, [=](const Library& build, Int mode, T* x, T*, T* c) {
             Int info = 0;
             build.find<void(Int, Int, T*, T*, Int*)>(packed)(mode, n, x, c, &info);
             return info;
           }});
      calls.push_back(
          {label(many, n, " x3"), 3 * n, 0, 3 * n + 100, [=](const Library& build, Int, T* x, T*, T* c) {
             Int info = 0;
             build.find<void(Int, Int, T*, T*, Int*)>(many)(3, n, x, c, &info);
             return info;
           }});
      calls.push_back({label(line, n), forward ? n : half, forward ? half : n, 4 * n + 100,
                       [=](const Library& build, Int mode, T* x, T* y, T* c) {
                         Int info = 0;
                         build.find<void(Int, Int, const void*, void*, T*, Int*)>(line)(mode, n, x, y, c,
                                                                                        &info);
                         return info;
                       }});
      calls.push_back({label(plane, n, " by 6"), 6 * (forward ? n : half), 6 * (forward ? half : n),
                       4 * n + 10 * 6 + 300, [=](const Library& build, Int mode, T* x, T* y, T* c) {
                         Int info = 0;
                         build.find<void(Int, Int, Int, const void*, void*, T*, Int*)>(plane)(mode, n, 6, x,
                                                                                              y, c, &info);
                         return info;
                       }});
      // Short second dimensions, which take nothing from COMM, in turn on one COMM.
      Int in = forward ? n : half, out = forward ? half : n;
      calls.push_back({label(plane, n, " by 8 then 5"), 13 * in, 13 * out, 4 * n + 10 * 8 + 300,
                       [=](const Library& build, Int mode, T* x, T* y, T* c) {
                         Int info = 0, again = 0;
                         auto call = build.find<void(Int, Int, Int, const void*, void*, T*, Int*)>(plane);
                         call(mode, n, 8, x, y, c, &info);
                         call(mode, n, 5, x + 8 * in, y + 8 * out, c, &again);
                         return info != 0 ? info : again;
                       }});
    }
  constexpr int rounds = 3;
  std::vector<std::vector<T>> results[2][rounds];
  std::vector<Int> infos[2][rounds];
  for (int b = 0; b < 2; ++b) {
    std::vector<std::vector<T>> comms;
    for (const Call& c : calls) {
      comms.emplace_back(c.comm_reals, T(0));
      std::vector<T> x(c.in_reals, T(0)), y(c.out_reals, T(0));
      c.call(builds[b], 0, x.data(), y.data(), comms.back().data());
    }
    for (int round = 0; round < rounds; ++round)
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        std::vector<T> x = input_of<T>(inputs[round], c.in_reals, unsigned(i + 1)), y(c.out_reals, T(0));
        infos[b][round].push_back(c.call(builds[b], 1, x.data(), y.data(), comms[i].data()));
        results[b][round].push_back(c.out_reals ? y : x);
      }
  }
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < calls.size(); ++i)
      tally.results(
          results[0][round][i].data(), results[1][round][i].data(), results[0][round][i].size(),
          infos[0][round][i], infos[1][round][i],
          calls[i].what + " in turn, round " + std::to_string(round) + ", " + name_of(inputs[round]));
}

}  // namespace

int main(int argc, char** argv) {
  open_builds(argc, argv, builds, "[quick] [tables-changed]");
  bool quick = given(argc, argv, "quick");
  in_turn<double>();
  in_turn<float>();
  if (!given(argc, argv, "in-turn")) {
    compare_precision<double>(quick);
    compare_precision<float>(quick);
  }
  return tally.report(given(argc, argv, "tables-changed"));
}
