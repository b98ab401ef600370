#include "launcher/PadPresses.h"

namespace kestomat {

namespace {

constexpr PadButton allButtons[] = {PadButton::south, PadButton::east,  PadButton::west,  PadButton::start,
                                    PadButton::back,  PadButton::first, PadButton::second};

}  // namespace

Choice padButtonChoice(PadButton button) {
    switch (button) {
        case PadButton::south:
        case PadButton::start:
        case PadButton::first: return Choice::fullScreen;
        case PadButton::west:
        case PadButton::second: return Choice::desktopScreen;
        case PadButton::east:
        case PadButton::back: return Choice::leave;
    }
    return Choice::none;
}

// The same controllers as at the last examine, each holding the same buttons:
// nothing is pressed or let go, and what was seen stays as it is.
bool PadPresses::unchanged(const PadStates& pads) const {
    if (pads.size() != seen_.size()) return false;
    for (const PadState& pad : pads) {
        const auto known = seen_.find(pad.pad);
        if (known == seen_.end() || known->second.held != pad.held) return false;
    }
    return true;
}

std::vector<Choice> PadPresses::examine(bool ok, const PadStates& pads) {
    std::vector<Choice> choices;
    if (!ok) {
        // Whatever happens while another window is in front is not ours:
        // every controller is met afresh when the window is back.
        seen_.clear();
        return choices;
    }
    if (unchanged(pads)) return choices;  // most examines: nothing went down or up
    std::map<std::uint64_t, Seen> now;
    for (const PadState& pad : pads) {
        auto known = seen_.find(pad.pad);
        if (known == seen_.end()) {
            now[pad.pad] = Seen{pad.held, 0};  // held at first sight: not pressed here
            continue;
        }
        Seen seen = known->second;
        seen.pressed |= static_cast<PadButtons>(pad.held & ~seen.held);
        const auto letGo = static_cast<PadButtons>(seen.held & ~pad.held & seen.pressed);
        for (PadButton button : allButtons)
            if (letGo & padButtonBit(button)) choices.push_back(padButtonChoice(button));
        seen.pressed &= static_cast<PadButtons>(~letGo);
        seen.held = pad.held;
        now[pad.pad] = seen;
    }
    // A controller pulled out is forgotten; plugged in again, it is met afresh.
    seen_ = std::move(now);
    return choices;
}

}  // namespace kestomat
