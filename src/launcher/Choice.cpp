#include "launcher/Choice.h"

namespace kestomat {

Choice passChoice(const std::string& typedText, const std::vector<Choice>& padChoices) {
    if (padChoices.empty()) {
        if (typedText == fullScreenText) return Choice::fullScreen;
        if (typedText == desktopScreenText) return Choice::desktopScreen;
        return Choice::none;
    }
    // A key let go alongside a button is a second thing let go.
    if (!typedText.empty() || padChoices.size() != 1) return Choice::none;
    return padChoices.front();
}

}  // namespace kestomat
