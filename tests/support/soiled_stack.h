// Stack bytes that vary between calls, as a caller's earlier work leaves them.
#pragma once

namespace vorn::test {

/// Leaves `byte` in the stack below the caller's frame, where the frames of its next call will lie.
[[gnu::noinline]] inline void soil_stack(unsigned char byte) {
  volatile unsigned char bytes[64 << 10];
  for (auto& b : bytes) b = byte;
}

}  // namespace vorn::test
