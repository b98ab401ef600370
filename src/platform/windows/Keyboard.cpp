// The keyboard through DirectInput 8: the held state of all 256 scan codes,
// and the characters the keys give through the thread's keyboard layout.

#include "platform/windows/WindowsPlatform.h"

#include "platform/KeyboardScanCodes.h"
#include "platform/windows/Utf16.h"

namespace kestomat {

namespace {

bool held(const std::array<BYTE, 256>& keys, int scanCode) {
    return (keys[static_cast<std::size_t>(scanCode)] & 0x80) != 0;
}

// ToUnicodeEx flag: leave the kernel's dead-key state as it is.
constexpr UINT keepDeadKeyState = 0x4;

}  // namespace

bool WindowsPlatform::initKeyboard() {
    if (keyboard_) return true;
    if (!directInput_) directInput_ = createDirectInput(instance_);
    if (!directInput_) return false;
    IDirectInputDevice8W* keyboard = nullptr;
    if (FAILED(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) || !keyboard) return false;
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard))) {
        keyboard->Release();
        return false;
    }
    keyboard_ = keyboard;
    return true;
}

bool WindowsPlatform::bindKeyboard() {
    if (keyboardBound_) return true;
    if (!keyboard_ || !window_) return false;
    // Non-exclusive: other programs still get their keys. Foreground: the
    // state is read only while the launcher window is in front.
    if (FAILED(keyboard_->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) return false;
    keyboardBound_ = true;
    return true;
}

bool WindowsPlatform::readKeyboard() {
    std::array<BYTE, 256> keys{};
    HRESULT result = keyboard_->GetDeviceState(static_cast<DWORD>(keys.size()), keys.data());
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
        if (FAILED(keyboard_->Acquire())) return false;
        result = keyboard_->GetDeviceState(static_cast<DWORD>(keys.size()), keys.data());
    }
    if (FAILED(result)) return false;
    keys_ = keys;
    return true;
}

bool WindowsPlatform::examineKeyboard(KeyboardState& heldKeys) {
    if (!bindKeyboard() || !readKeyboard()) return false;
    for (int scanCode = 0; scanCode < 256; ++scanCode) heldKeys[static_cast<std::size_t>(scanCode)] = held(keys_, scanCode);
    return true;
}

std::string WindowsPlatform::keyCharacter(int scanCode) {
    const UINT scanCodeOfSystem = systemScanCode(scanCode);
    if (scanCodeOfSystem == 0) return {};
    HKL layout = GetKeyboardLayout(0);
    const UINT virtualKey = MapVirtualKeyExW(scanCodeOfSystem, MAPVK_VSC_TO_VK_EX, layout);
    if (virtualKey == 0) return {};

    // The modifiers as held at the last examine; Caps Lock as toggled now.
    BYTE state[256] = {};
    auto press = [&state](int key) { state[key] = 0x80; };
    if (held(keys_, DIK_LSHIFT)) press(VK_LSHIFT), press(VK_SHIFT);
    if (held(keys_, DIK_RSHIFT)) press(VK_RSHIFT), press(VK_SHIFT);
    if (held(keys_, DIK_LCONTROL)) press(VK_LCONTROL), press(VK_CONTROL);
    if (held(keys_, DIK_RCONTROL)) press(VK_RCONTROL), press(VK_CONTROL);
    if (held(keys_, DIK_LMENU)) press(VK_LMENU), press(VK_MENU);
    if (held(keys_, DIK_RMENU)) press(VK_RMENU), press(VK_MENU);
    if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] = 0x01;

    wchar_t characters[8] = {};
    const int count =
        ToUnicodeEx(virtualKey, keyDownScanCode(scanCode), state, characters, 8, keepDeadKeyState, layout);
    // A dead key (a negative count) gives no character of its own: on a desk it
    // shows nothing until the next key, so letting it go adds nothing.
    if (count > 0) return toUtf8(characters, count);
    return {};
}

void WindowsPlatform::releaseKeyboard() {
    if (keyboard_) {
        keyboard_->Unacquire();
        keyboard_->Release();
        keyboard_ = nullptr;
    }
    keyboardBound_ = false;
    if (directInput_) {
        directInput_->Release();
        directInput_ = nullptr;
    }
}

}  // namespace kestomat
