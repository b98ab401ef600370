/*
 * Picks the controller slots to ask and records the replies; slotsDue changes nothing itself, so
 * its choice moves on only once the caller reports the asked slot through answered.
 */
#include "platform/PadPolling.h"

namespace kestomat {

PadSlotPolling::PadSlotPolling(int slots) : slots_(static_cast<std::size_t>(slots > 0 ? slots : 0)) {}

std::uint32_t PadSlotPolling::slotsDue(std::int32_t now) const {
    std::uint32_t due = 0;
    int waiting = -1;  // the one slot without a pad to ask
    std::uint32_t longestWait = 0;
    for (std::size_t i = 0; i < slots_.size() && i < 32; ++i) {
        const Slot& slot = slots_[i];
        if (slot.hasPad) {
            due |= 1u << i;
            continue;
        }
        if (!slot.asked) {
            // An unasked slot displaces an asked one but not an earlier unasked one; the maximum
            // wait then keeps later asked slots from taking its place.
            if (waiting < 0 || slots_[static_cast<std::size_t>(waiting)].asked) {
                waiting = static_cast<int>(i);
                longestWait = UINT32_MAX;
            }
            continue;
        }
        // Unsigned subtraction carries across the sign change: from 2147483600 to -2147483196 is
        // 500.
        const std::uint32_t waited = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(slot.lastAsked);
        if (waited >= emptySlotIntervalMs && (waiting < 0 || waited > longestWait)) {
            waiting = static_cast<int>(i);
            longestWait = waited;
        }
    }
    if (waiting >= 0) due |= 1u << waiting;
    return due;
}

void PadSlotPolling::answered(int slot, bool hasPad, std::int32_t now) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return;
    slots_[static_cast<std::size_t>(slot)] = Slot{true, hasPad, now};
}

}  // namespace kestomat
