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

TEST(Ticker, ScrollCycleRunsFrom640DownToMinusWidthThenBack) {
    const std::int32_t width = 3000, span = width + 640;
    EXPECT_EQ(span, 3640);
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
    void prepareAt(std::int32_t ms) {
        platform.clock = {ms};
        ticker.prepareTicker(platform);
    }
    void stepWithClock(std::deque<std::int32_t> readings) {
        platform.clock = std::move(readings);
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
    }
};

TEST_F(TickerFixture, PreparationResetsTheScrollAndMakesABlackOpaqueStrip) {
    prepareAt(1234);
    EXPECT_EQ(ticker.scrollX(), 640);
    EXPECT_EQ(ticker.scrollSpan(), 680);
    EXPECT_EQ(ticker.stepMs(), 5);
    EXPECT_EQ(ticker.lastStepMs(), 1234);
    const Image& strip = ticker.stripImage();
    ASSERT_EQ(strip.width, 640);
    ASSERT_EQ(strip.height, 20);
    ASSERT_EQ(strip.bytesPerPixel, 4);
    for (std::size_t i = 0; i < strip.pixels.size(); ++i) ASSERT_EQ(strip.pixels[i], i % 4 == 3 ? 255 : 0);
    EXPECT_EQ(platform.fontRequest.characterHeightPx, 13);
}

TEST_F(TickerFixture, AStepStoresTheSecondReadingAndDrawsTheStripUnderTheOverlay) {
    prepareAt(1000);
    platform.presentations = 1;
    stepWithClock({1005});  // not due
    EXPECT_EQ(ticker.scrollX(), 640);
    EXPECT_EQ(ticker.lastStepMs(), 1000);

    stepWithClock({1006, 1010});  // due; the second reading is stored
    EXPECT_EQ(ticker.lastStepMs(), 1010);
    EXPECT_EQ(ticker.scrollX(), 639);
    const Image& drawn = platform.windowDraws.back().first;
    EXPECT_EQ(platform.windowDraws.back().second, 460);
    // First step draws at 640: nothing of the text, the black strip is shown.
    for (std::uint8_t v : drawn.pixels) ASSERT_EQ(v, 0);

    stepWithClock({1020, 1021});  // drawn at 639: the cell's first column lands in column 639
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
    prepareAt(1000);
    platform.presentations = 1;
    stepWithClock({1000});  // no step: the surface's title rows under one overlay pass
    ASSERT_EQ(platform.windowDraws.size(), 1u);
    Image expected(640, 20, 3);
    copyImage(expected, composed, 0, -460);
    blendImage(expected, title.scanlineOverlay(), 0, 0, 100);
    EXPECT_EQ(platform.windowDraws[0].first.pixels, expected.pixels);

    std::size_t draws = 1;
    for (int pass = 0; pass < 40; ++pass) {
        stepWithClock({1000});
        blendImage(expected, title.scanlineOverlay(), 0, 0, 100);
        if (platform.windowDraws.size() > draws) {
            draws = platform.windowDraws.size();
            ASSERT_EQ(platform.windowDraws.back().first.pixels, expected.pixels) << pass;
        }
    }
    EXPECT_EQ(ticker.shownRows().pixels, expected.pixels);
    EXPECT_GT(draws, 3u) << "the dark rows darken over several passes";
    EXPECT_LT(draws, 41u) << "once the overlay changes nothing, nothing is drawn";

    platform.presentations = 2;  // a repaint brings the title's rows back
    stepWithClock({1000});
    Image again(640, 20, 3);
    copyImage(again, composed, 0, -460);
    blendImage(again, title.scanlineOverlay(), 0, 0, 100);
    EXPECT_EQ(platform.windowDraws.back().first.pixels, again.pixels);
}

TEST_F(TickerFixture, WithoutTheOverlayTheStripShowsWithoutDarkRows) {
    prepareAt(0);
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

}  // namespace
}  // namespace kestomat
