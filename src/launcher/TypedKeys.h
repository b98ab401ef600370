#pragma once
// Turns keyboard snapshots into typed text. A key that was held at one
// examine and is no longer held at a later one adds its character, so a
// character comes when its key is let go, never when it goes down. Keys let
// go between the same two examines add one character each, in scan-code order.

#include <array>
#include <functional>
#include <string>

#include "platform/Platform.h"

namespace kestomat {

// The numeric keypad gives fixed characters whatever Num Lock and Shift say:
// digits 0-9, the decimal key a full stop, the divide key a slash. "" for
// every other scan code.
std::string keypadCharacter(int scanCode);

class TypedKeys {
public:
    using Translate = std::function<std::string(int scanCode)>;

    // One examine: `ok` false when the state could not be read. Returns the
    // characters of the keys let go since the last successful examine.
    std::string examine(bool ok, const KeyboardState& held, const Translate& translate);

    // Whether the key was held at the last examine (false when it failed).
    bool keyHeld(int scanCode) const;

private:
    std::array<bool, 255> marked_{};
    KeyboardState held_{};
    bool lastOk_ = false;
};

}  // namespace kestomat
