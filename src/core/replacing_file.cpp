#include "core/replacing_file.h"

#include <atomic>
#include <limits>

#include "core/paths.h"
#include "platform/processes.h"

namespace lumicrop {

namespace {

// Temporary files are named ".lumicrop-<pid>-<n>.tmp". A writer that is killed leaves its file behind;
// the next writer in that folder clears it.
constexpr std::string_view TEMP_PREFIX = ".lumicrop-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";

bool all_of(std::string_view text, bool (*is)(char)) {
    for (char c : text)
        if (!is(c)) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter_or_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Removes the temporary files in `folder` whose writer has ended. A live writer's file stays, and so does
// one whose writer cannot be looked at (another user's).
void remove_stale_temporaries(const std::string& folder) {
    const std::uint32_t self = platform::current_pid();
    for (const std::string& name : platform::names_starting_with(folder, TEMP_PREFIX)) {
        const std::uint32_t writer = temporary_file_writer(name);
        if (writer == 0 || writer == self || !platform::process_has_ended(writer)) continue;
        platform::remove_file(platform::join_path(folder, name));
    }
}

}  // namespace

std::uint32_t temporary_file_writer(std::string_view name) {
    if (name.substr(0, TEMP_PREFIX.size()) != TEMP_PREFIX) return 0;
    name.remove_prefix(TEMP_PREFIX.size());
    const std::size_t dash = name.find('-');
    const std::string_view pid = name.substr(0, dash), rest = dash == name.npos ? "" : name.substr(dash + 1);
    if (pid.empty() || pid.size() > 10 || !all_of(pid, is_digit) || rest.empty()) return 0;
    // The counter and ".tmp"; or, as earlier versions named them on Linux, six letters and digits.
    const bool counted = rest.size() > TEMP_SUFFIX.size() &&
                         rest.substr(rest.size() - TEMP_SUFFIX.size()) == TEMP_SUFFIX &&
                         all_of(rest.substr(0, rest.size() - TEMP_SUFFIX.size()), is_digit);
    const bool earlier = rest.size() == 6 && all_of(rest, is_letter_or_digit);
    if (!counted && !earlier) return 0;
    std::uint64_t id = 0;
    for (char c : pid) id = id * 10 + static_cast<std::uint64_t>(c - '0');
    return id <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(id) : 0;
}

bool ReplacingFile::open(const std::string& target, std::string& error) {
    discard();
    std::string why;
    if (!platform::resolve_links(target, destination_, why)) {
        error = "cannot write " + target + ": " + why;
        return false;
    }
    const std::string dir = platform::parent_path(destination_);
    folder_ = dir.empty() ? std::string(".") : dir;
    remove_stale_temporaries(folder_);
    static std::atomic<unsigned> counter{0};
    // The process id and the counter make the name unique among live writers; a name left by an ended
    // writer of the same id that could not be removed is stepped over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            platform::join_path(folder_, std::string(TEMP_PREFIX) + std::to_string(platform::current_pid()) + "-" +
                                             std::to_string(counter++) + std::string(TEMP_SUFFIX));
        bool taken = false;
        if (file_.create(path, taken, why)) {
            temp_path_ = path;
            target_ = target;
            flushed_ = false;
            return true;
        }
        if (!taken) break;
    }
    error = "cannot write in " + folder_ + ": " + why;
    return false;
}

bool ReplacingFile::write(const void* data, std::size_t size, std::string& error) {
    std::string why = "no file is open";
    if (temp_path_.empty() || flushed_ || !file_.write(data, size, why)) {
        error = "cannot write " + target_ + ": " + why;
        return false;
    }
    return true;
}

bool ReplacingFile::flush(std::string& error) {
    if (flushed_) return true;  // by a commit_new that found its name taken
    std::string why = "no file is open";
    if (temp_path_.empty() || !file_.flush_and_close(why)) {
        error = "cannot write " + target_ + ": " + why;
        discard();
        return false;
    }
    flushed_ = true;
    return true;
}

bool ReplacingFile::renamed(bool done, const std::string& name, const std::string& why, std::string& error) {
    if (!done) {
        error = "cannot write " + name + ": " + why;
        discard();
        return false;
    }
    temp_path_.clear();
    flushed_ = false;
    // The new name reaches the disk with the folder's entries.
    std::string sync_error;
    if (platform::sync_folder(folder_, sync_error)) return true;
    error = "cannot write " + name + ": " + sync_error;
    return false;
}

bool ReplacingFile::commit(std::string& error) {
    std::string why;
    // Before the flush, so that the permissions reach the disk with the data.
    if (!temp_path_.empty() && !flushed_ && !platform::ready_to_replace(destination_, temp_path_, why))
        return renamed(false, target_, why, error);
    if (!flush(error)) return false;
    const bool done = platform::replace_by_rename(temp_path_, destination_, why);
    return renamed(done, target_, why, error);
}

bool ReplacingFile::commit_new(const std::string& target, bool& taken, std::string& error) {
    taken = false;
    std::string why;
    // Before the flush, as in commit; once, however many names are tried.
    if (!temp_path_.empty() && !flushed_ && !platform::ready_as_new(temp_path_, why))
        return renamed(false, target, why, error);
    if (!flush(error)) return false;
    const bool done = platform::rename_unless_taken(temp_path_, target, taken, why);
    if (taken) return false;
    return renamed(done, target, why, error);
}

bool ReplacingFile::commit_numbered(const std::string& stem, std::string& path, std::string& error) {
    // Beyond this many, something other than screenshots fills the folder.
    constexpr int MAX_NUMBER = 9999;
    for (int number = 1; number <= MAX_NUMBER; ++number) {
        path = numbered_png_name(stem, number);
        bool taken = false;
        if (commit_new(path, taken, error)) return true;
        if (!taken) return false;
    }
    error = "cannot write " + numbered_png_name(stem, 1) + ": every numbered name up to " + std::to_string(MAX_NUMBER) +
            " is taken";
    discard();
    return false;
}

void ReplacingFile::discard() {
    file_.close();
    if (!temp_path_.empty()) platform::remove_file(temp_path_);
    temp_path_.clear();
    flushed_ = false;
}

bool write_numbered_file(const std::string& stem, std::string_view data, std::string& path, std::string& error) {
    ReplacingFile file;
    return file.open(numbered_png_name(stem, 1), error) && file.write(data.data(), data.size(), error) &&
           file.commit_numbered(stem, path, error);
}

bool write_whole_file(const std::string& path, std::string_view data, std::string& error) {
    ReplacingFile file;
    return file.open(path, error) && file.write(data.data(), data.size(), error) && file.commit(error);
}

}  // namespace lumicrop
