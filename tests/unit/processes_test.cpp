// The executable path of another process, as recovery from stale instances reads it, on Linux: the file
// a program was started from, even after an update has replaced it.
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

extern char** environ;

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

// A copy of sleep, started from `path`; ended and reaped with the test.
class Sleeper {
public:
    explicit Sleeper(const fs::path& path) {
        fs::copy_file("/bin/sleep", path);
        const std::string file = path.string();
        const char* argv[] = {file.c_str(), "60", nullptr};
        // posix_spawn returns once the program runs: /proc names its file from then on.
        EXPECT_EQ(::posix_spawn(&pid_, file.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    ~Sleeper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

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

}  // namespace
}  // namespace lumicrop
