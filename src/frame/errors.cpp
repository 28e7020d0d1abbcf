/*
 * Every report ends in one call of `f77::xerbla`, which gets a view of characters owned by the
 * caller or by a local array.
 */
#include "frame/errors.h"

#include <array>

#include "f77/frame.h"

namespace vorn {

void report(std::string_view name, Index position) { f77::xerbla(name, position); }

void report(char precision, std::string_view stem, Index position) {
  constexpr std::size_t padded_length = 6;
  std::array<char, 32> name;
  name.fill(' ');
  name[0] = precision;
  // `copy` stops at 31 characters; 'D' with "GEMM" gives length 5, so "DGEMM " is reported.
  std::size_t length = 1 + stem.copy(&name[1], name.size() - 1);
  report({name.data(), std::max(length, padded_length)}, position);
}

}  // namespace vorn
