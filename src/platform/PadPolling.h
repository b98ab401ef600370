#pragma once
// When the adapter asks a controller interface with a fixed number of user
// slots (XInput's four) about each slot. Asking a slot that holds no pad is
// slow on some systems, so:
//
// - a slot with a pad in it is asked at every examine;
// - a slot without one is asked again once emptySlotIntervalMs have passed
//   since it was last asked, so a pad plugged in is found within about that
//   long;
// - at most one slot without a pad (or not asked yet) is asked per examine:
//   the one not asked yet with the lowest number, else the one that has waited
//   longest, so the slow calls never pile up in one pass.
//
// Clock readings are the launcher's signed 32-bit milliseconds; the time since
// a slot was last asked is taken modulo 2^32, so the rule holds across the
// clock's wrap (a slot left unasked for a multiple of about 49.7 days, while
// the window was behind others, may wait up to one interval more).

#include <cstdint>
#include <vector>

namespace kestomat {

class PadSlotPolling {
public:
    static constexpr std::uint32_t emptySlotIntervalMs = 1000;

    explicit PadSlotPolling(int slots);

    // The slots to ask at this examine, slot i as bit i (at most 32 slots).
    std::uint32_t slotsDue(std::int32_t now) const;

    // Slot `slot` was asked at `now` and held a pad, or not.
    void answered(int slot, bool hasPad, std::int32_t now);

private:
    struct Slot {
        bool asked = false;  // at least once
        bool hasPad = false;
        std::int32_t lastAsked = 0;
    };
    std::vector<Slot> slots_;
};

}  // namespace kestomat
