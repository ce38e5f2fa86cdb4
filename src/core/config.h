// The configuration file "config.json": its record, defaults, reading and writing.
#pragma once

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

// The configuration from the file, or the defaults; never fails and never logs.
Config load_config();

// Writes the whole record, or logs "save_config failed: ..." and leaves the old file untouched; `error`,
// when given, then receives the description that was logged.
bool save_config(const Config& cfg, std::string* error = nullptr);

// The record laid over the defaults from a file's text; the defaults when the text is not a JSON object
// (or one nested more than 512 levels deep, which could not be written back).
Config parse_config(std::string_view text);

// Whether a file's text is a configuration at all: a JSON object that parse_config takes as it is. Any
// other text reads as the defaults.
bool config_text_readable(std::string_view text);

// The file's exact bytes: one member per line, two-space indent, CR LF, no line break after the last
// brace, text other than ASCII written as itself. Throws when a text is not valid UTF-8.
std::string serialize_config(const Config& cfg);

}  // namespace lumicrop
