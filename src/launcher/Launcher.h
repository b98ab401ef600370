#pragma once
// The launcher's control flow: start-up, the main loop and every way out.
// Each way out ends through endLauncher, which releases everything the
// platform holds and ends the process with exit code 0.

#include <string>

#include "children/ChildPrograms.h"
#include "launcher/Choice.h"
#include "launcher/PadPresses.h"
#include "launcher/TypedKeys.h"
#include "platform/Platform.h"
#include "presentation/TickerStrip.h"
#include "presentation/TitleScreen.h"

namespace kestomat {

inline constexpr const char* windowTitle = "Kestomat V0.1";
inline constexpr int windowClientWidth = 640;
inline constexpr int windowClientHeight = 480;
inline constexpr int eventWaitMs = 1;
inline constexpr int escapeScanCode = 1;
inline constexpr const char* errorTitle = "Error";
inline constexpr const char* environmentErrorText = "Can't open screen & sprite environment!";
inline constexpr const char* surfaceErrorText = "Ups! Irgendwie geht das nicht";
inline constexpr int launcherExitCode = 0;

class Launcher {
public:
    explicit Launcher(Platform& platform) : platform_(platform) {}

    // Start-up, then the main loop until a way out. Does not return.
    [[noreturn]] void runLauncher();

private:
    // One pass of the main loop: the keyboard and the game controllers, the
    // window's events, the ticker.
    // Returns only when the launcher goes on.
    void runPass();

    [[noreturn]] void startGameAndEnd(EmulatorConfiguration configuration);
    [[noreturn]] void stopMusicAndEnd();
    [[noreturn]] void endLauncher();
    void showError(const std::string& text);

    Platform& platform_;
    TunePlayer tunePlayer_{};
    TypedKeys keys_;
    PadPresses pads_;
    TitleScreen titleScreen_;
    TickerStrip ticker_;
};

// The process entry of the portable side.
[[noreturn]] void runLauncher(Platform& platform);

}  // namespace kestomat
