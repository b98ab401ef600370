// The process entry on Windows: the launcher runs on the Windows adapter.

#include "platform/windows/WindowsPlatform.h"

#include "launcher/Launcher.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything loads a library: none from the program's own folder.
    kestomat::restrictLibrarySearchToSystemFolder();
    kestomat::WindowsPlatform platform(instance);
    kestomat::runLauncher(platform);
}
