/*
 * Serves the library's small service routines: version and build reports, environment variables,
 * printed addresses and the OpenMP thread count. Text handed back to a caller passes through one
 * helper that cuts or pads it to Fortran's fixed length.
 */
#include <omp.h>

#include <cinttypes>
#include <cstdio>

#include "frame/build_description.h"
#include "frame/entries.h"

namespace vorn::frame::entry {
namespace {

constexpr int version_major = 5, version_minor = 3, version_patch = 0, version_build = 55;

/// Fortran's assignment of joined strings: cut at the length of `to`, or padded with blanks.
void assign(std::span<char> to, std::initializer_list<std::string_view> pieces) {
  // Each copy is limited to the room left, and `subspan` then drops what was written: pieces of 3
  // and 4 characters put 3 and 2 into a `to` of 5, leaving nothing to pad.
  for (std::string_view piece : pieces) to = to.subspan(piece.copy(to.data(), to.size()));
  std::ranges::fill(to, ' ');
}

struct AddressText {
  // Holds " 0x", 16 digits and the closing null: 3 + 16 + 1 = 20.
  char text[20];

  explicit AddressText(const void* x) {
    std::snprintf(text, sizeof text, " 0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(x));
  }
};

}  // namespace

void ilaver(Index& major, Index& minor, Index& patch) {
  major = 3;
  minor = 4;
  patch = 2;
}

void vornversion(Index& major, Index& minor, Index& patch, Index& build) {
  major = version_major;
  minor = version_minor;
  patch = version_patch;
  build = version_build;
}

Index vorninfo() {
  using platform::print;
  constexpr auto out = platform::Stream::output;
  print(out, "VORN (Vorn numerical library) version %d.%d.%d.%d  (for 8-byte integers) (%s)\n", version_major,
        version_minor, version_patch, version_build, build::date);
  print(out, "Copyright the Vorn developers; the reference BLAS and LAPACK keep their own notices\n");
  print(out, "Build system: %s\n", build::system);
  print(out, "C++ compiler: %s\n", build::compiler);
  print(out, "  with flags: %s\n", build::flags);
  print(out, "Fortran compiler: the gfortran that built the reference BLAS and LAPACK packages\n");
  return print(out, "  with flags: those of the packages, for 8-byte integers\n");
}

void vorngetenv(std::string_view name, std::span<char> value) {
  assign(value, {platform::environment(name)});
}

Index vornputenv(std::string_view name, std::string_view value) {
  return platform::set_environment(name, value) ? 0 : -1;
}

void vornlocation(std::string_view label, const void* x) {
  platform::print(platform::Stream::output, "%.*s%s\n", static_cast<int>(label.size()), label.data(),
                  AddressText(x).text);
}

void vornlocationstring(std::string_view label, const void* x, std::span<char> string) {
  // Without a null in `label`, `find` gives `npos` and `substr` keeps it all. The temporary
  // `AddressText` lives until `assign` returns, so the view of its text stays valid.
  assign(string, {label.substr(0, label.find('\0')), AddressText(x).text});
}

void vornsetnumthreads(Index n) {
  // Clamping comes before the narrowing: a bare cast would turn 2^32 into 0 threads.
  omp_set_num_threads(static_cast<int>(std::clamp<Index>(n, 1, std::numeric_limits<int>::max())));
}
Index vorngetmaxthreads() { return max_threads(); }
Index vorngetnumprocs() { return omp_get_num_procs(); }

}  // namespace vorn::frame::entry
