#pragma once
// The ticker: one long line of yellow text scrolling right to left along the
// bottom 20 rows of the window, one pixel per step at most once every 6 ms,
// under the scanline overlay. The text is drawn into an off-screen strip and
// the strip copied to the window; between steps every pass lays the overlay
// once more over what the window shows there, so the dark rows grow darker.

#include <array>
#include <cstdint>

#include "platform/Platform.h"
#include "presentation/Blend.h"
#include "presentation/TitleScreen.h"

namespace kestomat {

inline constexpr int stripWidth = titleWidth;
inline constexpr int stripHeight = 20;
inline constexpr int stripTop = titleHeight - stripHeight;  // client row of the strip's first row
inline constexpr int textTop = 5;         // strip row of the text cell's top edge
// A colour word holds red in its lowest byte, then green, then blue.
constexpr std::uint32_t colourWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue) << 16;
}
inline constexpr std::uint32_t tickerColour = colourWord(255, 255, 0);  // yellow
inline constexpr int tickerFontPoints = 10;
// A step is due once the clock reads strictly more than this many
// milliseconds past the last step: so the text moves one pixel per 6 ms at most.
inline constexpr std::int32_t tickerStepNeedsMoreThanMs = 5;
inline constexpr const char* tickerFontFile = "cbm.ttf";
inline constexpr const char* tickerFontFace = "cbm";

// ---- plain rules ------------------------------------------------------------

// 10 points at `dpi` as a character height in pixels, halves rounded up.
int tickerFontHeight(int dpi);

FontRequest tickerFontRequest(int dpi);

// Whether a clock reading `now` is far enough past `lastStepMs` for a step:
// strictly more than `stepMs` milliseconds. The difference is taken modulo
// 2^32, so readings that cross the signed or unsigned boundary keep stepping.
bool stepDue(std::int32_t lastStepMs, std::int32_t stepMs, std::int32_t now);

// One step left; back to the right edge once the text has left at the left.
std::int32_t nextScrollX(std::int32_t scrollX, std::int32_t scrollSpan);

// Draws the text cell (coverage mask: 3 bytes a pixel, the renderer's k per
// channel, white on black) with its top-left corner at (cellX, cellY) in
// `colour` over opaque black, clipped to the strip. Every pixel of the clipped
// cell is rewritten: c = (0 * (255 - k) + text * k) / 255; nothing outside the
// cell changes, nor the strip's alpha. `cellWidth` is the measured text width.
void drawTextCell(Image& strip, const Image& coverage, int cellWidth, int cellX, int cellY, std::uint32_t colour);

// ---- the strip ---------------------------------------------------------------

class TickerStrip {
public:
    // Adds "cbm.ttf" from the working folder to the desktop's fonts and tells
    // every top-level window. Never undone; a failure is only traced.
    void registerTickerFont(Platform& platform);

    // One pass of the main loop: a step when it is due, then the overlay.
    // `composedTitle` is what the surface paints over the strip's rows when
    // the window is repainted. The first call makes the font, the black strip
    // and the text's width and starts the step clock; so the text first moves
    // one step interval after it.
    void tickerStep(Platform& platform, const Image& composedTitle, const Image& scanlineOverlay);

private:
    void prepareTicker(Platform& platform, std::int32_t now);
    void makeTextCell(Platform& platform);
    void placeTextCell();
    RowSpan textRows() const;
    RowSpan showStrip();
    RowSpan darkenShownRows(const Image& scanlineOverlay);

    bool prepared_ = false;  // by the first call of tickerStep
    // The strip and the rows shown hold 4 bytes a pixel, the fourth always 0,
    // the layout of the bitmap the window is drawn from.
    FontId font_ = 0;
    Image strip_;
    Image textCell_;     // the whole text, rendered and coloured once as drawTextCell draws it
    bool textCellMade_ = false;
    int textWidth_ = 0;  // W
    std::int32_t scrollX_ = 0;
    std::int32_t scrollSpan_ = 0;
    std::int32_t lastStepMs_ = 0;

    // What the window shows in the strip's rows (from stripTop down), and how
    // many surface presentations had happened when it was last drawn.
    Image shown_{stripWidth, stripHeight, 4};
    unsigned presentationsSeen_ = 0;
    bool shownKnown_ = false;
    // Whether the rows of shown_ above and below the text's rows are the
    // strip's (black, as the text never reaches them): a step then copies
    // only the text's rows.
    bool restIsStrip_ = false;

    // The overlay over these rows, worked out once; and the rows of shown_
    // that it no longer changes (a row it left as it was stays so until the
    // row is drawn anew).
    RowBlend overlayRows_;
    std::array<bool, stripHeight> rowAtFloor_{};
};

}  // namespace kestomat
