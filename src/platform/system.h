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

// Whether the C library's strftime knows every conversion of `pattern`. glibc copies one it does not
// know; the Windows library's invalid-parameter handler ends the process for it instead.
bool strftime_knows(const char* pattern);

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

// The characters that no file name may hold here, for telling the user: "/" on Linux; on Windows also
// the backslash and : * ? " < > |.
extern const char FORBIDDEN_NAME_CHARACTERS[];

// Whether `name` can be the name of one file in a folder: not empty, not "." or "..", and without a
// folder separator or another character the system refuses in a name (on Windows also the control
// characters).
bool is_file_name(std::string_view name);

// Creates a directory and its missing parents; an existing directory is fine. The folders it made are
// appended to `created`, outermost first, when given.
bool make_dirs(const std::string& path, std::string& error, std::vector<std::string>* created = nullptr);

// Removes a folder if it is empty; a folder with anything in it stays.
void remove_empty_dir(const std::string& path);

// Reads a whole file; on failure `error`, when given, says why (a folder in the file's place, no right to
// read it).
bool read_file(const std::string& path, std::string& content, std::string* error = nullptr);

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

// How a line of standard output or of the log ends, as the system's own tools and scripts expect: CR LF on
// Windows, LF on Linux. (config.json keeps CR LF everywhere: its layout is one file for both.)
extern const char LINE_END[];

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

// The steps of a durable write, each as the system offers it; core/replacing_file.h puts them in order.
// Errors are the system's description alone: the caller names the file the user asked for.

// A file made for writing, closed when dropped.
class NewFile {
public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { close(); }

    // Makes `path`, which must not exist yet; `taken` tells a name in use apart from other failures.
    bool create(const std::string& path, bool& taken, std::string& error);
    bool write(const void* data, std::size_t size, std::string& error);
    // Puts the data on the disk (fsync, FlushFileBuffers), then closes the file.
    bool flush_and_close(std::string& error);
    void close();

private:
    std::intptr_t handle_ = -1;
};

// Readies the finished file `path` to be named as a new file: on Linux, where a NewFile is private while
// it is written, it gets an ordinary new file's permissions (0666 less the umask).
bool ready_as_new(const std::string& path, std::string& error);

// Readies the finished file `path` to replace `existing`: on Linux it takes the permissions of
// `existing`, so that a file only its owner may read stays so, or is readied as new while `existing`
// does not exist. A read-only `existing` is not replaced: false, with `error`.
bool ready_to_replace(const std::string& existing, const std::string& path, std::string& error);

// Renames `from` over `to`, replacing the file of that name in one step (on Windows written through).
bool replace_by_rename(const std::string& from, const std::string& to, std::string& error);

// Renames `from` to `to` only while no entry has that name: the check and the naming are one step, so two
// writers never take the same name. A name in use sets `taken`.
bool rename_unless_taken(const std::string& from, const std::string& to, bool& taken, std::string& error);

// Puts the folder's entries on the disk, so that a rename in it survives a power cut (Linux: fsync of the
// folder; a rename on Windows is written through already).
bool sync_folder(const std::string& folder, std::string& error);

// The path that `path` ends at through symbolic links; the last of them may name no file yet. A path that
// is no link is its own end.
bool resolve_links(const std::string& path, std::string& resolved, std::string& error);

// The names of the entries in `folder` that start with `prefix`.
std::vector<std::string> names_starting_with(const std::string& folder, std::string_view prefix);

bool remove_file(const std::string& path);

}  // namespace lumicrop::platform
