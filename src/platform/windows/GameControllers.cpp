// Game controllers through SDL 3 on a thread of their own (GameControllers.h).

#include "platform/windows/GameControllers.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <map>
#include <vector>

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

namespace {

// What the controllers' thread publishes for the launcher's thread. The thread
// may outlive the adapter's release (the process then ends around it), so the
// reading lives as long as the process.
struct Reading {
    SRWLOCK lock = SRWLOCK_INIT;
    PadStates pads;                     // under lock
    unsigned takenInFront = 0;          // under lock: the `front` the pads were read in
    std::atomic<unsigned> front{0};     // counts the times the window came to the front
    std::atomic<bool> inFront{false};   // whether the window is in front now (set by the launcher's thread)
    std::atomic<bool> wanted{true};     // false once the adapter has let go
    HANDLE whileInFront = nullptr;      // set while the window is in front
    HANDLE closed = nullptr;            // set once the thread has closed the controllers
    HANDLE stopping = nullptr;          // set when the adapter lets go
};
Reading reading;

// A gamepad's buttons that mean something to the launcher, by place.
struct PlacedButton {
    SDL_GamepadButton sdl;
    PadButton button;
};
constexpr PlacedButton placedButtons[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, PadButton::south}, {SDL_GAMEPAD_BUTTON_EAST, PadButton::east},
    {SDL_GAMEPAD_BUTTON_WEST, PadButton::west},   {SDL_GAMEPAD_BUTTON_START, PadButton::start},
    {SDL_GAMEPAD_BUTTON_BACK, PadButton::back},
};

// One attached controller, opened as a gamepad when SDL knows how its buttons
// lie, else as a plain joystick.
struct Opened {
    SDL_Gamepad* gamepad = nullptr;
    SDL_Joystick* joystick = nullptr;

    PadButtons held() const {
        PadButtons held = 0;
        if (gamepad) {
            for (const PlacedButton& placed : placedButtons)
                if (SDL_GetGamepadButton(gamepad, placed.sdl)) held |= padButtonBit(placed.button);
        } else if (joystick) {
            if (SDL_GetJoystickButton(joystick, 0)) held |= padButtonBit(PadButton::first);
            if (SDL_GetJoystickButton(joystick, 1)) held |= padButtonBit(PadButton::second);
        }
        return held;
    }
    void close() const {
        if (gamepad) SDL_CloseGamepad(gamepad);
        if (joystick) SDL_CloseJoystick(joystick);
    }
};

Opened open(SDL_JoystickID id) {
    Opened opened;
    if (SDL_IsGamepad(id)) opened.gamepad = SDL_OpenGamepad(id);
    if (!opened.gamepad) opened.joystick = SDL_OpenJoystick(id);
    return opened;
}

// The attached controllers: the ones still attached kept, new ones opened,
// the ones gone closed.
void follow(std::map<SDL_JoystickID, Opened>& opened) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    std::map<SDL_JoystickID, Opened> attached;
    for (int i = 0; ids && i < count; ++i) {
        const auto known = opened.find(ids[i]);
        if (known != opened.end()) {
            attached.insert(*known);
            opened.erase(known);
        } else {
            attached.emplace(ids[i], open(ids[i]));
        }
    }
    SDL_free(ids);
    for (const auto& gone : opened) gone.second.close();
    opened = std::move(attached);
}

// Waits until the next reading is due (after `intervalMs`) while the window
// is in front, else until it comes to the front; never past the adapter
// letting go. SDL makes windows on this thread (its watch for HID devices
// coming and going), which the system tells of every device arrival and waits
// for, and COM expects this thread (a single-threaded apartment, as SDL joins
// it) to handle messages: they are handled here as they come.
void waitForNextReading(DWORD intervalMs) {
    const bool front = reading.inFront.load(std::memory_order_acquire);
    const HANDLE wakers[] = {reading.stopping, reading.whileInFront};
    const DWORD count = front ? 1 : 2;
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, wakers, front ? intervalMs : INFINITE,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken != WAIT_OBJECT_0 + count) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

DWORD WINAPI readControllers(void*) {
    WaitForSingleObject(reading.stopping, GameControllers::startDelayMs);
    if (!reading.wanted.load(std::memory_order_relaxed)) {
        SetEvent(reading.closed);
        return 0;  // ended before the controllers were looked for
    }
    prepareGameControllerThread();
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_WGI, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "0");
    SDL_SetHint(SDL_HINT_TIMER_RESOLUTION, "0");  // the launcher holds 1 ms itself, for the whole run
    if (!SDL_Init(SDL_INIT_GAMEPAD)) {
        SetEvent(reading.closed);
        return 0;  // no controllers this run
    }
    // Read by state, not by events: nothing piles up in SDL's event queue.
    SDL_SetJoystickEventsEnabled(false);
    SDL_SetGamepadEventsEnabled(false);

    std::map<SDL_JoystickID, Opened> opened;
    PadStates pads;
    while (reading.wanted.load(std::memory_order_relaxed)) {
        if (reading.inFront.load(std::memory_order_acquire)) {
            const unsigned front = reading.front.load(std::memory_order_acquire);
            SDL_UpdateJoysticks();  // reads the opened ones, and notices what came and went
            follow(opened);
            pads.clear();
            for (const auto& [id, controller] : opened) pads.push_back(PadState{id, controller.held()});
            AcquireSRWLockExclusive(&reading.lock);
            reading.pads.swap(pads);
            reading.takenInFront = front;
            ReleaseSRWLockExclusive(&reading.lock);
        }
        waitForNextReading(opened.empty() ? GameControllers::idleReadingIntervalMs
                                          : GameControllers::readingIntervalMs);
    }
    for (const auto& [id, controller] : opened) controller.close();
    // The process ends next. SDL itself is not shut down, its libraries stay
    // loaded: shutting it down would unload the system's XInput library, whose
    // own thread (under Wine it watches for pads) would then run on in code no
    // longer there and crash the ending process.
    SetEvent(reading.closed);
    return 0;
}

}  // namespace

void GameControllers::start() {
    if (started_) return;
    started_ = true;
    reading.whileInFront = CreateEventW(nullptr, TRUE, reading.inFront.load(std::memory_order_relaxed), nullptr);
    reading.closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reading.stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = reading.whileInFront && reading.closed && reading.stopping
                        ? CreateThread(nullptr, 0, &readControllers, nullptr, 0, nullptr)
                        : nullptr;
    if (thread) CloseHandle(thread);
    else SetEvent(reading.closed);  // no controllers this run, and nothing to close
}

void GameControllers::inFront(bool front) {
    if (front && !reading.inFront.load(std::memory_order_relaxed))
        reading.front.fetch_add(1, std::memory_order_release);
    reading.inFront.store(front, std::memory_order_release);
    if (!reading.whileInFront) return;
    if (front) SetEvent(reading.whileInFront);
    else ResetEvent(reading.whileInFront);
}

bool GameControllers::read(PadStates& pads) const {
    pads.clear();
    if (!started_ || !reading.inFront.load(std::memory_order_relaxed)) return false;
    AcquireSRWLockShared(&reading.lock);
    const bool current = reading.takenInFront == reading.front.load(std::memory_order_relaxed);
    if (current) pads = reading.pads;
    ReleaseSRWLockShared(&reading.lock);
    return current;
}

void GameControllers::release() {
    const bool running = started_ && reading.closed;
    started_ = true;  // not again after the release
    reading.inFront.store(false, std::memory_order_release);
    if (!running) return;
    reading.wanted.store(false, std::memory_order_relaxed);
    SetEvent(reading.stopping);      // a thread not started up yet ends at once
    SetEvent(reading.whileInFront);  // a thread waiting for the front wakes to close
    WaitForSingleObject(reading.closed, closingWaitMs);
}

// Read only while the launcher is the program in front. That is known from the
// window's WM_ACTIVATEAPP (Window.cpp) rather than asked of the system every
// pass: under Wine 8, GetForegroundWindow is a round trip to the wineserver
// (110 to 140 us a call measured on a loaded machine).
bool WindowsPlatform::examinePads(PadStates& pads) {
    pads.clear();
    return window_ && controllers_.read(pads);
}

}  // namespace kestomat
