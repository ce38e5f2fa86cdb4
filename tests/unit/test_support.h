// Helpers shared by the unit tests: a private temporary folder and environment overrides.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/pixels.h"

namespace lumicrop {

// Readable rectangles in test failures.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << " " << r.width << "x" << r.height << ")";
}

}  // namespace lumicrop

namespace lumicrop::test {

// Sets an environment variable for the rest of the process (the strings must outlive it).
inline void set_env(const std::string& name, const std::string& value) {
    static std::list<std::string> keep;
    keep.push_back(name + "=" + value);
    putenv(keep.back().data());
}

// Paths to and from the UTF-8 texts that the code under test speaks.
inline std::string utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}
inline std::filesystem::path from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::filesystem::path make_temp_dir() {
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("lumicrop-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << p;
}

// Points the home folder and the configuration base at a fresh temporary folder for one test, and puts
// them back afterwards (a variable that was unset comes back empty, which the code treats as unset).
class IsolatedHome : public ::testing::Test {
protected:
    static constexpr const char* VARIABLES[] = {"HOME", "USERPROFILE", "APPDATA", "XDG_CONFIG_HOME"};

    void SetUp() override {
        for (const char* var : VARIABLES) {
            const char* value = std::getenv(var);
            saved_.emplace_back(var, value ? value : "");
        }
        root = make_temp_dir();
        home = root / "home";
        config_base = root / "config";
        std::filesystem::create_directories(home);
        for (const char* var : {"HOME", "USERPROFILE"}) set_env(var, home.string());
        for (const char* var : {"APPDATA", "XDG_CONFIG_HOME"}) set_env(var, config_base.string());
    }
    void TearDown() override {
        for (const auto& [var, value] : saved_) set_env(var, value);
        saved_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path app_dir() const { return config_base / "Lumicrop"; }

    std::filesystem::path root, home, config_base;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace lumicrop::test
