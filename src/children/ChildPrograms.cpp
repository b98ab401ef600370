#include "children/ChildPrograms.h"

#include <cstdlib>

namespace kestomat {

const char* emulatorParameters(EmulatorConfiguration configuration) {
    switch (configuration) {
        case EmulatorConfiguration::fullScreen: return "-f orbiton-start3.uae";
        case EmulatorConfiguration::desktopScreen: return "-f orbiton-start3_win.uae";
    }
    std::abort();  // not a configuration: every member is named above, and -Wswitch says when one is not
}

std::string childCommandLine(const std::string& program, const std::string& parameters) {
    return "\"" + program + "\" " + parameters;
}

ChildResult startChildProgram(Platform& platform, const std::string& program, const std::string& parameters,
                              ShowState show, bool hold, bool tiedToLauncher) {
    ChildStart start = platform.createProcess(childCommandLine(program, parameters), show, tiedToLauncher);
    if (!start.started) {
        const SystemError directError = start.error;
        start = platform.shellStart(program, parameters, show, tiedToLauncher);
        if (!start.started) {
            platform.traceFailure(program + " could not be started: error " + std::to_string(directError) +
                                  " directly, error " + std::to_string(start.error) + " through the shell");
            return {};
        }
    }
    if (hold) return {true, start.process};
    platform.closeProcess(start.process);
    return {true, 0};
}

TunePlayer startTunePlayer(Platform& platform) {
    // A shell start may report no process handle: then there is nothing to
    // hold, and the later stop has nothing to terminate.
    ChildResult result = startChildProgram(platform, tunePlayerProgram, tunePlayerParameters, ShowState::hidden,
                                           /*hold=*/true, /*tiedToLauncher=*/true);
    return TunePlayer{result.process};
}

void stopTunePlayer(Platform& platform, TunePlayer player) {
    if (player.null()) return;
    platform.terminateProcess(player.process, tunePlayerExitCode);
}

void launchEmulator(Platform& platform, EmulatorConfiguration configuration) {
    startChildProgram(platform, emulatorProgram, emulatorParameters(configuration), ShowState::normal,
                      /*hold=*/false, /*tiedToLauncher=*/false);
}

}  // namespace kestomat
