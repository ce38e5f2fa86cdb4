// config.json when the process saving it is killed at a random moment: a saver process writes two
// records in turn through save_config and is killed (SIGKILL, TerminateProcess) 200 times. Every time the
// file must be exactly one of the two records, and the temporary files of killed saves must not pile up
// in the folder: each later save clears what a dead one left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "platform/named_mutex.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "records.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

constexpr int KILLS = 200;

fs::path beside_this_test(const char* name) {
    return test::from_utf8(platform::executable_path()).parent_path() / name;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// Checks `done` every millisecond until it holds; gives up after a minute, so that a broken helper fails
// the test instead of hanging it.
template <typename Done>
bool wait_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ConfigKillTest : public test::IsolatedHome {};

TEST_F(ConfigKillTest, AKilledSaveLeavesTheOldOrTheNewFileAndNoTemporaryFile) {
    const std::string small = serialize_config(test::small_record());
    const std::string large = serialize_config(test::large_record());
    ASSERT_TRUE(save_config(test::small_record()));
    const fs::path saver = beside_this_test(CONFIG_SAVER_NAME);
    const fs::path signals = root / "signals";
    fs::create_directories(signals);
    test::set_env("LUMICROP_FAULT_DIR", test::utf8(signals));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int left_small = 0, left_large = 0, left_temporary = 0;
    for (int round = 0; round < KILLS; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        // Unique on the machine: the mutex names are per user, not per test.
        const std::string name =
            "lumicrop-fault-saver-" + std::to_string(platform::current_pid()) + "-" + std::to_string(round);
        const fs::path ready = signals / name;
        std::string error;
        // Under Wine, starting a process right after one was killed now and then fails with an internal
        // error (1359) while the server still tidies up; a start that fails three times is a failure.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = platform::spawn_detached(test::utf8(saver), name, error);
        ASSERT_TRUE(started) << error;
        std::string pid_text;
        ASSERT_TRUE(wait_until([&] { return !(pid_text = test::read_bytes(ready)).empty(); }))
            << "the saver did not start saving";
        const auto pid = static_cast<std::uint32_t>(std::stoul(pid_text));

        // At a random moment of the saver's loop, which does nothing but save.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        {
            platform::ProcessRef process;
            ASSERT_TRUE(process.open(pid)) << "the saver ended by itself";
            ASSERT_TRUE(process.terminate());
        }
        // Gone once the system has released its mutex, which it does when the process has ended.
        ASSERT_TRUE(wait_until([&] {
            platform::NamedMutex mutex;
            return mutex.create(name, error) == platform::NamedMutex::Result::Created;
        })) << "the saver outlived its kill";

        const std::string file = test::read_bytes(app_dir() / "config.json");
        ASSERT_TRUE(file == small || file == large) << file.size() << " bytes:\n" << file.substr(0, 300);
        (file == small ? left_small : left_large)++;
        // What the killed save left: at most its own temporary file, nothing from the saves before it.
        std::vector<std::string> others;
        for (const auto& entry : entries_of(app_dir()))
            if (entry != "config.json") others.push_back(entry);
        ASSERT_LE(others.size(), 1u) << ::testing::PrintToString(others);
        left_temporary += static_cast<int>(others.size());
    }
    // The next save clears what the last killed one left.
    ASSERT_TRUE(save_config(test::large_record()));
    EXPECT_EQ(entries_of(app_dir()), std::vector<std::string>{"config.json"});
    EXPECT_EQ(test::read_bytes(app_dir() / "config.json"), large);
    // Kills that left a temporary file are those that caught a save between making its file and renaming
    // it: how many depends on the file system (on ext4 most of a save is the flush on rename), so it is
    // reported, not required; two of them suffice to show a pile-up.
    std::printf(
        "%d kills: the small record stood %d times, the large one %d times; %d kills left a temporary "
        "file, each cleared by the next save\n",
        KILLS, left_small, left_large, left_temporary);
}

}  // namespace
}  // namespace lumicrop
