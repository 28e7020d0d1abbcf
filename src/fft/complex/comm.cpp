#include "fft/complex/comm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "frame/alignment.h"
#include "frame/platform/platform.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

[[noreturn]] void stop_for_retired_algorithm() {
  platform::print(platform::Stream::output,
                  "  ** ERROR - This routine should no longer be called\n     in 64 bit mode\n");
  platform::exit_failing();
}

/// What a stored number other than 0 stands for.
template <Scalar T>
Algorithm stored_algorithm(Index number) {
  auto algorithm = Algorithm(number);
  if (algorithm == Algorithm::mixed_radix || algorithm == Algorithm::general) return algorithm;
  if (algorithm == (is_single<T> ? Algorithm::power_of_two : Algorithm::by_rows)) return algorithm;
  if (is_single<T>) return Algorithm::general;
  stop_for_retired_algorithm();
}

/// The most words that a record can have: the pad of single precision, or the unused header of double.
constexpr Index most_record_words = 3;

/// The record of lists that lie `lists` reals after the first table, in `count` words: its digits, the
/// lowest first, each as -(2 + digit), which no table, list or header holds, then zeros. Returns the words of
/// digits, or 0 if there are too few words.
template <Real R>
Index record_of(Index lists, Index count, R* words) {
  constexpr int digit_bits = is_single<R> ? 23 : 52;  // so that 2 + digit is exact
  Index i = 0;
  do {
    if (i == count) return 0;
    words[i++] = 0 - (R(2) + R(lists & ((Index{1} << digit_bits) - 1)));
    lists >>= digit_bits;
  } while (lists > 0);
  std::fill(words + i, words + count, R(0));
  return i;
}

template <Real R>
auto bits_of(R x) {
  return std::bit_cast<std::conditional_t<is_single<R>, std::uint32_t, std::uint64_t>>(x);
}

/// Whether the table of a plan holds what its recipe writes there: made again, on the stack where it fits as
/// a repeated call's scratch does, else on the heap. False if it cannot be made.
template <Scalar T>
[[gnu::noinline]] bool holds_own_table(const Plan<T>& plan) {
  using R = RealOf<T>;
  Index size = table_size<T>(plan.length);
  alignas(cache_line_bytes) R local[stack_scratch_bytes / Index(sizeof(R))];
  Workspace<R> heap;
  R* made = size <= std::ssize(local) ? local : heap.reserve(size) ? heap.data() : nullptr;
  if (!made) return false;
  std::copy_n(plan.table, size, made);  // so that the cells it leaves keep their bits
  write_twiddles<T>(plan.length, plan.recipe, made);
  return std::memcmp(made, plan.table, std::size_t(size) * sizeof(R)) == 0;
}

}  // namespace

template <Scalar T>
void Comm<T>::write_record(R* reals, Index first, Index end, Index lists) {
  R words[most_record_words];
  Index count = min(end - first, most_record_words);
  if (record_of(lists, count, words) == 0) std::fill_n(words, count, R(0));
  std::copy_n(words, count, reals + first);
}

template <Scalar T>
bool Comm<T>::holds_record(const R* reals, Index first, Index end, Index lists, WordsRead<R>* seen) {
  R words[most_record_words];
  Index count = min(end - first, most_record_words), digits = record_of(lists, count, words);
  if (digits == 0) return false;
  bool holds = true;
  for (Index i = 0; i < count; ++i) {
    // Any plan that the library writes over this one changes the first digit, or the algorithm number, or
    // else lists 2^23 reals further on and has written its tables over these lists: the zeros need no
    // watching.
    if (seen && i < digits) seen->note(reals, first + i);
    holds &= bits_of(words[i]) == bits_of(reals[first + i]);
  }
  return holds;
}

template <Scalar T>
Comm<T>::Comm(R* reals, std::span<const Index> lengths, Index capacity)
    : reals_(reals),
      rank_(std::ssize(lengths)),
      header_(rank_ > 1      ? rank_ + 1
              : is_single<T> ? 1
                             : 3) {
  Index elements = 1;
  for (Index i = 0; i < rank_; ++i) {
    tables_[i] = tables_end_;
    tables_end_ += table_size<T>(lengths[i]);
    elements *= lengths[i];
  }
  list_size_ = rank_ == 2 ? 64 : most_factors;
  // Two of the layouts leave room for the data between the tables and the lists.
  lists_ = tables_end_ + (rank_ == 1 || (rank_ == 3 && !is_single<T>) ? 2 * elements : 0);
  if (aligned_start() + lists_ + rank_ * list_size_ > capacity) lists_ = tables_end_;
}

template <Scalar T>
Index Comm<T>::aligned_start() const {
  return header_ + before_boundary(reals_ + header_);
}

template <Scalar T>
Index Comm<T>::stored_start() const {
  if (rank_ == 1) return aligned_start();
  Index start = stored_integer(reals_[rank_]) - 1;
  return header_ <= start && start < header_ + Index(16 / sizeof(R)) ? start : 0;
}

template <Scalar T>
T* Comm<T>::spare() const {
  if (rank_ < 3 || lists_ == tables_end_ || stored_start() == 0) return nullptr;
  return reinterpret_cast<T*>(reals_ + stored_start() + tables_end_);
}

template <Scalar T>
void Comm<T>::write(Index dimension, Plan<T>& plan) const {
  if (rank_ == 1 && is_short(plan.length)) return;
  Index start = aligned_start();
  reals_[dimension] = R(Index(plan.recipe.algorithm));
  if (rank_ > 1) reals_[rank_] = R(start + 1);
  write_record(reals_, rank_ == 1 ? 1 : rank_ + 1, start, lists_);
  if (is_short(plan.length)) return;

  R* table = reals_ + start + tables_[dimension];
  write_twiddles<T>(plan.length, plan.recipe, table);
  plan.table = table;
  R* list = reals_ + start + lists_ + dimension * list_size_;
  *list++ = R(plan.recipe.factors.size());
  for (Index factor : plan.recipe.factors) *list++ = R(factor);
}

template <Scalar T>
bool Comm<T>::read(Index dimension, Plan<T>& plan) const {
  Index start = stored_start();
  if (start == 0) return false;
  bool recorded = holds_record(reals_, rank_ == 1 ? 1 : rank_ + 1, start, lists_, nullptr);
  return read_at(reals_, reals_ + dimension, reals_ + start + lists_ + dimension * list_size_, list_size_,
                 reals_ + start + tables_[dimension], plan, nullptr) &&
         (recorded || holds_own_table(plan));
}

template <Scalar T>
bool Comm<T>::read_sequence(R* reals, Plan<T>& plan, WordsRead<R>* seen) {
  Places places = sequence_places(reals, plan.length);
  return holds_record(reals, 1, places.table - reals, places.list - places.table, seen) &&
         read_at(reals, reals, places.list, most_factors, places.table, plan, seen);
}

template <Scalar T>
bool Comm<T>::read_at(const R* reals, const R* number, const R* list, Index list_size, R* table,
                      Plan<T>& plan, WordsRead<R>* seen) {
  auto word = [&](const R* at) {
    if (seen) seen->note(reals, at - reals);
    return stored_integer(*at);
  };
  Index algorithm = word(number);
  if (algorithm < 1) return false;
  Index count = word(list);
  if (count >= list_size) return false;
  Factors& factors = plan.recipe.factors;
  factors.clear();
  Index product = 1;
  while (factors.size() < count && product < plan.length) {
    Index factor = word(++list);
    if (factor < 2 || __builtin_mul_overflow(product, factor, &product)) return false;
    factors.push(factor);
  }
  if (factors.size() != count || product != plan.length) return false;
  plan.recipe.algorithm = stored_algorithm<T>(algorithm);
  plan.table = table;
  return plan.recipe.algorithm != Algorithm::power_of_two || is_power_of_two(plan.length);
}

template class Comm<Complex32>;
template class Comm<Complex64>;

}  // namespace vorn::fft
