// Xbox-style pads through XInput: xinput1_4.dll, or xinput9_1_0.dll where
// that is missing (Windows 7), from the system folder only. Without either
// library no pad is read and nothing else changes.
//
// Loading the library and its first answer can take long: under Wine 8 the
// first XInputGetState waits for the system's device enumeration (0.9 to 2.7 s
// measured, the load itself 70 to 300 ms). So both happen once, on a thread of
// their own, started once start-up has shown the title or given it up
// (GamePads.cpp); the launcher's thread never waits for them, and reads no pad
// until they are done.
//
// A slot with a pad is read at every examine, a slot without one asked again
// once a second (PadSlotPolling): asking an empty slot is slow on Windows.

#include "platform/windows/WindowsPlatform.h"

#include <atomic>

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

// What the look-up thread found. The process has one adapter, and the thread
// may outlive the adapter's release (the process then ends around it), so its
// result lives as long as the process.
struct XInputLookUp {
    XInputGetStateFunction getState = nullptr;
    std::atomic<bool> done{false};  // getState is set before this turns true
};
XInputLookUp xinputLookUp;

DWORD WINAPI lookUpXInput(void*) {
    XInputGetStateFunction getState = systemFunction<XInputGetStateFunction>(L"xinput1_4.dll", "XInputGetState");
    if (!getState) getState = systemFunction<XInputGetStateFunction>(L"xinput9_1_0.dll", "XInputGetState");
    if (getState) {
        XINPUT_STATE state{};
        getState(0, &state);  // the slow first answer, here rather than in the main loop
    }
    xinputLookUp.getState = getState;
    xinputLookUp.done.store(true, std::memory_order_release);
    return 0;
}

}  // namespace

void WindowsPlatform::readXInputPads(PadStates& pads) {
    if (!xinputGetState_) {
        if (!xinputLookUpStarted_) {
            if (!startUpShown()) return;
            xinputLookUpStarted_ = true;
            HANDLE thread = CreateThread(nullptr, 0, &lookUpXInput, nullptr, 0, nullptr);
            if (!thread) return;  // no pads this run
            CloseHandle(thread);
        }
        if (!xinputLookUp.done.load(std::memory_order_acquire)) return;
        xinputGetState_ = xinputLookUp.getState;
        if (!xinputGetState_) return;
    }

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
    // The library stays loaded, as the other system libraries do; a look-up
    // still under way ends with the process.
    xinputGetState_ = nullptr;
    xinputLookUpStarted_ = true;  // not again after the release
    xinputSlots_ = PadSlotPolling(XUSER_MAX_COUNT);
}

}  // namespace kestomat
