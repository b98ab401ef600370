#pragma once
// The launcher's millisecond clock as plain arithmetic: a high-resolution
// counter read in ticks becomes milliseconds, and any count becomes the
// signed 32-bit reading the launcher works with (negative after about 24.9
// days, wrapping after about 49.7).

#include <cstdint>

namespace kestomat {

// The low 32 bits of a count, read as a signed number.
std::int32_t wrapToInt32(std::uint64_t count);

// Whole milliseconds in `ticks` of a counter running at `ticksPerSecond`
// (more than 0), without overflow for any non-negative tick count.
std::uint64_t counterMilliseconds(std::uint64_t ticks, std::uint64_t ticksPerSecond);

// The milliseconds from the reading `earlier` to the reading `later`,
// negative when `later` comes first: the difference is taken modulo 2^32, so
// it holds across the clock's wraps for readings less than about 24.9 days apart.
inline std::int32_t msBetween(std::int32_t earlier, std::int32_t later) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}

}  // namespace kestomat
