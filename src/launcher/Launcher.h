#pragma once
// The launcher's control flow: start-up, the main loop and every way out.
// Each way out ends through endLauncher, which releases everything the
// platform holds and ends the process with exit code 0.
//
// One launcher at a time: a start while another launcher of the same user
// and session runs brings that one's window to the front and ends, having
// started nothing. Every way out lets go of the claim first, so a start right
// after "1" (the emulator starting) is the launcher again.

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
// The title fills the window's client area.
inline constexpr int windowClientWidth = titleWidth;
inline constexpr int windowClientHeight = titleHeight;
inline constexpr int eventWaitMs = 1;
inline constexpr int escapeScanCode = 1;
inline constexpr const char* errorTitle = "Error";
inline constexpr const char* environmentErrorText = "Can't open screen & sprite environment!";
inline constexpr const char* surfaceErrorText = "Ups! Irgendwie geht das nicht";
inline constexpr int launcherExitCode = 0;
// One launcher at a time for a user's desktop session, claimed under this name.
inline constexpr const char* launcherClaimName = "Kestomat.Launcher";
// How long a start waits for a launcher that holds the claim but is ending
// (it lets go as soon as it takes a way out) before it takes that launcher
// for one that goes on running.
inline constexpr int launcherClaimWaitMs = 250;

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

    [[noreturn]] void showOtherLauncherAndEnd();
    [[noreturn]] void startGameAndEnd(EmulatorConfiguration configuration);
    [[noreturn]] void stopMusicAndEnd();
    [[noreturn]] void endLauncher();
    void showError(const std::string& text);

    Platform& platform_;
    TunePlayer tunePlayer_{};
    TypedKeys keys_;
    PadPresses pads_;
    PadStates padStates_;  // filled anew each pass; kept so that its room is reused
    TitleScreen titleScreen_;
    TickerStrip ticker_;
};

// The process entry of the portable side.
[[noreturn]] void runLauncher(Platform& platform);

}  // namespace kestomat
