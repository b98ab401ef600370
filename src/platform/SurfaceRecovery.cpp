#include "platform/SurfaceRecovery.h"

#include "platform/Clock.h"

namespace kestomat {

namespace {

// Whether `now` has reached `dueAt`, on a clock that wraps at 2^32.
bool reached(std::int32_t dueAt, std::int32_t now) {
    return msBetween(dueAt, now) >= 0;
}

std::int32_t after(std::int32_t now, std::int32_t intervalMs) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(intervalMs));
}

}  // namespace

void SurfaceRecovery::enter(Phase phase, std::int32_t dueAt) {
    phase_ = phase;
    dueAt_ = dueAt;
}

void SurfaceRecovery::deviceLost(std::int32_t now) {
    if (phase_ != Phase::healthy) return;
    if (refilledUnshown_) {
        refilledUnshown_ = false;
        refillDone(false, now);  // the refill did not bring the picture back
    } else {
        enter(Phase::waiting, now);
    }
}

void SurfaceRecovery::deviceBroken(std::int32_t now) {
    refilledUnshown_ = false;
    if (phase_ != Phase::withoutPicture) startOver(now);
}

void SurfaceRecovery::presented() {
    if (phase_ != Phase::healthy || !refilledUnshown_) return;
    refilledUnshown_ = false;
    failedRefills_ = 0;
    recreates_ = 0;
}

RecoveryStep SurfaceRecovery::due(std::int32_t now) const {
    if (!recovering() || !reached(dueAt_, now)) return RecoveryStep::none;
    switch (phase_) {
    case Phase::waiting: return RecoveryStep::check;
    case Phase::resetting: return RecoveryStep::reset;
    case Phase::refilling: return RecoveryStep::refill;
    case Phase::recreating: return RecoveryStep::recreate;
    default: return RecoveryStep::none;
    }
}

void SurfaceRecovery::checked(DeviceCondition condition, std::int32_t now) {
    switch (condition) {
    case DeviceCondition::usable: enter(Phase::refilling, now); break;
    case DeviceCondition::lost: enter(Phase::waiting, after(now, checkIntervalMs)); break;
    case DeviceCondition::resettable: enter(Phase::resetting, now); break;
    case DeviceCondition::broken: startOver(now); break;
    }
}

// A new device, unless as many have been made since the picture was last
// shown as the limit allows.
void SurfaceRecovery::startOver(std::int32_t now) {
    failedResets_ = 0;
    failedRefills_ = 0;
    enter(recreates_ >= recreateLimit ? Phase::withoutPicture : Phase::recreating, now);
}

// A reset or refill failed, one more of `failures` in a row: once `limit`
// have, a new device; until then the device is looked at again after
// checkIntervalMs (it may have been taken again meanwhile).
void SurfaceRecovery::stepFailed(int& failures, int limit, std::int32_t now) {
    if (++failures >= limit) startOver(now);
    else enter(Phase::waiting, after(now, checkIntervalMs));
}

void SurfaceRecovery::resetDone(bool succeeded, std::int32_t now) {
    if (!succeeded) {
        stepFailed(failedResets_, failedResetLimit, now);
        return;
    }
    failedResets_ = 0;
    enter(Phase::refilling, now);
}

void SurfaceRecovery::refillDone(bool succeeded, std::int32_t now) {
    if (!succeeded) {
        stepFailed(failedRefills_, failedRefillLimit, now);
        return;
    }
    refilledUnshown_ = true;  // the counts start afresh once it is presented
    enter(Phase::healthy, now);
}

void SurfaceRecovery::recreateDone(bool succeeded, std::int32_t now) {
    ++recreates_;
    if (succeeded)
        enter(Phase::refilling, now);
    else if (recreates_ >= recreateLimit)
        enter(Phase::withoutPicture, now);
    else
        enter(Phase::recreating, after(now, recreateIntervalMs));
}

}  // namespace kestomat
