/*
 * Typed text seeds the choice, then the pad choices set, confirm or cancel it.
 */
#include "launcher/Choice.h"

namespace kestomat {

Choice passChoice(const std::string& typedText, const std::vector<Choice>& padChoices) {
    Choice chosen = Choice::none;
    if (typedText == fullScreenText) chosen = Choice::fullScreen;
    else if (typedText == desktopScreenText) chosen = Choice::desktopScreen;
    else if (!typedText.empty()) return Choice::none;

    for (const Choice padChoice : padChoices) {
        // After "1" a pad's fullScreen passes, but desktopScreen or leave ends in none.
        if (chosen != Choice::none && padChoice != chosen) return Choice::none;
        chosen = padChoice;
    }
    return chosen;
}

}  // namespace kestomat
