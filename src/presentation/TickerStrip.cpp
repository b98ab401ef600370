#include "presentation/TickerStrip.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "presentation/Blend.h"
#include "presentation/TickerText.h"
#include "presentation/TitleScreen.h"

namespace kestomat {

int tickerFontHeight(int dpi) {
    // round(points * dpi / 72), halves up, in integers
    return (2 * tickerFontPoints * dpi + 72) / 144;
}

FontRequest tickerFontRequest(int dpi) {
    FontRequest request;
    request.face = tickerFontFace;
    request.characterHeightPx = tickerFontHeight(dpi);
    return request;  // width 0, weight 400, no italic/underline/strike-out, proof quality
}

bool stepDue(std::int32_t lastStepMs, std::int32_t stepMs, std::int32_t now) {
    return msBetween(lastStepMs, now) > stepMs;
}

std::int32_t nextScrollX(std::int32_t scrollX, std::int32_t scrollSpan) {
    const long long next = static_cast<long long>(scrollX) - 1;
    if (next < stripWidth - static_cast<long long>(scrollSpan)) return stripWidth;
    return static_cast<std::int32_t>(next);
}

void drawTextCell(Image& strip, const Image& coverage, int cellWidth, int cellX, int cellY, std::uint32_t colour) {
    if (strip.absent() || coverage.absent()) return;
    const Overlap o = overlap(strip.width, strip.height, cellX, cellY, cellWidth, coverage.height);
    if (o.empty()) return;

    // Colour words hold red in the lowest byte; images hold blue first.
    const int text[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                         static_cast<int>(colour & 0xFF)};
    constexpr int background = 0;  // opaque black
    std::uint8_t mix[3][256];      // by coverage k
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 256; ++k)
            mix[c][k] = static_cast<std::uint8_t>((background * (255 - k) + text[c] * k) / 255);

    for (int row = 0; row < o.height; ++row) {
        const int coverageY = o.sourceY + row;
        std::uint8_t* dst = strip.at(o.targetX, o.targetY + row);
        for (int col = 0; col < o.width; ++col, dst += strip.bytesPerPixel) {
            const int coverageX = o.sourceX + col;
            if (coverageX < coverage.width) {
                const std::uint8_t* k = coverage.at(coverageX, coverageY);
                dst[0] = mix[0][k[0]];
                dst[1] = mix[1][k[1]];
                dst[2] = mix[2][k[2]];
            } else {
                dst[0] = mix[0][0];
                dst[1] = mix[1][0];
                dst[2] = mix[2][0];
            }
        }
    }
}

void TickerStrip::registerTickerFont(Platform& platform) {
    const FontRegistration registration = platform.registerFont(tickerFontFile);
    if (registration.fontsAdded == 0)
        platform.traceFailure(std::string(tickerFontFile) + " could not be registered: error " +
                              std::to_string(registration.error));
}

// The font, the black strip and the text's width are made at the first pass,
// after the title's first present, which start-up does not hold up for them;
// the step clock starts there. The text itself is the same at every step: it
// is rendered and coloured once, at the first step, and each step places the
// same pixels at its new position.
void TickerStrip::prepareTicker(Platform& platform, std::int32_t now) {
    prepared_ = true;
    font_ = platform.createFont(tickerFontRequest(platform.displayDpiY()));
    if (font_ == 0) platform.traceFailure("the ticker font could not be made; the system font serves");
    strip_ = Image(stripWidth, stripHeight, 4);  // black
    textWidth_ = platform.measureText(font_, tickerText());
    scrollSpan_ = textWidth_ + stripWidth;
    scrollX_ = stripWidth;
    lastStepMs_ = now;
}

void TickerStrip::makeTextCell(Platform& platform) {
    textCellMade_ = true;
    const Image coverage = platform.renderTextCoverage(font_, tickerText());
    if (textWidth_ <= 0 || coverage.absent()) return;
    textCell_ = Image(textWidth_, coverage.height, 4);
    drawTextCell(textCell_, coverage, textWidth_, 0, 0, tickerColour);
}

// drawTextCell(strip_, coverage, textWidth_, scrollX_, textTop, tickerColour),
// from the cell drawn once at the first step: every pixel of the clipped cell is rewritten with
// the same values, and the fourth bytes are 0 in both.
void TickerStrip::placeTextCell() {
    if (textCell_.absent()) return;
    const Overlap o = overlap(stripWidth, stripHeight, scrollX_, textTop, textWidth_, textCell_.height);
    if (o.empty()) return;
    const auto bytes = static_cast<std::size_t>(o.width) * 4u;
    for (int row = 0; row < o.height; ++row)
        std::memcpy(strip_.at(o.targetX, o.targetY + row), textCell_.at(o.sourceX, o.sourceY + row), bytes);
}

// The strip's rows the text cell is drawn in (none before it is made).
RowSpan TickerStrip::textRows() const {
    const Overlap o = overlap(1, stripHeight, 0, textTop, 1, textCell_.height);
    return o.empty() ? RowSpan{} : RowSpan{o.targetY, o.height};
}

// shown_ becomes the strip: only its text's rows when the rest already are
// the strip's. The rows copied.
RowSpan TickerStrip::showStrip() {
    if (!restIsStrip_) {
        shown_.pixels = strip_.pixels;  // the same size: a copy in place
        restIsStrip_ = true;
        return {0, stripHeight};
    }
    const RowSpan rows = textRows();
    if (!rows.empty())
        std::memcpy(shown_.row(rows.first), strip_.row(rows.first), static_cast<std::size_t>(rows.count) * shown_.stride());
    return rows;
}

// The overlay laid once more over the shown rows; the rows it changed.
RowSpan TickerStrip::darkenShownRows(const Image& scanlineOverlay) {
    if (!overlayRows_.madeFor(scanlineOverlay, stripWidth, stripHeight)) {
        // The overlay at (0, stripTop) on the window is the overlay at (0, 0) on these rows.
        overlayRows_ = RowBlend(scanlineOverlay, 0, 0, scanlineOpacity, stripWidth, stripHeight);
        rowAtFloor_.fill(false);
    }
    const RowSpan text = textRows();
    RowSpan darkened;
    for (int row = 0; row < stripHeight; ++row) {
        bool& atFloor = rowAtFloor_[static_cast<std::size_t>(row)];
        if (atFloor) continue;
        if (!overlayRows_.blendRow(shown_, row)) {
            atFloor = true;
            continue;
        }
        darkened = darkened.joined({row, 1});
        if (row < text.first || row >= text.first + text.count) restIsStrip_ = false;
    }
    return darkened;
}

void TickerStrip::tickerStep(Platform& platform, const Image& composedTitle, const Image& scanlineOverlay) {
    const unsigned presentations = platform.surfacePresentations();
    const bool repainted = presentations != presentationsSeen_;
    presentationsSeen_ = presentations;

    RowSpan changed;  // the rows below that hold something the window has not shown yet
    const std::int32_t now = platform.elapsedMs();
    if (!prepared_) prepareTicker(platform, now);
    if (stepDue(lastStepMs_, tickerStepNeedsMoreThanMs, now)) {
        lastStepMs_ = platform.elapsedMs();
        if (!textCellMade_) makeTextCell(platform);
        placeTextCell();
        changed = showStrip();
        scrollX_ = nextScrollX(scrollX_, scrollSpan_);
    } else if (repainted) {
        // The surface painted the whole title again, these rows included.
        copyImage(shown_, composedTitle, 0, -stripTop);
        restIsStrip_ = false;
        changed = {0, stripHeight};
    } else if (!shownKnown_) {
        return;  // nothing has been shown in these rows yet that an overlay could go over
    }
    shownKnown_ = true;
    // Rows drawn anew may darken again; the others stay as they were.
    for (int row = changed.first; row < changed.first + changed.count; ++row)
        rowAtFloor_[static_cast<std::size_t>(row)] = false;

    // When the overlay no longer changes anything (the dark rows have reached
    // their floor), the window already shows exactly these pixels.
    changed = changed.joined(darkenShownRows(scanlineOverlay));
    if (changed.empty()) return;
    platform.drawOnWindow(shown_, 0, stripTop, changed);
}

}  // namespace kestomat
