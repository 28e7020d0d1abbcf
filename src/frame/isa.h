// The instruction sets for which kernels are compiled, and the choice among them.
//
// A kernel is a template over one of these tags. Its header declares it; its source file, listed under
// `vorn_kernels`, defines it and instantiates it for `Target`; a caller picks the instance with
//
//     with_unfused_isa([&]<class Isa>(Isa) { kernel<T, Isa>(...); });
#pragma once

#include "frame/processor.h"

namespace vorn {

enum class Fusion { none, fma3, fma4 };

template <Fusion Kind, int Bytes>
struct InstructionSet {
  static constexpr Fusion fusion = Kind;
  static constexpr bool fused = Kind != Fusion::none;
  static constexpr int vector_bytes = Bytes;
};

using Sse2 = InstructionSet<Fusion::none, 16>;
using Avx = InstructionSet<Fusion::none, 32>;
using Fma3 = InstructionSet<Fusion::fma3, 16>;
using Fma3Wide = InstructionSet<Fusion::fma3, 32>;
using Fma4 = InstructionSet<Fusion::fma4, 16>;

#ifdef VORN_TARGET
using Target = VORN_TARGET;
#endif

/// Whether kernels run at 256 bits. They give the same bits at either width.
inline bool wide_vectors(const Processor& table = processor()) {
  return table.avx == 1 && (table.processor_class == 1 || table.processor_class == 2);
}

/// Each choice reads the table once, from `table` where a caller has it at hand already.
template <class Body>
decltype(auto) with_unfused_isa(Body&& body, const Processor& table = processor()) {
  return wide_vectors(table) ? body(Avx{}) : body(Sse2{});
}

/// Only where `has_fma()`. FMA4 goes before FMA3, and stays at 128 bits: the processors that have it
/// split wider operations in two.
template <class Body>
decltype(auto) with_fused_isa(Body&& body, const Processor& table = processor()) {
  if ((table.fma & fma4_bit) != 0) return body(Fma4{});
  return wide_vectors(table) ? body(Fma3Wide{}) : body(Fma3{});
}

/// Fused where the processor table allows it.
template <class Body>
decltype(auto) with_best_isa(Body&& body, const Processor& table = processor()) {
  return table.fma != 0 ? with_fused_isa(body, table) : with_unfused_isa(body, table);
}

}  // namespace vorn
