#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "presentation/Blend.h"
#include "presentation/TitleScreen.h"

namespace kestomat {
namespace {

// d * (255 - 246 * 100 / 255) / 255, to the nearest integer: the odd rows' value.
int darkened(int d) { return (2 * d * (65025 - 24600) + 65025) / (2 * 65025); }

TEST(TitleScreen, ComposedTitleKeepsEvenRowsAndDarkensOddRows) {
    testing::FakePlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    ASSERT_FALSE(title.titlePicture().absent());
    EXPECT_TRUE(platform.traces.empty()) << "both pictures decode";
    ASSERT_TRUE(title.openTitleScreen(platform));
    title.composeTitle(platform);

    const Image& picture = title.titlePicture();
    const Image& shown = platform.uploaded;
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = picture.at(x, y)[c];
                const int expected = y % 2 ? darkened(d) : d;
                mismatches += shown.at(x, y)[c] != expected;
            }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(darkened(255), 159);
    EXPECT_EQ(darkened(100), 62);
    EXPECT_EQ(darkened(1), 1);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"openSurface 640x480", "uploadToSurface"}));
    // The surface keeps no copy: what it was given is the title kept for the whole run.
    EXPECT_EQ(platform.uploadedFrom, &title.composedTitle());
}

TEST(TitleScreen, AbsentPicturesLeaveBlackOrUndarkenedRows) {
    testing::FakePlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    const Image withoutOverlay = composeTitleImage(title.titlePicture(), Image{});
    EXPECT_EQ(withoutOverlay.pixels, title.titlePicture().pixels);
    const Image withoutTitle = composeTitleImage(Image{}, title.scanlineOverlay());
    EXPECT_EQ(withoutTitle.pixels, Image(640, 480, 3).pixels);
}

TEST(TitleScreen, OverlayAtRow460TouchesOnlyTheBottomTwentyRows) {
    testing::FakePlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    Image window(640, 480, 3, 200);
    blendImage(window, title.scanlineOverlay(), 0, 460, 100);
    for (int y = 0; y < 480; ++y) {
        const int expected = y >= 461 && (y - 460) % 2 ? darkened(200) : 200;
        EXPECT_EQ(window.at(0, y)[0], expected) << y;
        EXPECT_EQ(window.at(639, y)[2], expected) << y;
    }
}

}  // namespace
}  // namespace kestomat
