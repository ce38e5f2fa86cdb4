#include "core/config.h"

#include <optional>

#include "core/identity.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/system.h"

namespace lumicrop {

Config default_config() {
    std::string pictures = platform::join_path(platform::join_path(platform::home_dir(), "Pictures"), "截图");
    Config cfg = Config::object();
    cfg["hotkey"] = DEFAULT_HOTKEY;
    cfg["save_dir"] = pictures;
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

bool config_text_readable(std::string_view text) { return parse_object(text).has_value(); }

Config parse_config(std::string_view text) {
    Config cfg = default_config();
    std::optional<Config> file = parse_object(text);
    if (!file) return cfg;
    // Known keys keep their place; other keys follow in the file's order.
    for (auto& [key, value] : file->items()) cfg[key] = std::move(value);
    return cfg;
}

Config load_config() {
    std::string text;
    if (!platform::read_file(config_path(), text)) return default_config();
    return parse_config(text);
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
        std::string bytes = serialize_config(cfg);
        platform::ReplacingFile file;
        if (file.open(config_path(), error) && file.write(bytes.data(), bytes.size(), error) && file.commit(error))
            return true;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
    }
    log("save_config failed: " + error);
    if (error_out) *error_out = error;
    return false;
}

}  // namespace lumicrop
