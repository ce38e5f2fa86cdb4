// The one durable write: the names of its temporary files, read back by the one parser that clears what
// crashed writers left, and the steps that keep or give up the data.
#include "core/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "test_support.h"

namespace lumicrop {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(test::utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TemporaryFileNames, WriterIsReadFromOurNamesOnly) {
    struct Case {
        const char* name;
        std::uint32_t writer;  // 0: not one of ours
    };
    const Case cases[] = {
        {".lumicrop-123-0.tmp", 123},
        {".lumicrop-4294967295-17.tmp", 4294967295u},
        {".lumicrop-77-aB3xY9", 77},  // as earlier versions named them on Linux
        {".lumicrop-4294967296-1.tmp", 0},
        {".lumicrop-12345678901-1.tmp", 0},
        {".lumicrop--1.tmp", 0},
        {".lumicrop-12a-1.tmp", 0},
        {".lumicrop-123-.tmp", 0},
        {".lumicrop-123-1.png", 0},
        {".lumicrop-123-1.tmp.bak", 0},
        {".lumicrop-123-abc", 0},
        {".lumicrop-123", 0},
        {"lumicrop-123-1.tmp", 0},
        {"config.json", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(temporary_file_writer(c.name), c.writer) << c.name;
}

// The name a writer makes is the name the clearing recognises: the process's own id.
TEST(TemporaryFileNames, AWritersOwnFileIsRecognisedAsItsOwn) {
    const fs::path dir = test::make_temp_dir();
    {
        ReplacingFile file;
        std::string error;
        ASSERT_TRUE(file.open(test::utf8(dir / "out.png"), error)) << error;
        const std::vector<std::string> names = names_in(dir);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(temporary_file_writer(names[0]), platform::current_pid()) << names[0];
    }
    EXPECT_TRUE(names_in(dir).empty()) << "dropped without a commit, it leaves nothing";
    fs::remove_all(dir);
}

// What a crashed writer left is cleared by the next writer in that folder; a live writer's file, an earlier
// file of this very process and everything not named by us stay.
TEST(ReplacingFile, OpenClearsTheTemporaryFilesOfEndedWritersOnly) {
    const fs::path dir = test::make_temp_dir();
    const std::string self = std::to_string(platform::current_pid());
    // No system gives a process this id (Linux: above the largest pid; Windows: ids are small multiples of 4).
    const std::string ended = "99999996";
    const std::vector<std::string> kept{".lumicrop-" + self + "-999.tmp", ".lumicrop-" + ended + "-x.tmp",
                                        "lumicrop-" + ended + "-1.tmp", "out.png"};
    for (const std::string& name : kept) test::write_bytes(dir / name, "kept");
    test::write_bytes(dir / (".lumicrop-" + ended + "-3.tmp"), "left by a crash");
    test::write_bytes(dir / (".lumicrop-" + ended + "-aB3xY9"), "left by an earlier version");
    std::string error;
    ASSERT_TRUE(write_whole_file(test::utf8(dir / "out.png"), "new", error)) << error;
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir), expected);
    EXPECT_EQ(test::read_bytes(dir / "out.png"), "new");
    fs::remove_all(dir);
}

// A new name that another file has taken keeps the data for the next name; the taken file stays as it was.
TEST(ReplacingFile, CommitNewStepsOverATakenName) {
    const fs::path dir = test::make_temp_dir();
    test::write_bytes(dir / "shot.png", "taken");
    std::string error;
    ReplacingFile file;
    ASSERT_TRUE(file.open(test::utf8(dir / "shot.png"), error)) << error;
    ASSERT_TRUE(file.write("new", 3, error)) << error;
    bool taken = false;
    EXPECT_FALSE(file.commit_new(test::utf8(dir / "shot.png"), taken, error));
    EXPECT_TRUE(taken);
    ASSERT_TRUE(file.commit_new(test::utf8(dir / "shot_2.png"), taken, error)) << error;
    EXPECT_EQ(test::read_bytes(dir / "shot.png"), "taken");
    EXPECT_EQ(test::read_bytes(dir / "shot_2.png"), "new");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"shot.png", "shot_2.png"}));
    fs::remove_all(dir);
}

// A numbered file takes the first name that no entry has, whatever took the others (a file, a folder).
TEST(ReplacingFile, ANumberedFileTakesTheFirstFreeNameAndReplacesNothing) {
    const fs::path dir = test::make_temp_dir();
    const std::string stem = test::utf8(dir / "shot");
    test::write_bytes(dir / "shot.png", "one");
    fs::create_directory(dir / "shot_2.png");
    test::write_bytes(dir / "shot_4.png", "four");
    std::string path, error;
    ASSERT_TRUE(write_numbered_file(stem, "new", path, error)) << error;
    EXPECT_EQ(path, test::utf8(dir / "shot_3.png"));
    EXPECT_EQ(test::read_bytes(dir / "shot_3.png"), "new");
    ASSERT_TRUE(write_numbered_file(stem, "newer", path, error)) << error;
    EXPECT_EQ(path, test::utf8(dir / "shot_5.png"));
    EXPECT_EQ(test::read_bytes(dir / "shot.png"), "one");
    EXPECT_EQ(test::read_bytes(dir / "shot_4.png"), "four");
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"shot.png", "shot_2.png", "shot_3.png", "shot_4.png", "shot_5.png"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lumicrop
