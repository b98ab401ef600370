/*
 * Checks how the tune player and the emulator are started as child processes, using a fake
 * platform that records its calls as text and whose flags decide which starts succeed. A start
 * tries createProcess first and turns to shellStart when that fails. The player's process is kept
 * in the returned TunePlayer so that stopTunePlayer can terminate it later, while the emulator's
 * handle is closed as soon as it has started. When both starts fail, the result is a trace line
 * and no process.
 */
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "children/ChildPrograms.h"

namespace kestomat {
namespace {

using testing::FakePlatform;

TEST(ChildPrograms, CommandLinesQuoteTheProgramAndKeepTheParameters) {
    EXPECT_EQ(childCommandLine(tunePlayerProgram, tunePlayerParameters), "\"vsid.exe\" -soundvolume 50 84.sid");
    EXPECT_EQ(childCommandLine(emulatorProgram, emulatorParameters(EmulatorConfiguration::fullScreen)),
              "\"winuae.exe\" -f orbiton-start3.uae");
    EXPECT_EQ(childCommandLine(emulatorProgram, emulatorParameters(EmulatorConfiguration::desktopScreen)),
              "\"winuae.exe\" -f orbiton-start3_win.uae");
}

TEST(ChildPrograms, ThePlayerIsStartedHiddenTiedAndHeld) {
    FakePlatform p;
    const TunePlayer player = startTunePlayer(p);
    EXPECT_EQ(player.process, FakePlatform::playerProcess);
    EXPECT_EQ(p.calls, std::vector<std::string>{"createProcess \"vsid.exe\" -soundvolume 50 84.sid hidden tied"});
    stopTunePlayer(p, player);
    EXPECT_EQ(p.calls.back(), "terminateProcess " + std::to_string(FakePlatform::playerProcess));
    // The exit code given to the player is -1 seen as an unsigned 32-bit number.
    EXPECT_EQ(p.terminatedWith, 0xFFFFFFFFu);
}

TEST(ChildPrograms, TheEmulatorIsShownNormallyAndLetGo) {
    FakePlatform p;
    launchEmulator(p, EmulatorConfiguration::desktopScreen);
    // Nothing keeps the emulator's handle after the launch, so closeProcess has to follow the
    // start directly.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"createProcess \"winuae.exe\" -f orbiton-start3_win.uae normal",
                                                 "closeProcess " + std::to_string(FakePlatform::emulatorProcess)}));
}

TEST(ChildPrograms, TheShellIsTheFallbackAndItsHandleIsHeldOrClosed) {
    FakePlatform p;
    p.playerStarts = false;
    p.emulatorStarts = false;
    p.shellStarts = true;
    p.shellProcess = 0x77;
    const TunePlayer player = startTunePlayer(p);
    EXPECT_EQ(player.process, 0x77u);
    launchEmulator(p, EmulatorConfiguration::fullScreen);
    EXPECT_EQ(p.callsStartingWith("shellStart"),
              (std::vector<std::string>{"shellStart vsid.exe | -soundvolume 50 84.sid hidden tied",
                                        "shellStart winuae.exe | -f orbiton-start3.uae normal"}));
    // 0x77 is 119 in decimal, so the handle closed is the one the shell start reported.
    EXPECT_EQ(p.calls.back(), "closeProcess 119");
    EXPECT_TRUE(p.traces.empty()) << "a start through the shell is no failure";
}

TEST(ChildPrograms, AProgramThatStartsNeitherWayLeavesOneTraceLineWithBothErrors) {
    FakePlatform p;
    p.emulatorStarts = false;  // error 2 directly, 1155 through the shell
    launchEmulator(p, EmulatorConfiguration::fullScreen);
    EXPECT_EQ(p.traces,
              std::vector<std::string>{"winuae.exe could not be started: error 2 directly, error 1155 through the shell"});
    EXPECT_TRUE(p.callsStartingWith("closeProcess").empty());
}

TEST(ChildPrograms, NoPlayerMeansTheStopDoesNothing) {
    FakePlatform p;
    p.playerStarts = false;
    const TunePlayer failed = startTunePlayer(p);
    EXPECT_TRUE(failed.null());
    p.shellStarts = true;  // a shell start that reports no process: nothing to hold
    p.shellProcess = 0;
    const TunePlayer handleless = startTunePlayer(p);
    EXPECT_TRUE(handleless.null());
    // Forget the start attempts, so that whatever is recorded from here on comes from the two
    // stops.
    p.calls.clear();
    stopTunePlayer(p, failed);
    stopTunePlayer(p, handleless);
    EXPECT_TRUE(p.calls.empty());
}

TEST(ChildPrograms, AFailedEmulatorStartIsSilent) {
    FakePlatform p;
    p.emulatorStarts = false;
    launchEmulator(p, EmulatorConfiguration::fullScreen);
    // The trace line goes to p.traces and is not counted among the calls.
    EXPECT_EQ(p.calls.size(), 2u);  // the process and the shell, nothing closed
    EXPECT_TRUE(p.callsStartingWith("closeProcess").empty());
}

}  // namespace
}  // namespace kestomat
