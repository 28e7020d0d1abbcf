// The rank-k updates, xSYRK and xHERK.
#include "blas/level3/rank_k.h"

#include <vector>

#include "blas/blas.h"
#include "blas/level3/blocking.h"
#include "blas/level3/shares.h"
#include "frame/claims.h"
#include "frame/isa.h"
#include "frame/workspace.h"

namespace vorn::blas {
namespace level3 {
namespace {

/// A level cuts the columns of C into blocks, but only for a deep update; any other passes it whole. Each
/// block is a rectangle, for a product, and a diagonal block, for the next level.
struct UpdateLevel {
  Index deeper_than;
  Index width;
  bool threaded = false;
  /// The most rows of a rectangle that a thread takes at once. Wide blocks alone are too few to share evenly:
  /// with rectangles of 256 columns and up to 512 rows, an update of order 1000 kept 8 threads busy half of
  /// its time. Each must be whole tiles of the multiply, so that the rows of a rectangle round as one.
  Index stretch = std::numeric_limits<Index>::max();
};

template <Scalar T, Symmetry S>
void update_rectangle(const RankK<T, S>& u, Range rows, Range cols) {
  gemm(u.alpha, u.a(rows, all), mirrored<S>(u.a(cols, all)), u.beta, u.c(rows, cols));
}

/// The rectangles beside the diagonal blocks of a cut, which all read rows of A. They go together, so that
/// those rows are packed once, unless the update is too small to wake a team for: that one goes product by
/// product, and so takes no memory.
template <Scalar T, Symmetry S>
void update_rectangles(const RankK<T, S>& u, const Cut& cut) {
  std::vector<RowsProduct<T>> rectangles;
  if (!worth_a_team<T>(product(u.order(), u.order()) / 2 * u.depth()) || !reserve(rectangles, cut.count())) {
    for (Index i = 1; i < cut.count(); ++i) update_rectangle(u, cut.beside(cut[i]), cut[i]);
    return;
  }
  for (Index i = 1; i < cut.count(); ++i) {
    Range cols = cut[i], rows = cut.beside(cols);
    rectangles.push_back({rows, mirrored<S>(u.a(cols, all)), u.c(rows, cols)});
  }
  gemm_sharing_a<T>(u.alpha, u.a, u.beta, rectangles);
}

/// The rectangles leave any threading to their products. The diagonal blocks go to whichever thread is free.
template <Scalar T, Symmetry S>
void update_core(const RankK<T, S>& u) {
  Cut cut{u.order(), core_width<T>, u.uplo};
  update_rectangles(u, cut);
  bool threaded = worth_a_team<T>(product(u.order(), cut.width) / 2 * u.depth());
  std::atomic<Index> next_block = 0;
  parallel(threaded ? cut.count() : 1, [&](Team) {
    Claims claims(next_block);
    for (Index i = 0; i < cut.count(); ++i)
      if (claims.take())
        with_unfused_isa([&]<class Isa>(Isa) { update_diagonal<T, S, Isa>(u.diagonal(cut[i])); });
  });
}

template <Scalar T, Symmetry S>
void update_levels(std::span<const UpdateLevel> levels, const RankK<T, S>& u) {
  if (levels.empty()) return update_core(u);
  const UpdateLevel& level = levels.front();
  if (u.depth() <= level.deeper_than) return update_levels(levels.subspan(1), u);

  // A lone block is cut here as the core would cut it. Its products then stay on one thread each, as they do
  // in a larger update, and their rounding does not depend on the team.
  bool lone = level.threaded && u.order() <= level.width;
  Cut cut{u.order(), lone ? min(level.width, core_width<T>) : level.width, u.uplo};
  Index stretch = lone ? cut.width : level.stretch;
  bool threaded = level.threaded && worth_a_team<T>(product(u.order(), u.order()) / 2 * u.depth());
  Index tasks = cut.count();
  for (Index i = 1; i < cut.count(); ++i)
    tasks += quotient_up(cut.beside(cut[i]).size(), min(stretch, u.order()));
  // The largest tasks come first, so that the threads finish together. A diagonal block weighs at least as
  // much as a rectangle of its width and half its height, and more, since its own diagonal runs unfused.
  bool diagonal_first = cut.width / 2 >= stretch;
  std::atomic<Index> next_task = 0;
  parallel(threaded ? tasks : 1, [&](Team team) {
    if (team.size() == 1) {
      update_rectangles(u, cut);
      for (Index i = 0; i < cut.count(); ++i) update_levels(levels.subspan(1), u.diagonal(cut[i]));
      return;
    }
    Claims claims(next_task);
    auto diagonal_blocks = [&] {
      for (Index i = 0; i < cut.count(); ++i)
        if (claims.take()) update_levels(levels.subspan(1), u.diagonal(cut[i]));
    };
    if (diagonal_first) diagonal_blocks();
    for (Index i = cut.count() - 1; i > 0; --i)
      for (auto [rows, rest] : blocks(cut.beside(cut[i]), stretch))
        if (claims.take()) update_rectangle(u, rows, cut[i]);
    if (!diagonal_first) diagonal_blocks();
  });
}

/// No level cuts an update of this depth or less, nor one of this order or less at any depth: the narrowest
/// blocks of the levels, and of the core, are this wide.
inline constexpr Index uncut_depth = 64, uncut_order = 32;
static_assert(uncut_order <= core_width<Complex64>);

}  // namespace

template <Scalar T, Symmetry S>
void rank_k_update(const RankK<T, S>& u) {
  if (T(u.alpha) == T(0) || u.depth() == 0) {
    scale_triangle<S>(u.uplo, u.beta, u.c, [&](Vector<T> column) {
      for (Index i = 0; i < column.size(); ++i) column[i] *= u.beta;
    });
  } else if (u.order() > 0 &&
             (u.order() <= uncut_order || (u.order() <= core_width<T> && u.depth() <= uncut_depth))) {
    // The levels and the core would pass it to the kernel whole, on the calling thread.
    with_unfused_isa([&]<class Isa>(Isa) { update_diagonal<T, S, Isa>(u, u.depth() <= uncut_depth); });
  } else if (std::same_as<T, Complex64> && S == Symmetry::hermitian) {
    update_core(u);  // ZHERK passes by the levels
  } else {
    update_by_levels(u);
  }
}

VORN_INSTANTIATE(rank_k_update, Symmetry::symmetric);
VORN_INSTANTIATE_COMPLEX(rank_k_update, Symmetry::hermitian);

template <Scalar T, Symmetry S>
void update_by_levels(const RankK<T, S>& u) {
  if constexpr (std::same_as<T, Complex32>) {
    static_assert(uncut_depth <= 256);
    const UpdateLevel levels[] = {{.deeper_than = 256, .width = 256, .threaded = true, .stretch = 128}};
    update_levels(levels, u);
  } else {
    bool narrow = std::same_as<T, double> || ompaaz() > 1;
    const UpdateLevel levels[] = {{.deeper_than = 2048, .width = 1024},
                                  {.deeper_than = 512, .width = 512},
                                  {.deeper_than = uncut_depth, .width = narrow ? 32 : 128, .threaded = true}};
    update_levels(levels, u);
  }
}

VORN_INSTANTIATE(update_by_levels, Symmetry::symmetric);
VORN_INSTANTIATE_COMPLEX(update_by_levels, Symmetry::hermitian);

}  // namespace level3

template <Scalar T>
void syrk(Uplo uplo, Exactly<T> alpha, InOperand<T> a, Exactly<T> beta, Matrix<T> c) {
  level3::rank_k_update<T, level3::Symmetry::symmetric>({uplo, alpha, a, beta, c});
}

template <Scalar T>
void herk(Uplo uplo, RealOf<T> alpha, InOperand<T> a, RealOf<T> beta, Matrix<T> c) {
  level3::rank_k_update<T, level3::self_adjoint<T>>({uplo, alpha, a, beta, c});
}

VORN_INSTANTIATE(syrk);
VORN_INSTANTIATE(herk);

}  // namespace vorn::blas
