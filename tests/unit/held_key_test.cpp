// The X11 hotkey's auto-repeat filter: sequences of presses (P) and releases (R) at server times, and which
// presses are new ones.
#include "platform/x11/held_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumicrop::platform {
namespace {

struct Key {
    char kind;  // 'P' press, 'R' release
    HeldKey::Time time;
};

// The presses that count, as "1" for new and "0" for a repeat, in order.
std::string new_presses(const std::vector<Key>& keys) {
    HeldKey held;
    std::string seen;
    for (const Key& key : keys) {
        if (key.kind == 'P')
            seen += held.press(key.time) ? '1' : '0';
        else
            held.release(key.time);
    }
    return seen;
}

TEST(HeldKey, RepeatsAreNoNewPresses) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        const char* expected;
    };
    const Case cases[] = {
        {"one press", {{'P', 100}, {'R', 180}}, "1"},
        // Detectable auto-repeat: presses alone while held.
        {"detectable repeat", {{'P', 100}, {'P', 760}, {'P', 800}, {'P', 840}, {'R', 870}}, "1000"},
        // Classic repeat: a release and a press at the same time, or a tick apart.
        {"classic repeat", {{'P', 100}, {'R', 760}, {'P', 760}, {'R', 800}, {'P', 801}, {'R', 830}}, "100"},
        {"press after a real release", {{'P', 100}, {'R', 200}, {'P', 400}, {'R', 480}}, "11"},
        {"quick second press", {{'P', 100}, {'R', 130}, {'P', 133}}, "11"},
        {"held, released, held again",
         {{'P', 100}, {'P', 760}, {'R', 900}, {'P', 1500}, {'R', 2160}, {'P', 2160}},
         "1010"},
        // The release went to another client: a press long after the last one is new.
        {"lost release", {{'P', 100}, {'P', 9000}, {'P', 9040}}, "110"},
        // The server's clock wraps after 49 days.
        {"clock wraps", {{'P', 0xFFFFFFF0u}, {'P', 20}, {'R', 60}, {'P', 60}}, "100"},
    };
    for (const Case& c : cases) EXPECT_EQ(new_presses(c.keys), c.expected) << c.what;
}

TEST(HeldKey, ResetForgetsTheHeldKey) {
    HeldKey held;
    EXPECT_TRUE(held.press(100));
    held.reset();
    EXPECT_TRUE(held.press(140));
}

}  // namespace
}  // namespace lumicrop::platform
