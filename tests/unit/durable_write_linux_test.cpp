// The durable write on Linux: a symbolic link to the file is written through and stays a link (a dotfiles
// setup), and a write that fails half-way (the file-size limit, as a full disk would) leaves the old file
// whole and no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/replacing_file.h"
#include "file_size_limit.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DurableWriteTest : public test::IsolatedHome {};

TEST_F(DurableWriteTest, ASymlinkedConfigStaysALinkAndItsTargetGetsTheNewContent) {
    const fs::path config = app_dir() / "config.json";
    const fs::path dotfiles = root / "dotfiles";
    struct Case {
        const char* name;
        fs::path link_to;  // as the link holds it
        fs::path file;     // the file it ends at
        bool file_exists;
    };
    const Case cases[] = {
        {"absolute", dotfiles / "lumicrop.json", dotfiles / "lumicrop.json", true},
        {"relative", fs::path("..") / ".." / "dotfiles" / "rel.json", dotfiles / "rel.json", true},
        {"through a second link", dotfiles / "chain.json", dotfiles / "end.json", true},
        {"to a file not made yet", dotfiles / "new.json", dotfiles / "new.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dotfiles);
        fs::create_directories(dotfiles);
        if (c.link_to != c.file && c.link_to.is_absolute()) fs::create_symlink(c.file, c.link_to);
        if (c.file_exists) test::write_bytes(c.file, R"({"hotkey": "Alt+Q", "mine": 1})");
        fs::create_directories(app_dir());
        fs::remove(config);
        fs::create_symlink(c.link_to, config);

        Config cfg = load_config();
        cfg["autostart"] = true;
        ASSERT_TRUE(save_config(cfg));

        ASSERT_TRUE(fs::is_symlink(config));
        EXPECT_EQ(fs::read_symlink(config), c.link_to);
        EXPECT_EQ(test::read_bytes(c.file), serialize_config(cfg));
        EXPECT_EQ(load_config(), cfg);
        std::vector<std::string> expected{fs::path(c.file).filename().string()};
        if (c.link_to != c.file && c.link_to.is_absolute()) expected.push_back(c.link_to.filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dotfiles), expected) << "no temporary file beside the target";
        EXPECT_EQ(names_in(app_dir()), std::vector<std::string>{"config.json"});
    }
}

TEST_F(DurableWriteTest, ALinkThatLoopsIsAnErrorAndNothingIsWritten) {
    const fs::path a = root / "a.json", b = root / "b.json";
    fs::create_symlink(b, a);
    fs::create_symlink(a, b);
    std::string error;
    EXPECT_FALSE(write_whole_file(test::utf8(a), "data", error));
    EXPECT_NE(error.find("cannot write " + test::utf8(a) + ": "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(a) && fs::is_symlink(b));
}

// The new record outgrows the limit half-way: the old file stays byte for byte, and nothing else is left
// in the folder but the log that says why.
TEST_F(DurableWriteTest, AWriteThatFailsHalfWayLeavesTheOldFileWholeAndNoTemporaryFile) {
    const fs::path config = app_dir() / "config.json";
    Config old_record = default_config();
    old_record["hotkey"] = "Alt+Q";
    ASSERT_TRUE(save_config(old_record));
    const std::string old_bytes = test::read_bytes(config);
    Config large = old_record;
    large["notes"] = std::string(64 * 1024, 'n');
    std::string error;
    {
        test::FileSizeLimit limit(4096);
        EXPECT_FALSE(save_config(large, &error));
    }
    EXPECT_NE(error.find("cannot write " + test::utf8(config) + ": "), std::string::npos) << error;
    EXPECT_EQ(test::read_bytes(config), old_bytes);
    EXPECT_EQ(names_in(app_dir()), (std::vector<std::string>{"config.json", "lumicrop.log"}));
    // The limit gone, the same record is written whole.
    ASSERT_TRUE(save_config(large));
    EXPECT_EQ(load_config(), large);
}

// A saved file keeps the permissions the user gave the old one: one only its owner may read stays so,
// and a read-only one is not replaced at all (root could, so the owner's write bit decides).
TEST_F(DurableWriteTest, ASaveKeepsThePermissionsOfTheFileItReplaces) {
    const fs::path config = app_dir() / "config.json";
    using fs::perms;
    struct Case {
        const char* name;
        perms mode;
        bool replaced;
    };
    const Case cases[] = {
        {"private", perms::owner_read | perms::owner_write, true},
        {"group may read", perms::owner_read | perms::owner_write | perms::group_read, true},
        {"everyone may read and write",
         perms::owner_read | perms::owner_write | perms::group_read | perms::group_write | perms::others_read |
             perms::others_write,
         true},
        {"read-only", perms::owner_read | perms::group_read | perms::others_read, false},
        {"nobody may read", perms::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config old_record = default_config();
        old_record["hotkey"] = "Alt+Q";
        ASSERT_TRUE(save_config(old_record));
        const std::string old_bytes = test::read_bytes(config);
        fs::permissions(config, c.mode);

        Config record = old_record;
        record["hotkey"] = "Alt+W";
        std::string error;
        EXPECT_EQ(save_config(record, &error), c.replaced) << error;
        EXPECT_EQ(fs::status(config).permissions(), c.mode);
        for (const std::string& name : names_in(app_dir()))
            EXPECT_TRUE(name == "config.json" || name == "lumicrop.log") << "left behind: " << name;
        fs::permissions(config, perms::owner_read | perms::owner_write);
        if (c.replaced) {
            EXPECT_EQ(load_config(), record);
        } else {
            EXPECT_EQ(error, "cannot write " + test::utf8(config) + ": the file is read-only");
            EXPECT_EQ(test::read_bytes(config), old_bytes);
        }
    }
}

}  // namespace
}  // namespace lumicrop
