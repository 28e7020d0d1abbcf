// The tuning table behind ILAENV, as the library's own routines ask it.
#pragma once

#include <string_view>

#include "frame/scalar.h"

namespace vorn {

/// The values of ISPEC whose answer depends on the routine.
enum class Query : Index { block_size = 1, least_block_size = 2, crossover = 3 };

/// The answer for the routine named by a precision letter and `stem`; n1 to n4 are ILAENV's sizes.
Index tuned(Query query, char precision, std::string_view stem, Index n1, Index n2, Index n3, Index n4);

template <Scalar T>
Index tuned(Query query, std::string_view stem, Index n1 = -1, Index n2 = -1, Index n3 = -1, Index n4 = -1) {
  return tuned(query, precision_letter<T>, stem, n1, n2, n3, n4);
}

}  // namespace vorn
