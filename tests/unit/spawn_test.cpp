// Starting a detached process on Linux: nothing process-wide is changed and no child is left to wait for.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/system.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

// Processes whose parent is this one, zombies included.
std::size_t child_count() {
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;) ++count;
    }
    return count;
}

class SpawnTest : public test::IsolatedHome {};

// The real executable, alone in a folder, started in a toolkit mode: it logs that the mode cannot start.
TEST_F(SpawnTest, LeavesNoChildAndSignalHandlingAlone) {
    fs::path exe = test::from_utf8(platform::executable_path()).parent_path() / LUMICROP_EXE_NAME;
    fs::create_directories(root / "bin");
    fs::copy_file(exe, root / "bin" / LUMICROP_EXE_NAME);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &before), 0);

    std::string error;
    ASSERT_TRUE(platform::spawn_detached(test::utf8(root / "bin" / LUMICROP_EXE_NAME), "--settings", error)) << error;
    EXPECT_EQ(child_count(), 0u) << "the started process, or what started it, is still a child of this one";
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags, before.sa_flags);

    std::string log;
    for (int i = 0; i < 300 && log.find("  mode --settings: ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = test::read_bytes(app_dir() / "lumicrop.log");
    }
    EXPECT_NE(log.find("  mode --settings: "), std::string::npos) << log;
}

}  // namespace
}  // namespace lumicrop
