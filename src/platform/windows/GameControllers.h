#pragma once
// Game controllers through SDL 3's gamepad layer, which knows several hundred
// controllers by vendor and product and reports each button by its place on
// the pad: XInput pads, DirectInput joysticks and pads, and PlayStation and
// Nintendo pads read over HID, with hot-plug and the list of devices Steam asks
// the games it starts to ignore (SDL_GAMECONTROLLER_IGNORE_DEVICES).
//
// SDL lives on a thread of its own, started once the title has shown (and
// started up a moment later, once the picture has reached the screen): loading
// it, listing the devices and asking a slow driver never hold the launcher's
// thread, which takes the newest reading the controllers' thread published
// and never waits for it. The thread may be inside a driver when the launcher
// ends; the process ends around it.
//
// The controllers are read only while the launcher is the program in front;
// meanwhile the thread waits, and costs nothing. A reading counts only when it
// was begun since the window last came to the front, so that nothing held or
// let go while another program was in front reaches the launcher.
//
// SDL runs no thread of its own here: its watch for devices coming and going
// (a message-only window) lives on the controllers' thread, which handles its
// messages while it waits. SDL's own watch thread would spin after every
// device change until the next reading, for as long as the window is behind
// another one. SDL queues no event either: every joystick and gamepad event is
// turned off, as the controllers are read by state.
//
// A controller that cannot be opened (a Switch pad whose handshake timed out,
// another program talking to it at that moment) is tried again about once a
// second, a few times.
//
// Before the game starts, and at the end, the controllers are closed on their
// thread, which gives pads back as SDL found them (a Switch pad's simple report
// mode) for the game's emulator; the launcher waits for that a short while at
// most. PlayStation and Switch pads are never put into their enhanced report
// mode, which a PlayStation pad leaves only when it is switched off and in
// which other programs reading it through DirectInput no longer understand it.
//
// SDL is told to leave raw input alone, so that an Xbox-style pad is read
// through XInput (raw input needs a window of SDL's own and, under Wine, finds
// nothing behind a scripted XInput library). Our build of SDL has no
// Windows.Gaming.Input driver at all (Debian 12's mingw-w64 lacks its header);
// the hint that turns it off only says the same for an SDL built with one.
// The hints the launcher relies on hold whatever the environment says; the
// variables for players and Steam (the devices to ignore, extra mappings) are
// SDL's to read as ever.

#include <windows.h>

#include "platform/Platform.h"

namespace kestomat {

class GameControllers {
public:
    // How often the controllers' thread reads the controllers: about 60 times
    // a second, as a game reads them once a frame; a press lasts far longer
    // (50 ms and more).
    static constexpr DWORD readingIntervalMs = 16;
    // How often SDL is asked what came and went while no controller is open:
    // once a second (it learns of a device from the system's announcement, and
    // a pad just plugged in is ready about then). A controller that could not
    // be opened is tried again at this pace.
    static constexpr DWORD idleReadingIntervalMs = 1000;
    // How many times a controller is tried in all before it is left alone
    // (until it is plugged in again).
    static constexpr int openTries = 5;
    // How long closing the controllers is waited for.
    static constexpr DWORD closingWaitMs = 500;
    // How long after the first present SDL starts: the present reaches the
    // screen only 80 to 160 ms later under Wine (drawn on a thread of its own),
    // and SDL's start (loading libraries, listing the devices) would take the
    // processor from it meanwhile.
    static constexpr DWORD startDelayMs = 300;

    GameControllers();
    GameControllers(const GameControllers&) = delete;
    GameControllers& operator=(const GameControllers&) = delete;

    // Starts the controllers' thread, the first time only and not after the
    // release. Before that, nothing of the controllers is loaded.
    void start();

    // Whether the launcher is the program in front (from its window's
    // WM_ACTIVATEAPP): the controllers are read only then.
    void inFront(bool front);

    // The buttons every attached controller held at the newest reading:
    // gamepads by place, other joysticks by their first two buttons. False
    // (and empty) while there is no reading begun since the window last came
    // to the front: before start, behind another window, right after, and
    // after the release.
    bool read(PadStates& pads) const;

    // Reads nothing more: the controllers' thread closes the controllers (SDL
    // itself stays up until the process ends), waited for at most
    // closingWaitMs (a thread held inside a driver ends with the process).
    // Once only; later calls do nothing.
    void release();

    // What the controllers' thread shares with the launcher's (defined in
    // GameControllers.cpp). It lives as long as the process: the thread may
    // still be inside a driver when the adapter is gone.
    struct Shared;

private:
    enum class Lifetime { notStarted, running, released };
    Lifetime lifetime_ = Lifetime::notStarted;
    Shared* const shared_;
};

}  // namespace kestomat
