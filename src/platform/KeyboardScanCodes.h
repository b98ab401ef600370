#pragma once
// DirectInput's keyboard scan codes and the system's: the keys that a PC
// keyboard sends with the E0 prefix (the right Ctrl and Alt, the arrow keys,
// the keypad's Enter and slash, ...) have DirectInput codes from 0x80 up,
// where the system names them 0xE0nn.

#include <cstdint>

namespace kestomat {

// The system's scan code for a DirectInput scan code (1 to 255), 0 for one
// outside that range.
constexpr std::uint32_t systemScanCode(int scanCode) {
    if (scanCode <= 0 || scanCode > 0xFF) return 0;
    const auto low = static_cast<std::uint32_t>(scanCode & 0x7F);
    return (scanCode & 0x80) != 0 ? (0xE000u | low) : low;
}

// The scan code as a key-down message carries it: without the prefix, whose
// top bit would read as "key up".
constexpr std::uint32_t keyDownScanCode(int scanCode) {
    return static_cast<std::uint32_t>(scanCode & 0x7F);
}

}  // namespace kestomat
