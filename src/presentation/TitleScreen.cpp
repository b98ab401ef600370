/*
 * Decodes two embedded pictures and blends the scanlines over the title to make the image the
 * surface is given. loadTitlePictures must run before composeTitle, which uses up the title
 * picture but leaves the overlay in place.
 */
#include "presentation/TitleScreen.h"

#include <utility>

#include "presentation/Blend.h"
#include "presentation/EmbeddedAssets.h"
#include "presentation/Pictures.h"

namespace kestomat {

void TitleScreen::loadTitlePictures(Platform& platform) {
    titlePicture_ = decodePicture(assets::titlePictureBytes, assets::titlePictureBytesSize);
    if (titlePicture_.absent()) platform.traceFailure("the title picture could not be decoded");
    scanlineOverlay_ = decodePicture(assets::scanlineOverlayBytes, assets::scanlineOverlayBytesSize);
    if (scanlineOverlay_.absent()) platform.traceFailure("the scanline overlay could not be decoded");
}

bool TitleScreen::openTitleScreen(Platform& platform) {
    return platform.openSurface(titleWidth, titleHeight);
}

Image composeTitleImage(const Image& titlePicture, const Image& scanlineOverlay) {
    Image composed(titleWidth, titleHeight, 3);
    copyImage(composed, titlePicture, 0, 0);
    blendImage(composed, scanlineOverlay, 0, 0, scanlineOpacity);
    return composed;
}

Image composeTitleFrom(Image titlePicture, const Image& scanlineOverlay) {
    // A 640 x 480 picture with 4 bytes a pixel, for example, fails the last test and is copied
    // into a new 3-byte image.
    if (titlePicture.width != titleWidth || titlePicture.height != titleHeight || titlePicture.bytesPerPixel != 3)
        return composeTitleImage(titlePicture, scanlineOverlay);
    blendImage(titlePicture, scanlineOverlay, 0, 0, scanlineOpacity);
    return titlePicture;
}

void TitleScreen::composeTitle(Platform& platform) {
    // The exchange leaves an empty Image behind, so a second call without reloading would compose
    // without the title picture.
    composed_ = composeTitleFrom(std::exchange(titlePicture_, Image{}), scanlineOverlay_);
    platform.uploadToSurface(composed_);
}

}  // namespace kestomat
