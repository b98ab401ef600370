#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "FakePlatform.h"
#include "presentation/Blend.h"
#include "presentation/TickerStrip.h"
#include "presentation/TickerText.h"
#include "presentation/TitleScreen.h"

namespace kestomat {
namespace {

using testing::FakePlatform;

TEST(Ticker, FontHeightFromTheDisplayResolution) {
    const std::pair<int, int> table[] = {{96, 13}, {120, 17}, {144, 20}, {72, 10}, {100, 14}, {18, 3}, {192, 27}};
    for (const auto& [dpi, height] : table) EXPECT_EQ(tickerFontHeight(dpi), height) << dpi;
    const FontRequest request = tickerFontRequest(96);
    EXPECT_EQ(request.face, "cbm");
    EXPECT_EQ(request.width, 0);
    EXPECT_EQ(request.weight, 400);
    EXPECT_FALSE(request.italic || request.underline || request.strikeOut);
    EXPECT_TRUE(request.proofQuality);
}

TEST(Ticker, StepIsDueStrictlyAfterTheIntervalAcrossClockBoundaries) {
    struct Case {
        std::int32_t last, now;
        bool due;
    };
    const Case cases[] = {
        {1000, 1005, false},          {1000, 1006, true},          {1000, 999, false},
        {INT32_MAX - 2, INT32_MIN + 3, true},  // crosses the signed boundary: 6 ms later
        {INT32_MAX - 2, INT32_MIN + 2, false},
        {-3, 3, true},                {-3, 2, false},              // crosses zero (the unsigned wrap)
        {INT32_MIN, INT32_MIN + 6, true},
    };
    for (const auto& c : cases) EXPECT_EQ(stepDue(c.last, 5, c.now), c.due) << c.last << " -> " << c.now;
}

TEST(Ticker, ScrollCycleRunsFrom640DownToMinusTheSpanPlus640ThenBack) {
    const std::int32_t span = 3640;  // a measured width of 3000
    std::vector<std::int32_t> drawnAt;
    std::int32_t x = 640;
    do {
        drawnAt.push_back(x);
        x = nextScrollX(x, span);
    } while (x != 640);
    EXPECT_EQ(drawnAt.size(), 3641u);
    EXPECT_EQ(drawnAt[0], 640);
    EXPECT_EQ(drawnAt[1], 639);
    EXPECT_EQ(drawnAt.back(), -3000);
    EXPECT_EQ(nextScrollX(-3000, span), 640);
    EXPECT_EQ(nextScrollX(-2999, span), -3000);
}

// A 4-wide, 3-tall coverage with distinct k per pixel and channel.
Image coverageFixture() {
    Image coverage(4, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            coverage.at(x, y)[0] = static_cast<std::uint8_t>(10 + x);       // blue k
            coverage.at(x, y)[1] = static_cast<std::uint8_t>(100 + 10 * y);  // green k
            coverage.at(x, y)[2] = static_cast<std::uint8_t>(200 + x + y);   // red k
        }
    return coverage;
}

TEST(Ticker, TextCellIsOpaqueClippedAndTouchesNothingOutside) {
    struct Case {
        int cellX, cellY;
    };
    const Case cases[] = {{3, 2}, {-2, 2}, {8, 0}, {0, 4}, {10, 0}, {-4, 0}};
    const Image coverage = coverageFixture();
    for (const auto& c : cases) {
        Image strip(10, 6, 4, 50);
        drawTextCell(strip, coverage, 4, c.cellX, c.cellY, tickerColour);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                const std::uint8_t* p = strip.at(x, y);
                const int cx = x - c.cellX, cy = y - c.cellY;
                const bool inCell = cx >= 0 && cx < 4 && cy >= 0 && cy < 3;
                const std::vector<int> expected =
                    inCell ? std::vector<int>{0, coverage.at(cx, cy)[1], coverage.at(cx, cy)[2], 50}  // yellow
                           : std::vector<int>{50, 50, 50, 50};
                EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), expected)
                    << "cell at " << c.cellX << "," << c.cellY << " pixel " << x << "," << y;
            }
    }
}

TEST(Ticker, TextCellInOtherColoursMixesWithBlack) {
    Image strip(1, 1, 4);
    Image coverage(1, 1, 3, 128);
    drawTextCell(strip, coverage, 1, 0, 0, 0x00804020);  // red 0x20, green 0x40, blue 0x80
    EXPECT_EQ(strip.at(0, 0)[0], 0x80 * 128 / 255);
    EXPECT_EQ(strip.at(0, 0)[1], 0x40 * 128 / 255);
    EXPECT_EQ(strip.at(0, 0)[2], 0x20 * 128 / 255);
}

struct TickerFixture : ::testing::Test {
    FakePlatform platform;
    TitleScreen title;
    TickerStrip ticker;
    Image composed;

    void SetUp() override {
        title.loadTitlePictures(platform);
        composed = composeTitleImage(title.titlePicture(), title.scanlineOverlay());
        platform.textWidth = 40;
        platform.textCoverage = Image(40, 16, 3, 255);  // a solid block of "ink"
    }
    // The ticker's first pass, before the title has been presented: it draws nothing.
    void firstPassAt(std::int32_t ms) {
        platform.clock = {ms};
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
        ASSERT_TRUE(platform.windowDraws.empty());
    }
    void stepWithClock(std::deque<std::int32_t> readings) {
        platform.clock = std::move(readings);
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
    }
};

TEST_F(TickerFixture, TheFirstPassMakesTheFontAndStartsTheStepClockThenTheFirstStepShowsABlackStrip) {
    firstPassAt(1234);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"createFont cbm 13", "measureText"}))
        << "the font and the text's width, and no step: the step clock starts at this pass";
    platform.presentations = 1;
    stepWithClock({1234 + tickerStepNeedsMoreThanMs});
    ASSERT_EQ(platform.windowDraws.size(), 1u);
    EXPECT_NE(platform.windowDraws.back().first.pixels,
              std::vector<std::uint8_t>(platform.windowDraws.back().first.pixels.size(), 0))
        << "no step yet: what shows is the title's rows";
    EXPECT_TRUE(platform.callsStartingWith("renderTextCoverage").empty());
    stepWithClock({1234 + tickerStepNeedsMoreThanMs + 1, 1240});
    const Image& drawn = platform.windowDraws.back().first;
    ASSERT_EQ(drawn.width, 640);
    ASSERT_EQ(drawn.height, 20);
    for (std::uint8_t v : drawn.pixels) ASSERT_EQ(v, 0) << "the first step draws at 640: only black shows";
}

TEST_F(TickerFixture, TheFontTheWidthAndTheTextAreMadeOnceOverManySteps) {
    platform.presentations = 1;
    for (std::int32_t now = 10; now < 200; now += 10) stepWithClock({now, now});
    EXPECT_EQ(platform.callsStartingWith("createFont").size(), 1u);
    EXPECT_EQ(platform.callsStartingWith("measureText").size(), 1u);
    EXPECT_EQ(platform.callsStartingWith("renderTextCoverage").size(), 1u) << "rendered once, then only placed";
    ASSERT_FALSE(platform.windowDraws.empty());
    EXPECT_EQ(platform.windowDraws.back().first.at(639, 10)[2], 255) << "the text has come in at the right edge";
}

// The text's first column is ink, the rest blank: where it shows tells where
// the text was drawn. Returns the step numbers (from 0) at which it shows in
// the strip's last column, over `steps` steps.
std::vector<int> stepsWithTheFirstColumnAt639(FakePlatform& platform, TickerStrip& ticker, const Image& composed,
                                              const Image& overlay, int textWidth, int steps) {
    platform.textWidth = textWidth;
    platform.textCoverage = Image(textWidth, 16, 3, 0);
    for (int y = 0; y < 16; ++y) platform.textCoverage.at(0, y)[2] = 255;
    platform.clock = {0};
    ticker.tickerStep(platform, composed, overlay);  // the first pass: the step clock starts at 0
    platform.presentations = 1;
    std::vector<int> seen;
    std::int32_t now = 0;
    for (int step = 0; step < steps; ++step) {
        now += tickerStepNeedsMoreThanMs + 1;
        platform.clock = {now};
        platform.windowDraws.clear();  // only this step's draw is looked at
        ticker.tickerStep(platform, composed, overlay);
        if (!platform.windowDraws.empty() && platform.windowDraws.back().first.at(639, 10)[2] == 255)
            seen.push_back(step);
    }
    return seen;
}

TEST_F(TickerFixture, AFullCycleIsTheMeasuredWidthPlus641Steps) {
    // Drawn at 640, 639, ..., -3000, then at 640 again: 3641 steps a round.
    const std::vector<int> seen = stepsWithTheFirstColumnAt639(platform, ticker, composed, title.scanlineOverlay(),
                                                              3000, 3641 + 2);
    EXPECT_EQ(seen, (std::vector<int>{1, 3641 + 1}));
}

TEST_F(TickerFixture, AStepStoresTheSecondReadingAndDrawsTheStripUnderTheOverlay) {
    const Image white(640, 480, 3, 255);  // rows a step's black strip cannot be mistaken for
    const auto step = [&](std::deque<std::int32_t> readings) {
        platform.clock = std::move(readings);
        ticker.tickerStep(platform, white, title.scanlineOverlay());
    };
    firstPassAt(1000);
    platform.presentations = 1;
    step({1005});  // not due: the title's rows under the overlay
    ASSERT_EQ(platform.windowDraws.size(), 1u);
    EXPECT_EQ(platform.windowDraws.back().first.at(0, 0)[2], 255);

    step({1006, 1010});  // due; the second reading is stored
    ASSERT_EQ(platform.windowDraws.size(), 2u);
    const Image& drawn = platform.windowDraws.back().first;
    EXPECT_EQ(platform.windowDraws.back().second, 460);
    // First step draws at 640: nothing of the text, the black strip is shown.
    for (std::uint8_t v : drawn.pixels) ASSERT_EQ(v, 0);

    step({1015});  // 5 ms after the stored 1010: no step, and black under the overlay changes nothing
    EXPECT_EQ(platform.windowDraws.size(), 2u) << "a step would have been counted from 1006";

    step({1016, 1021});  // drawn at 639: the cell's first column lands in column 639
    ASSERT_EQ(platform.windowDraws.size(), 3u);
    const Image& next = platform.windowDraws.back().first;
    for (int y = 0; y < 20; ++y) {
        const bool ink = y >= 5;  // the cell's top is strip row 5; the cell is cut at row 19
        const int red = ink ? (y % 2 ? 159 : 255) : 0;
        EXPECT_EQ(next.at(639, y)[2], red) << y;
        EXPECT_EQ(next.at(639, y)[0], 0) << y;
        EXPECT_EQ(next.at(638, y)[2], 0) << y;
    }
}

TEST_F(TickerFixture, PassesWithoutAStepKeepDarkeningOddRowsThenStopDrawing) {
    // White rows under the strip. Each pass lays the overlay once more, so an
    // odd row's 255 becomes round(255 * (1 - 246 * 100 / 255 / 255)) = 159,
    // then 99, and so on; at 1 the rule gives 1 again and nothing changes.
    const std::vector<int> worked = {159, 99, 62, 39, 24, 15, 9, 6, 4, 2, 1};
    Image white(640, 480, 3, 255);
    firstPassAt(1000);
    platform.presentations = 1;
    for (std::size_t pass = 0; pass < worked.size() + 5; ++pass) {
        const std::size_t drawsBefore = platform.windowDraws.size();
        platform.clock = {1000};  // never a step
        ticker.tickerStep(platform, white, title.scanlineOverlay());
        const bool changes = pass < worked.size();
        ASSERT_EQ(platform.windowDraws.size(), drawsBefore + (changes ? 1 : 0))
            << "pass " << pass << (changes ? " changes pixels and must draw" : " changes nothing and must not draw");
        if (!changes) continue;
        const Image& drawn = platform.windowDraws.back().first;
        for (int y = 0; y < 20; ++y)
            for (int x : {0, 321, 639})
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(drawn.at(x, y)[c], y % 2 ? worked[pass] : 255) << "pass " << pass << " row " << y;
    }

    platform.presentations = 2;  // a repaint brings the title's rows back: darkened once again
    platform.clock = {1000};
    ticker.tickerStep(platform, white, title.scanlineOverlay());
    EXPECT_EQ(platform.windowDraws.back().first.at(5, 1)[0], 159);
}

TEST_F(TickerFixture, WithoutTheOverlayTheStripShowsWithoutDarkRows) {
    firstPassAt(0);
    platform.presentations = 1;
    for (std::int32_t t = 10; t <= 30; t += 10) {
        platform.clock = {t};
        ticker.tickerStep(platform, composed, Image{});
    }
    const Image& drawn = platform.windowDraws.back().first;  // drawn at 638: columns 638, 639 inked
    for (int y = 5; y < 20; ++y) EXPECT_EQ(drawn.at(639, y)[2], 255) << y;
}

TEST(TickerText, ThreePiecesEndingInABlank) {
    const std::string& text = tickerText();
    EXPECT_EQ(text.rfind("KESTOMAT V0.1 BY TARNOVEX... PLAY ORBITON (AMIGA-VERSION) BY DUSKWELL ENTERTAINMENT 1987 +++ "
                         "SIDTUNE STOLEN FROM HIGH VOLTAGE SID COLLECTION - TRACK: UNKOWN84 +++ GREETINGS TO ",
                         0),
              0u);
    const std::string closing = " - AND ALL PEOPLE OVER THE WORLD :D ";
    ASSERT_GT(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    const std::size_t start = text.find("GREETINGS TO ") + 13;
    const std::string names = text.substr(start, text.size() - closing.size() - start);
    int separators = 0;
    for (std::size_t at = names.find(" - "); at != std::string::npos; at = names.find(" - ", at + 3)) ++separators;
    EXPECT_EQ(separators, 13);
    for (char c : text) EXPECT_TRUE(c >= 32 && c < 127 && !(c >= 'a' && c <= 'z')) << c;
}

// Over a whole scroll cycle with steps, passes between them and repaints, every
// draw is what the plain rules give: the text cell drawn into a strip kept
// between steps, that strip (or the title's rows after a repaint) under the
// overlay laid once per pass; and a pass draws exactly when a value changed.
void everyDrawFollowsThePlainRules(TickerFixture& f, const Image& overlay) {
    auto& platform = f.platform;
    auto& ticker = f.ticker;
    const Image& composed = f.composed;
    platform.textWidth = 45;  // wider than its coverage: the last columns of the cell are black
    platform.textCoverage = Image(41, 13, 3);  // the cell ends above the strip's last row
    for (std::size_t i = 0; i < platform.textCoverage.pixels.size(); ++i)
        platform.textCoverage.pixels[i] = static_cast<std::uint8_t>((i * 7919) % 5 == 0 ? 255 : (i * 31) % 256);
    platform.clock = {0};
    ticker.tickerStep(platform, composed, overlay);
    ASSERT_TRUE(platform.windowDraws.empty());
    platform.presentations = 1;

    Image strip(640, 20, 3), shown(640, 20, 3);
    bool shownKnown = false;
    std::int32_t scrollX = 640, now = 0;
    const std::int32_t span = 45 + 640;
    for (int pass = 0; pass < 3 * (span + 4); ++pass) {
        const bool step = pass % 3 == 0;  // a step, then two passes without one
        if (pass % 97 == 50) ++platform.presentations;  // now and then a repaint
        const bool repainted = pass % 97 == 50;
        if (step) now += tickerStepNeedsMoreThanMs + 1;
        platform.clock = {now};
        const std::size_t drawsBefore = platform.windowDraws.size();
        ticker.tickerStep(platform, composed, overlay);

        bool fresh = true;
        if (step) {
            drawTextCell(strip, platform.textCoverage, 45, scrollX, textTop, tickerColour);
            copyImage(shown, strip, 0, 0);
            scrollX = nextScrollX(scrollX, span);
        } else if (repainted) {
            copyImage(shown, composed, 0, -stripTop);
        } else {
            fresh = false;
        }
        if (!fresh && !shownKnown) continue;
        shownKnown = true;
        const bool changed = blendImage(shown, overlay, 0, 0, scanlineOpacity);
        ASSERT_EQ(platform.windowDraws.size(), drawsBefore + (fresh || changed ? 1 : 0)) << "pass " << pass;
        if (!fresh && !changed) continue;
        const Image& drawn = platform.windowDraws.back().first;
        ASSERT_EQ(platform.windowDraws.back().second, stripTop);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 640; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(drawn.at(x, y)[c], shown.at(x, y)[c]) << "pass " << pass << " at " << x << "," << y;
        // A drawer that keeps what it drew copies only the rows said to have
        // changed: every other row must be what the last draw held (all of
        // them at the first draw).
        const RowSpan changedRows = platform.changedRows.back();
        if (platform.windowDraws.size() == 1) {
            EXPECT_EQ(changedRows.first, 0);
            EXPECT_EQ(changedRows.count, 20);
        } else {
            const Image& before = platform.windowDraws[platform.windowDraws.size() - 2].first;
            for (int y = 0; y < 20; ++y)
                if (y < changedRows.first || y >= changedRows.first + changedRows.count)
                    ASSERT_TRUE(std::equal(drawn.row(y), drawn.row(y) + drawn.stride(), before.row(y)))
                        << "pass " << pass << ": row " << y << " changed outside the rows " << changedRows.first
                        << " to " << changedRows.first + changedRows.count - 1;
        }
    }
}

TEST_F(TickerFixture, EveryDrawIsWhatThePlainRulesGiveOverAWholeCycle) {
    everyDrawFollowsThePlainRules(*this, title.scanlineOverlay());
}

// An overlay that lightens black too (grey, half covering): the rows above
// and below the text change between steps, so a step must bring them back.
TEST_F(TickerFixture, EveryDrawFollowsThePlainRulesUnderAnOverlayThatLightensBlack) {
    Image grey(640, 20, 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = grey.at(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(y % 2 ? 200 : 90);
            p[3] = 128;
        }
    everyDrawFollowsThePlainRules(*this, grey);
}

}  // namespace
}  // namespace kestomat
