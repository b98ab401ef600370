#pragma once
// Turns game controller snapshots into the choices of buttons let go, by the
// same rules as the keys: a button chooses when it is let go, never when it
// goes down, and only while the window is in front. Unlike a key, a button
// counts only after it was seen going down: one already held when a
// controller is first seen (the player pressed it in a game library to start
// the launcher), or when the window comes back to the front, chooses nothing
// when it is let go.

#include <cstdint>
#include <map>
#include <vector>

#include "launcher/Choice.h"
#include "platform/Platform.h"

namespace kestomat {

// What letting go of a button chooses: the south button, Start and a
// joystick's first button the full screen; the west button and a joystick's
// second button the desktop; the east button and Back leave without the game.
Choice padButtonChoice(PadButton button);

class PadPresses {
public:
    // One examine: `ok` false when the controllers could not be read. Returns
    // one choice per button let go since the last examine, by controller in
    // the order given and by button in PadButton order.
    std::vector<Choice> examine(bool ok, const PadStates& pads);

private:
    bool unchanged(const PadStates& pads) const;

    struct Seen {
        PadButtons held = 0;
        PadButtons pressed = 0;  // seen going down since the controller was first seen
    };
    std::map<std::uint64_t, Seen> seen_;
};

}  // namespace kestomat
