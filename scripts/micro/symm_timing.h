// The time of one SYMM or HEMM call of a library, with C put back before each call so that repeated calls
// stay in range; the copy is timed with it.
#pragma once

#include <vector>

#include "level3_faces.h"
#include "two_builds.h"

/// Nanoseconds a call of `symm` on the side and triangle given, A of order and leading dimension `lda`, B and
/// C of `m` rows and `n` columns stored tight, C reset from `kept`.
template <class T>
double symm_ns(Symm<T>* symm, const char* side, const char* uplo, Int m, Int n, T alpha,
               const std::vector<T>& a, Int lda, const std::vector<T>& b, T beta, std::vector<T>& c,
               const std::vector<T>& kept) {
  return 1e9 *
         best_of_batches(
             [&] {
               c = kept;
               symm(side, uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &m, &beta, c.data(), &m, 1, 1);
             },
             0.05);
}
