// One name for each X display, as the lock files and the recovery from stale instances compare them.
#include "platform/x11/display_name.h"

#include <gtest/gtest.h>

namespace lumicrop {
namespace {

TEST(NormalDisplayName, OneNameForEachDisplay) {
    const struct {
        const char* display;
        const char* name;
    } cases[] = {
        // The local socket, however it is spelled, and whatever the screen.
        {":1", ":1"},
        {":1.0", ":1"},
        {":1.3", ":1"},
        {"unix:1", ":1"},
        {"unix:1.0", ":1"},
        {"unix/:1", ":1"},
        {":0", ":0"},
        {":1023", ":1023"},
        // A display over TCP is its host's: ssh -X forwards "localhost:10.0", which is not the local ":10".
        {"localhost:10.0", "localhost:10"},
        {"localhost:10", "localhost:10"},
        {"tcp/localhost:10.0", "localhost:10"},
        {"host.example:0.1", "host.example:0"},
        {"[::1]:3", "[::1]:3"},
        // Nothing xcb could connect to is a display.
        {"", ""},
        {"garbage", ""},
        {":", ""},
        {":x", ""},
        {":1.x", ""},
        {"localhost", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(platform::normal_display_name(c.display), c.name);
    }
}

}  // namespace
}  // namespace lumicrop
