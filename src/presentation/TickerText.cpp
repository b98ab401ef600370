/*
 * Joins the opening, the greetings and the closing into one string on the first request, then
 * hands out that same string.
 */
#include "presentation/TickerText.h"

namespace kestomat {
namespace {

constexpr const char* opening =
    "KESTOMAT V0.1 BY TARNOVEX... PLAY ORBITON (AMIGA-VERSION) BY DUSKWELL ENTERTAINMENT 1987 +++ "
    "SIDTUNE STOLEN FROM HIGH VOLTAGE SID COLLECTION - TRACK: UNKOWN84 +++ GREETINGS TO ";

constexpr const char* greetings[] = {
    "KUPFERKRABBE", "NEBELFUCHS",   "RASTERZAUBER", "BLAUER DELPHIN", "BITBAECKER",  "LOCHKARTE",    "SPRITEHEXE",
    "TIEFSEETAUCHER", "DISKETTENDIEB", "STERNENPIRAT", "MONDKAEFER", "SCHALTKREISEL", "PORTALWAECHTER", "PIXELMATROSE",
};

constexpr const char* closing = " - AND ALL PEOPLE OVER THE WORLD :D ";

std::string joinTickerText() {
    std::string text = opening;
    for (std::size_t i = 0; i < std::size(greetings); ++i) {
        // The separator goes before each name but the first, so none trails: closing starts with
        // its own.
        if (i > 0) text += " - ";
        text += greetings[i];
    }
    return text + closing;
}

}  // namespace

const std::string& tickerText() {
    // Initialised once, even if threads race here; callers share it by reference.
    static const std::string text = joinTickerText();
    return text;
}

}  // namespace kestomat
