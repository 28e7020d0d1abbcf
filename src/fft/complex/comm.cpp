#include "fft/complex/comm.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "fft/sizes.h"
#include "frame/alignment.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

/// What a stored number other than 0 stands for; nothing for the numbers that no plan of double precision
/// holds, which only words of other plans, or of no plan, put there.
template <Scalar T>
std::optional<Algorithm> stored_algorithm(Index number) {
  auto algorithm = Algorithm(number);
  if (algorithm == Algorithm::mixed_radix || algorithm == Algorithm::general) return algorithm;
  if (algorithm == (is_single<T> ? Algorithm::power_of_two : Algorithm::by_rows)) return algorithm;
  if (is_single<T>) return Algorithm::general;
  return std::nullopt;
}

/// Whether the table of a plan holds what its recipe writes there: made again, on the stack where it fits as
/// a repeated call's scratch does, else on the heap. False if it cannot be made.
template <Scalar T>
[[gnu::noinline]] bool holds_own_table(const Plan<T>& plan) {
  using R = RealOf<T>;
  Size size = table_size<T>(plan.length);
  alignas(cache_line_bytes) R local[stack_scratch_bytes / Index(sizeof(R))];
  Workspace<R> heap;
  R* made = size <= std::ssize(local) ? local : heap.reserve(size) ? heap.data() : nullptr;
  if (!made) return false;
  std::copy_n(plan.table, size.value(), made);  // so that the cells it leaves keep their bits
  write_twiddles<T>(plan.length, plan.recipe, made);
  return std::memcmp(made, plan.table, std::size_t(size.value()) * sizeof(R)) == 0;
}

/// The digest of a plan starts from its kind, so that no other kind of plan with the same words passes.
constexpr std::uint64_t complex_plan_seed = 0x636f6d706c6578;

/// The words of a record that hold the whole digest, at 23 bits a word in single precision and 52 in double.
template <Real R>
constexpr Index whole_record = is_single<R> ? 3 : 2;

/// The words of a list: its count and at most 62 factors, as no length below 2^63 has more. The words of its
/// room beyond them hold the rest of a short record.
constexpr Index list_reach = 63;

}  // namespace

template <Scalar T>
Comm<T>::Comm(R* reals, std::span<const Index> lengths, Index capacity)
    : reals_(reals),
      rank_(std::ssize(lengths)),
      header_(rank_ > 1      ? rank_ + 1
              : is_single<T> ? 1
                             : 3) {
  list_size_ = rank_ == 2 ? 64 : most_factors;
  // Two of the layouts leave room for the data between the tables and the lists.
  bool data_room = rank_ == 1 || (rank_ == 3 && !is_single<T>);
  // The loops read the lengths from the span: read back from lengths_ just after it is stored, a length
  // waited for the store.
  if (all_small(rank_ > 0 ? lengths[0] : 0, rank_ > 1 ? lengths[1] : 0, rank_ > 2 ? lengths[2] : 0)) {
    // Below 2^18 no sum of the tables and the data room comes near what offsets reach.
    Index tables = 0, elements = 1;
    for (Index i = 0; i < rank_; ++i) {
      lengths_[i] = lengths[i];
      tables_[i] = tables;
      tables += table_size<T>(lengths[i]).value();
      elements *= lengths[i];
    }
    Index lists = tables + (data_room ? 2 * elements : 0);
    addressable_ = true;
    tables_end_ = tables;
    lists_ = aligned_start() + lists + rank_ * list_size_ <= capacity ? lists : tables;
    return;
  }
  Size tables = 0, elements = 1;
  for (Index i = 0; i < rank_; ++i) {
    lengths_[i] = lengths[i];
    tables_[i] = tables.value();
    tables += table_size<T>(lengths[i]);
    elements *= lengths[i];
  }
  Size lists = tables + (data_room ? 2 * elements : 0);
  Size end = aligned_start() + lists + rank_ * list_size_;
  // The entries refuse lengths whose plan would need more than offsets reach; such a layout holds no plan.
  addressable_ = addressable<R>(aligned_start() + tables + rank_ * list_size_);
  tables_end_ = tables.value();
  lists_ = addressable<R>(end) && end <= capacity ? lists.value() : tables_end_;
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
Index Comm<T>::record_cells(Index start, Index (&cells)[most_record_words]) const {
  Index first = record_first(), head = std::min(start - first, most_record_words), count = 0;
  while (count < head) cells[count] = first + count, ++count;
  if (head == 0) return 0;  // a layout with no room before the table keeps no record
  // From the last room back, the words of each beyond the reach of a list.
  Index spare = list_size_ - list_reach, lists = start + lists_;
  for (Index j = 0; count < whole_record<R>; ++j, ++count)
    cells[count] = lists + (rank_ - 1 - j / spare) * list_size_ + list_size_ - 1 - j % spare;
  return count;
}

template <Scalar T>
std::uint64_t Comm<T>::digest(Index start, bool sampled) const {
  // The words of integers as they are read, truncated.
  auto add_integers = [](Digest& digest, const R* words, Index count) {
    for (Index i = 0; i < count; ++i) digest.add(std::uint64_t(stored_integer(words[i])));
  };
  Digest digest(complex_plan_seed);
  digest.add(std::uint64_t(rank_));
  for (Index i = 0; i < rank_; ++i) digest.add(std::uint64_t(lengths_[i]));
  digest.add(std::uint64_t(lists_));
  add_integers(digest, reals_, rank_ == 1 ? 1 : rank_ + 1);
  if (sampled) {
    digest.add_sample(reals_ + start, tables_end_);
  } else {
    digest.add(reals_ + start, tables_end_);
  }
  for (Index i = 0; i < rank_; ++i) {
    if (is_short(lengths_[i])) continue;
    const R* list = reals_ + start + lists_ + i * list_size_;
    add_integers(digest, list, 1 + std::clamp<Index>(stored_integer(list[0]), 0, list_size_ - 1));
  }
  return digest.value();
}

template <Scalar T>
void Comm<T>::write(Index dimension, Plan<T>& plan) const {
  if (rank_ == 1 && is_short(plan.length)) return;
  Index start = aligned_start();
  reals_[dimension] = R(Index(plan.recipe.algorithm));
  if (rank_ > 1) reals_[rank_] = R(start + 1);
  if (!is_short(plan.length)) {
    R* table = reals_ + start + tables_[dimension];
    write_table<T>(plan.length, plan.recipe, table);
    plan.table = table;
    R* list = reals_ + start + lists_ + dimension * list_size_;
    *list++ = R(plan.recipe.factors.size());
    for (Index factor : plan.recipe.factors) *list++ = R(factor);
  }
  // The record covers every table, so it waits for the last.
  if (dimension < rank_ - 1) return;
  Index cells[most_record_words];
  R words[most_record_words];
  Index count = record_cells(start, cells);
  record_words(digest(start), count, words);
  for (Index i = 0; i < count; ++i) reals_[cells[i]] = words[i];
}

/// A record whose words before the table hold the first words of the record of these words, but whose rest
/// does not, or, for a table of more than 16,384 reals, those of its sampled digest, was written by the
/// builds before whole records: its plan is taken as one of no record.
template <Scalar T>
Proof Comm<T>::proof(WatchedWords<R>* seen) const {
  Index start = stored_start();
  if (start == 0 || !addressable_) return Proof::refuted;
  Index cells[most_record_words];
  R words[most_record_words];
  Index count = record_cells(start, cells), head = std::min(start - record_first(), count);
  if (count == 0) return Proof::unrecorded;
  bool blank = true;
  for (Index i = 0; i < count; ++i) {
    if (seen) seen->note(reals_, cells[i]);
    words[i] = reals_[cells[i]];
    blank &= i >= head || same_word(words[i], R(0));
  }
  if (blank) return Proof::unrecorded;
  std::uint64_t digest = this->digest(start);
  if (holds_record(digest, words, count)) return Proof::recorded;
  bool earlier =
      holds_record(digest, words, head) ||
      (tables_end_ > Digest::whole_table && holds_record(this->digest(start, true), words, head)) ||
      holds_place_of_lists(words, head);
  return earlier ? Proof::unrecorded : Proof::refuted;
}

/// The record of the builds before the digest: the place of the lists, from the first table on, as -(2 + d)
/// for each digit d of 23 bits in single precision or 52 in double, the lowest first, then zeros. Its plans
/// are taken as those of no record. A plan of other lengths by such a build writes the place of its own
/// lists, which differs.
template <Scalar T>
bool Comm<T>::holds_place_of_lists(const R* words, Index count) const {
  constexpr int digit_bits = is_single<T> ? 23 : 52;
  Index lists = lists_;
  for (Index i = 0; i < count; ++i, lists >>= digit_bits) {
    R word = i == 0 || lists > 0 ? 0 - (R(2) + R(lists & ((Index{1} << digit_bits) - 1))) : R(0);
    if (!same_word(word, words[i])) return false;
  }
  return lists == 0;
}

template <Scalar T>
bool Comm<T>::read(Index dimension, Plan<T>& plan, Proof proof, WatchedWords<R>* seen) const {
  Index start = stored_start();
  if (start == 0 || !addressable_ || proof == Proof::refuted) return false;
  if (!read_at(reals_, reals_ + dimension, reals_ + start + lists_ + dimension * list_size_, list_size_,
               reals_ + start + tables_[dimension], plan, seen) ||
      (proof != Proof::recorded && !holds_own_table(plan)))
    return false;
  if (seen && rank_ > 1) seen->note(reals_, rank_);
  return true;
}

template <Scalar T>
bool Comm<T>::read_at(const R* reals, const R* number, const R* list, Index list_size, R* table,
                      Plan<T>& plan, WatchedWords<R>* seen) {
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
  std::optional<Algorithm> stored = stored_algorithm<T>(algorithm);
  if (!stored) return false;
  plan.recipe.algorithm = *stored;
  plan.table = table;
  return plan.recipe.algorithm != Algorithm::power_of_two || is_power_of_two(plan.length);
}

template class Comm<Complex32>;
template class Comm<Complex64>;

}  // namespace vorn::fft
