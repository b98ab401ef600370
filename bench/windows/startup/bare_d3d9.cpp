// bare_d3d9.exe [player]: the least a program needs to put a 640 x 480
// Direct3D 9 picture on the screen the way the launcher does, to measure the
// launcher's start-up and memory against. It is made of the launcher's own
// adapter (WindowsPlatform) and steps, in the launcher's order, leaving out
// only the launcher's own work (DirectInput, the font, decoding the pictures,
// the ticker, composing):
//   the library search narrowed to the system folder; the Direct3D object and
//   the display-mode check; with `player`, the tune player started exactly as
//   the launcher starts it (hidden, its console, tied to this process); the
//   launcher's window; the Direct3D surface on it holding one colour,
//   (32, 192, 96); then the event loop, 1 ms at a time, until a close request.

#include "children/ChildPrograms.h"
#include "platform/windows/WindowsPlatform.h"

#include <cwchar>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    const bool player = commandLine && std::wcsstr(commandLine, L"player") != nullptr;
    kestomat::restrictLibrarySearchToSystemFolder();
    kestomat::WindowsPlatform platform(instance);
    if (!platform.initDrawingEnvironment()) return 1;
    kestomat::TunePlayer tunePlayer;
    if (player) tunePlayer = kestomat::startTunePlayer(platform);
    if (!platform.openLauncherWindow("Bare D3D9", 640, 480)) return 3;
    if (!platform.openSurface(640, 480)) return 5;
    kestomat::Image picture(640, 480, 3);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
        picture.pixels[i] = 96;       // blue
        picture.pixels[i + 1] = 192;  // green
        picture.pixels[i + 2] = 32;   // red
    }
    platform.uploadToSurface(picture);

    while (platform.waitWindowEvent(1) != kestomat::WindowEvent::closeRequest) {
    }
    kestomat::stopTunePlayer(platform, tunePlayer);
    platform.releaseAll();
    return 0;
}
