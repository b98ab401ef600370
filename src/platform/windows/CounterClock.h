#pragma once
// Milliseconds on the performance counter (the tick count moves in 16 ms
// steps), the tick count where there is no counter. Read-only once made, so
// any thread may ask it.

#include <windows.h>

#include <cstdint>

namespace kestomat {

class CounterClock {
public:
    CounterClock();
    std::uint64_t nowMs() const;

private:
    std::uint64_t ticksPerSecond_ = 0;  // 0: no performance counter
};

}  // namespace kestomat
