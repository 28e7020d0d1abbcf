/*
 * Works out workspace lengths for a few LAPACK drivers from the arguments of a call. Block sizes,
 * shift counts and leaf orders are asked of `ilaenv`, with the routine's name built from the
 * precision letter. The xGELSD lengths rest on one tree of subproblems, and its reals share a sum
 * with `lalsd_lrwork`, which takes its leaf order from the caller instead.
 */
#include "capi/formulas.h"

#include <string>

#include "f77/frame.h"

namespace vorn::capi {
namespace {

enum Query : Index { block_size = 1, shifts = 4, multishift_crossover = 8, leaf_order = 9 };

template <Scalar T>
Size tuning(Query query, std::string_view stem, std::string_view options, Index n1, Index n2, Index n3,
            Index n4) {
  const std::string name = precision_letter<T> + std::string(stem);
  return dimension(f77::ilaenv(query, name, options, n1, n2, n3, n4));
}

/// The tree of subproblems into which xGELSD divides its bidiagonal matrix.
struct Tree {
  Size leaf;
  Size levels;
};

template <Scalar T>
Tree gelsd_tree(Size order) {
  const Size leaf = tuning<T>(leaf_order, "GELSD", " ", 0, 0, 0, 0);
  // With a leaf of 25, order 100 gives 100 / 26 + 1 = 4 and so 2 levels. An order no larger than
  // the leaf would give 0, hence the floor of 1.
  return {leaf, max(lg(order / (leaf + 1) + 1), 1)};
}

/// The reals that the complex divide-and-conquer solver needs beside its `per_row` for each of `order` rows.
Size solver_reals(Tree tree, Size per_row, Size order, Size n, Size nrhs) {
  return order * (per_row + 2 * tree.leaf + 8 * tree.levels) + 3 * tree.leaf * nrhs +
         max(square(tree.leaf + 1), n * (nrhs + 1) + 2 * nrhs);
}

}  // namespace

Size lalsd_lrwork(Size smlsiz, Size n, Size nrhs) {
  return solver_reals({smlsiz, lalsd_levels(n, smlsiz)}, 9, n, n, nrhs);
}

Size gesdd_lrwork(char jobz, Size m, Size n) {
  const Size order = min(m, n);
  if (is(jobz, "N")) return 7 * order;
  // A matrix that is long, but not long enough to be factored first, is multiplied by real factors whole.
  const Size length = min(max(m, n), 2 * order);
  // For 10 by 5, length is 10 and the result 5 * max(30, 31) = 155; for a square matrix the first
  // term wins.
  return order * max(5 * order + 5, 2 * length + 2 * order + 1);
}

template <Scalar T>
Size gelsd_liwork(Size m, Size n) {
  // An empty matrix is counted as order 1, so the length is never zero.
  const Size order = max(min(m, n), 1);
  return order * (3 * gelsd_tree<T>(order).levels + 11);
}

template <Scalar T>
Size gelsd_lrwork(Size m, Size n, Size nrhs) {
  return solver_reals(gelsd_tree<T>(min(m, n)), 10, min(m, n), n, nrhs);
}

template <Real T>
Size geesx_lwork(char jobvs, char sense, Size n) {
  const auto ask = [order = n.value()](Query query, std::string_view stem, std::string_view options,
                                       Index last) {
    return tuning<T>(query, stem, options, order, 1, order, last);
  };
  const bool vectors = is(jobvs, "V");
  const std::string_view job = vectors ? "SV" : "SN";
  // Capped by n, so order 1 gives k = 1 despite the floors of 2.
  const Size k =
      min(n, max(ask(multishift_crossover, "HSEQR", job, -1), 2), max(ask(shifts, "HSEQR", job, -1), 2));

  const Size reduction = n * (ask(block_size, "GEHRD", " ", 0) + 2);
  const Size generation = vectors ? 2 * n + (n - 1) * ask(block_size, "ORGHR", " ", -1) : 0;
  const Size iteration = n + max(k * (k + 2), 2 * n);
  // n * n / 2 bounds 2 * s * (n - s) for every number s of selected eigenvalues, which is unknown
  // before the call.
  const Size reordering = is(sense, "N") ? 0 : n + 1 + n * n / 2;
  return max(reduction, generation, iteration, reordering);
}

VORN_INSTANTIATE(gelsd_liwork);
VORN_INSTANTIATE_COMPLEX(gelsd_lrwork);
VORN_INSTANTIATE_REAL(geesx_lwork);

}  // namespace vorn::capi
