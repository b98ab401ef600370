#pragma once
// The one door between the launcher's portable rooms (launcher/, presentation/,
// children/) and the operating system. The Windows adapter in platform/windows/
// implements it; the unit tests implement it again as a fake that records calls.
//
// Contract, operation by operation. Everything runs on the launcher's one thread.
// Strings are UTF-8 on this side; the adapter converts them for the system.
// The adapter owns every system resource it hands out and frees them all in
// releaseAll(); nothing here is freed one by one during the run.
//
// Launcher
//   initDrawingEnvironment  true when hardware-accelerated drawing can be set up
//                           (Direct3D 9 can be created and the default adapter offers
//                           a display mode at 32, 16 or 15 bits per pixel).
//   initKeyboard            true when the system keyboard opens for polling its 256
//                           scan codes (DirectInput 8, bound to the window later).
//   openLauncherWindow      opens the one top-level window with this title and client
//                           size, fixed frame with system menu and close box only, no
//                           child clipping, our icon, centred by windowPlacement(),
//                           shown and activated. A close request never destroys it: it
//                           queues closeWindowEvent. False when it cannot be made.
//   waitWindowEvent         1. a queued event first (closeWindowEvent), returned at once;
//                           2. else one pending message of the thread, waiting at most
//                              timeoutMs for one; 0 when none came;
//                           3. a message taken is translated and dispatched, and the
//                              call returns windowMessageEvent for it.
//   examineKeyboard         captures the held state of all 256 scan codes. The keyboard
//                           is bound to the window at the first examine, read
//                           non-exclusively and only while the window is in front.
//                           False when the state cannot be read (another window in
//                           front); a later examine re-acquires by itself.
//   keyCharacter            the text one scan code gives through the thread's active
//                           keyboard layout with the Shift, Ctrl, Alt and Caps Lock state
//                           of the last successful examine; "" when the key gives no
//                           character. (The numeric keypad is not asked here: the
//                           launcher has its own fixed table for it.)
//   showMessageBox          modal box with this title and text, one OK button, no icon;
//                           owned by the foreground window when that is ours, else by
//                           none; returns when dismissed.
//   releaseAll              releases, in this order: the keyboard; the drawing surface
//                           and its environment; the window (it leaves the screen); the
//                           images; the fonts; the timer resolution held for the run.
//   endProcess              ends the process with this exit code. Never returns.
//
// Title screen
//   openSurface             a hardware-accelerated surface over the whole client area of
//                           the window, its back buffer (width x height, the desktop's
//                           pixel format) black. It presents the back buffer by itself,
//                           whenever the window is repainted or resized, and never
//                           otherwise. False when no device can be made for it.
//   uploadToSurface         copies a 3- or 4-byte picture (colour channels only) into the
//                           back buffer at (0, 0). Shows nothing.
//   surfacePresentations    how many times the surface has presented its buffer so far.
//                           Whoever draws on the window over the surface reads it to know
//                           that the title has been painted over its drawing.
//
// Window drawing
//   drawOnWindow            copies the colour channels of an image opaquely onto the
//                           client area with its top-left corner at (x, y), clipped to
//                           the client area, in one draw, over whatever the surface shows.
//
// Fonts
//   addFontResource         AddFontResourceW with this file name as given; the number of
//                           fonts added.
//   broadcastFontChange     SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0).
//   displayDpiY             the display's vertical logical resolution, 96 when it cannot
//                           be read. The adapter reads it once, when it is made.
//   createFont              a font by the request; FontId 0 when it cannot be made, and
//                           then text is measured and rendered in the system's default font.
//   measureText             the width in pixels of the whole text in one piece.
//   renderTextCoverage      the text rendered white on opaque black in one piece, 3 bytes a
//                           pixel: each byte is the renderer's coverage k (0..255) of that
//                           pixel in that channel. Width = measureText, height = the font's
//                           cell (ascent plus descent).
//
// Clock
//   elapsedMs               signed 32-bit milliseconds from a system-fixed origin
//                           (performance counter, tick count where there is none).
//
// Processes
//   createProcess           CreateProcessW with no application name and this command line,
//                           the show state asked in the start-up information (hidden also
//                           asks for a console of its own), no inherited handles, normal
//                           priority, our environment, no working folder. The child's
//                           thread handle is closed at once. tiedToLauncher puts the child,
//                           before it runs, into a job that ends it should the launcher
//                           die without its end path.
//   shellStart              ShellExecuteExW fallback: file with its default action, these
//                           parameters, the show state, no working folder, no error UI,
//                           completed before it returns. process may be 0 on success.
//   terminateProcess        TerminateProcess with this exit code; no effect on handle 0 or
//                           on a process that has ended. Does not wait.
//   closeProcess            closes a process handle (no effect on 0).

#include <array>
#include <cstdint>
#include <string>

#include "platform/Image.h"

namespace kestomat {

// waitWindowEvent results besides 0 ("nothing arrived").
constexpr int closeWindowEvent = 0x10024;
constexpr int windowMessageEvent = 1;

using KeyboardState = std::array<bool, 256>;  // held, by scan code

using FontId = std::uintptr_t;        // 0: no font, the system's default serves
using ProcessHandle = std::uintptr_t;  // 0: no process

struct FontRequest {
    std::string face;
    int characterHeightPx = 0;  // em height, requested as a negative height
    int width = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool proofQuality = true;   // character quality before exact attribute matching
};

enum class ShowState { hidden, normal };

struct ChildStart {
    bool started = false;
    ProcessHandle process = 0;  // open handle on success; may be 0 after a shell start
};

class Platform {
public:
    virtual ~Platform() = default;

    // Launcher
    virtual bool initDrawingEnvironment() = 0;
    virtual bool initKeyboard() = 0;
    virtual bool openLauncherWindow(const std::string& title, int clientWidth, int clientHeight) = 0;
    virtual int waitWindowEvent(int timeoutMs) = 0;
    virtual bool examineKeyboard(KeyboardState& held) = 0;
    virtual std::string keyCharacter(int scanCode) = 0;
    virtual void showMessageBox(const std::string& title, const std::string& text) = 0;
    virtual void releaseAll() = 0;
    [[noreturn]] virtual void endProcess(int exitCode) = 0;

    // Title screen
    virtual bool openSurface(int width, int height) = 0;
    virtual void uploadToSurface(const Image& picture) = 0;
    virtual unsigned surfacePresentations() = 0;

    // Window drawing
    virtual void drawOnWindow(const Image& image, int x, int y) = 0;

    // Fonts
    virtual int addFontResource(const std::string& fileName) = 0;
    virtual void broadcastFontChange() = 0;
    virtual int displayDpiY() = 0;
    virtual FontId createFont(const FontRequest& request) = 0;
    virtual int measureText(FontId font, const std::string& text) = 0;
    virtual Image renderTextCoverage(FontId font, const std::string& text) = 0;

    // Clock
    virtual std::int32_t elapsedMs() = 0;

    // Processes
    virtual ChildStart createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) = 0;
    virtual ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show) = 0;
    virtual void terminateProcess(ProcessHandle process, std::uint32_t exitCode) = 0;
    virtual void closeProcess(ProcessHandle process) = 0;
};

}  // namespace kestomat
