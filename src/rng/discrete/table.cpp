#include "rng/discrete/table.h"

#include "rng/generators/source.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

constexpr Index count_element = 5, offset_element = 6, guides_element = 7;

constexpr Marker discrete_markers[] = {Marker::geometric, Marker::negative_binomial, Marker::binomial,
                                       Marker::poisson, Marker::hypergeometric};

/// Rounds towards zero, so that a count too large for the half unit is still never read back larger.
template <Real T>
T chopped(double x) {
  T nearest = T(x);
  return std::abs(nearest) > std::abs(x) ? std::nextafter(nearest, T{0}) : nearest;
}

/// The smallest value whose cumulative entry exceeds u, which lies in [0, 1). The guide table bounds the
/// search from above; a table without one is searched whole.
template <Real T>
Index look_up(const T* ref, T u) {
  Index count = Index(ref[count_element]), guides = Index(ref[guides_element]);
  const T *table = ref + table_start, *guide = table + count;
  Index next_bucket = Index(u * T(guides)) + 1;
  Index bound = next_bucket < guides ? Index(guide[next_bucket]) - table_start : count;
  return Index(ref[offset_element]) + 1 + (std::upper_bound(table, table + bound, u) - table);
}

/// A uniform of 1 gives no variate, and another is drawn. A healthy stream gives 1 about once in 2^24 numbers
/// at most, so a call gives up once it has passed over `most_rejections` more than it has made variates. Only
/// the uniforms of 1 are counted, so that the others cost nothing more.
template <Real T>
bool sample_table(Source<T> source, std::span<Index> x, const T* ref) {
  T block[block_size];
  Index ones = 0;
  for (auto next = x.begin(); next != x.end();) {
    std::span<T> uniforms(block, min(x.end() - next, block_size));
    if (!source.draw(uniforms)) return false;
    for (T u : uniforms) {
      if (u < 1) {
        *next++ = look_up(ref, u);
      } else if (++ones > most_rejections + (next - x.begin())) [[unlikely]] {
        return false;
      }
    }
  }
  return true;
}

/// Whether the table puts the whole mass on its first value, which every uniform then gives. The set-ups of
/// the laws that leave one value write such tables.
template <Real T>
bool is_certain(const T* ref) {
  return ref[table_start] >= 1;
}

}  // namespace

/// Guide entry j of G is the position in REF, counted from 1, of the first cumulative entry above j/G.
template <Real T>
void finish_table(const Header& header, Index low, Index count, std::span<T> ref) {
  std::span<T> table = ref.subspan(table_start, count), guide = ref.subspan(table_start + count);
  header.write(ref.data(), std::ssize(ref));
  ref[count_element] = chopped<T>(encoded(count));
  ref[offset_element] = chopped<T>(encoded(low - 1));
  ref[guides_element] = chopped<T>(double(guide.size()));

  double total = table.back(), threshold = 0;
  each_element(count, [&](Index i) { table[i] = T(table[i] / total); });
  // The guide fills what LREF leaves, which the caller may state as longer than any array.
  Index above = 0;
  each_element(std::ssize(guide), [&](Index j) {
    while (above + 1 < count && threshold >= table[above]) ++above;
    guide[j] = chopped<T>(encoded(table_start + above + 1));
    threshold += 1 / double(guide.size());
  });
}
VORN_INSTANTIATE_REAL(finish_table);

namespace body {

template <Real T>
void randgeneraldiscrete(Index n, const T* ref, Index* state, Index* x, Index& info) {
  auto marks_ref = [&](Marker marker) { return has_marker(ref, marker); };
  if (!variates_wanted(n, {{2, n > 0 && std::ranges::none_of(discrete_markers, marks_ref)}}, info)) return;
  if (is_certain(ref)) {
    fill_elements(x, n, Index(ref[offset_element]) + 1);
  } else if (!sample_table(Source<T>(state), std::span(x, n), ref)) {
    info = -3;
  }
}
VORN_INSTANTIATE_REAL(randgeneraldiscrete);

}  // namespace body
}  // namespace vorn::rng
