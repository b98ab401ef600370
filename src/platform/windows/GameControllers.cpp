// Game controllers through SDL 3 on a thread of their own (GameControllers.h).

#include "platform/windows/GameControllers.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/windows/CounterClock.h"
#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

struct GameControllers::Shared {
    SRWLOCK lock = SRWLOCK_INIT;
    PadStates pads;                     // under lock
    unsigned takenInFront = 0;          // under lock: the `front` in which the pads' reading began
    std::atomic<unsigned> front{0};     // counts the times the window came to the front
    std::atomic<bool> inFront{false};   // whether the window is in front now (set by the launcher's thread)
    std::atomic<bool> wanted{true};     // false once the launcher has let go
    HANDLE whileInFront = nullptr;      // set while the window is in front
    HANDLE closed = nullptr;            // set once the thread has closed the controllers
    HANDLE stopping = nullptr;          // set when the launcher lets go
};

namespace {

// The hints the launcher relies on, held against the environment's variables
// of the same names (which SDL would otherwise let win).
struct HeldHint {
    const char* name;
    const char* value;
};
constexpr HeldHint heldHints[] = {
    // Xbox-style pads through XInput, not raw input or Windows.Gaming.Input.
    {SDL_HINT_JOYSTICK_RAWINPUT, "0"},
    {SDL_HINT_JOYSTICK_WGI, "0"},
    // PlayStation and Switch pads stay in the report mode other programs read.
    {SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "0"},
    // SDL's device watch on the controllers' thread, not on a thread of its own.
    {SDL_HINT_JOYSTICK_THREAD, "0"},
    // The launcher holds 1 ms itself, for the whole run.
    {SDL_HINT_TIMER_RESOLUTION, "0"},
};

void holdHints() {
    for (const HeldHint& hint : heldHints) {
        SDL_SetHintWithPriority(hint.name, hint.value, SDL_HINT_OVERRIDE);
        // Said for whoever wonders why a variable they set changes nothing here.
        if (const char* environment = SDL_getenv(hint.name)) {
            const char* held = SDL_GetHint(hint.name);
            writeDebugTrace(std::string("the environment's ") + hint.name + "=" + environment +
                            " is not followed: SDL holds " + (held ? held : "(none)"));
        }
    }
}

// SDL would queue an event for every change it reads (and one more per
// reading in which anything changed), for a program that handles them; the
// launcher reads by state, and nothing takes them from the queue.
void turnControllerEventsOff() {
    for (Uint32 type = SDL_EVENT_JOYSTICK_AXIS_MOTION; type < SDL_EVENT_FINGER_DOWN; ++type)
        SDL_SetEventEnabled(type, false);
}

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

// One attached controller: opened as a gamepad when SDL knows how its buttons
// lie, else as a plain joystick; neither while it could not be opened.
struct Controller {
    SDL_Gamepad* gamepad = nullptr;
    SDL_Joystick* joystick = nullptr;
    int tries = 0;             // opens tried so far
    std::uint64_t nextTry = 0; // when the next may be tried (milliseconds, `now`'s clock)

    bool opened() const { return gamepad || joystick; }

    void tryToOpen(SDL_JoystickID id, std::uint64_t now) {
        ++tries;
        if (SDL_IsGamepad(id)) gamepad = SDL_OpenGamepad(id);
        if (!gamepad) joystick = SDL_OpenJoystick(id);
        nextTry = now + GameControllers::idleReadingIntervalMs;
    }
    bool dueToTry(std::uint64_t now) const {
        return !opened() && tries < GameControllers::openTries && now >= nextTry;
    }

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
using Controllers = std::map<SDL_JoystickID, Controller>;

// The attached controllers: the ones still attached kept (and tried again
// when due), new ones opened, the ones gone closed.
void follow(Controllers& controllers, std::uint64_t now) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    Controllers attached;
    for (int i = 0; ids && i < count; ++i) {
        const auto known = controllers.find(ids[i]);
        Controller& controller = attached[ids[i]];
        if (known != controllers.end()) {
            controller = known->second;
            controllers.erase(known);
            if (controller.dueToTry(now)) controller.tryToOpen(ids[i], now);
        } else {
            controller.tryToOpen(ids[i], now);
        }
    }
    SDL_free(ids);
    for (const auto& gone : controllers) gone.second.close();
    controllers = std::move(attached);
}

bool anyOpened(const Controllers& controllers) {
    for (const auto& entry : controllers)
        if (entry.second.opened()) return true;
    return false;
}

// Waits until the next reading is due at `due` while the window is in front,
// else until it comes to the front; never past the launcher letting go. SDL's
// device watch lives on this thread (a message-only window the system tells
// of every device arrival and waits for, and its timers), and COM expects
// this thread (a single-threaded apartment, as SDL joins it) to handle
// messages: they are handled here as they come, without a reading for each.
void waitForNextReading(GameControllers::Shared& shared, const CounterClock& clock, std::uint64_t due) {
    while (shared.wanted.load(std::memory_order_relaxed)) {
        const bool front = shared.inFront.load(std::memory_order_acquire);
        const std::uint64_t now = clock.nowMs();
        if (front && now >= due) return;
        const HANDLE wakers[] = {shared.stopping, shared.whileInFront};
        const DWORD count = front ? 1 : 2;
        const DWORD woken = MsgWaitForMultipleObjectsEx(count, wakers, front ? static_cast<DWORD>(due - now) : INFINITE,
                                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + count) return;  // stopping, back in front, due, or a failed wait
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

DWORD WINAPI readControllers(void* parameter) {
    auto& shared = *static_cast<GameControllers::Shared*>(parameter);
    WaitForSingleObject(shared.stopping, GameControllers::startDelayMs);
    if (!shared.wanted.load(std::memory_order_relaxed)) {
        SetEvent(shared.closed);
        return 0;  // ended before the controllers were looked for
    }
    prepareGameControllerThread();
    holdHints();
    if (!SDL_Init(SDL_INIT_GAMEPAD)) {
        SetEvent(shared.closed);
        return 0;  // no controllers this run
    }
    turnControllerEventsOff();

    const CounterClock clock;
    Controllers controllers;
    PadStates pads;
    while (shared.wanted.load(std::memory_order_relaxed)) {
        const std::uint64_t began = clock.nowMs();
        if (shared.inFront.load(std::memory_order_acquire)) {
            // The reading is tagged before it is taken: one that began before
            // the window last came to the front never counts.
            const unsigned front = shared.front.load(std::memory_order_acquire);
            SDL_UpdateJoysticks();  // reads the opened ones, and notices what came and went
            follow(controllers, clock.nowMs());
            pads.clear();
            for (const auto& [id, controller] : controllers)
                if (controller.opened()) pads.push_back(PadState{id, controller.held()});
            AcquireSRWLockExclusive(&shared.lock);
            shared.pads.swap(pads);
            shared.takenInFront = front;
            ReleaseSRWLockExclusive(&shared.lock);
        }
        waitForNextReading(shared, clock,
                           began + (anyOpened(controllers) ? GameControllers::readingIntervalMs
                                                           : GameControllers::idleReadingIntervalMs));
    }
    for (const auto& [id, controller] : controllers) controller.close();
    // The process ends next. SDL itself is not shut down, its libraries stay
    // loaded: shutting it down would unload the system's XInput library, whose
    // own thread (under Wine it watches for pads) would then run on in code no
    // longer there and crash the ending process.
    SetEvent(shared.closed);
    return 0;
}

}  // namespace

// Never freed: the controllers' thread may outlive the adapter (GameControllers.h).
GameControllers::GameControllers() : shared_(new Shared) {}

void GameControllers::start() {
    if (lifetime_ != Lifetime::notStarted) return;
    lifetime_ = Lifetime::running;
    Shared& shared = *shared_;
    shared.whileInFront = CreateEventW(nullptr, TRUE, shared.inFront.load(std::memory_order_relaxed), nullptr);
    shared.closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared.stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = shared.whileInFront && shared.closed && shared.stopping
                        ? CreateThread(nullptr, 0, &readControllers, &shared, 0, nullptr)
                        : nullptr;
    if (thread) CloseHandle(thread);
    else if (shared.closed) SetEvent(shared.closed);  // no controllers this run, and nothing to close
}

void GameControllers::inFront(bool front) {
    Shared& shared = *shared_;
    if (front && !shared.inFront.load(std::memory_order_relaxed))
        shared.front.fetch_add(1, std::memory_order_release);
    shared.inFront.store(front, std::memory_order_release);
    if (!shared.whileInFront) return;
    if (front) SetEvent(shared.whileInFront);
    else ResetEvent(shared.whileInFront);
}

bool GameControllers::read(PadStates& pads) const {
    pads.clear();
    Shared& shared = *shared_;
    if (lifetime_ != Lifetime::running || !shared.inFront.load(std::memory_order_relaxed)) return false;
    AcquireSRWLockShared(&shared.lock);
    const bool current = shared.takenInFront == shared.front.load(std::memory_order_relaxed);
    if (current) pads = shared.pads;
    ReleaseSRWLockShared(&shared.lock);
    return current;
}

void GameControllers::release() {
    const bool running = lifetime_ == Lifetime::running;
    lifetime_ = Lifetime::released;
    if (!running) return;
    Shared& shared = *shared_;
    shared.wanted.store(false, std::memory_order_relaxed);
    SetEvent(shared.stopping);      // a thread not started up yet ends at once
    SetEvent(shared.whileInFront);  // a thread waiting for the front wakes to close
    WaitForSingleObject(shared.closed, closingWaitMs);
}

// Read only while the launcher is the program in front. That is known from the
// window's WM_ACTIVATEAPP (Window.cpp) rather than asked of the system every
// pass: under Wine 8, GetForegroundWindow is a round trip to the wineserver.
bool WindowsPlatform::examinePads(PadStates& pads) {
    pads.clear();
    return window_ && controllers_.read(pads);
}

void WindowsPlatform::releasePads() { controllers_.release(); }

}  // namespace kestomat
