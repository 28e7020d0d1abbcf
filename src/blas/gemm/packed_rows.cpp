// Products whose depths are ranges of the rows of one B, which is packed once for all of them.
//
// Under the fused kernels the bits of a product depend on the chunks of its depth and on a column's place
// among the panels of B, not on where those panels lie. So the whole panels of B are laid out once for its
// whole depth, and each product reads its chunks from there. The few columns left over from whole panels are
// packed by each product, as the multiply would.
#include "blas/gemm/gemm.h"
#include "blas/gemm/serial.h"

namespace vorn::blas {

using namespace real_gemm;

namespace {

/// No more than a multiply may keep of its own: fresh pages cost more than packing again.
template <Real T>
constexpr Index most_packed = (16 << 20) / Index{sizeof(T)};

/// Nor less than fits in the stack block of a multiply, which packs so much for each product without
/// allocating.
template <Real T>
constexpr Index least_packed = (64 << 10) / Index{sizeof(T)};

}  // namespace

template <Real T>
PackedRows<T>::PackedRows(T alpha, Index height, Index rows, Index cols) : alpha_(alpha), rows_(rows) {
  Engine<T> chosen = engine<T>();
  Matrix<const T> none{nullptr, max(height, rows), max(rows, cols), max(height, rows)};
  Product<T> widest{alpha, none(Range{0, height}, Range{0, rows}), none(Range{0, rows}, Range{0, cols}), 1,
                    Matrix<T>{nullptr, height, cols, height}};
  const KernelShape& shape = chosen.packed.shape;
  Index panels = round_down(cols, shape.cols);
  Index size = shape.b_format().step_size(panels) * rows;
  std::optional<Blocking> cuts = one_block(chosen, widest);
  bool worth = rows > height && least_packed<T> < size && size <= most_packed<T>;
  if (cuts && cuts->block.k >= rows && worth) packed_.reserve(size);
}

template <Real T>
void PackedRows<T>::pack(Operand<T> rows, Index first) {
  if (!packed_) return;
  const PackedKernel<T>& kernel = engine<T>().packed;
  Range panels{0, round_down(rows.cols(), kernel.shape.cols)};
  kernel.pack_b_laid(alpha_, transpose_of(rows(all, panels)), packed_.data(), {first, rows_});
}

template <Real T>
void PackedRows<T>::multiply(const Product<T>& p, Index first, std::span<T> work) const {
  if (packed_) {
    Engine<T> chosen = engine<T>();
    std::optional<Blocking> cuts = one_block(chosen, p);
    if (cuts && cuts->block.k >= p.k() &&
        gemm_serial_on_packed_b(chosen, *cuts, p, packed_.data(), {first, rows_}, work))
      return;
  }
  blas::multiply(p, work);
}

template class PackedRows<float>;
template class PackedRows<double>;

}  // namespace vorn::blas
