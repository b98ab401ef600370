/*
 * Runs the whole launcher against a scripted fake platform and checks the calls it makes, from
 * start-up through the main loop to the ways out. A test fills in examines (keyboard and pad
 * states, one a pass), events and the flags that make a step fail, then calls run, which turns the
 * exception that ends the launcher into an exit code. The recorded calls are compared in full, or
 * cut down by wayOut to those that matter for leaving. Window placement is checked apart from
 * this, as plain arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "launcher/Launcher.h"
#include "platform/WindowPlacement.h"

namespace kestomat {
namespace {

using testing::Examine;
using testing::FakePlatform;
using testing::ProcessEnded;
using testing::ScriptEnded;

constexpr int stillRunning = -1;

int run(FakePlatform& platform) {
    try {
        runLauncher(platform);
    } catch (const ProcessEnded& ended) {
        return ended.exitCode;
    } catch (const ScriptEnded&) {
        return stillRunning;
    }
    return -2;  // unreachable: runLauncher never returns
}

const std::string stopPlayer = "terminateProcess " + std::to_string(FakePlatform::playerProcess);
const std::string fullScreenStart = "createProcess \"winuae.exe\" -f orbiton-start3.uae normal";
const std::string desktopStart = "createProcess \"winuae.exe\" -f orbiton-start3_win.uae normal";

// The calls that matter to a way out, in order.
std::vector<std::string> wayOut(const FakePlatform& p) {
    // rfind(text, 0) == 0 is a prefix test, since the search can only match at position 0. The
    // player's start, shell starts and the release of the claim are dropped here, so tests that
    // care about them look at p.calls directly.
    std::vector<std::string> out;
    for (const auto& c : p.calls)
        if (c.rfind("terminateProcess", 0) == 0 || c.rfind("createProcess \"winuae", 0) == 0 ||
            c.rfind("closeProcess", 0) == 0 || c.rfind("showMessageBox", 0) == 0 || c == "releasePads" ||
            c == "releaseAll" ||
            c.rfind("endProcess", 0) == 0)
            out.push_back(c);
    return out;
}

TEST(Launcher, StartsUpInOrderAndShowsNothingBeforeTheLoop) {
    FakePlatform p;
    p.examines = {};  // stop at the first examine
    EXPECT_EQ(run(p), stillRunning);
    // The player starts before the window opens, so a window or surface failure has a player to
    // stop. The list ends with examineKeyboard because the call is recorded before the script runs
    // out.
    const std::vector<std::string> expected = {
        "claimLauncher Kestomat.Launcher 250",
        "initDrawingEnvironment",
        "initKeyboard",
        "registerFont cbm.ttf",
        "createProcess \"vsid.exe\" -soundvolume 50 84.sid hidden tied",
        "openLauncherWindow Kestomat V0.1 640x480",
        "openSurface 640x480",
        "uploadToSurface",
        "examineKeyboard",
    };
    EXPECT_EQ(p.calls, expected);
}

struct LoopCase {
    const char* name;
    std::deque<Examine> examines;
    std::deque<WindowEvent> events;
    std::vector<std::string> expectedWayOut;  // empty: still running when the script ends
};

TEST(Launcher, MainLoopWaysOut) {
    const Examine none{true, {}};
    // The numbers are key codes: 1 is Escape, 2 the 1 key and 3 the 2 key.
    const Examine hold1{true, {2}}, hold2{true, {3}}, hold12{true, {2, 3}};
    const Examine escape{true, {1}};
    // The first field says whether the examine worked; with false, the keys listed after it must
    // be ignored.
    const Examine escapeFailed{false, {1}};
    // A pad that is not pressed is still listed, with no button held. That differs from no pad at
    // all: a button counts only after the pad has been seen with it up, so the rows that expect a
    // pad's choice begin with padUp.
    const auto withPad = [](std::set<int> keys, PadButton button, bool pressed) {
        return Examine{true, std::move(keys), {{1, pressed ? padButtonBit(button) : PadButtons{0}}}};
    };
    const Examine padUp = withPad({}, PadButton::south, false), padA = withPad({}, PadButton::south, true),
                  padX = withPad({}, PadButton::west, true), padB = withPad({}, PadButton::east, true),
                  padAHold1 = withPad({2}, PadButton::south, true), padXHold1 = withPad({2}, PadButton::west, true);
    const std::vector<std::string> endQuietly = {stopPlayer, "releaseAll", "endProcess 0"};
    // The game starts once the music has stopped and the pads have been handed back.
    const auto startGame = [](const std::string& emulatorStart) {
        return std::vector<std::string>{stopPlayer, "releasePads", emulatorStart,
                                        "closeProcess " + std::to_string(FakePlatform::emulatorProcess), "releaseAll",
                                        "endProcess 0"};
    };
    const std::vector<std::string> startFullScreen = startGame(fullScreenStart), startDesktop = startGame(desktopStart);
    // A choice is made when a key is let go: {hold1, none} has the 1 key down in the first pass
    // and up in the second, which starts full screen. Things let go in one pass must agree, so A
    // with the 1 key starts full screen, while X with the 1 key starts nothing. Rows with an empty
    // expected list run until the script is used up.
    const std::vector<LoopCase> cases = {
        {"1 let go starts full screen", {hold1, none}, {},
         startFullScreen},
        {"2 let go starts the desktop screen", {hold2, none}, {},
         startDesktop},
        {"holding 1 starts nothing", {hold1, hold1, hold1}, {}, {}},
        {"1 and 2 let go together start nothing", {hold12, none, none}, {}, {}},
        {"1 let go while Escape is held still starts the game", {hold1, escape}, {},
         startFullScreen},
        {"Escape held ends", {none, escape}, {}, endQuietly},
        {"Escape in a failed examine is not seen", {escapeFailed, escapeFailed}, {}, {}},
        {"close request ends after the message before it", {none}, {WindowEvent::message, WindowEvent::closeRequest},
         endQuietly},
        {"other messages keep the loop going", {none, none}, {WindowEvent::message, WindowEvent::message}, {}},
        {"a pad's A let go starts full screen", {padUp, padA, padUp}, {},
         startFullScreen},
        {"a pad's X let go starts the desktop screen", {padUp, padX, padUp}, {},
         startDesktop},
        {"a pad's B let go ends without the game", {padUp, padB, padUp}, {}, endQuietly},
        {"A held when the pad is first seen starts nothing", {padA, padUp, padUp}, {}, {}},
        {"A and the 1 key let go together start full screen once", {padUp, padAHold1, padUp}, {},
         startFullScreen},
        {"X and the 1 key let go together start nothing", {padUp, padXHold1, padUp}, {}, {}},
    };
    for (const auto& c : cases) {
        FakePlatform p;
        p.examines = c.examines;
        p.events = c.events;
        const int exitCode = run(p);
        EXPECT_EQ(wayOut(p), c.expectedWayOut) << c.name;
        EXPECT_EQ(exitCode, c.expectedWayOut.empty() ? stillRunning : 0) << c.name;
        if (!c.expectedWayOut.empty() && c.expectedWayOut[0] == stopPlayer)
            EXPECT_EQ(p.terminatedWith, 0xFFFFFFFFu) << c.name;
    }
}

TEST(Launcher, EachPassDrainsUntilAWaitRunsOutThenStepsTheTicker) {
    FakePlatform p;
    p.examines = {Examine{}, Examine{}};
    p.events = {WindowEvent::message, WindowEvent::message};
    p.presentations = 1;  // the first drain painted the title
    run(p);
    std::vector<std::string> loop;
    const auto first = std::find(p.calls.begin(), p.calls.end(), "examineKeyboard");
    for (auto it = first; it != p.calls.end(); ++it) loop.push_back(*it);
    // The first pass waits three times: two waits return the scripted messages and the third runs
    // out, which ends the drain. The second pass finds no message left, so its first wait already
    // runs out.
    const std::vector<std::string> expected = {
        "examineKeyboard",   "examinePads", "waitWindowEvent 1", "waitWindowEvent 1", "waitWindowEvent 1",
        "createFont cbm 13", "measureText", "drawOnWindow 0,460", "examineKeyboard",  "examinePads",
        "waitWindowEvent 1",
    };
    // The second pass draws only if the overlay still changes the rows; the
    // script ends at its third examine.
    ASSERT_GE(loop.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(loop.begin(), loop.begin() + static_cast<long>(expected.size())), expected);
}

TEST(Launcher, TheTickerMakesItsFontAtTheFirstPassAndRendersItsTextAtTheFirstStepOnce) {
    FakePlatform p;
    p.examines = {Examine{}, Examine{}, Examine{}, Examine{}, Examine{}};
    p.presentations = 1;
    // With the clock at 100 twice, no time has passed by the second pass; the third reading is one
    // millisecond past the threshold.
    p.clock = {100, 100, 100 + tickerStepNeedsMoreThanMs + 1};  // the third pass steps, and the later ones
    run(p);
    std::vector<std::string> text;  // each pass's start, and the ticker's text calls
    for (const auto& c : p.calls)
        if (c == "examineKeyboard" || c.rfind("createFont", 0) == 0 || c == "measureText" || c == "renderTextCoverage")
            text.push_back(c);
    // Five examines are scripted, yet examineKeyboard appears six times, as the last call is
    // recorded before the run ends. The font is made in the first pass and the text rendered in
    // the third; neither happens again in the later passes.
    const std::vector<std::string> expected = {
        "examineKeyboard", "createFont cbm 13", "measureText", "examineKeyboard", "examineKeyboard",
        "renderTextCoverage", "examineKeyboard", "examineKeyboard", "examineKeyboard",
    };
    EXPECT_EQ(text, expected);
}

struct StartUpCase {
    const char* name;
    void (*arrange)(FakePlatform&);
    std::vector<std::string> expectedWayOut;
    bool playerStarted;
};

// A failure before the player is started leaves nothing to stop, while a missing window or surface
// comes after it and has to terminate the player. The exit code is 0 in each case, so only the
// calls tell a failed start from a normal end.
TEST(Launcher, StartUpFailures) {
    const std::string environmentBox = "showMessageBox Error: Can't open screen & sprite environment!";
    const std::string surfaceBox = "showMessageBox Error: Ups! Irgendwie geht das nicht";
    const std::vector<StartUpCase> cases = {
        {"no drawing environment", [](FakePlatform& p) { p.drawingEnvironmentWorks = false; },
         {environmentBox, "releaseAll", "endProcess 0"}, false},
        {"no keyboard", [](FakePlatform& p) { p.keyboardWorks = false; },
         {environmentBox, "releaseAll", "endProcess 0"}, false},
        {"no window: the player is stopped, no message", [](FakePlatform& p) { p.windowOpens = false; },
         {stopPlayer, "releaseAll", "endProcess 0"}, true},
        {"no surface: the message first, then the player stops", [](FakePlatform& p) { p.surfaceOpens = false; },
         {surfaceBox, stopPlayer, "releaseAll", "endProcess 0"}, true},
    };
    for (const auto& c : cases) {
        FakePlatform p;
        c.arrange(p);
        EXPECT_EQ(run(p), 0) << c.name;
        EXPECT_EQ(wayOut(p), c.expectedWayOut) << c.name;
        EXPECT_EQ(!p.callsStartingWith("createProcess \"vsid").empty(), c.playerStarted) << c.name;
        EXPECT_TRUE(p.callsStartingWith("createProcess \"winuae").empty()) << c.name;
    }
    // Both environment failures show the same box and wayOut does not keep initKeyboard, so the
    // order of the two steps is checked from the raw calls.
    FakePlatform noDrawing;
    noDrawing.drawingEnvironmentWorks = false;
    run(noDrawing);
    EXPECT_TRUE(noDrawing.callsStartingWith("initKeyboard").empty()) << "the keyboard is tried only after drawing";
}

TEST(Launcher, ASecondStartShowsTheFirstLauncherAndStartsNothing) {
    FakePlatform p;
    p.claim = LauncherClaim::heldElsewhere;
    EXPECT_EQ(run(p), 0);
    // The full list also shows what must be absent: no drawing environment, no player, and no
    // releaseLauncherClaim, since this launcher never held the claim.
    const std::vector<std::string> expected = {"claimLauncher Kestomat.Launcher 250",
                                               "showClaimingLauncher Kestomat V0.1", "releaseAll", "endProcess 0"};
    EXPECT_EQ(p.calls, expected);
}

TEST(Launcher, EveryWayOutLetsGoOfTheClaimBeforeTheChildren) {
    // Let go first, so that a start meanwhile (the emulator starting) is the launcher again.
    struct Case {
        const char* name;
        void (*arrange)(FakePlatform&);
    };
    const Case cases[] = {
        {"1", [](FakePlatform& p) { p.examines = {Examine{true, {2}}, Examine{}}; }},
        {"Escape", [](FakePlatform& p) { p.examines = {Examine{true, {1}}}; }},
        {"a close request", [](FakePlatform& p) { p.events = {WindowEvent::closeRequest}; }},
        {"a pad's B",
         [](FakePlatform& p) {
             p.examines = {Examine{true, {}, {{1, 0}}}, Examine{true, {}, {{1, padButtonBit(PadButton::east)}}},
                           Examine{true, {}, {{1, 0}}}};
         }},
        {"no window", [](FakePlatform& p) { p.windowOpens = false; }},
        {"no surface", [](FakePlatform& p) { p.surfaceOpens = false; }},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        // Set before arrange so that a case may replace it. The close request needs this one pass,
        // because the loop examines the keyboard before it waits for events.
        p.examines = {Examine{}};
        c.arrange(p);
        EXPECT_EQ(run(p), 0) << c.name;
        const auto letGo = std::find(p.calls.begin(), p.calls.end(), "releaseLauncherClaim");
        // Stop here when the claim was never released, as the loop below would then walk through
        // the entire log.
        ASSERT_NE(letGo, p.calls.end()) << c.name;
        EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "releaseLauncherClaim"), 1) << c.name;
        for (auto later = p.calls.begin(); later != letGo; ++later)
            EXPECT_TRUE(later->rfind("terminateProcess", 0) != 0 && later->rfind("createProcess \"winuae", 0) != 0)
                << c.name << ": " << *later << " came before the claim was let go";
        // Gives the ordering check its weight: if no player were terminated, the loop above could
        // pass with nothing to compare.
        EXPECT_FALSE(p.callsStartingWith("terminateProcess").empty()) << c.name;
    }
}

TEST(Launcher, WithoutAPlayerEveryWayOutStillEndsWithZero) {
    for (const std::deque<Examine>& examines :
         {std::deque<Examine>{Examine{true, {1}}}, std::deque<Examine>{Examine{true, {2}}, Examine{}}}) {
        FakePlatform p;
        p.playerStarts = false;
        p.examines = examines;
        EXPECT_EQ(run(p), 0);
        EXPECT_TRUE(p.callsStartingWith("terminateProcess").empty());
        EXPECT_EQ(p.callsStartingWith("shellStart vsid.exe").size(), 1u) << "the shell start is tried once";
    }
}

TEST(WindowPlacement, CentresTheOuterFrameAndKeepsLargeWindowsOnScreen) {
    struct Case {
        int screenW, screenH, outerW, outerH, left, top;
    };
    // Each coordinate is half the free space and not below 0. For 1024x768, (1024 - 646) / 2 = 189
    // and (768 - 509) / 2 = 129.5, taken as 129. At 800x480 the width leaves 154, so left is 77,
    // while the height is 29 short and top stays at 0.
    const Case cases[] = {
        {1024, 768, 646, 509, 189, 129},  // halves rounded down
        {1920, 1080, 646, 509, 637, 285},
        {640, 480, 646, 509, 0, 0},       // larger than the screen: at its edges
        {800, 480, 646, 509, 77, 0},
        {646, 509, 646, 509, 0, 0},
    };
    for (const auto& c : cases) {
        const WindowOrigin o = windowPlacement(c.screenW, c.screenH, c.outerW, c.outerH);
        EXPECT_EQ(o.left, c.left) << c.screenW << "x" << c.screenH;
        EXPECT_EQ(o.top, c.top) << c.screenW << "x" << c.screenH;
    }
}

}  // namespace
}  // namespace kestomat
