#pragma once
// The Windows adapter: the one implementation of Platform.h. Every system
// resource the launcher uses is made, held and released here, one source file
// per concern:
//
//   SessionClaim    one launcher at a time in the user's desktop session
//   Window.cpp      the launcher window, its messages, the event wait (MessageWait.h)
//   Keyboard.cpp    DirectInput 8, polled; characters through the thread's layout
//   GameControllers game controllers through SDL 3, on a thread of their own
//                   started once the title shows or is given up; read only
//                   while the window is in front. That thread is the only
//                   one of ours besides the launcher's, and SDL starts none
//                   of its own; every Platform call comes from the launcher's.
//   TitleSurface    a Direct3D 9 device on the window itself, its back buffer
//                   presented on repaint; a lost device brought back (the decisions
//                   are SurfaceRecovery's, in portable code). It tells this adapter
//                   when the title was first presented or given up.
//   Drawing.cpp     GDI: one copy onto the window, fonts, text coverage
//   Clock.cpp       the performance counter in milliseconds
//   Processes.cpp   CreateProcessW, the shell's fallback, the kill-on-close job
//   MessageBox.cpp  the error box, and the debug-output trace
//   Lifetime.cpp    making the adapter and releasing everything it holds
//   Utf16           UTF-8 to UTF-16 and back
//   SystemLibraries d3d9, dinput8, winmm, shell32 and ole32 from the
//                   system folder only (and every library SDL loads)
//   Direct3DSource.cpp, DirectInputSource.cpp
//                   kestomat.exe's Direct3D and DirectInput: the system's. The
//                   faults build (kestomat_faults.exe, tests/e2e/faults) links
//                   sources of its own in their place: a Direct3D that fails
//                   on request; the keyboard's DirectInput the system's as
//                   here; and, on the controllers' thread, scripted game
//                   controllers added to the DirectInput that SDL makes there
//                   through COM.
//
// Implemented: everything Platform.h promises, on Windows 7 and later (64-bit;
// nothing here stops a 32-bit build), and under Wine 8.
//
// Not implemented, on purpose: exclusive full screen; display-scaling
// awareness (the manifest declares none, so the system scales the window and
// the ticker font follows the resolution it reports); keyboard input through
// window messages (the launcher polls); removing the registered font.
//
// Known limits:
// - The title surface is the window's whole client area, not a child window:
//   a Direct3D device in a child window shows nothing under Wine.
// - Under Wine, making a Direct3D object takes 200-400 ms, so replacing a
//   broken device stalls the loop that long for each attempt.
// - Under Wine no outside action loses a windowed device; the recovery has run
//   against the real Direct3D with injected losses only (kestomat_faults.exe).
// - Under Wine, game controllers have been read only through a scripted XInput
//   library and scripted DirectInput devices of the tests'; pads read over
//   HID, Steam Input and real hot-plug are untried there.
// - The system-folder search needs Windows 8, or Windows 7 with its loader
//   update; without it the libraries are loaded by full path from the system
//   folder instead, and the current folder leaves the search order (but not
//   that of the children, which are started with the standard order).
// - A child tied to the launcher runs untied where the launcher already sits
//   in a job that admits no other (Windows 7 does not nest jobs).

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/CounterClock.h"
#include "platform/windows/GameControllers.h"
#include "platform/windows/SessionClaim.h"
#include "platform/windows/SystemLibraries.h"
#include "platform/windows/TitleSurface.h"

namespace kestomat {

// The launcher window's class: its own windows are made of it, and a second
// start finds the first launcher's window by it.
inline constexpr wchar_t launcherWindowClass[] = L"KestomatLauncherWindow";

// One line for whoever looks into what the user is not told (traceFailure's
// output), from any thread.
void writeDebugTrace(const std::string& line);

// It is its title surface's owner too: traceFailure and elapsedMs serve both.
class WindowsPlatform final : public Platform, private TitleSurfaceOwner {
public:
    explicit WindowsPlatform(HINSTANCE instance);
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // Launcher
    LauncherClaim claimLauncher(const std::string& name, int waitMs) override;
    void showClaimingLauncher(const std::string& title) override;
    void releaseLauncherClaim() override;
    bool initDrawingEnvironment() override { return surface_.prepareDirect3D(); }
    bool initKeyboard() override;
    bool openLauncherWindow(const std::string& title, int clientWidth, int clientHeight) override;
    WindowEvent waitWindowEvent(int timeoutMs) override;
    bool examineKeyboard(KeyboardState& held) override;
    bool examinePads(PadStates& pads) override;
    void releasePads() override;
    std::string keyCharacter(int scanCode) override;
    void showMessageBox(const std::string& title, const std::string& text) override;
    void traceFailure(const std::string& line) override;
    void releaseAll() override;
    [[noreturn]] void endProcess(int exitCode) override;

    // Title screen
    bool openSurface(int width, int height) override { return surface_.open(window_, width, height); }
    void uploadToSurface(const Image& picture) override { surface_.upload(picture); }
    unsigned surfacePresentations() override { return surface_.presentations(); }

    // Window drawing
    void drawOnWindow(const Image& image, int x, int y, RowSpan changed) override;

    // Fonts
    FontRegistration registerFont(const std::string& fileName) override;
    int displayDpiY() override;
    FontId createFont(const FontRequest& request) override;
    int measureText(FontId font, const std::string& text) override;
    Image renderTextCoverage(FontId font, const std::string& text) override;

    // Clock
    std::int32_t elapsedMs() override;

    // Processes
    ChildStart createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) override;
    ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show,
                          bool tiedToLauncher) override;
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override;
    void closeProcess(ProcessHandle process) override;

private:
    // A 32-bit top-down DIB section, rows of width * 4 bytes (B, G, R, X).
    struct DibSection {
        HBITMAP bitmap = nullptr;
        std::uint8_t* bits = nullptr;
        int width = 0;
        int height = 0;
    };

    // Window.cpp
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool windowNotMade(const char* why);
    void releaseWindow();

    // Keyboard.cpp
    bool bindKeyboard();
    bool readKeyboard();
    void releaseKeyboard();

    // TitleSurfaceOwner. The game controllers are first looked for once the
    // title has been presented: before that, loading and listing them would
    // only delay it. Without the picture the keys work, so the controllers
    // must too.
    void titleFirstPresented() override { controllers_.start(); }
    void titleGivenUp() override { controllers_.start(); }

    // Drawing.cpp
    HDC memoryDc();
    HFONT fontFor(FontId font) const;
    bool makeDib(DibSection& dib, int width, int height);  // into an empty one
    static void releaseDib(DibSection& dib);
    void releaseImages();
    void releaseFonts();

    // Processes.cpp
    void tieToLauncher(HANDLE process, const std::string& child);

    HINSTANCE instance_;
    SessionClaim sessionClaim_;
    TimePeriodFunction timeEndPeriod_ = nullptr;  // set while the 1 ms resolution is held

    // Window
    ATOM windowClass_ = 0;
    HWND window_ = nullptr;
    std::deque<WindowEvent> queuedEvents_;

    // Keyboard: the state of the last successful examine, one byte a scan code.
    IDirectInput8W* directInput_ = nullptr;
    IDirectInputDevice8W* keyboard_ = nullptr;
    bool keyboardBound_ = false;
    std::array<BYTE, 256> keys_{};

    // Game controllers, started once the title has been presented or given up
    GameControllers controllers_;

    TitleSurface surface_{*this};

    // Drawing and fonts; the memory DC and the resolution are made and read
    // at their first use.
    static constexpr int defaultDpiY = 96;  // when the display cannot be asked
    HDC memoryDc_ = nullptr;
    HGDIOBJ memoryDcBitmap_ = nullptr;
    HGDIOBJ memoryDcFont_ = nullptr;
    // The last three-byte image drawn on the window, four bytes a pixel.
    std::vector<std::uint32_t> widened_;
    std::vector<HFONT> fonts_;
    int dpiY_ = 0;  // 0 until read

    CounterClock clock_;

    // Processes; the shell fallback's functions, loaded on its first use.
    std::vector<HANDLE> jobs_;
    ShellExecuteExFunction shellExecuteEx_ = nullptr;
    CoUninitializeFunction coUninitialize_ = nullptr;  // set while COM is initialised here
};

}  // namespace kestomat
