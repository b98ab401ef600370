#pragma once
// Where the launcher window's outer frame goes: centred on the primary screen,
// halves rounded down, and never left of or above the screen's edge when the
// window is larger than the screen.

namespace kestomat {

struct WindowOrigin {
    int left;
    int top;
};

constexpr int centredOffset(int screenSize, int outerSize) {
    return (screenSize - (screenSize < outerSize ? screenSize : outerSize)) / 2;
}

constexpr WindowOrigin windowPlacement(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
    return {centredOffset(screenWidth, outerWidth), centredOffset(screenHeight, outerHeight)};
}

}  // namespace kestomat
