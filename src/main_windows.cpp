// The process entry on Windows: the launcher runs on the Windows adapter.

#include "platform/windows/WindowsPlatform.h"

#include "launcher/Launcher.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    kestomat::WindowsPlatform platform(instance);
    kestomat::runLauncher(platform);
}
