#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/Choice.h"
#include "launcher/PadPresses.h"

namespace kestomat {
namespace {

// Named as on an Xbox pad: A the south button, B the east, X the west.
constexpr PadButtons A = padButtonBit(PadButton::south);
constexpr PadButtons B = padButtonBit(PadButton::east);
constexpr PadButtons X = padButtonBit(PadButton::west);
constexpr PadButtons START = padButtonBit(PadButton::start);
constexpr PadButtons BACK = padButtonBit(PadButton::back);
constexpr PadButtons FIRST = padButtonBit(PadButton::first);
constexpr PadButtons SECOND = padButtonBit(PadButton::second);
constexpr PadButtons Y = 1u << 12;  // a button the launcher gives no meaning to

struct Snapshot {
    bool ok;
    PadStates pads;
};

const Snapshot nothing{true, {}};
Snapshot pad(PadButtons held, std::uint64_t id = 0) { return {true, {{id, held}}}; }
Snapshot twoPads(PadButtons first, PadButtons second) { return {true, {{0, first}, {0x100, second}}}; }
const Snapshot away{false, {}};  // another window in front

using Choices = std::vector<Choice>;

std::vector<Choices> choicesAt(const std::vector<Snapshot>& snapshots) {
    PadPresses presses;
    std::vector<Choices> out;
    for (const auto& s : snapshots) out.push_back(presses.examine(s.ok, s.pads));
    return out;
}

struct Case {
    const char* name;
    std::vector<Snapshot> snapshots;
    std::vector<Choices> expected;
};

TEST(PadPresses, AButtonChoosesWhenLetGoAfterAFreshPress) {
    const Choices none{}, full{Choice::fullScreen}, desk{Choice::desktopScreen}, leave{Choice::leave};
    const std::vector<Case> cases = {
        {"A: down chooses nothing, let go chooses full screen", {pad(0), pad(A), pad(A), pad(0)},
         {none, none, none, full}},
        {"each button's meaning",
         {pad(0), pad(A), pad(0), pad(START), pad(0), pad(X), pad(0), pad(B), pad(0), pad(BACK), pad(0),
          pad(FIRST), pad(0), pad(SECOND), pad(0), pad(Y), pad(0)},
         {none, none, full, none, full, none, desk, none, leave, none, leave, none, full, none, desk, none, none}},
        {"held when the pad is first seen: let go chooses nothing, a fresh press does",
         {pad(A), pad(0), pad(A), pad(0)}, {none, none, none, full}},
        {"held at first sight while another goes down: only the fresh one counts",
         {pad(A), pad(A | X), pad(0)}, {none, none, desk}},
        {"two buttons let go together: both reported, in button order", {pad(0), pad(X | A), pad(0)},
         {none, none, Choices{Choice::fullScreen, Choice::desktopScreen}}},
        {"two pads let go together: both reported, by pad", {twoPads(0, 0), twoPads(X, A), twoPads(0, 0)},
         {none, none, Choices{Choice::desktopScreen, Choice::fullScreen}}},
        {"let go while another window is in front: nothing, also once it is back",
         {pad(0), pad(A), away, pad(0)}, {none, none, none, none}},
        {"held across another window in front: let go chooses nothing", {pad(0), pad(A), away, pad(A), pad(0)},
         {none, none, none, none, none}},
        {"pressed after the window is back: chooses", {pad(0), away, pad(0), pad(A), pad(0)},
         {none, none, none, none, full}},
        {"plugged in while the title shows: met afresh, then a press counts", {nothing, pad(0), pad(A), pad(0)},
         {none, none, none, full}},
        {"pulled out while held: nothing, and plugged in holding it again: nothing",
         {pad(0), pad(A), nothing, pad(A), pad(0)}, {none, none, none, none, none}},
        {"another pad keeps its presses when one is pulled", {twoPads(0, 0), twoPads(0, X), pad(0, 0x100)},
         {none, none, desk}},
        {"one pad swapped for another holding the same: the new one is met, and its press counts",
         {pad(0, 1), pad(0, 2), pad(A, 2), pad(0, 2)}, {none, none, none, full}},
    };
    for (const auto& c : cases) EXPECT_EQ(choicesAt(c.snapshots), c.expected) << c.name;
}

TEST(PadPresses, EachButtonMeansItsPlace) {
    // One row a button: what letting it go chooses.
    const std::vector<std::pair<PadButton, Choice>> rows = {
        {PadButton::south, Choice::fullScreen},   // A, Cross, B (Nintendo)
        {PadButton::start, Choice::fullScreen},   // Start, Options, +
        {PadButton::first, Choice::fullScreen},   // a joystick's first button
        {PadButton::west, Choice::desktopScreen}, // X, Square, Y (Nintendo)
        {PadButton::second, Choice::desktopScreen},
        {PadButton::east, Choice::leave},         // B, Circle, A (Nintendo)
        {PadButton::back, Choice::leave},         // Back, Share, -
    };
    for (const auto& [button, choice] : rows)
        EXPECT_EQ(padButtonChoice(button), choice) << "button " << static_cast<int>(button);
}

TEST(Choice, ThingsLetGoTogetherChooseOnlyWhenTheyAgree) {
    // typed text | the buttons' choices | the pass's choice
    struct Row {
        std::string typed;
        Choices pads;
        Choice expected;
    };
    const Choice F = Choice::fullScreen, D = Choice::desktopScreen, L = Choice::leave, N = Choice::none;
    const std::vector<Row> rows = {
        {"1", {}, F},
        {"2", {}, D},
        {"", {}, N},
        {"12", {}, N},      // two keys
        {"11", {}, N},      // two keys, even alike: the keyboard as it always was
        {"q", {}, N},       // a key without a meaning
        {"", {F}, F},
        {"", {D}, D},
        {"", {L}, L},
        {"", {F, F}, F},    // one press seen twice (a pad and its virtual twin): once
        {"", {F, F, F}, F},
        {"", {L, L}, L},
        {"", {F, D}, N},    // a physical pad's second button and its twin's A
        {"", {L, D}, N},
        {"", {F, F, D}, N},
        {"1", {F}, F},      // "1" with the south button
        {"1", {F, F}, F},
        {"2", {D}, D},
        {"1", {D}, N},      // "1" with the west button
        {"2", {L}, N},
        {"q", {L}, N},      // a slip on the keyboard stops a button too
        {"12", {F}, N},
    };
    for (const auto& r : rows) {
        std::string pads;
        for (Choice c : r.pads) pads += std::to_string(static_cast<int>(c));
        EXPECT_EQ(passChoice(r.typed, r.pads), r.expected) << "typed '" << r.typed << "', buttons " << pads;
    }
}

}  // namespace
}  // namespace kestomat
