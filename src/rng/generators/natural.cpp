/*
 * Does arithmetic on naturals held as 64-bit limbs, the least significant first, and converts them
 * from and to 15-bit digits. Limbs from size_ on are zero, so the loops may read one limb past a
 * number for its carry, borrow or neighbouring bits. Results get a size that is surely enough, and
 * trim then lowers it to the highest nonzero limb, though never below one.
 */
#include "rng/generators/natural.h"

#include <bit>

namespace vorn::rng {

constexpr Index digit_mask = (1 << Natural::digit_bits) - 1;

Natural Natural::from_digits(std::span<const Index> digits) {
  Natural a;
  Index carry = 0;
  // Goes on past the last digit while a carry is left: the single digit 32769 leaves 1 and carries
  // 1, which becomes a second digit.
  for (Index i = 0; i < std::ssize(digits) || carry != 0; ++i) {
    if (i < std::ssize(digits)) carry += digits[i];
    Index limb = i * digit_bits / limb_bits;
    // A digit may straddle two limbs: digit 4 starts at bit 60, so its low 4 bits go to limb 0 and
    // the other 11 to limb 1.
    TwoLimbs placed = TwoLimbs(carry & digit_mask) << (i * digit_bits % limb_bits);
    a.limbs_[limb] |= Limb(placed);
    a.limbs_[limb + 1] |= Limb(placed >> limb_bits);
    carry >>= digit_bits;
  }
  a.size_ = capacity;
  a.trim();
  return a;
}

Index Natural::digit_count() const {
  return max(1, ceil_div((size_ - 1) * limb_bits + Index(std::bit_width(limbs_[size_ - 1])), digit_bits));
}

Index Natural::digit(Index i) const {
  Index limb = i * digit_bits / limb_bits;
  TwoLimbs pair = TwoLimbs(limbs_[limb + 1]) << limb_bits | limbs_[limb];
  return Index(pair >> (i * digit_bits % limb_bits)) & digit_mask;
}

void Natural::trim() {
  while (size_ > 1 && limbs_[size_ - 1] == 0) --size_;
}

Natural Natural::shifted_left(int bits) const {
  Natural result;
  for (int i = 0; i < size_; ++i) {
    TwoLimbs shifted = TwoLimbs(limbs_[i]) << bits;
    result.limbs_[i] |= Limb(shifted);
    result.limbs_[i + 1] = Limb(shifted >> limb_bits);
  }
  result.size_ = size_ + 1;
  result.trim();
  return result;
}

Natural Natural::shifted_right(int bits) const {
  Natural result;
  for (int i = 0; i < size_; ++i)
    result.limbs_[i] = Limb((TwoLimbs(limbs_[i + 1]) << limb_bits | limbs_[i]) >> bits);
  result.size_ = size_;
  result.trim();
  return result;
}

/// Takes factor·b from the limbs `place` to `place + b.size_`; true if that borrows from beyond them.
bool Natural::subtract_multiple(int place, Limb factor, const Natural& b) {
  Limb borrow = 0;
  for (int i = 0; i <= b.size_; ++i) {
    TwoLimbs owed = TwoLimbs(factor) * b.limbs_[i] + borrow;
    // This cannot overflow: the high half reaches 2^64 - 1 only when the low half is 0, and then
    // the comparison adds nothing.
    borrow = Limb(owed >> limb_bits) + (limbs_[place + i] < Limb(owed));
    limbs_[place + i] -= Limb(owed);
  }
  return borrow != 0;
}

/// Adds b to the same limbs; true if that carries beyond them.
bool Natural::add(int place, const Natural& b) {
  TwoLimbs sum = 0;
  for (int i = 0; i <= b.size_; ++i) {
    sum = (sum >> limb_bits) + limbs_[place + i] + b.limbs_[i];
    limbs_[place + i] = Limb(sum);
  }
  return sum >> limb_bits != 0;
}

Natural operator*(const Natural& a, const Natural& b) {
  using Limb = Natural::Limb;
  using TwoLimbs = Natural::TwoLimbs;
  Natural product;
  for (int i = 0; i < a.size_; ++i) {
    TwoLimbs sum = 0;
    // The step at j = b.size_ multiplies by a zero limb, so it just stores the row's last carry.
    for (int j = 0; j <= b.size_; ++j) {
      sum = (sum >> Natural::limb_bits) + TwoLimbs(a.limbs_[i]) * b.limbs_[j] + product.limbs_[i + j];
      product.limbs_[i + j] = Limb(sum);
    }
  }
  product.size_ = a.size_ + b.size_;
  product.trim();
  return product;
}

/// Long division. With the divisor's top bit set, a quotient limb estimated from the leading limbs is at most
/// two too large.
Natural operator%(const Natural& a, const Natural& b) {
  using Limb = Natural::Limb;
  using TwoLimbs = Natural::TwoLimbs;
  int shift = std::countl_zero(b.limbs_[b.size_ - 1]);
  Natural rest = a.shifted_left(shift), divisor = b.shifted_left(shift);
  int top = divisor.size_ - 1;
  // If the dividend has fewer limbs than the divisor, no step runs and it is its own remainder.
  for (int place = rest.size_ - divisor.size_; place >= 0; --place) {
    TwoLimbs leading =
        TwoLimbs(rest.limbs_[place + top + 1]) << Natural::limb_bits | rest.limbs_[place + top];
    // When the two top limbs are equal the quotient reaches 2^64 or more, which a limb cannot
    // hold, hence the cap.
    Limb estimate = Limb(std::min<TwoLimbs>(leading / divisor.limbs_[top], ~Limb{0}));
    // Too large an estimate wraps the limbs around; adding the divisor back until a carry comes
    // out cancels the borrow.
    bool negative = rest.subtract_multiple(place, estimate, divisor);
    while (negative) negative = !rest.add(place, divisor);
  }
  return rest.shifted_right(shift);
}

}  // namespace vorn::rng
