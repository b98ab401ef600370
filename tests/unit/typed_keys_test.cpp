/*
 * Feeds made-up keyboard snapshots to TypedKeys and checks the text that comes out when keys are
 * released. A key is marked while held and yields its character in the first successful examine
 * that no longer shows it, so the order of snapshots matters. Keypad keys have a fixed table of
 * their own, and other keys go through the translate function given to examine.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "launcher/TypedKeys.h"

namespace kestomat {
namespace {

struct Snapshot {
    // False stands for a failed examine, whose empty held set must not be taken as a release.
    bool ok;
    std::set<int> held;
};

std::string translate(int scan) {
    switch (scan) {
        case 2: return "1";
        case 3: return "2";
        case 0x1E: return "a";
        case 0x4F: return "End";  // what a layout says of keypad 1: must never be asked
        default: return "";
    }
}

// Runs the snapshots and returns the text typed at each examine.
std::vector<std::string> typedAt(const std::vector<Snapshot>& snapshots) {
    // One object serves the whole sequence, since the marks have to last from one examine to the
    // next.
    TypedKeys keys;
    std::vector<std::string> out;
    for (const auto& s : snapshots) {
        KeyboardState held{};
        for (int k : s.held) held[k] = true;
        out.push_back(keys.examine(s.ok, held, translate));
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<Snapshot> snapshots;
    // One text per snapshot, empty strings included.
    std::vector<std::string> expected;
};

TEST(TypedKeys, CharactersComeWhenKeysAreLetGo) {
    const std::vector<Case> cases = {
        {"held key gives nothing until let go", {{true, {2}}, {true, {2}}, {true, {}}}, {"", "", "1"}},
        {"two keys let go together, in scan-code order", {{true, {3, 2}}, {true, {}}}, {"", "12"}},
        {"released in different passes", {{true, {2, 3}}, {true, {3}}, {true, {}}}, {"", "1", "2"}},
        {"key held at start counts once let go", {{true, {0x1E}}, {true, {}}}, {"", "a"}},
        {"a key without a character adds nothing", {{true, {0x3B}}, {true, {}}}, {"", ""}},
        {"keypad 1 and 2 are fixed whatever the layout", {{true, {0x4F}}, {true, {0x50}}, {true, {}}},
         {"", "1", "2"}},
        {"keypad decimal and divide", {{true, {0x53, 0xB5}}, {true, {}}}, {"", "./"}},
        {"failed examine types nothing, marks survive",
         {{true, {2}}, {false, {}}, {true, {}}}, {"", "", "1"}},
        {"scan code 255 is never marked", {{true, {255}}, {true, {}}}, {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(typedAt(c.snapshots), c.expected) << c.name;
}

TEST(TypedKeys, KeyHeldReadsTheLastSnapshotAndIsFalseAfterAFailedExamine) {
    TypedKeys keys;
    KeyboardState held{};
    held[1] = true;
    keys.examine(true, held, translate);
    EXPECT_TRUE(keys.keyHeld(1));
    EXPECT_FALSE(keys.keyHeld(2));
    // The same held keys are passed again, so the false answer below comes from the failure alone.
    keys.examine(false, held, translate);
    EXPECT_FALSE(keys.keyHeld(1));
    keys.examine(true, held, translate);
    EXPECT_TRUE(keys.keyHeld(1));
}

// Scan code 0x02 has to give an empty string here although translate turns it into 1: the table
// must not claim keys outside the keypad.
TEST(TypedKeys, KeypadTableCoversDigitsDecimalAndDivideOnly) {
    const std::vector<std::pair<int, std::string>> table = {
        {0x52, "0"}, {0x4F, "1"}, {0x50, "2"}, {0x51, "3"}, {0x4B, "4"}, {0x4C, "5"}, {0x4D, "6"},
        {0x47, "7"}, {0x48, "8"}, {0x49, "9"}, {0x53, "."}, {0xB5, "/"}, {0x35, ""},  {0x02, ""},
        {0xC7, ""},  {0x4E, ""},
    };
    // A failure prints the scan code in decimal, so 0x4F appears as 79.
    for (const auto& [scan, text] : table) EXPECT_EQ(keypadCharacter(scan), text) << scan;
}

}  // namespace
}  // namespace kestomat
