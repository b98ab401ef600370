#pragma once
#include <string>

namespace kestomat {

// The one long line that scrolls along the bottom of the window. It ends in a
// blank, so the columns its end leaves behind while scrolling stay black.
const std::string& tickerText();

}  // namespace kestomat
