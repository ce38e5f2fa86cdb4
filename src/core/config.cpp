#include "core/config.h"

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

Config parse_config(std::string_view text) {
    Config cfg = default_config();
    Config file = Config::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!file.is_object()) return cfg;  // not JSON, or null, false, 0, "", [] and every other non-object
    // Known keys keep their place; other keys follow in the file's order.
    for (auto& [key, value] : file.items()) cfg[key] = std::move(value);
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

bool save_config(const Config& cfg) {
    std::string error;
    try {
        std::string bytes = serialize_config(cfg);
        platform::ReplacingFile file;
        if (file.open(config_dir(), error) && file.write(bytes.data(), bytes.size(), error) &&
            file.commit(config_path(), error))
            return true;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
    }
    log("save_config failed: " + error);
    return false;
}

}  // namespace lumicrop
