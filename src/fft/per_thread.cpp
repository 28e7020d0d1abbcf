#include "fft/per_thread.h"

namespace vorn::fft {

namespace {
constinit thread_local ThreadRoom room;
}  // namespace

ThreadRoom* thread_room() { return &room; }

}  // namespace vorn::fft
