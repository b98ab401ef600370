#pragma once
// Decisions about a hardware surface whose device the system has taken away
// (the desktop was locked, another program went full screen, the display or
// its driver changed). The adapter makes the system calls; this says which
// one is due and when, so the timing and the limits are plain rules:
//
//   lost ──check──> still lost: look again after checkIntervalMs
//     │             resettable: reset ──ok──> refill ──ok──> healthy (repaint)
//     │             usable:     refill          │fail          │fail
//     │             broken:     recreate        v              v
//     │                             again after checkIntervalMs; after
//     │                             failedResetLimit resets or failedRefillLimit
//     │                             refills in a row: recreate
//     recreate ──ok──> refill; ──fail──> again after recreateIntervalMs;
//                      once recreateLimit new devices have been made without
//                      the picture coming back: without a picture
//
// Waiting while the system still holds the device is never a failure: a
// locked desktop may take hours. Every step after a failure is spaced, so a
// device that will not come back costs a check now and then, not every pass.
//
// The counts: failed resets start afresh after a reset that works; failed
// refills and new devices once the picture is back, which is when the refilled
// buffer has been presented, not when it was filled. Until then a new loss
// counts as a failed refill (and is looked at after checkIntervalMs), and a
// broken device leads to one more new device: a device that fails every
// presentation reaches the limits too, instead of being brought back for ever.

#include <cstdint>

namespace kestomat {

// What the device says when asked whether it can draw.
enum class DeviceCondition {
    usable,      // it can draw as it is
    lost,        // the system holds it; it cannot be reset yet
    resettable,  // the system has let it go; a reset brings it back
    broken,      // it will not come back; only a new device helps
};

enum class RecoveryStep {
    none,      // healthy, not due yet, or done without a picture
    check,     // ask the device for its condition
    reset,     // reset the device with its presentation parameters
    refill,    // fill the back buffer again from the kept picture
    recreate,  // release the device and its Direct3D object, make both anew
};

class SurfaceRecovery {
public:
    static constexpr std::int32_t checkIntervalMs = 250;
    static constexpr std::int32_t recreateIntervalMs = 1000;
    static constexpr int failedResetLimit = 5;
    static constexpr int failedRefillLimit = 3;
    static constexpr int recreateLimit = 3;  // new devices made before one shows the picture

    // Presenting reported the device lost, or broken: recovery begins, its
    // first step due at once (a loss before the refilled buffer was presented:
    // as after a failed refill).
    void deviceLost(std::int32_t now);
    void deviceBroken(std::int32_t now);
    // Presenting worked: after a refill, the picture is back.
    void presented();

    // The step due at `now` (clock readings compared modulo 2^32).
    RecoveryStep due(std::int32_t now) const;

    // The outcome of the step just taken.
    void checked(DeviceCondition condition, std::int32_t now);
    void resetDone(bool succeeded, std::int32_t now);
    void refillDone(bool succeeded, std::int32_t now);
    void recreateDone(bool succeeded, std::int32_t now);

    // True from a loss until the buffer is back: nothing is presented then.
    bool recovering() const { return phase_ != Phase::healthy && phase_ != Phase::withoutPicture; }
    // True once recreating has failed too often: the surface stays dark.
    bool withoutPicture() const { return phase_ == Phase::withoutPicture; }

private:
    enum class Phase { healthy, waiting, resetting, refilling, recreating, withoutPicture };

    void enter(Phase phase, std::int32_t dueAt);
    void startOver(std::int32_t now);
    void stepFailed(int& failures, int limit, std::int32_t now);

    Phase phase_ = Phase::healthy;
    std::int32_t dueAt_ = 0;
    int failedResets_ = 0;
    int failedRefills_ = 0;
    int recreates_ = 0;  // since the picture was last shown
    bool refilledUnshown_ = false;  // healthy again, but the buffer not presented since the refill
};

}  // namespace kestomat
