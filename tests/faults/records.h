// The two configuration records that the kill test's saver writes in turn. They differ in every key and
// greatly in size, so a file cut short or mixed from both can never pass for either.
#pragma once

#include <string>

#include "core/config.h"

namespace lumicrop::test {

inline Config small_record() {
    Config cfg = Config::object();
    cfg["hotkey"] = "Ctrl+Alt+A";
    cfg["save_dir"] = "C:\\Users\\a\\Pictures\\截图";
    cfg["filename"] = "%Y%m%d_%H%M%S";
    cfg["autostart"] = false;
    return cfg;
}

inline Config large_record() {
    Config cfg = Config::object();
    cfg["hotkey"] = "Win+Shift+S";
    cfg["save_dir"] = "D:\\共享\\屏幕截图\\二〇二六";
    cfg["filename"] = "shot_%H%M%S";
    cfg["autostart"] = true;
    // Some pages long, so that the file takes several blocks on disk; short enough that a save spends most
    // of its time on the file rather than on making the text.
    Config history = Config::array();
    for (int i = 0; i < 400; ++i) history.push_back("截图_" + std::to_string(100000 + i) + ".png");
    cfg["history"] = std::move(history);
    return cfg;
}

}  // namespace lumicrop::test
