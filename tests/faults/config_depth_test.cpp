// config.json with arrays and objects nested absurdly deep under a key kept from the file. Reading must not
// give a record that cannot be written back: writing is recursive, and a file of a few hundred kilobytes
// of brackets used to load fine and then crash the process that saved it (the shell's autostart command
// writes back the record it holds). Such a file counts as one the program cannot read: the defaults
// stand, as for any invalid file, and saving works.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "test_support.h"

namespace lumicrop {
namespace {

// {"hotkey": "Alt+Q", "deep": <value nested `depth` levels>}: the whole document is `depth` + 1 deep.
std::string nested(int depth, bool arrays) {
    std::string open = arrays ? "[" : "{\"a\": ", close = arrays ? "]" : "}";
    std::string value;
    for (int i = 0; i < depth; ++i) value += open;
    value += "1";
    for (int i = 0; i < depth; ++i) value += close;
    return "{\"hotkey\": \"Alt+Q\", \"deep\": " + value + "}";
}

class ConfigDepthTest : public test::IsolatedHome {};

TEST_F(ConfigDepthTest, AFileNestedTooDeepToWriteBackReadsAsTheDefaults) {
    struct Case {
        int depth;
        bool kept;
    };
    const Case cases[] = {{1, true}, {100, true}, {511, true}, {512, false}, {5'000, false}, {100'000, false}};
    for (bool arrays : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.depth) + (arrays ? " arrays" : " objects"));
            test::write_bytes(app_dir() / "config.json", nested(c.depth, arrays));
            const Config cfg = load_config();
            // (Records are compared, not printed: a failure would print the brackets.)
            if (c.kept) {
                EXPECT_TRUE(cfg.contains("deep") && cfg.at("hotkey").get<std::string>() == "Alt+Q");
            } else {
                EXPECT_TRUE(cfg == default_config()) << "the file was read";
            }
            ASSERT_TRUE(save_config(cfg));
            EXPECT_TRUE(load_config() == cfg) << "saving changed the record";
        }
    }
}

}  // namespace
}  // namespace lumicrop
