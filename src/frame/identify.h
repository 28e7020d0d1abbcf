// From what a processor says of itself to the processor table.
#pragma once

#include <functional>
#include <string_view>

#include "frame/platform/platform.h"
#include "frame/processor.h"

namespace vorn {

/// The two instructions through which a processor answers.
struct Probe {
  std::function<platform::CpuidWords(std::uint32_t leaf, std::uint32_t subleaf)> cpuid;
  std::function<std::uint64_t()> saved_register_state;
};

/// `fma_setting` is the text of VORN_FMA. It can only narrow what the processor offers.
Processor identify(const Probe& probe, std::string_view fma_setting);

}  // namespace vorn
