#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/launch.h"
#include "platform/system.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

class LaunchTest : public test::IsolatedHome {};

TEST_F(LaunchTest, SelfArgvNamesThisExecutableThenTheMode) {
    auto argv = self_argv("--settings");
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_TRUE(fs::path(argv[0]).is_absolute()) << argv[0];
    EXPECT_TRUE(fs::equivalent(argv[0], test::from_utf8(platform::command_line().at(0)))) << argv[0];
    EXPECT_EQ(argv[1], "--settings");
}

TEST_F(LaunchTest, ResourcePathLooksBesideTheExecutableOnly) {
    EXPECT_EQ(resource_path("no-such-resource.ico"), "");
    fs::path beside = test::from_utf8(platform::executable_path()).parent_path() / LUMICROP_EXE_NAME;
    EXPECT_EQ(test::from_utf8(resource_path(LUMICROP_EXE_NAME)), beside);
}

// The real executable, copied alone into a folder whose name has blanks, started detached in a toolkit
// mode: without its GUI module beside it, it logs that the mode cannot start. So the path reached the
// system whole and the child got the flag.
TEST_F(LaunchTest, SpawnedChildRunsTheMode) {
    fs::path exe = test::from_utf8(platform::executable_path()).parent_path() / LUMICROP_EXE_NAME;
    fs::path dir = root / "a folder with spaces";
    fs::create_directories(dir);
    fs::copy_file(exe, dir / LUMICROP_EXE_NAME);

    std::string error;
    ASSERT_TRUE(platform::spawn_detached(test::utf8(dir / LUMICROP_EXE_NAME), "--settings", error)) << error;
    std::string log;
    for (int i = 0; i < 300 && log.find("  mode --settings: ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = test::read_bytes(app_dir() / "lumicrop.log");
    }
    EXPECT_NE(log.find("  mode --settings: "), std::string::npos) << log;

    EXPECT_FALSE(platform::spawn_detached(test::utf8(root / "missing" / LUMICROP_EXE_NAME), "--settings", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace lumicrop
