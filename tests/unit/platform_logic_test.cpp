// The plain rules the Windows adapter follows: pixel packing, the clock's
// arithmetic, scan codes, when to do what about a lost surface, and when to
// ask a pad slot.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeyboardScanCodes.h"
#include "platform/PixelFormats.h"
#include "platform/SurfaceRecovery.h"

namespace kestomat {
namespace {

// Each channel keeps only its top bits, and the packed 16-bit value is stored low byte first. Pure
// green in 5-6-5 is 0x07E0, so the bytes are E0 07. In 1-5-5-5 the green is 0x03E0 and the unused
// top bit adds 0x8000, giving 0x83E0 and the bytes E0 83. Low bits are cut off, not rounded: blue
// 0x07 shifted right by three is 0.
TEST(PixelFormats, EachFormatStoresTheTopBitsOfEachChannelLittleEndian) {
    struct Case {
        PixelFormat format;
        std::uint8_t blue, green, red;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {PixelFormat::xrgb8888, 0x12, 0x34, 0x56, {0x12, 0x34, 0x56, 0xFF}},
        // 5-6-5: rrrrrggg gggbbbbb
        {PixelFormat::rgb565, 0, 0, 0, {0x00, 0x00}},
        {PixelFormat::rgb565, 255, 255, 255, {0xFF, 0xFF}},
        {PixelFormat::rgb565, 0, 0, 255, {0x00, 0xF8}},         // red only
        {PixelFormat::rgb565, 0, 255, 0, {0xE0, 0x07}},         // green only: six bits
        {PixelFormat::rgb565, 255, 0, 0, {0x1F, 0x00}},         // blue only
        {PixelFormat::rgb565, 0x07, 0x03, 0x07, {0x00, 0x00}},  // below each channel's step
        {PixelFormat::rgb565, 0, 255, 255, {0xE0, 0xFF}},       // the ticker's yellow
        // 1-5-5-5: xrrrrrgg gggbbbbb, the unused bit set
        {PixelFormat::xrgb1555, 0, 0, 0, {0x00, 0x80}},
        {PixelFormat::xrgb1555, 0, 0, 255, {0x00, 0xFC}},
        {PixelFormat::xrgb1555, 0, 255, 0, {0xE0, 0x83}},
        {PixelFormat::xrgb1555, 255, 0, 0, {0x1F, 0x80}},
    };
    for (const Case& c : cases) {
        // The buffer has exactly the size bytesPerPixel gives, so comparing the vectors checks
        // that size too. The 0xAA fill makes a byte that storePixel leaves unwritten show up as a
        // difference.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(bytesPerPixel(c.format)), 0xAA);
        storePixel(c.format, out.data(), c.blue, c.green, c.red);
        // The casts to int print the channels as numbers; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(out, c.bytes) << "bgr " << int(c.blue) << "," << int(c.green) << "," << int(c.red);
    }
}

// The picture is one pixel wider than the buffer and one row shorter, so a single call shows
// clipping on the right, rows left alone below the picture, and padding that is skipped but not
// cleared.
TEST(PixelFormats, APictureGoesIntoRowsOfTheGivenPitchClippedToTheBuffer) {
    Image picture(3, 2, 4);  // BGRA; alpha is not a colour channel
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = picture.at(x, y);
            p[0] = 0;
            p[1] = 0;
            // Only red is set, so each pixel becomes 0xF800 in 5-6-5 and is stored as 00 F8. The
            // alpha of 7 must leave no trace in the result.
            p[2] = static_cast<std::uint8_t>(255);
            p[3] = 7;
        }
    // A buffer two pixels wide and three high, rows of 6 bytes (2 of padding).
    std::vector<std::uint8_t> buffer(18, 0x11);
    // The last three arguments are the pitch in bytes, then the width and height in pixels. The
    // pitch of 6 is more than the 4 bytes two pixels need, so row 1 starts at byte 6, not at byte
    // 4.
    storePicture(PixelFormat::rgb565, picture, buffer.data(), 6, 2, 3);
    const std::vector<std::uint8_t> expected = {
        0x00, 0xF8, 0x00, 0xF8, 0x11, 0x11,  // row 0: two red pixels, padding untouched
        0x00, 0xF8, 0x00, 0xF8, 0x11, 0x11,  // row 1
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  // row 2: below the picture, untouched
    };
    EXPECT_EQ(buffer, expected);
    // The buffer still holds the result of the first call, so any write from the empty picture,
    // even of zeros, would change it.
    storePicture(PixelFormat::rgb565, Image{}, buffer.data(), 6, 2, 3);
    EXPECT_EQ(buffer, expected) << "an absent picture stores nothing";
}

// The reading is the low 32 bits of the count taken as a signed number. 0xFFFFFFFF therefore reads
// as -1, and 0x100000000 + 1234 drops its upper half and reads as 1234.
TEST(Clock, CountsBecomeSignedReadingsThatWrapAt32Bits) {
    struct Case {
        std::uint64_t count;
        std::int32_t reading;
    };
    const Case cases[] = {
        {0, 0},
        {1000, 1000},
        {0x7FFFFFFFull, INT32_MAX},                // about 24.9 days
        {0x80000000ull, INT32_MIN},                // then negative
        {0xFFFFFFFFull, -1},
        {0x100000000ull, 0},                       // about 49.7 days: round again
        {0x100000000ull + 1234, 1234},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapToInt32(c.count), c.reading) << c.count;
}

// The difference is taken modulo 2^32 and then read as signed. From INT32_MAX - 2 to INT32_MIN + 3
// is 0x7FFFFFFD to 0x80000003, which is 6; a plain signed subtraction would overflow there, which
// C++ leaves undefined. The sign is right only while the two readings lie less than 2^31 ms apart.
TEST(Clock, MillisecondsBetweenTwoReadingsHoldAcrossTheWraps) {
    struct Case {
        std::int32_t earlier, later, ms;
    };
    const Case cases[] = {
        {1000, 1006, 6},
        {1006, 1000, -6},                          // the later reading first
        {-3, 3, 6},                                // across zero (the unsigned wrap)
        {INT32_MAX - 2, INT32_MIN + 3, 6},         // across the signed wrap
        {INT32_MIN + 3, INT32_MAX - 2, -6},
        {0, INT32_MAX, INT32_MAX},                 // about 24.9 days: the most it tells
        {0, INT32_MIN, INT32_MIN},                 // a moment later it reads as the past
        {INT32_MIN, INT32_MIN, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(msBetween(c.earlier, c.later), c.ms) << c.earlier << " -> " << c.later;
}

// Fractions are dropped, not rounded: 3,579,544 ticks at 3,579,545 per second are just short of
// 1000 ms and give 999. The row with 10^18 ticks rules out multiplying by 1000 first in 64 bits,
// as 10^21 is far beyond what they hold.
TEST(Clock, CounterTicksBecomeWholeMillisecondsAtAnyRate) {
    struct Case {
        std::uint64_t ticks, ticksPerSecond, ms;
    };
    const Case cases[] = {
        {10'000'000, 10'000'000, 1000},          // the common 10 MHz counter
        {9'999, 10'000'000, 0},                  // under a millisecond: 0
        {10'000, 10'000'000, 1},
        {3'579'545, 3'579'545, 1000},            // a rate that 1000 does not divide
        {3'579'544, 3'579'545, 999},
        {1'000'000'000'000'000'000ull, 1'000'000'000ull, 1'000'000'000'000ull},  // no overflow in ticks * 1000
        {1'500, 1'000, 1'500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counterMilliseconds(c.ticks, c.ticksPerSecond), c.ms) << c.ticks << " at " << c.ticksPerSecond;
}

// Codes from 0x80 to 0xFF are the extended keys: the low seven bits go under an E0 prefix, and the
// down code is those seven bits alone. 0x9C becomes 0xE01C and then 0x1C. Codes below 0x80 pass
// through unchanged, while 0 and anything outside a byte give 0 for no key.
TEST(KeyboardScanCodes, ExtendedKeysGetTheE0PrefixAndLoseItWhenDown) {
    struct Case {
        int scanCode;
        std::uint32_t system, down;
    };
    const Case cases[] = {
        {0x02, 0x02, 0x02},      // 1
        {0x4F, 0x4F, 0x4F},      // keypad 1
        {0x7F, 0x7F, 0x7F},
        {0x80, 0xE000, 0x00},
        {0x9C, 0xE01C, 0x1C},    // keypad Enter
        {0xB5, 0xE035, 0x35},    // keypad slash
        {0xC8, 0xE048, 0x48},    // up arrow
        {0xFF, 0xE07F, 0x7F},
        {0, 0, 0},
        {256, 0, 0},
        {-1, 0, 0x7F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(systemScanCode(c.scanCode), c.system) << c.scanCode;
        // Where there is no system code, the down code is not compared.
        if (c.system != 0) EXPECT_EQ(keyDownScanCode(c.scanCode), c.down) << c.scanCode;
    }
}

// Drives a SurfaceRecovery through one story: at each time, the step that must
// be due, and what came of taking it. When no step is due, the outcome may be
// what the next presentation said: shown, lostAtPresent, brokenAtPresent.
struct Moment {
    // Times are the clock's signed milliseconds, so a story may run past INT32_MAX into negative
    // values.
    std::int32_t now;
    RecoveryStep due;
    // Which outcomes mean something depends on the step: ok and failed answer a reset, refill or
    // recreate, the four device conditions answer a check, and the three about presenting apply
    // when no step is due. Left at none with no step due, a moment only lets time pass.
    enum Outcome { none, ok, failed, usable, lost, resettable, broken, shown, lostAtPresent, brokenAtPresent } outcome =
        none;
};

// Returns an empty string when every step matched, otherwise the first mismatch; it stops there
// because the later moments assume the state the earlier ones led to. The recovery is taken by
// reference, so a test can go on asking it, or replay a second story, from where this one ended.
std::string replay(SurfaceRecovery& recovery, const std::vector<Moment>& story) {
    for (std::size_t i = 0; i < story.size(); ++i) {
        const Moment& m = story[i];
        // The step is asked for once per moment and its outcome reported before the next, so
        // several moments may share one time: a check, a reset and a refill can follow each other
        // at 1500.
        const RecoveryStep due = recovery.due(m.now);
        if (due != m.due) return "moment " + std::to_string(i) + " (t=" + std::to_string(m.now) + "): wrong step due";
        switch (due) {
        case RecoveryStep::none:
            if (m.outcome == Moment::shown) recovery.presented();
            if (m.outcome == Moment::lostAtPresent) recovery.deviceLost(m.now);
            if (m.outcome == Moment::brokenAtPresent) recovery.deviceBroken(m.now);
            break;
        case RecoveryStep::check: {
            // Any outcome other than usable, resettable or broken is reported as lost, including
            // one left at none.
            const DeviceCondition condition = m.outcome == Moment::usable       ? DeviceCondition::usable
                                              : m.outcome == Moment::resettable ? DeviceCondition::resettable
                                              : m.outcome == Moment::broken     ? DeviceCondition::broken
                                                                                : DeviceCondition::lost;
            recovery.checked(condition, m.now);
            break;
        }
        // Here and in the two cases below, everything except ok counts as a failure, so a story
        // has to state success.
        case RecoveryStep::reset: recovery.resetDone(m.outcome == Moment::ok, m.now); break;
        case RecoveryStep::refill: recovery.refillDone(m.outcome == Moment::ok, m.now); break;
        case RecoveryStep::recreate: recovery.recreateDone(m.outcome == Moment::ok, m.now); break;
        }
    }
    return "";
}

using Step = RecoveryStep;

// The loss makes a check due at once, and a check that answers lost puts the next one 250 ms
// later. Once the device is resettable, the reset and the refill follow at the same time without
// waiting.
TEST(SurfaceRecovery, ALostDeviceIsCheckedSpacedThenResetRefilledAndShownAgain) {
    SurfaceRecovery recovery;
    EXPECT_EQ(recovery.due(0), Step::none) << "a healthy surface needs nothing";
    recovery.deviceLost(1000);
    EXPECT_TRUE(recovery.recovering());
    EXPECT_EQ(replay(recovery, {{1000, Step::check, Moment::lost},
                                {1001, Step::none},
                                {1249, Step::none},  // not every pass: 250 ms apart
                                {1250, Step::check, Moment::lost},
                                {1500, Step::check, Moment::resettable},
                                {1500, Step::reset, Moment::ok},
                                {1500, Step::refill, Moment::ok},
                                {9000, Step::none}}),
              "");
    // Recovering ends with the refill, before anything has been presented. The failure counts are
    // cleared later, as the tests on losses at presentation show.
    EXPECT_FALSE(recovery.recovering());
    EXPECT_FALSE(recovery.withoutPicture());
}

TEST(SurfaceRecovery, WaitingForTheSystemIsNeverCountedAsAFailure) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    std::vector<Moment> story;
    // A hundred answers of lost are far more than the limits on failures. If they were counted, a
    // new device would become due somewhere in the story instead of the next check.
    for (int i = 0; i < 100; ++i) story.push_back({i * 250, Step::check, Moment::lost});  // 25 s lost
    story.push_back({100 * 250, Step::check, Moment::resettable});
    story.push_back({100 * 250, Step::reset, Moment::ok});
    EXPECT_EQ(replay(recovery, story), "");
}

// A failed reset is not simply repeated: after 250 ms the device is checked again, and only a
// resettable answer leads to the next reset.
TEST(SurfaceRecovery, FailedResetsAreRetriedSpacedAndAfterTheLimitANewDeviceIsMade) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    std::vector<Moment> story;
    std::int32_t t = 0;
    for (int failure = 1; failure <= SurfaceRecovery::failedResetLimit; ++failure) {
        story.push_back({t, Step::check, Moment::resettable});
        story.push_back({t, Step::reset, Moment::failed});
        // There is no quiet moment after the last failure, because a new device is then due
        // straight away.
        if (failure < SurfaceRecovery::failedResetLimit) story.push_back({t + 249, Step::none});
        t += 250;
    }
    // The loop has already moved t one interval past the last failure, so 250 is taken off again.
    // With a limit of five, say, the last reset fails at 1000 and t ends at 1250.
    story.push_back({t - 250, Step::recreate, Moment::ok});  // at once after the last failure
    story.push_back({t - 250, Step::refill, Moment::ok});
    EXPECT_EQ(replay(recovery, story), "");
    EXPECT_FALSE(recovery.recovering());
}

TEST(SurfaceRecovery, TwoFailedResetsThenOneThatWorks) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, {{0, Step::check, Moment::resettable},
                                {0, Step::reset, Moment::failed},
                                {250, Step::check, Moment::resettable},
                                {250, Step::reset, Moment::failed},
                                {499, Step::none},
                                {500, Step::check, Moment::resettable},
                                {500, Step::reset, Moment::ok},
                                {500, Step::refill, Moment::ok}}),
              "");
    EXPECT_FALSE(recovery.recovering());
}

TEST(SurfaceRecovery, TheFailedResetCountStartsAfreshAfterAResetThatWorked) {
    // Two separate losses, three failed resets in each: eight in all, but never
    // five in a row, so neither loss makes a new device.
    SurfaceRecovery recovery;
    // Builds the story of one loss beginning at t: resets fail at t, t + 250 and t + 500, one
    // works at t + 750, and the picture is shown at t + 770.
    const auto threeFailedResetsThenOneThatWorks = [](std::int32_t t) {
        std::vector<Moment> story;
        for (int failure = 1; failure <= 3; ++failure) {
            story.push_back({t, Step::check, Moment::resettable});
            story.push_back({t, Step::reset, Moment::failed});
            t += 250;
        }
        story.push_back({t, Step::check, Moment::resettable});
        story.push_back({t, Step::reset, Moment::ok});
        story.push_back({t, Step::refill, Moment::ok});
        story.push_back({t + 20, Step::none, Moment::shown});
        return story;
    };
    // This holds for limits of 4 to 6. With a lower limit the first loss alone would call for a
    // new device; with a higher one a count carried over between the losses would go unnoticed.
    static_assert(3 < SurfaceRecovery::failedResetLimit && 2 * 3 >= SurfaceRecovery::failedResetLimit,
                  "the story needs fewer failed resets than the limit in each loss and more in both");
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, threeFailedResetsThenOneThatWorks(0)), "") << "the first loss";
    EXPECT_FALSE(recovery.recovering());
    recovery.deviceLost(60000);
    EXPECT_EQ(replay(recovery, threeFailedResetsThenOneThatWorks(60000)), "")
        << "the second loss: its resets are retried as the first loss's were, no new device is made";
    EXPECT_FALSE(recovery.recovering());
}

// A refill is settled only when presented() is called. A loss before that counts as a failed
// refill and waits 250 ms from the loss, hence the check at 260 after the one at 10. The third
// such loss in a row makes a new device due at once.
TEST(SurfaceRecovery, ALossBeforeTheRefilledBufferIsPresentedCountsAsAFailedRefill) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, {{0, Step::check, Moment::resettable},
                                {0, Step::reset, Moment::ok},
                                {0, Step::refill, Moment::ok},
                                {10, Step::none, Moment::lostAtPresent},  // lost again at once
                                {259, Step::none},                        // looked at again, spaced
                                {260, Step::check, Moment::resettable},
                                {260, Step::reset, Moment::ok},
                                {260, Step::refill, Moment::ok},
                                {270, Step::none, Moment::lostAtPresent},
                                {520, Step::check, Moment::resettable},
                                {520, Step::reset, Moment::ok},
                                {520, Step::refill, Moment::ok},
                                {530, Step::none, Moment::lostAtPresent},  // the third: start over
                                {530, Step::recreate, Moment::ok},
                                {530, Step::refill, Moment::ok},
                                {540, Step::none, Moment::shown}}),
              "");
    EXPECT_FALSE(recovery.recovering());
    // Shown: a later loss is a new one, checked at once.
    recovery.deviceLost(9000);
    // Had the picture not been shown at 540, this loss would have counted against the last refill
    // and its check would have had to wait.
    EXPECT_EQ(recovery.due(9000), Step::check);
}

TEST(SurfaceRecovery, ADeviceThatFailsEveryPresentationEndsWithoutThePicture) {
    // Each new device is filled, but presenting breaks it: that is no picture back.
    SurfaceRecovery recovery;
    std::vector<Moment> story;
    std::int32_t t = 0;
    // A broken device skips the check and the reset: a new one is due at the same time.
    story.push_back({t, Step::none, Moment::brokenAtPresent});
    for (int device = 1; device <= SurfaceRecovery::recreateLimit; ++device) {
        story.push_back({t, Step::recreate, Moment::ok});
        story.push_back({t, Step::refill, Moment::ok});
        t += 10;
        // Making and filling the device both worked, yet the attempt stays counted because nothing
        // was shown. The next round's recreate is due at this same t; after the last round there
        // is none.
        story.push_back({t, Step::none, Moment::brokenAtPresent});
    }
    EXPECT_EQ(replay(recovery, story), "");
    EXPECT_TRUE(recovery.withoutPicture());
    EXPECT_EQ(recovery.due(t + 100000), Step::none) << "nothing more is tried";
}

TEST(SurfaceRecovery, ADeviceLostAtEveryPresentationEndsWithoutThePicture) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    std::vector<Moment> story;
    std::int32_t t = 0;
    // Device 0 is the original one, which does not count towards recreateLimit, so the loop runs
    // once more than the limit.
    for (int device = 0; device <= SurfaceRecovery::recreateLimit; ++device) {
        if (device > 0) {
            story.push_back({t, Step::recreate, Moment::ok});
            story.push_back({t, Step::refill, Moment::ok});
            story.push_back({t, Step::none, Moment::lostAtPresent});
            t += 250;
        }
        // A new device has already used up its first refill above, without a check or reset, so
        // its rounds begin at 2. The original device begins at 1. Either way, failedRefillLimit
        // losses use up a device.
        for (int refill = device > 0 ? 2 : 1; refill <= SurfaceRecovery::failedRefillLimit; ++refill) {
            story.push_back({t, Step::check, Moment::resettable});
            story.push_back({t, Step::reset, Moment::ok});
            story.push_back({t, Step::refill, Moment::ok});
            story.push_back({t, Step::none, Moment::lostAtPresent});
            t += 250;
        }
    }
    EXPECT_EQ(replay(recovery, story), "");
    EXPECT_TRUE(recovery.withoutPicture());
}

// When the check after a failed refill says usable, the refill is tried again without another
// reset. Only a resettable device goes through the reset first.
TEST(SurfaceRecovery, AFailedRefillIsRetriedNotIgnored) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, {{0, Step::check, Moment::resettable},
                                {0, Step::reset, Moment::ok},
                                {0, Step::refill, Moment::failed},
                                {100, Step::none},
                                {250, Step::check, Moment::usable},
                                {250, Step::refill, Moment::failed},
                                {500, Step::check, Moment::usable},
                                {500, Step::refill, Moment::failed},  // the third: start over
                                {500, Step::recreate, Moment::ok},
                                {500, Step::refill, Moment::ok}}),
              "");
    EXPECT_FALSE(recovery.recovering());
}

TEST(SurfaceRecovery, ABrokenDeviceIsReplacedAndAfterTheLimitTheLauncherGoesOnWithoutThePicture) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, {{0, Step::check, Moment::broken},
                                {0, Step::recreate, Moment::failed},
                                {999, Step::none},  // a second apart
                                {1000, Step::recreate, Moment::failed},
                                {2000, Step::recreate, Moment::failed}}),
              "");
    EXPECT_TRUE(recovery.withoutPicture());
    // recovering() is false after giving up as well as after success, so it takes withoutPicture()
    // to tell the two apart.
    EXPECT_FALSE(recovery.recovering());
    EXPECT_EQ(recovery.due(100000), Step::none) << "nothing more is tried";
    recovery.deviceLost(100000);
    recovery.deviceBroken(100000);
    EXPECT_EQ(recovery.due(100000), Step::none) << "and nothing starts it again";
}

// A successful recreate does not clear the count of new devices, but it does give the device a
// full set of refills. With three of each, the devices fail for good at 500, 1000 and 1500.
TEST(SurfaceRecovery, NewDevicesWhoseBufferCannotBeFilledCountTowardsTheLimit) {
    SurfaceRecovery recovery;
    recovery.deviceBroken(0);
    std::vector<Moment> story;
    std::int32_t t = 0;
    for (int device = 1; device <= SurfaceRecovery::recreateLimit; ++device) {
        story.push_back({t, Step::recreate, Moment::ok});
        for (int refill = 1; refill <= SurfaceRecovery::failedRefillLimit; ++refill) {
            story.push_back({t, Step::refill, Moment::failed});
            if (refill < SurfaceRecovery::failedRefillLimit) {
                t += 250;
                story.push_back({t, Step::check, Moment::usable});
            }
        }
    }
    EXPECT_EQ(replay(recovery, story), "");
    EXPECT_TRUE(recovery.withoutPicture());
}

// The first loss uses two attempts, one failed and one that worked. If showing the picture at 1010
// did not clear them, the failure at 5000 would be the third and no step would be due at 6000.
TEST(SurfaceRecovery, ThePictureComingBackStartsTheCountsAfresh) {
    SurfaceRecovery recovery;
    recovery.deviceBroken(0);
    EXPECT_EQ(replay(recovery, {{0, Step::recreate, Moment::failed},
                                {1000, Step::recreate, Moment::ok},
                                {1000, Step::refill, Moment::ok},
                                {1010, Step::none, Moment::shown}}),
              "");
    recovery.deviceBroken(5000);
    EXPECT_EQ(replay(recovery, {{5000, Step::recreate, Moment::failed},
                                {6000, Step::recreate, Moment::failed},
                                {7000, Step::recreate, Moment::ok}}),
              "")
        << "three more attempts, not one";
}

TEST(SurfaceRecovery, TimingHoldsAcrossTheClocksWrap) {
    SurfaceRecovery recovery;
    // The next check is due 250 ms on, which is 150 past INT32_MAX. The first step past it lands
    // on INT32_MIN, so the due time is INT32_MIN + 149.
    const std::int32_t late = INT32_MAX - 100;
    recovery.deviceLost(late);
    EXPECT_EQ(replay(recovery, {{late, Step::check, Moment::lost},
                                {INT32_MAX, Step::none},
                                {INT32_MIN + 148, Step::none},
                                {INT32_MIN + 149, Step::check, Moment::resettable}}),
              "");
}

TEST(SurfaceRecovery, ALossReportedAgainWhileRecoveringChangesNothing) {
    SurfaceRecovery recovery;
    recovery.deviceLost(0);
    EXPECT_EQ(replay(recovery, {{0, Step::check, Moment::lost}}), "");
    // The repeated report must neither make a check due at once nor restart the wait, which would
    // move the next check to 260.
    recovery.deviceLost(10);
    EXPECT_EQ(recovery.due(10), Step::none) << "the check stays 250 ms after the last one";
    EXPECT_EQ(recovery.due(250), Step::check);
}

}  // namespace
}  // namespace kestomat
