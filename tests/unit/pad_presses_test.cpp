#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/Choice.h"
#include "launcher/PadPresses.h"

namespace kestomat {
namespace {

constexpr PadButtons A = padButtonBit(PadButton::a);
constexpr PadButtons B = padButtonBit(PadButton::b);
constexpr PadButtons X = padButtonBit(PadButton::x);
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
    };
    for (const auto& c : cases) EXPECT_EQ(choicesAt(c.snapshots), c.expected) << c.name;
}

TEST(Choice, ExactlyOneThingLetGoInAPassChooses) {
    struct Row {
        std::string typed;
        Choices pads;
        Choice expected;
    };
    const std::vector<Row> rows = {
        {"1", {}, Choice::fullScreen},
        {"2", {}, Choice::desktopScreen},
        {"", {}, Choice::none},
        {"12", {}, Choice::none},
        {"q", {}, Choice::none},
        {"", {Choice::fullScreen}, Choice::fullScreen},
        {"", {Choice::desktopScreen}, Choice::desktopScreen},
        {"", {Choice::leave}, Choice::leave},
        {"", {Choice::fullScreen, Choice::fullScreen}, Choice::none},
        {"", {Choice::leave, Choice::desktopScreen}, Choice::none},
        {"1", {Choice::fullScreen}, Choice::none},
        {"q", {Choice::leave}, Choice::none},
    };
    for (const auto& r : rows)
        EXPECT_EQ(passChoice(r.typed, r.pads), r.expected) << "typed '" << r.typed << "' with " << r.pads.size()
                                                           << " buttons";
}

}  // namespace
}  // namespace kestomat
