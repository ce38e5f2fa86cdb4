#include "core/config.h"

#include <optional>

#include "core/identity.h"
#include "core/local_time.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/replacing_file.h"
#include "platform/system.h"

namespace lumicrop {

namespace {

std::string default_save_dir() {
    return platform::join_path(platform::join_path(platform::home_dir(), "Pictures"), "截图");
}

}  // namespace

Config default_config() {
    Config cfg = Config::object();
    cfg["hotkey"] = DEFAULT_HOTKEY;
    cfg["save_dir"] = default_save_dir();
    cfg["filename"] = DEFAULT_FILENAME_PATTERN;
    cfg["autostart"] = false;
    return cfg;
}

namespace {

// Writing a record recurses once per level of nesting; a file nested deeper than this (thousands of
// levels would overflow the stack when the record is saved again) counts as one that cannot be read.
constexpr int MAX_NESTING = 512;

// The file's object, or nothing when the text is not one.
std::optional<Config> parse_object(std::string_view text) {
    bool too_deep = false;
    auto watch_depth = [&too_deep](int depth, Config::parse_event_t event, Config&) {
        // `depth` counts the arrays and objects around the one that starts.
        if ((event == Config::parse_event_t::object_start || event == Config::parse_event_t::array_start) &&
            depth >= MAX_NESTING)
            too_deep = true;
        return true;
    };
    Config file = Config::parse(text, watch_depth, /*allow_exceptions=*/false);
    // Not JSON, or null, false, 0, "", [] and every other non-object, or nested too deep.
    if (too_deep || !file.is_object()) return std::nullopt;
    return file;
}

}  // namespace

std::optional<std::string> config_text(const Config& cfg, const char* key) {
    auto entry = cfg.find(key);
    if (entry == cfg.end() || !entry->is_string()) return std::nullopt;
    return entry->get<std::string>();
}

namespace {

// The defaults with the file's object laid over them: known keys keep their place, other keys follow in
// the file's order.
Config overlay_on_defaults(std::optional<Config> file) {
    Config cfg = default_config();
    if (file)
        for (auto& [key, value] : file->items()) cfg[key] = std::move(value);
    return cfg;
}

std::string non_empty_text_or(const Config& cfg, const char* key, std::string fallback) {
    std::optional<std::string> text = config_text(cfg, key);
    return text && !text->empty() ? std::move(*text) : fallback;
}

}  // namespace

Config parse_config(std::string_view text) { return overlay_on_defaults(parse_object(text)); }

LoadedConfig read_config() {
    const std::string path = config_path();
    std::string text, error;
    if (!platform::read_file(path, text, &error)) {
        if (!platform::path_exists(path)) return {default_config(), true, {}};
        return {default_config(), false, "config.json cannot be read: " + error};
    }
    std::optional<Config> file = parse_object(text);
    if (!file) return {default_config(), false, "config.json is not a JSON object"};
    return {overlay_on_defaults(std::move(file)), true, {}};
}

Config load_config() { return read_config().cfg; }

std::string config_hotkey(const Config& cfg) { return config_text(cfg, "hotkey").value_or(DEFAULT_HOTKEY); }

std::string config_save_dir(const Config& cfg) { return non_empty_text_or(cfg, "save_dir", default_save_dir()); }

std::string config_filename(const Config& cfg) { return non_empty_text_or(cfg, "filename", DEFAULT_FILENAME_PATTERN); }

std::optional<std::string> name_by_pattern(const std::string& pattern) {
    std::string name = local_time_text(pattern.c_str());
    if (!platform::is_file_name(name)) return std::nullopt;
    return name;
}

std::string picture_name(const Config& cfg) {
    if (std::optional<std::string> name = name_by_pattern(config_filename(cfg))) return std::move(*name);
    return local_time_text(DEFAULT_FILENAME_PATTERN);
}

bool config_autostart(const Config& cfg) {
    auto entry = cfg.find("autostart");
    return entry != cfg.end() && entry->is_boolean() && entry->get<bool>();
}

std::string serialize_config(const Config& cfg) {
    std::string lf = cfg.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    // Line breaks inside texts are escaped, so every LF left is a line separator.
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool save_config(const Config& cfg, std::string* error_out) {
    std::string error;
    try {
        if (write_whole_file(config_path(), serialize_config(cfg), error)) return true;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
    }
    log("save_config failed: " + error);
    if (error_out) *error_out = error;
    return false;
}

}  // namespace lumicrop
