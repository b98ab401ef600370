#include "launcher/Launcher.h"

#include <cstdlib>
#include <memory>

namespace kestomat {

void Launcher::runLauncher() {
    if (platform_.claimLauncher(launcherClaimName, launcherClaimWaitMs) == LauncherClaim::heldElsewhere)
        showOtherLauncherAndEnd();
    if (!platform_.initDrawingEnvironment() || !platform_.initKeyboard()) {
        showError(environmentErrorText);
        endLauncher();  // no player has been started yet
    }
    // The ticker's font is registered before the window is made (made after
    // the window's first repaint, the whole ticker once had the window painted
    // and presented twice); the font itself, the text's width and the strip
    // are made at the ticker's first step.
    ticker_.registerTickerFont(platform_);
    titleScreen_.loadTitlePictures(platform_);
    tunePlayer_ = startTunePlayer(platform_);

    if (!platform_.openLauncherWindow(windowTitle, windowClientWidth, windowClientHeight)) stopMusicAndEnd();
    if (!titleScreen_.openTitleScreen(platform_)) {
        showError(surfaceErrorText);
        stopMusicAndEnd();
    }
    titleScreen_.composeTitle(platform_);

    for (;;) runPass();
}

void Launcher::runPass() {
    KeyboardState held{};
    const bool examined = platform_.examineKeyboard(held);
    const std::string typedText =
        keys_.examine(examined, held, [this](int scanCode) { return platform_.keyCharacter(scanCode); });
    const bool padsRead = platform_.examinePads(padStates_);
    const std::vector<Choice> padChoices = pads_.examine(padsRead, padStates_);

    switch (passChoice(typedText, padChoices)) {
        case Choice::fullScreen: startGameAndEnd(EmulatorConfiguration::fullScreen);
        case Choice::desktopScreen: startGameAndEnd(EmulatorConfiguration::desktopScreen);
        case Choice::leave: stopMusicAndEnd();
        case Choice::none: break;
    }

    // Drain the window's events; Escape is judged on this pass's one snapshot,
    // after every wait, the last one (which brought nothing) included.
    WindowEvent event = WindowEvent::none;
    do {
        event = platform_.waitWindowEvent(eventWaitMs);
        if (event == WindowEvent::closeRequest || keys_.keyHeld(escapeScanCode)) stopMusicAndEnd();
    } while (event != WindowEvent::none);

    ticker_.tickerStep(platform_, titleScreen_.composedTitle(), titleScreen_.scanlineOverlay());
}

void Launcher::showOtherLauncherAndEnd() {
    platform_.showClaimingLauncher(windowTitle);
    endLauncher();
}

void Launcher::startGameAndEnd(EmulatorConfiguration configuration) {
    platform_.releaseLauncherClaim();
    stopTunePlayer(platform_, tunePlayer_);
    platform_.releasePads();  // handed back before the game's emulator looks for them
    launchEmulator(platform_, configuration);
    endLauncher();
}

void Launcher::stopMusicAndEnd() {
    platform_.releaseLauncherClaim();
    stopTunePlayer(platform_, tunePlayer_);
    endLauncher();
}

void Launcher::showError(const std::string& text) { platform_.showMessageBox(errorTitle, text); }

void Launcher::endLauncher() {
    platform_.releaseAll();
    platform_.endProcess(launcherExitCode);
    std::abort();  // endProcess does not come back; the compiler cannot see that through the interface
}

void runLauncher(Platform& platform) {
    // The launcher lives until the process ends; its pictures are too large
    // for the stack.
    auto launcher = std::make_unique<Launcher>(platform);
    launcher->runLauncher();
}

}  // namespace kestomat
