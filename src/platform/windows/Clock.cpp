// The millisecond clock: the performance counter, the tick count where there
// is none (CounterClock.h).

#include "platform/windows/CounterClock.h"

#include "platform/Clock.h"
#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

CounterClock::CounterClock() {
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        ticksPerSecond_ = static_cast<std::uint64_t>(frequency.QuadPart);
}

std::uint64_t CounterClock::nowMs() const {
    LARGE_INTEGER counter;
    if (ticksPerSecond_ > 0 && QueryPerformanceCounter(&counter) && counter.QuadPart >= 0)
        return counterMilliseconds(static_cast<std::uint64_t>(counter.QuadPart), ticksPerSecond_);
    return GetTickCount64();
}

std::int32_t WindowsPlatform::elapsedMs() { return wrapToInt32(clock_.nowMs()); }

}  // namespace kestomat
