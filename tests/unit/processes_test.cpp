// The executable path of another process, as recovery from stale instances reads it, on Linux: the file
// a program was started from, even after an update has replaced it.
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

// A copy of sleep, started from `path`; ended and reaped with the test.
class Sleeper {
public:
    // `env`: its environment, NAME=value entries; this process's when not given.
    explicit Sleeper(const fs::path& path, const std::vector<std::string>* env = nullptr) {
        fs::copy_file("/bin/sleep", path);
        const std::string file = path.string();
        const char* argv[] = {file.c_str(), "60", nullptr};
        std::vector<char*> envp;
        if (env) {
            for (const std::string& entry : *env) envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
        }
        // posix_spawn returns once the program runs: /proc names its file from then on.
        EXPECT_EQ(
            ::posix_spawn(&pid_, file.c_str(), nullptr, nullptr, const_cast<char**>(argv), env ? envp.data() : environ),
            0);
        // Its environment shows in /proc only once the program has set itself up: wait until it sleeps.
        for (int i = 0; i < 500 && !sleeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Sleeper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

    bool sleeping() const {
        const std::string stat = test::read_bytes("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t end_of_name = stat.rfind(')');
        return end_of_name != std::string::npos && stat.compare(end_of_name, 3, ") S") == 0;
    }

private:
    pid_t pid_ = -1;
};

class ProcessImagePathTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root = test::make_temp_dir();
};

TEST_F(ProcessImagePathTest, IsTheFileTheProgramWasStartedFrom) {
    enum class Then { Runs, Replaced, Removed };
    const struct {
        const char* what;
        const char* name;
        Then then;
        bool file_named_like_the_mark;  // "NAME (deleted)" exists beside it, another file
    } cases[] = {
        {"running", "prog", Then::Runs, false},
        {"replaced by an update", "prog", Then::Replaced, false},
        {"removed", "prog", Then::Removed, false},
        {"replaced, beside a file named like the mark", "prog", Then::Replaced, true},
        {"really named so", "prog (deleted)", Then::Runs, false},
        {"really named so, then replaced", "prog (deleted)", Then::Replaced, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / std::to_string(index++);
        fs::create_directories(dir);
        const fs::path path = dir / c.name;
        Sleeper sleeper(path);
        if (c.then == Then::Replaced) {
            // As a package manager does: the new file is written beside and renamed over the old.
            fs::copy_file("/bin/sleep", dir / "new");
            fs::rename(dir / "new", path);
        } else if (c.then == Then::Removed) {
            fs::remove(path);
        }
        if (c.file_named_like_the_mark) test::write_bytes(dir / (std::string(c.name) + " (deleted)"), "x");

        platform::ProcessRef process;
        ASSERT_TRUE(process.open(sleeper.pid()));
        std::string image;
        ASSERT_TRUE(process.image_path(image));
        EXPECT_EQ(image, path.string());
    }
}

// The session of a process is the display it was started with, named as this process names its own.
TEST_F(ProcessImagePathTest, SessionIsTheDisplayItWasStartedWith) {
    test::set_env("DISPLAY", "unix:7.0");
    EXPECT_EQ(platform::current_session(), ":7");
    const struct {
        const char* what;
        std::vector<std::string> env;
        const char* session;
    } cases[] = {
        {"the same display", {"HOME=/", "DISPLAY=:7"}, ":7"},
        {"another screen of it", {"DISPLAY=:7.1", "PATH=/bin"}, ":7"},
        {"another display", {"DISPLAY=:8"}, ":8"},
        {"forwarded over ssh", {"DISPLAY=localhost:7.0"}, "localhost:7"},
        {"a name that only starts alike", {"DISPLAY_OTHER=:7", "XDISPLAY=:7"}, ""},
        {"no display", {"HOME=/"}, ""},
        {"an empty display", {"DISPLAY="}, ""},
        {"no environment", {}, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sleeper sleeper(root / ("sleeper" + std::to_string(index++)), &c.env);
        platform::ProcessRef process;
        ASSERT_TRUE(process.open(sleeper.pid()));
        EXPECT_EQ(process.session(), c.session);
    }
    ::unsetenv("DISPLAY");
    EXPECT_EQ(platform::current_session(), "");
}

}  // namespace
}  // namespace lumicrop
