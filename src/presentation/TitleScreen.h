#pragma once
// The title screen: a hardware-accelerated surface over the whole client area
// of the launcher window, holding the composed title (the title picture with
// the scanline overlay blended over it) in its back buffer. The surface shows
// that buffer by itself whenever the window is repainted; the launcher never
// asks it to.

#include "platform/Platform.h"

namespace kestomat {

// The title's size, which is the launcher window's client area: the one
// place these numbers are said.
inline constexpr int titleWidth = 640;
inline constexpr int titleHeight = 480;
inline constexpr int scanlineOpacity = 100;

class TitleScreen {
public:
    // Decodes the embedded title picture, then the scanline overlay. A picture
    // that does not decode stays absent and draws nothing; the platform's
    // trace says which.
    void loadTitlePictures(Platform& platform);

    // Opens the surface on the launcher window; false when it cannot be made.
    bool openTitleScreen(Platform& platform);

    // Composes the title once and puts it into the surface's back buffer:
    // black, the title picture copied at (0, 0), the overlay blended over it.
    // The title picture goes into the composed title. Shows nothing.
    void composeTitle(Platform& platform);

    // The decoded picture, for the tests and benchmarks that compose it
    // themselves; absent once composeTitle has run.
    const Image& titlePicture() const { return titlePicture_; }
    // The ticker lays these over its rows on every pass.
    const Image& scanlineOverlay() const { return scanlineOverlay_; }
    // The image the surface was given, kept unmoved for the whole run: the
    // surface refills itself from it when it is lost.
    const Image& composedTitle() const { return composed_; }

private:
    Image titlePicture_;
    Image scanlineOverlay_;
    Image composed_;  // made by composeTitle
};

// The composed title as plain data: what the surface holds for these pictures.
Image composeTitleImage(const Image& titlePicture, const Image& scanlineOverlay);

// composeTitleImage's result, made in the title picture's own pixels when they
// already are what the copy onto black would give (640 x 480, 3 bytes a
// pixel); otherwise a new image as composeTitleImage makes it.
Image composeTitleFrom(Image titlePicture, const Image& scanlineOverlay);

}  // namespace kestomat
