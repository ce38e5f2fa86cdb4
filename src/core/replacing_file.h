// Writing a file so that it is replaced whole or not at all, even across a crash or a power cut: the data
// goes to a temporary file beside the target, is flushed to the disk, and is renamed over the target. A
// target that is a symbolic link is written through to the file it names, so the link stays a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace lumicrop {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Dropped without a commit, it leaves nothing behind.
    ~ReplacingFile() { discard(); }

    // Creates the temporary file beside `target` (a relative name without a folder: in the current
    // directory), first clearing the temporary files that writers which have ended left there. The errors
    // of the later steps name `target`, never the temporary file.
    bool open(const std::string& target, std::string& error);
    bool write(const void* data, std::size_t size, std::string& error);
    // Flushes the data to the disk and renames the temporary file over the target, whose permissions it
    // keeps; a read-only target is not replaced.
    bool commit(std::string& error);
    // Flushes the data and gives it the name `target`, in the same folder, only while no entry has that
    // name; a name in use sets `taken` and keeps the data for another name.
    bool commit_new(const std::string& target, bool& taken, std::string& error);
    // commit_new under the first of the numbered PNG names of `stem` (`stem`.png, `stem`_2.png, ...) that
    // no entry has, and sets `path` to it: another writer's file of the same name is never replaced.
    bool commit_numbered(const std::string& stem, std::string& path, std::string& error);

private:
    void discard();
    // Flushes and closes the temporary file, once.
    bool flush(std::string& error);
    bool renamed(bool done, const std::string& name, const std::string& why, std::string& error);

    platform::NewFile file_;
    bool flushed_ = false;
    std::string folder_;  // where the temporary file is, beside the destination
    std::string temp_path_;
    std::string target_;       // as the caller named it
    std::string destination_;  // the file the target ends at through links
};

// Writes `data` as the whole of `path` through a ReplacingFile.
bool write_whole_file(const std::string& path, std::string_view data, std::string& error);

// Writes `data` as a new file under the first numbered PNG name of `stem` that no entry has, and sets
// `path` to it (ReplacingFile::commit_numbered).
bool write_numbered_file(const std::string& stem, std::string_view data, std::string& path, std::string& error);

// The process id in the name of a temporary file of ReplacingFile; 0 for any other name.
std::uint32_t temporary_file_writer(std::string_view name);

}  // namespace lumicrop
