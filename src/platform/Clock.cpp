#include "platform/Clock.h"

namespace kestomat {

std::int32_t wrapToInt32(std::uint64_t count) {
    const auto low = static_cast<std::uint32_t>(count & 0xFFFFFFFFull);
    return low <= 0x7FFFFFFFu ? static_cast<std::int32_t>(low)
                              : static_cast<std::int32_t>(static_cast<std::int64_t>(low) - 0x100000000ll);
}

std::uint64_t counterMilliseconds(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
    // Whole seconds and the rest apart, so ticks * 1000 never overflows.
    return ticks / ticksPerSecond * 1000u + ticks % ticksPerSecond * 1000u / ticksPerSecond;
}

}  // namespace kestomat
