// Operating-system services the behaviour needs, one implementation per platform.
// All texts are UTF-8; paths are native paths in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace lumicrop::platform {

// The process's arguments, the program itself first.
std::vector<std::string> command_line();

// Full path of the running executable.
std::string executable_path();

std::uint32_t current_pid();

// The local time now, broken down.
std::tm local_time_now();

// Value of an environment variable; empty when unset.
std::string environment(const char* name);

// The user's home (profile) directory.
std::string home_dir();

// Where per-user configuration lives: APPDATA on Windows, XDG_CONFIG_HOME or ~/.config on Linux.
std::string config_base_dir();

// Joins a directory and a name with the platform's separator.
std::string join_path(std::string_view dir, std::string_view name);

// The directory part of a path; empty when the path has none.
std::string parent_path(std::string_view path);

bool path_exists(const std::string& path);

// Creates a directory and its missing parents; an existing directory is fine. The folders it made are
// appended to `created`, outermost first, when given.
bool make_dirs(const std::string& path, std::string& error, std::vector<std::string>* created = nullptr);

// Removes a folder if it is empty; a folder with anything in it stays.
void remove_empty_dir(const std::string& path);

// Reads a whole file.
bool read_file(const std::string& path, std::string& content);

// Appends `data` with a single write, so that lines from several processes and threads never interleave.
bool append_to_file(const std::string& path, std::string_view data);

// Description of the calling thread's last system error.
std::string last_error_text();

// Starts `exe` with the single argument `flag` as a detached process: new session, no console, no
// inherited handles or descriptors, standard streams on nothing, same directory and environment.
bool spawn_detached(const std::string& exe, const std::string& flag, std::string& error);

// Makes the process's standard output reach the caller: on Windows a GUI-subsystem program attaches
// to its parent's console unless its output already goes to a pipe or file.
void connect_standard_output();

// Writes text to standard output or standard error and flushes it.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// From now on, a write beyond the process's file-size limit fails with its error instead of ending the
// process, whichever thread or library writes: for processes whose files are written by libraries too.
// (Linux: SIGXFSZ is ignored, as the command line holds it around its own writes; Windows has no such
// signal.) Processes started later get the default again.
void ignore_file_size_limit_signal();

// Ends the process on the spot with `status`, without any clean-up.
[[noreturn]] void exit_now(int status);

// A file that replaces its target only when it was written whole: the data goes to a temporary file in
// the target's folder, commit() renames it over the target. Dropped without commit(), it leaves nothing.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the temporary file beside `target` (a relative name without a folder: in the current
    // directory). The errors of the later steps name `target`, not the temporary file.
    bool open(const std::string& target, std::string& error);
    bool write(const void* data, std::size_t size, std::string& error);
    // Flushes and renames the temporary file to the target, replacing any file of that name.
    bool commit(std::string& error);
    // Flushes and gives the temporary file the name `target`, in the same folder, only while no entry
    // has that name: the check and the naming are one step, so two writers never take the same name.
    // A name that is taken sets `taken` and keeps the data for another name.
    bool commit_new(const std::string& target, bool& taken, std::string& error);

private:
    void discard();
    // Closes the temporary file once its data is written; false with `error` (and nothing kept) when
    // the last of the data could not be written.
    bool close_written(std::string& error);

    std::intptr_t handle_ = -1;
    std::string temp_path_;
    std::string target_;
};

}  // namespace lumicrop::platform
