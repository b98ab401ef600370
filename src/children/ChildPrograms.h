#pragma once
// The two outside programs the launcher runs as child processes: the SID tune
// player, started hidden at start-up and held until it is terminated, and the
// Amiga emulator, started shown with the chosen configuration and let go.
// The launcher only names the programs, the tune and the configuration files
// on command lines; Windows finds the programs, the children find their files.

#include <string>

#include "platform/Platform.h"

namespace kestomat {

// The running tune player's process; the null handle (process 0) means the
// player did not start.
struct TunePlayer {
    ProcessHandle process = 0;
    bool null() const { return process == 0; }
};

enum class EmulatorConfiguration { fullScreen, desktopScreen };

inline constexpr const char* tunePlayerProgram = "vsid.exe";
inline constexpr const char* tunePlayerParameters = "-soundvolume 50 84.sid";
inline constexpr const char* emulatorProgram = "winuae.exe";
inline constexpr std::uint32_t tunePlayerExitCode = 0xFFFFFFFFu;

// "-f orbiton-start3.uae" or "-f orbiton-start3_win.uae".
const char* emulatorParameters(EmulatorConfiguration configuration);

// The program name in double quotes, one blank, the parameters unchanged.
std::string childCommandLine(const std::string& program, const std::string& parameters);

struct ChildResult {
    bool started = false;
    ProcessHandle process = 0;  // held processes only
};

// The one way of starting a child: CreateProcess from the command line, and
// when that fails the shell's default action. Never waits for the child.
// A held start returns the open process handle; otherwise the handle is closed.
// `tiedToLauncher` asks that the child end should the launcher die without
// reaching its end path.
ChildResult startChildProgram(Platform& platform, const std::string& program, const std::string& parameters,
                              ShowState show, bool hold, bool tiedToLauncher);

TunePlayer startTunePlayer(Platform& platform);
void stopTunePlayer(Platform& platform, TunePlayer player);
void launchEmulator(Platform& platform, EmulatorConfiguration configuration);

}  // namespace kestomat
