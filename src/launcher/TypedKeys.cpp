#include "launcher/TypedKeys.h"

namespace kestomat {

std::string keypadCharacter(int scanCode) {
    switch (scanCode) {
        case 0x47: return "7";
        case 0x48: return "8";
        case 0x49: return "9";
        case 0x4B: return "4";
        case 0x4C: return "5";
        case 0x4D: return "6";
        case 0x4F: return "1";
        case 0x50: return "2";
        case 0x51: return "3";
        case 0x52: return "0";
        case 0x53: return ".";  // decimal
        case 0xB5: return "/";  // divide (extended)
        default: return "";
    }
}

std::string TypedKeys::examine(bool ok, const KeyboardState& held, const Translate& translate) {
    if (!ok) {
        lastOk_ = false;
        held_.fill(false);
        return "";
    }
    // After a good examine the marks are the keys it found held; the same keys
    // held again (most passes) change nothing and give nothing.
    if (lastOk_ && held == held_) return "";
    lastOk_ = true;
    held_ = held;
    std::string typed;
    for (int scan = 0; scan < 255; ++scan) {
        if (held[scan]) {
            marked_[scan] = true;
        } else if (marked_[scan]) {
            marked_[scan] = false;
            std::string c = keypadCharacter(scan);
            typed += c.empty() ? translate(scan) : c;
        }
    }
    return typed;
}

bool TypedKeys::keyHeld(int scanCode) const {
    return lastOk_ && scanCode >= 0 && scanCode < 256 && held_[scanCode];
}

}  // namespace kestomat
