#pragma once
// A platform with nothing behind it: every operation does nothing and reports
// failure or emptiness (a launcher alone, no drawing environment, no keyboard, no game
// controllers, no window, no events, no fonts, no processes, a clock standing
// at 0). A platform that scripts a few operations (the unit tests' fake, a
// benchmark's quiet platform) derives from it and overrides just those.

#include <cstdlib>

#include "platform/Platform.h"

namespace kestomat {

class NullPlatform : public Platform {
public:
    LauncherClaim claimLauncher(const std::string&, int) override { return LauncherClaim::claimed; }
    void showClaimingLauncher(const std::string&) override {}
    void releaseLauncherClaim() override {}
    bool initDrawingEnvironment() override { return false; }
    bool initKeyboard() override { return false; }
    bool openLauncherWindow(const std::string&, int, int) override { return false; }
    WindowEvent waitWindowEvent(int) override { return WindowEvent::none; }
    bool examineKeyboard(KeyboardState& held) override {
        held.fill(false);
        return false;
    }
    bool examinePads(PadStates& pads) override {
        pads.clear();
        return false;
    }
    void releasePads() override {}
    std::string keyCharacter(int) override { return {}; }
    void showMessageBox(const std::string&, const std::string&) override {}
    void traceFailure(const std::string&) override {}
    void releaseAll() override {}
    [[noreturn]] void endProcess(int exitCode) override { std::exit(exitCode); }

    bool openSurface(int, int) override { return false; }
    void uploadToSurface(const Image&) override {}
    unsigned surfacePresentations() override { return 0; }

    void drawOnWindow(const Image&, int, int, RowSpan) override {}

    FontRegistration registerFont(const std::string&) override { return {}; }
    int displayDpiY() override { return 96; }
    FontId createFont(const FontRequest&) override { return 0; }
    int measureText(FontId, const std::string&) override { return 0; }
    Image renderTextCoverage(FontId, const std::string&) override { return {}; }

    std::int32_t elapsedMs() override { return 0; }

    ChildStart createProcess(const std::string&, ShowState, bool) override { return {}; }
    ChildStart shellStart(const std::string&, const std::string&, ShowState, bool) override { return {}; }
    void terminateProcess(ProcessHandle, std::uint32_t) override {}
    void closeProcess(ProcessHandle) override {}
};

}  // namespace kestomat
