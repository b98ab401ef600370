#pragma once
// What the player chose in one pass of the main loop, from the keys and the
// game controllers' buttons let go in that pass. Things let go together that
// all mean the same choice make it once (one press of a pad that the system
// reports twice, through its own driver and as a virtual Xbox pad, or "1"
// typed with the south button); things that mean different choices make none,
// so a slip never starts the game by surprise. Typed text that is not exactly
// "1" or "2" (two keys, or a key without a meaning) is a slip too.

#include <string>
#include <vector>

namespace kestomat {

enum class Choice {
    none,
    fullScreen,     // start the game in the emulator's full-screen configuration
    desktopScreen,  // start it in the desktop configuration
    leave,          // end without the game
};

// The typed text that chooses each start.
inline constexpr const char* fullScreenText = "1";
inline constexpr const char* desktopScreenText = "2";

// typedText: the characters of the keys let go in this pass; padChoices: one
// entry per controller button let go in this pass that has a meaning.
Choice passChoice(const std::string& typedText, const std::vector<Choice>& padChoices);

}  // namespace kestomat
