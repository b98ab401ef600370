/*
 * Feeds a test's prepared answers to the code under test and keeps what that code passed in. A
 * test fills the script fields, runs the code until it returns or an exception unwinds it, then
 * compares the record fields. Most overrides first append a line to calls, so one list shows the
 * order across windows, fonts, surfaces and processes. Keyboard and pad answers are linked:
 * examineKeyboard takes the next pass from the queue and leaves its pad half for examinePads.
 * Calls not overridden here behave as in NullPlatform.
 */
#pragma once
// A Platform that records what the launcher asks of it, in order, and answers
// from a script. endProcess throws ProcessEnded so a test can see the exit.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/NullPlatform.h"

namespace kestomat::testing {

struct ProcessEnded {
    int exitCode;
};
// Thrown by examineKeyboard when no pass is left, which breaks a polling loop that would otherwise
// go on; the test catches it as the normal end of its script.
struct ScriptEnded {};

// One pass's snapshots: the keyboard's, then the game controllers'.
struct Examine {
    bool ok = true;
    std::set<int> held;
    PadStates pads;
    bool padsOk = true;
};

class FakePlatform : public NullPlatform {
public:
    // --- script ---
    LauncherClaim claim = LauncherClaim::claimed;
    bool drawingEnvironmentWorks = true;
    bool keyboardWorks = true;
    bool windowOpens = true;
    bool surfaceOpens = true;
    bool playerStarts = true;       // createProcess for vsid.exe
    // Also decides any other command line that does not contain vsid.exe.
    bool emulatorStarts = true;     // createProcess for winuae.exe
    bool shellStarts = false;       // the fallback
    ProcessHandle shellProcess = 0; // what a shell start reports
    bool fontRegisters = true;
    std::deque<Examine> examines;   // one per pass; running out ends the script
    std::deque<WindowEvent> events; // waitWindowEvent results in order, then none
    std::map<int, std::string> characters{{2, "1"}, {3, "2"}, {4, "3"}, {30, "a"}};
    std::deque<std::int32_t> clock; // elapsedMs readings; the last one repeats
    unsigned presentations = 0;
    int dpi = 96;
    int textWidth = 100;
    Image textCoverage;

    // --- record ---
    std::vector<std::string> calls;
    std::vector<std::pair<Image, int>> windowDraws;  // image, y
    std::vector<RowSpan> changedRows;                // of each draw
    Image uploaded;
    // Kept to compare addresses, while uploaded holds the contents at the time of the call.
    // Following the pointer needs the caller's picture to be still alive.
    const Image* uploadedFrom = nullptr;  // the picture the surface goes on reading from
    FontRequest fontRequest;
    std::uint32_t terminatedWith = 0;
    std::vector<std::string> traces;

    // The two handles differ so the record tells which child was meant. They are logged in
    // decimal: the player as 1309, the emulator as 174.
    static constexpr ProcessHandle playerProcess = 0x51D;
    static constexpr ProcessHandle emulatorProcess = 0xAE;

    LauncherClaim claimLauncher(const std::string& name, int waitMs) override {
        log("claimLauncher " + name + " " + std::to_string(waitMs));
        return claim;
    }
    void showClaimingLauncher(const std::string& title) override { log("showClaimingLauncher " + title); }
    void releaseLauncherClaim() override { log("releaseLauncherClaim"); }
    // The comma operator logs first and then yields the scripted answer, so a failing call is
    // recorded too.
    bool initDrawingEnvironment() override { return log("initDrawingEnvironment"), drawingEnvironmentWorks; }
    bool initKeyboard() override { return log("initKeyboard"), keyboardWorks; }
    bool openLauncherWindow(const std::string& title, int w, int h) override {
        log("openLauncherWindow " + title + " " + std::to_string(w) + "x" + std::to_string(h));
        return windowOpens;
    }
    // Returns at once whatever the timeout; the requested wait is visible only in the logged text.
    WindowEvent waitWindowEvent(int timeoutMs) override {
        log("waitWindowEvent " + std::to_string(timeoutMs));
        if (events.empty()) return WindowEvent::none;
        WindowEvent e = events.front();
        events.pop_front();
        return e;
    }
    // Consumes one pass per call, even when that pass reports failure through ok. With the queue
    // empty it throws after logging and before touching held. Scan codes index held directly, so a
    // script must stay within its range.
    bool examineKeyboard(KeyboardState& held) override {
        log("examineKeyboard");
        if (examines.empty()) throw ScriptEnded{};
        Examine e = examines.front();
        examines.pop_front();
        held.fill(false);
        for (int k : e.held) held[k] = true;
        lastPads_ = e.pads;
        lastPadsOk_ = e.padsOk;
        return e.ok;
    }
    // Repeats the pads of the latest keyboard pass without consuming anything, so the code under
    // test must examine the keyboard first. Before any pass it gives default pads and true.
    bool examinePads(PadStates& pads) override {
        log("examinePads");
        pads = lastPads_;
        return lastPadsOk_;
    }
    void releasePads() override { log("releasePads"); }
    // Not logged, so key lookups do not disturb comparisons of calls. A scan code missing from the
    // map gives an empty string.
    std::string keyCharacter(int scanCode) override {
        auto it = characters.find(scanCode);
        return it == characters.end() ? "" : it->second;
    }
    void showMessageBox(const std::string& title, const std::string& text) override {
        log("showMessageBox " + title + ": " + text);
    }
    // Kept apart from calls, so a trace does not show up in an expected call sequence.
    void traceFailure(const std::string& line) override { traces.push_back(line); }
    void releaseAll() override { log("releaseAll"); }
    [[noreturn]] void endProcess(int exitCode) override {
        log("endProcess " + std::to_string(exitCode));
        // The throw also keeps the noreturn promise: control never comes back to the caller.
        throw ProcessEnded{exitCode};
    }

    bool openSurface(int w, int h) override {
        log("openSurface " + std::to_string(w) + "x" + std::to_string(h));
        return surfaceOpens;
    }
    void uploadToSurface(const Image& picture) override {
        log("uploadToSurface");
        uploaded = picture;
        uploadedFrom = &picture;
    }
    unsigned surfacePresentations() override { return presentations; }
    // The logged text has only the position. The image and its changed rows go to two vectors that
    // grow together, so the same index in both describes one draw.
    void drawOnWindow(const Image& image, int x, int y, RowSpan changed) override {
        log("drawOnWindow " + std::to_string(x) + "," + std::to_string(y));
        windowDraws.emplace_back(image, y);
        changedRows.push_back(changed);
    }

    FontRegistration registerFont(const std::string& fileName) override {
        log("registerFont " + fileName);
        return fontRegisters ? FontRegistration{1, 0} : FontRegistration{0, 2};
    }
    int displayDpiY() override { return dpi; }
    FontId createFont(const FontRequest& request) override {
        fontRequest = request;
        log("createFont " + request.face + " " + std::to_string(request.characterHeightPx));
        return 7;
    }
    int measureText(FontId, const std::string&) override { return log("measureText"), textWidth; }
    Image renderTextCoverage(FontId, const std::string&) override { return log("renderTextCoverage"), textCoverage; }

    // With clock {0, 40} the readings are 0, 40, 40 and so on, because the last entry is never
    // removed; an empty clock reads 0. Not logged.
    std::int32_t elapsedMs() override {
        if (clock.empty()) return 0;
        std::int32_t now = clock.front();
        if (clock.size() > 1) clock.pop_front();
        return now;
    }

    // The show state and tie become part of the text, as in "createProcess vsid.exe hidden tied".
    // The search for vsid.exe anywhere in the command line picks both the switch that decides
    // success and the handle returned.
    ChildStart createProcess(const std::string& commandLine, ShowState show, bool tied) override {
        log("createProcess " + commandLine + (show == ShowState::hidden ? " hidden" : " normal") +
            (tied ? " tied" : ""));
        const bool player = commandLine.find("vsid.exe") != std::string::npos;
        if (player ? !playerStarts : !emulatorStarts) return {false, 0, 2};
        return {true, player ? playerProcess : emulatorProcess, 0};
    }
    // shellProcess is reported only when shellStarts is true; left at 0, it scripts a start that
    // succeeds without giving a process handle.
    ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show,
                          bool tied) override {
        log("shellStart " + file + " | " + parameters + (show == ShowState::hidden ? " hidden" : " normal") +
            (tied ? " tied" : ""));
        if (!shellStarts) return {false, 0, 1155};
        return {true, shellProcess, 0};
    }
    // The exit code is not in the logged text; terminatedWith holds that of the latest call.
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override {
        log("terminateProcess " + std::to_string(process));
        terminatedWith = exitCode;
    }
    void closeProcess(ProcessHandle process) override { log("closeProcess " + std::to_string(process)); }

    // Calls whose text starts with `prefix`, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start, so "release" finds
        // "releasePads" and "releaseAll" but not a line with that word further in.
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    void log(std::string call) { calls.push_back(std::move(call)); }

    // Carries the pad half of a pass from examineKeyboard to examinePads.
    PadStates lastPads_;
    bool lastPadsOk_ = true;
};

}  // namespace kestomat::testing
