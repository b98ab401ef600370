/*
 * Checks how the title picture and the scanline overlay are merged into one 640 x 480 image of 3
 * bytes a pixel, and what is handed to the platform. Pictures are loaded through a fake platform
 * that records its calls and the uploaded image, so the tests can look at pixels and at the order
 * of calls. Expected odd-row values come from integer arithmetic worked out apart from the
 * blending code, while the in-place and copying ways of composing are checked against each other.
 */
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
    // Copied before composing, because composeTitle leaves the title picture absent and the
    // comparison below still needs the undarkened pixels.
    const Image picture = title.titlePicture();
    ASSERT_TRUE(title.openTitleScreen(platform));
    title.composeTitle(platform);

    const Image& shown = platform.uploaded;
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    // Counted rather than expected one by one: 921,600 values are compared, and a broken blend
    // would otherwise print a failure for nearly each of them.
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = picture.at(x, y)[c];
                // Row 0 is even and keeps its value; in row 1 a channel of 100 becomes 62.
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
    EXPECT_EQ(title.composedTitle().pixels, shown.pixels);
    EXPECT_TRUE(title.titlePicture().absent()) << "the decoded title lives on only as the composed one";
}

// Pixel values that tell every position and channel apart.
Image patterned(int width, int height, int bytesPerPixel) {
    Image image(width, height, bytesPerPixel);
    // The i / 7 term keeps the bytes from repeating every 256 positions: byte 0 is 0, but byte 256
    // is 36 instead of 0 again.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return image;
}

TEST(TitleScreen, ComposingFromTheTitleGivesWhatTheCopyOntoBlackGives) {
    testing::FakePlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    const Image& overlay = title.scanlineOverlay();

    // The embedded title is already 640 x 480 at 3 bytes a pixel: composed in its own pixels.
    Image picture = title.titlePicture();
    // Taken before the move, so that an equal address afterwards shows the same buffer was passed
    // through and not reallocated.
    const std::uint8_t* const decodedPixels = picture.pixels.data();
    const Image inPlace = composeTitleFrom(std::move(picture), overlay);
    EXPECT_EQ(inPlace.pixels.data(), decodedPixels) << "no second 640 x 480 image";
    const Image copied = composeTitleImage(title.titlePicture(), overlay);
    EXPECT_EQ((std::vector<int>{inPlace.width, inPlace.height, inPlace.bytesPerPixel}),
              (std::vector<int>{copied.width, copied.height, copied.bytesPerPixel}));
    EXPECT_TRUE(inPlace.pixels == copied.pixels);

    // Titles of other shapes are copied onto black, the one of the right
    // shape is composed in place; under overlays of other shapes too.
    Image smallOverlay = patterned(7, 5, 4);
    // Fully clear and fully opaque pixels are set by hand, so both ends of the alpha range are
    // covered whatever the pattern yields.
    smallOverlay.at(1, 1)[3] = 0;
    smallOverlay.at(2, 1)[3] = 255;
    const Image noOverlay;
    // Sizes one off in width or height, and a right-sized title with 4 bytes a pixel, catch a
    // shape check that compares too little.
    const Image titles[] = {patterned(640, 480, 3), patterned(5, 3, 3),     patterned(640, 480, 4),
                            patterned(641, 481, 3), patterned(640, 479, 3), patterned(639, 480, 3), Image{}};
    const Image* const overlays[] = {&overlay, &smallOverlay, &noOverlay};
    for (const Image* scanlinesOf : overlays) {
        const Image& scanlines = *scanlinesOf;
        for (const Image& odd : titles) {
            // The titles are const, so this call works on a copy and the next one starts from the
            // same pixels.
            const Image composed = composeTitleFrom(odd, scanlines);
            const Image expected = composeTitleImage(odd, scanlines);
            ASSERT_EQ((std::vector<int>{composed.width, composed.height, composed.bytesPerPixel}),
                      (std::vector<int>{640, 480, 3}));
            EXPECT_TRUE(composed.pixels == expected.pixels)
                << odd.width << "x" << odd.height << "x" << odd.bytesPerPixel << " under an overlay of "
                << scanlines.width << "x" << scanlines.height;
        }
    }
}

TEST(TitleScreen, AbsentPicturesLeaveBlackOrUndarkenedRows) {
    testing::FakePlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    const Image withoutOverlay = composeTitleImage(title.titlePicture(), Image{});
    EXPECT_EQ(withoutOverlay.pixels, title.titlePicture().pixels);
    // Darkening black gives black, so the overlay leaves no trace on the empty background.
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
        // Overlay row 0 lands on window row 460, so row 461 is the first to darken, from 200 to
        // 124.
        const int expected = y >= 461 && (y - 460) % 2 ? darkened(200) : 200;
        EXPECT_EQ(window.at(0, y)[0], expected) << y;
        EXPECT_EQ(window.at(639, y)[2], expected) << y;
    }
}

}  // namespace
}  // namespace kestomat
