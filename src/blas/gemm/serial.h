// One thread's share of a multiply.
#pragma once

#include <span>

#include "blas/gemm/paths.h"

namespace vorn::blas::real_gemm {

/// The answer to a workspace query, in elements. It is more than the product touches.
template <Real T>
Index gemm_workspace(const Engine<T>& engine, const Product<T>& p);

/// Whether the product, given no work, takes its buffers from the heap: false where they fit the stack, as
/// `gemm_serial` lays them.
template <Real T>
bool gemm_takes_heap(const Engine<T>& engine, const Product<T>& p);

/// Works in `work` if that is as large as the answer, else in memory of its own; failing that, in smaller
/// pieces on the stack, which give the same bits.
template <Real T>
void gemm_serial(const Engine<T>& engine, const Product<T>& p, std::span<T> work);

/// The same with no work, on the plan that `gemm_blocks` gives the product.
template <Real T>
void gemm_serial_planned(const Engine<T>& engine, const Plan& plan, const Product<T>& p);

/// The same for the shares of `shared.in_turn`, one after another, on one packed A where the sharing says
/// so. Shares that find `work` too small and the stack too take turns at one block of the heap, which the
/// first shares, the largest, size.
template <Real T>
void gemm_serial_in_turn(const Engine<T>& engine, const Product<T>& p, const Sharing& shared,
                         std::span<T> work);

/// The same for a product that `one_block` cuts as `cuts`, with its B packed already. False if there is no
/// memory.
template <Real T>
bool gemm_serial_on_packed_b(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, T* packed_b,
                             Laid laid, std::span<T> work);

/// The same with all of A packed already.
template <Real T>
bool gemm_serial_on_packed_a(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                             const T* packed_a, Laid laid, std::span<T> work);

}  // namespace vorn::blas::real_gemm
