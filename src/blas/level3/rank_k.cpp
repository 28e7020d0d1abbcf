// The rank-k updates, xSYRK and xHERK.
#include "blas/level3/rank_k.h"

#include "blas/level3/blocking.h"
#include "blas/level3/sides.h"
#include "frame/isa.h"

namespace vorn::blas {
namespace level3 {
namespace {

/// A level cuts the columns of C into blocks, but only for a deep update; any other passes it whole.
struct UpdateLevel {
  Index deeper_than;
  Index width;
  bool threaded = false;
};

/// A block of columns is a rectangle, for one product, and a diagonal block, for `update_below`.
template <Scalar T, Symmetry S>
void update_columns(const RankK<T, S>& u, Cut cut, Range block, const auto& update_below) {
  if (Range rows = cut.beside(block); !rows.empty())
    gemm(u.alpha, u.a(rows, all), mirrored<S>(u.a(block, all)), u.beta, u.c(rows, block));
  update_below(u.diagonal(block));
}

template <Scalar T, Symmetry S>
void update_core(const RankK<T, S>& u) {
  Cut cut{u.order(), core_width<T>, u.uplo};
  for (Index i = 0; i < cut.count(); ++i)
    update_columns(u, cut, cut[i], [](const RankK<T, S>& block) {
      with_unfused_isa([&]<class Isa>(Isa) { update_diagonal<T, S, Isa>(block); });
    });
}

template <Scalar T, Symmetry S>
void update_levels(std::span<const UpdateLevel> levels, const RankK<T, S>& u) {
  if (levels.empty()) return update_core(u);
  auto update_below = [&](const RankK<T, S>& block) { update_levels(levels.subspan(1), block); };
  const UpdateLevel& level = levels.front();
  if (u.depth() <= level.deeper_than) return update_below(u);

  Cut cut{u.order(), level.width, u.uplo};
  bool threaded = level.threaded && worth_a_team<T>(u.order() * u.order() / 2 * u.depth());
  // The tallest blocks are handed out first, so that the threads finish together.
  std::atomic<Index> remaining = cut.count();
  parallel(threaded ? cut.count() : 1, [&](Team) {
    for (Index i = --remaining; i >= 0; i = --remaining) update_columns(u, cut, cut[i], update_below);
  });
}

template <Scalar T, Symmetry S>
void update(const RankK<T, S>& u) {
  if (T(u.alpha) == T(0) || u.depth() == 0) {
    scale_triangle<S>(u.uplo, u.beta, u.c, [&](Vector<T> column) {
      for (Index i = 0; i < column.size(); ++i) column[i] *= u.beta;
    });
  } else if (std::same_as<T, Complex64> && S == Symmetry::hermitian) {
    update_core(u);  // ZHERK leaves all threading to its products
  } else {
    update_by_levels(u);
  }
}

}  // namespace

template <Scalar T, Symmetry S>
void update_by_levels(const RankK<T, S>& u) {
  if constexpr (std::same_as<T, Complex32>) {
    const UpdateLevel levels[] = {{.deeper_than = 256, .width = 256, .threaded = true}};
    update_levels(levels, u);
  } else {
    bool narrow = std::same_as<T, double> || ompaaz() > 1;
    const UpdateLevel levels[] = {{.deeper_than = 2048, .width = 1024},
                                  {.deeper_than = 512, .width = 512},
                                  {.deeper_than = 64, .width = narrow ? 32 : 128, .threaded = true}};
    update_levels(levels, u);
  }
}

VORN_INSTANTIATE(update_by_levels, Symmetry::symmetric);
VORN_INSTANTIATE_COMPLEX(update_by_levels, Symmetry::hermitian);

}  // namespace level3

template <Scalar T>
void syrk(Uplo uplo, Exactly<T> alpha, InOperand<T> a, Exactly<T> beta, Matrix<T> c) {
  level3::update<T, level3::Symmetry::symmetric>({uplo, alpha, a, beta, c});
}

template <Scalar T>
void herk(Uplo uplo, RealOf<T> alpha, InOperand<T> a, RealOf<T> beta, Matrix<T> c) {
  level3::update<T, level3::self_adjoint<T>>({uplo, alpha, a, beta, c});
}

VORN_INSTANTIATE(syrk);
VORN_INSTANTIATE(herk);

}  // namespace vorn::blas
