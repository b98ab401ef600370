// The millisecond clock: the performance counter, the tick count where there
// is none.

#include "platform/windows/WindowsPlatform.h"

#include "platform/Clock.h"

namespace kestomat {

std::int32_t WindowsPlatform::elapsedMs() {
    if (counterTicksPerSecond_ > 0) {
        LARGE_INTEGER counter;
        if (QueryPerformanceCounter(&counter) && counter.QuadPart >= 0)
            return wrapToInt32(counterMilliseconds(static_cast<std::uint64_t>(counter.QuadPart), counterTicksPerSecond_));
    }
    return wrapToInt32(GetTickCount());
}

}  // namespace kestomat
