#pragma once
// The one door between the launcher's portable rooms (launcher/, presentation/,
// children/) and the operating system. The Windows adapter in platform/windows/
// implements it, NullPlatform.h does nothing behind it, and the unit tests'
// fake records what was asked.
//
// Everything is called on the launcher's one thread. Strings are UTF-8 on this
// side. The platform owns every system resource it hands out and frees them
// all in releaseAll(); the rooms free nothing one by one during the run.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace kestomat {

// What one call of waitWindowEvent brought.
enum class WindowEvent {
    none,          // nothing arrived within the timeout
    message,       // a window message was handled
    closeRequest,  // the user asked the window to close (close box, Alt+F4, the system menu)
};

using KeyboardState = std::array<bool, 256>;  // held, by scan code

// The buttons of a game controller that the launcher gives a meaning to: a
// pad's by their place, whatever is printed on them (south: A on an Xbox pad,
// Cross on a PlayStation pad, B on a Nintendo pad; east: B, Circle, A; west:
// X, Square, Y), its Start and Back (Options, Share, +, -), and the first and
// second buttons of a joystick whose buttons have no known places.
enum class PadButton : std::uint8_t { south, east, west, start, back, first, second };
using PadButtons = std::uint16_t;  // one bit per PadButton held
constexpr PadButtons padButtonBit(PadButton button) {
    return static_cast<PadButtons>(1u << static_cast<unsigned>(button));
}

// One attached game controller at one examine.
struct PadState {
    std::uint64_t pad = 0;  // which controller; stays the same while it stays attached
    PadButtons held = 0;
};
using PadStates = std::vector<PadState>;

using FontId = std::uintptr_t;         // 0: no font, the system's default serves
using ProcessHandle = std::uintptr_t;  // 0: no process
using SystemError = std::uint32_t;     // the system's own code for a failure, 0 when it gave none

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

struct FontRegistration {
    int fontsAdded = 0;
    SystemError error = 0;  // why none was added
};

enum class ShowState { hidden, normal };

// What claimLauncher found.
enum class LauncherClaim {
    claimed,        // this start is the launcher of the user's desktop session
    heldElsewhere,  // a launcher of the same user and session holds it and goes on running
};

struct ChildStart {
    bool started = false;
    ProcessHandle process = 0;  // open handle on success; may be 0 after a shell start
    SystemError error = 0;      // why it did not start
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- launcher -----------------------------------------------------------

    // Claims the launcher, under this name, for the user of this desktop
    // session, before anything else is made. Programs of other users or other
    // sessions neither see the claim nor can take it or block it. When another
    // launcher holds it, waits at most waitMs for that one to let go (it is
    // ending) and then claims it after all; heldElsewhere when it did not let go.
    // claimed also when no claim can be made at all (a failure is traced): the
    // launcher then runs as it would alone. The claim is let go by
    // releaseLauncherClaim or releaseAll, and by the system when the process
    // ends in any way; children never hold it.
    virtual LauncherClaim claimLauncher(const std::string& name, int waitMs) = 0;

    // Brings the window with this title of the launcher that holds the claim
    // to the front, restored should it be minimised. Nothing when that
    // launcher has no such window (yet). Never waits for that launcher.
    virtual void showClaimingLauncher(const std::string& title) = 0;

    // Lets go of the claim (no effect when none is held): the next start is
    // the launcher again, while this one ends.
    virtual void releaseLauncherClaim() = 0;

    // Prepares hardware-accelerated drawing for openSurface. False when it
    // cannot be had: no 3D library, or the display adapter offers no mode at
    // 32, 16 or 15 bits per pixel.
    virtual bool initDrawingEnvironment() = 0;

    // Opens the keyboard for polling the held state of its 256 scan codes.
    // False when it cannot be opened. It is bound to the window at the first
    // examineKeyboard, not here.
    virtual bool initKeyboard() = 0;

    // Opens the one top-level window: this title and client size, a fixed
    // frame with the system menu and close box only, no child clipping, the
    // program's icon and the arrow cursor, placed by windowPlacement(), shown
    // and activated. Its first paint waits for waitWindowEvent. False when it
    // cannot be made; a second call fails.
    virtual bool openLauncherWindow(const std::string& title, int clientWidth, int clientHeight) = 0;

    // A queued closeRequest first, at once. Otherwise one pending message of
    // the thread, waiting at most timeoutMs for one (the system timer's
    // granularity applies): handled (translated and dispatched, so painting,
    // moving and system keys take their course) and reported as message; none
    // when nothing came. A close request for the window never destroys it:
    // it is queued, so a later call of the same drain returns it.
    virtual WindowEvent waitWindowEvent(int timeoutMs) = 0;

    // Captures the held state of all 256 scan codes, non-exclusively (other
    // programs still get their keys) and only while the window is in front.
    // False when it cannot be read (another window in front); a later call
    // reads again by itself once the window is in front.
    virtual bool examineKeyboard(KeyboardState& held) = 0;

    // Reads which buttons every attached game controller holds, each
    // controller once, as newly as the controllers were last read (a few
    // milliseconds); never waits for a controller. Non-exclusive (other
    // programs still read them) and only while the window is in front. False
    // when they cannot be read (another window in front, no window yet); a
    // controller that is not attached is absent, and so is every controller
    // until the title has been presented or given up.
    virtual bool examinePads(PadStates& pads) = 0;

    // Closes the game controllers, giving each back as it was found (a pad
    // the controller library switched to a report mode of its own is switched
    // back), and waits for that a short while at most; examinePads reads
    // nothing after. Called before the game starts, so that the game's
    // emulator meets the pads as the system has them; releaseAll does it too.
    virtual void releasePads() = 0;

    // The text one scan code gives through the thread's keyboard layout with
    // the Shift, Ctrl, Alt and Caps Lock state of the last successful examine;
    // "" when it gives none, as a dead key does. The numeric keypad is not asked here.
    virtual std::string keyCharacter(int scanCode) = 0;

    // A modal box with this title and text, one OK button and no icon, owned
    // by the window in front when it is ours and by none otherwise. Returns
    // when the user has dismissed it.
    virtual void showMessageBox(const std::string& title, const std::string& text) = 0;

    // Writes one line for whoever looks into a failure the user is not told
    // about (a debug-output viewer can read it); never shown to the user.
    virtual void traceFailure(const std::string& line) = 0;

    // Releases everything, in this order: the launcher claim; the keyboard and
    // the game controllers; the surface and its
    // drawing environment; the window, which leaves the screen; the images;
    // the fonts; the timer resolution held for the run. Registered fonts stay
    // registered. Child processes are neither waited for nor stopped.
    virtual void releaseAll() = 0;

    // Ends the process with this exit code. Never returns.
    [[noreturn]] virtual void endProcess(int exitCode) = 0;

    // ---- title screen -------------------------------------------------------

    // A hardware-accelerated surface over the whole client area of the window,
    // its back buffer (width x height, the desktop's pixel format) black. It
    // presents the buffer by itself whenever the window is repainted or
    // resized, and never otherwise; should the system take its device away,
    // it brings the buffer back by itself, or goes on without it. False when
    // no device can be made, or before the window is open.
    virtual bool openSurface(int width, int height) = 0;

    // Copies the colour channels of a 3- or 4-byte picture into the back
    // buffer at (0, 0). Shows nothing. The picture is not copied: it must stay
    // as it is, where it is, for as long as the surface lives, which fills the
    // buffer from it again should the system take the device away.
    virtual void uploadToSurface(const Image& picture) = 0;

    // How many times the surface has presented its buffer so far. Whoever
    // draws on the window over it reads this to know that the title has been
    // painted over its drawing.
    virtual unsigned surfacePresentations() = 0;

    // ---- drawing on the window ------------------------------------------------

    // Copies the colour channels of an image opaquely onto the client area,
    // its top-left corner at (x, y), clipped there, in one draw, over whatever
    // the surface shows. Rows outside `changed` hold the same pixels as in the
    // image this drew last: a drawer that keeps what it drew need copy only
    // those rows anew (the first draw, and one of another size, take them all).
    virtual void drawOnWindow(const Image& image, int x, int y, RowSpan changed) = 0;

    // ---- fonts ----------------------------------------------------------------

    // Adds the fonts of this file (resolved against the current folder) to the
    // desktop's fonts for the session and tells every top-level window, without
    // waiting for any of them. Never undone.
    virtual FontRegistration registerFont(const std::string& fileName) = 0;

    // The display's vertical logical resolution, as the system reports it to
    // the program; 96 when it cannot be read.
    virtual int displayDpiY() = 0;

    // A font by the request; 0 when none can be made, and then text is
    // measured and rendered in the system's default font.
    virtual FontId createFont(const FontRequest& request) = 0;

    // The width in pixels of the whole text set in one piece.
    virtual int measureText(FontId font, const std::string& text) = 0;

    // The text rendered white on opaque black in one piece, 3 bytes a pixel:
    // each byte is the renderer's coverage (0 to 255) of that pixel in that
    // channel. Width = measureText, height = the font's cell.
    virtual Image renderTextCoverage(FontId font, const std::string& text) = 0;

    // ---- clock ----------------------------------------------------------------

    // Signed 32-bit milliseconds from a fixed origin of the system's: negative
    // after about 24.9 days, wrapping after about 49.7.
    virtual std::int32_t elapsedMs() = 0;

    // ---- child processes ------------------------------------------------------

    // Starts a program from this command line alone (the system looks for the
    // first token beside our exe, in the current folder, the system folders
    // and PATH), with the show state asked for (hidden also asks for a console
    // of its own with no window at all, should it be a console program), no
    // inherited handles, normal priority, our environment and our current
    // folder. tiedToLauncher: the child ends with the launcher's process should
    // that end without releaseAll; a tied child that cannot be let run after
    // the tie is ended, and the start fails. Never waits for the child.
    virtual ChildStart createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) = 0;

    // Opens `file` with the shell's default action and these parameters, the
    // show state (a hidden console program's console has a window here, hidden
    // by the system), our current folder, no error messages of the shell's,
    // done before it returns. The process may be 0 on success; when there is one,
    // tiedToLauncher ties it as above (it is already running by then).
    virtual ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show,
                                  bool tiedToLauncher) = 0;

    // Ends the process with this exit code at once, without waiting; no effect
    // on 0 or on a process that has ended.
    virtual void terminateProcess(ProcessHandle process, std::uint32_t exitCode) = 0;

    // Closes a process handle (no effect on 0); the process runs on.
    virtual void closeProcess(ProcessHandle process) = 0;
};

}  // namespace kestomat
