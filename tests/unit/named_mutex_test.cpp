// The named mutex's Linux form: a lock file in a private folder under XDG_RUNTIME_DIR, held with flock.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "test_support.h"

extern char** environ;

namespace lumicrop {
namespace {

namespace fs = std::filesystem;
using platform::NamedMutex;
using Result = NamedMutex::Result;

constexpr char NAME[] = "Local\\Lumicrop_Test_Mutex";

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = test::make_temp_dir();
        fs::permissions(runtime, fs::perms::owner_all);
        test::set_env("XDG_RUNTIME_DIR", runtime.string());
        test::set_env("DISPLAY", ":5");
        lock_folder = runtime / ("lumicrop-" + std::to_string(::getuid()));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(runtime, ignored);
    }

    Result create(NamedMutex& mutex) {
        error.clear();
        return mutex.create(NAME, error);
    }

    fs::path runtime, lock_folder;
    std::string error;
};

// A child process that holds the mutex until the pipe to it is closed.
class Holder {
public:
    Holder() {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            NamedMutex mutex;
            std::string error;
            char byte = mutex.create(NAME, error) == Result::Created ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            ::close(release_[1]);
            (void)!::read(release_[0], &byte, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        created = byte == 'y';
    }
    ~Holder() { end(); }

    void end() {
        if (pid_ <= 0) return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool created = false;

private:
    pid_t pid_ = -1;
    int release_[2]{};
};

TEST_F(NamedMutexTest, CreatedInAPrivateFolder) {
    NamedMutex mutex;
    ASSERT_EQ(create(mutex), Result::Created) << error;
    EXPECT_TRUE(mutex.is_open());
    struct stat st {};
    ASSERT_EQ(::stat(lock_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The name's backslash does not make a sub-folder; the display makes the name this session's.
    EXPECT_TRUE(fs::is_regular_file(lock_folder / "Local_Lumicrop_Test_Mutex@:5.lock"));
}

TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItEnds) {
    Holder holder;
    ASSERT_TRUE(holder.created);
    NamedMutex mutex;
    EXPECT_EQ(create(mutex), Result::AlreadyExists) << error;
    EXPECT_FALSE(mutex.is_open());
    holder.end();
    EXPECT_EQ(create(mutex), Result::Created) << error;
}

TEST_F(NamedMutexTest, HeldByThisProcessUntilClosed) {
    NamedMutex first, second;
    ASSERT_EQ(create(first), Result::Created) << error;
    EXPECT_EQ(create(second), Result::AlreadyExists);
    first.close();
    EXPECT_EQ(create(second), Result::Created) << error;
}

// The name is per display, as the Local\ namespace is per session on Windows: a holder on one display
// leaves the name free on another, and every spelling of the holder's display finds it held. Without a
// display, all processes that have none share one name.
TEST_F(NamedMutexTest, OneNamePerDisplay) {
    const struct {
        const char* holder;
        const char* display;  // nullptr: unset
        Result result;
    } cases[] = {
        {":5", ":5.0", Result::AlreadyExists},
        {":5", "unix:5", Result::AlreadyExists},
        {":5", ":6", Result::Created},
        {":10", "localhost:10.0", Result::Created},
        {":5", nullptr, Result::Created},
        {"", nullptr, Result::AlreadyExists},
        {"", "not a display", Result::AlreadyExists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + " then " + (c.display ? c.display : "no DISPLAY"));
        test::set_env("DISPLAY", c.holder);
        Holder holder;
        ASSERT_TRUE(holder.created);
        if (c.display)
            test::set_env("DISPLAY", c.display);
        else
            ::unsetenv("DISPLAY");
        NamedMutex mutex;
        EXPECT_EQ(create(mutex), c.result) << error;
    }
}

// A program started by the holder (as the capture starts the clipboard owner) must not hold the lock
// on after the holder has let it go.
TEST_F(NamedMutexTest, NotInheritedByAStartedProgram) {
    NamedMutex holder;
    ASSERT_EQ(create(holder), Result::Created) << error;
    pid_t child = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    holder.close();
    NamedMutex next;
    EXPECT_EQ(create(next), Result::Created) << error;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A lock folder that another user could enter, or one that is not a folder of its own, is refused: a
// lock there could be taken or faked by someone else.
TEST_F(NamedMutexTest, RefusesALockFolderThatIsNotPrivate) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"open to everyone",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
         }},
        {"readable by the group",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         }},
        {"a link to a private folder",
         [](const fs::path& folder) {
             fs::create_directory(folder.parent_path() / "elsewhere");
             fs::permissions(folder.parent_path() / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(folder.parent_path() / "elsewhere", folder);
         }},
        {"a file", [](const fs::path& folder) { test::write_bytes(folder, "x"); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(runtime);
        fs::create_directory(runtime);
        make(lock_folder);
        NamedMutex mutex;
        EXPECT_EQ(create(mutex), Result::Failed);
        EXPECT_FALSE(mutex.is_open());
        EXPECT_NE(error.find(lock_folder.string()), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace lumicrop
