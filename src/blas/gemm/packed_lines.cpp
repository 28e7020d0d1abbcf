// Products whose depths are ranges of the lines of one operand, which is packed once for all of them.
//
// Under the fused kernels the bits of a product depend on the chunks of its depth and on a column's place
// among the panels of B, not on where the packed panels of either operand lie. So the lines are laid out once
// for their whole depth, and each product reads its chunks from there. Of B only the whole panels are: the
// few columns left over are packed by each product, as the multiply would. A is packed whole, its last panel
// filled up with zeros as the multiply's is.
#include "blas/gemm/gemm.h"
#include "blas/gemm/serial.h"
#include "blas/gemm/tuning.h"

namespace vorn::blas {

using namespace real_gemm;

namespace {

/// No more than a multiply may keep of its own: fresh pages cost more than packing again.
template <Real T>
constexpr Index most_packed = most_kept_bytes / Index{sizeof(T)};

/// Nor less than fits in the stack block of a multiply, which packs so much for each product without
/// allocating.
template <Real T>
constexpr Index least_packed = multiply_stack_bytes / Index{sizeof(T)};

}  // namespace

template <Real T>
PackedLines<T>::PackedLines(Of of, T alpha, Index others, Index depth, Index length, bool once)
    : of_(of), alpha_(alpha), depth_(depth) {
  Engine<T> chosen = engine<T>();
  const KernelShape& shape = chosen.packed.shape;
  Index size = of == Of::a ? shape.a_format().step_size(length) * depth
                           : shape.b_format().step_size(round_down(length, shape.cols)) * depth;
  bool worth = (once || (depth > others && least_packed<T> < size)) && size <= most_packed<T>;
  // The blocking is asked only where the lines are worth packing: short solves pack none.
  if (!worth) return;
  Index widest = max(max(others, depth), length);
  Matrix<const T> none{nullptr, widest, widest, widest};
  Index m = of == Of::a ? length : others, n = of == Of::a ? others : length;
  Product<T> largest{alpha, none(Range{0, m}, Range{0, depth}), none(Range{0, depth}, Range{0, n}), 1,
                     Matrix<T>{nullptr, m, n, m}};
  std::optional<Blocking> cuts = one_block(chosen, largest);
  if (!cuts || cuts->block.k < depth) return;
  // A block of the heap for each would go back to the system at every call, and be faulted in afresh.
  const Index spare = once ? workspace_on_one_thread(largest) : 0;
  if (packed_.reserve(Size(size) + spare)) size_ = size, spare_ = spare;
}

template <Real T>
void PackedLines<T>::pack(Operand<T> lines, Index first) {
  if (!packed_) return;
  const PackedKernel<T>& kernel = engine<T>().packed;
  if (of_ == Of::a) return kernel.pack_a_laid(1, lines, packed_.data(), {first, depth_});
  Range panels{0, round_down(lines.cols(), kernel.shape.cols)};
  kernel.pack_b_laid(alpha_, transpose_of(lines(all, panels)), packed_.data(), {first, depth_});
}

template <Real T>
void PackedLines<T>::pack_rows_of_a(T scale, Operand<T> part, Index first, Index first_row) {
  const PackedKernel<T>& kernel = engine<T>().packed;
  // Each panel of rows takes its copies of every line of the depth, panel after panel.
  T* panels = packed_.data() + first_row * kernel.shape.a_copies * depth_;
  kernel.pack_a_laid(scale, part, panels, {first, depth_});
}

template <Real T>
bool PackedLines<T>::multiply_on_packed(const Product<T>& p, Index first, std::span<T> work) const {
  if (!packed_) return false;
  if (work.empty()) work = {packed_.data() + size_, std::size_t(spare_)};
  Engine<T> chosen = engine<T>();
  std::optional<Blocking> cuts = one_block(chosen, p);
  Laid laid{first, depth_};
  return cuts && cuts->block.k >= p.k() &&
         (of_ == Of::a ? gemm_serial_on_packed_a(chosen, *cuts, p, packed_.data(), laid, work)
                       : gemm_serial_on_packed_b(chosen, *cuts, p, packed_.data(), laid, work));
}

template <Real T>
void PackedLines<T>::multiply(const Product<T>& p, Index first, std::span<T> work) const {
  if (!multiply_on_packed(p, first, work)) blas::multiply(p, work);
}

template class PackedLines<float>;
template class PackedLines<double>;

}  // namespace vorn::blas
