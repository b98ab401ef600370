// Xbox-style pads through XInput: xinput1_4.dll, or xinput9_1_0.dll where
// that is missing (Windows 7), from the system folder only. Looked for once
// the title has been presented, so loading it never delays the first
// picture; without either library no pad is read and nothing else changes.
// A slot with a pad is read at every examine, a slot without one asked again
// once a second (PadSlotPolling): asking an empty slot is slow on Windows.

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

namespace {

// Pad ids: this tag with the slot in the low bits ("XI").
constexpr std::uint64_t xinputPadTag = 0x5849ull << 48;

struct ButtonMeaning {
    WORD xinputButton;
    PadButton button;
};
constexpr ButtonMeaning buttonMeanings[] = {
    {XINPUT_GAMEPAD_A, PadButton::a},         {XINPUT_GAMEPAD_B, PadButton::b},
    {XINPUT_GAMEPAD_X, PadButton::x},         {XINPUT_GAMEPAD_START, PadButton::start},
    {XINPUT_GAMEPAD_BACK, PadButton::back},
};

PadButtons heldButtons(WORD xinputButtons) {
    PadButtons held = 0;
    for (const ButtonMeaning& meaning : buttonMeanings)
        if (xinputButtons & meaning.xinputButton) held |= padButtonBit(meaning.button);
    return held;
}

}  // namespace

void WindowsPlatform::readXInputPads(PadStates& pads) {
    if (!xinputLookedFor_) {
        if (presentations_ == 0) return;
        xinputLookedFor_ = true;
        xinputGetState_ = systemFunction<XInputGetStateFunction>(L"xinput1_4.dll", "XInputGetState");
        if (!xinputGetState_)
            xinputGetState_ = systemFunction<XInputGetStateFunction>(L"xinput9_1_0.dll", "XInputGetState");
    }
    if (!xinputGetState_) return;

    const std::int32_t now = elapsedMs();
    const std::uint32_t due = xinputSlots_.slotsDue(now);
    for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) {
        if (!(due & (1u << slot))) continue;
        XINPUT_STATE state{};
        const bool hasPad = xinputGetState_(slot, &state) == ERROR_SUCCESS;
        xinputSlots_.answered(static_cast<int>(slot), hasPad, now);
        if (hasPad) pads.push_back(PadState{xinputPadTag | slot, heldButtons(state.Gamepad.wButtons)});
    }
}

void WindowsPlatform::releaseXInputPads() {
    // The library stays loaded, as the other system libraries do.
    xinputGetState_ = nullptr;
    xinputSlots_ = PadSlotPolling(XUSER_MAX_COUNT);
}

}  // namespace kestomat
