// The millisecond clock.

#include "platform/windows/WindowsPlatform.h"

#include <limits>

namespace kestomat {

namespace {

// The low 32 bits of a count, read as a signed number.
std::int32_t wrapToInt32(unsigned long long count) {
    const auto low = static_cast<std::uint32_t>(count & 0xFFFFFFFFull);
    if (low <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(low);
    return static_cast<std::int32_t>(static_cast<long long>(low) - 0x100000000ll);
}

}  // namespace

std::int32_t WindowsPlatform::elapsedMs() {
    if (counterTicksPerMs_ > 0) {
        LARGE_INTEGER counter;
        if (QueryPerformanceCounter(&counter) && counter.QuadPart >= 0)
            return wrapToInt32(static_cast<unsigned long long>(counter.QuadPart / counterTicksPerMs_));
    }
    return wrapToInt32(GetTickCount());
}

}  // namespace kestomat
