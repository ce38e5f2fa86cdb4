// Arbitrary bytes as config.json, through parse_config and through the real file with load_config and
// save_config. Properties:
//   - reading never fails and gives the four known keys first;
//   - whatever was read serialises, and the serialised bytes read back to the same record and serialise
//     to the same bytes again (a fixed point); the bytes have the file's layout (CR LF between lines,
//     no line break after the closing brace);
//   - load_config of the bytes on disk gives what parse_config gives, and save_config writes exactly the
//     serialised bytes and nothing else into the folder;
//   - a record holding the input itself as a text serialises when the input is valid UTF-8 and round-trips;
//     otherwise serialising throws json's type_error 316, and save_config returns false and leaves the file
//     as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config.h"
#include "core/paths.h"
#include "fuzz_check.h"

namespace {

using namespace lumicrop;
namespace fs = std::filesystem;

using lumicrop::fuzz::printable;

fs::path g_root;

void remove_root() {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    FUZZ_CHECK(out.good(), "cannot write " + p.string());
}

// UTF-8 as RFC 3629 defines it: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
    static const std::uint32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = c;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xc0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3f);
        }
        if (cp < SMALLEST[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

void check_layout(const std::string& bytes) {
    FUZZ_CHECK(bytes.size() >= 2 && bytes.front() == '{' && bytes.back() == '}', printable(bytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r', "LF without CR: " + printable(bytes));
        if (bytes[i] == '\r')
            FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '\n', "CR without LF: " + printable(bytes));
    }
}

void check_known_keys_first(const Config& cfg, const std::string& input) {
    static const char* const KNOWN[] = {"hotkey", "save_dir", "filename", "autostart"};
    auto it = cfg.items().begin();
    for (const char* key : KNOWN) {
        FUZZ_CHECK(it != cfg.items().end() && it.key() == key,
                   std::string("known key ") + key + " not in place for " + printable(input));
        ++it;
    }
}

// Serialises `cfg` and checks that the bytes read back to it and are a fixed point.
std::string round_trip(const Config& cfg, const std::string& input) {
    std::string bytes = serialize_config(cfg);
    check_layout(bytes);
    Config again = parse_config(bytes);
    FUZZ_CHECK(again == cfg, "read back differently: " + printable(bytes) + "\nfrom input " + printable(input));
    FUZZ_CHECK(serialize_config(again) == bytes, "not a fixed point: " + printable(bytes));
    return bytes;
}

// The configuration folder holds config.json alone (a failed save logs; the log is not what is checked).
void check_folder_clean(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        FUZZ_CHECK(name == "config.json" || name == "lumicrop.log", "left in the configuration folder: " + name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private configuration folder and home, so that the real file functions run without touching the
    // user's own; in memory when the system has a folder for that, since they run for every input.
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    g_root = base / ("lumicrop-fuzz-config-" + std::to_string(::getpid()));
    fs::create_directories(g_root / "home");
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    std::atexit(remove_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const Config parsed = parse_config(input);
    check_known_keys_first(parsed, input);
    // Whatever parses is valid UTF-8 (the reader refuses anything else), so it always serialises.
    const std::string bytes = round_trip(parsed, input);

    // The same through the real file.
    const fs::path dir = config_dir();
    const fs::path file = config_path();
    write_bytes(file, input);
    FUZZ_CHECK(load_config() == parsed, "load_config differs from parse_config for " + printable(input));
    FUZZ_CHECK(save_config(parsed), "save_config failed for " + printable(bytes));
    FUZZ_CHECK(read_bytes(file) == bytes, "the file differs from serialize_config for " + printable(input));
    check_folder_clean(dir);

    // The input as a text value: serialises exactly when it is valid UTF-8.
    Config with_text = parsed;
    with_text["fuzz"] = input;
    if (valid_utf8(input)) {
        round_trip(with_text, input);
    } else {
        bool threw = false;
        try {
            serialize_config(with_text);
        } catch (const nlohmann::json::type_error& e) {
            threw = e.id == 316;
        }
        FUZZ_CHECK(threw, "invalid UTF-8 did not throw type_error 316: " + printable(input));
        FUZZ_CHECK(!save_config(with_text), "save_config accepted invalid UTF-8: " + printable(input));
        FUZZ_CHECK(read_bytes(file) == bytes, "a failed save changed the file: " + printable(input));
        check_folder_clean(dir);
    }
    std::error_code ignored;
    fs::remove(dir / "lumicrop.log", ignored);
    return 0;
}
