#pragma once
// What the player chose in one pass of the main loop, from the keys and the
// game controllers' buttons let go in that pass. Exactly one thing let go
// makes a choice: two keys, two buttons, or a key and a button let go in the
// same pass choose nothing, so a slip never starts the game by surprise.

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
