// The configuration file "config.json": its record, defaults, reading and writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumicrop {

// An ordered record: the four known keys first, then any other keys in the file's order, each value as
// the file holds it.
using Config = nlohmann::ordered_json;

// The file-name pattern (strftime) of saved screenshots when the configuration names none.
inline constexpr char DEFAULT_FILENAME_PATTERN[] = "%Y%m%d_%H%M%S";

Config default_config();

// One read of the file: the record, and whether the file could be read. A missing file reads as the
// defaults and counts as readable (there is nothing in it to lose); a file that exists but cannot be read,
// or whose text is not a JSON object, reads as the defaults and is not readable, so that nothing writes
// over what the user has in it.
struct LoadedConfig {
    Config cfg;
    bool readable = true;
    std::string problem;  // why it is not readable, for the log: "config.json is not a JSON object"
};
LoadedConfig read_config();

// The configuration from the file, or the defaults; never fails and never logs.
Config load_config();

// The known keys as every reader takes them, by one rule: a value of another kind than the key's (a
// hand-edited file) counts as missing, and a missing one means the key's default. An empty folder or
// file-name pattern means the default too, as neither can be empty; an empty hotkey is kept, as a
// hotkey that does not parse.
std::string config_hotkey(const Config& cfg);
std::string config_save_dir(const Config& cfg);
std::string config_filename(const Config& cfg);
bool config_autostart(const Config& cfg);

// The name without extension that the file-name pattern `pattern` gives for the local time now, or
// nothing when that is no name of a file in the save folder: empty (strftime gives nothing for more than
// 255 bytes), or holding a folder separator or another character the system refuses in a file name. Such
// a pattern would put the picture outside the folder, or nowhere.
std::optional<std::string> name_by_pattern(const std::string& pattern);

// The name by the configured pattern, or by the default pattern when that gives none.
std::string picture_name(const Config& cfg);

// A text entry exactly as the file holds it (an empty text included), or nothing when it is missing or
// of another kind: for the settings window, whose fields show what the user wrote.
std::optional<std::string> config_text(const Config& cfg, const char* key);

// Writes the whole record, or logs "save_config failed: ..." and leaves the old file untouched; `error`,
// when given, then receives the description that was logged.
bool save_config(const Config& cfg, std::string* error = nullptr);

// The record laid over the defaults from a file's text; the defaults when the text is not a JSON object
// (or one nested more than 512 levels deep, which could not be written back).
Config parse_config(std::string_view text);

// The file's exact bytes: one member per line, two-space indent, CR LF, no line break after the last
// brace, text other than ASCII written as itself. Throws when a text is not valid UTF-8.
std::string serialize_config(const Config& cfg);

}  // namespace lumicrop
