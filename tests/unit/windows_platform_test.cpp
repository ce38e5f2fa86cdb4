// What only the Windows platform layer has: drive letters and shares in paths, the profile fallbacks,
// replacing a file that another program holds open, the quoting of a detached child's command line, the
// click-through window style, a held hotkey.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/paths.h"
#include "core/replacing_file.h"
#include "platform/native_key.h"
#include "platform/processes.h"
#include "platform/shell_window.h"
#include "platform/system.h"
#include "platform/window_style.h"
#include "settings/shell_reload.h"
#include "platform/win32/spawn_command.h"
#include "platform/win32/text.h"
#include "quiet_shell_events.h"
#include "test_support.h"

namespace lumicrop::platform {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt removes) a variable of the process environment, and restores it afterwards.
class EnvOverride {
public:
    EnvOverride(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
        DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size > 0) {
            old_.emplace(size, L'\0');
            old_->resize(GetEnvironmentVariableW(name, old_->data(), size));
        }
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~EnvOverride() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(WindowsPaths, ParentKeepsRootsAndAcceptsBothSeparators) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {"C:\\x.png", "C:\\"},
        {"C:/x.png", "C:/"},
        {"C:\\", "C:\\"},
        {"C:x.png", "C:"},
        {"C:\\a\\b.png", "C:\\a"},
        {"C:\\a/b\\\\c.png", "C:\\a/b"},
        {"a\\b", "a"},
        {"a/b", "a"},
        {"x.png", ""},
        {"\\x.png", "\\"},
        {"\\\\server\\share\\x.png", "\\\\server\\share\\"},
        {"\\\\server\\share\\d\\x.png", "\\\\server\\share\\d"},
        {"\\\\?\\C:\\x.png", "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\server\\share\\x.png", "\\\\?\\UNC\\server\\share\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
}

TEST(WindowsPaths, JoinUsesBackslashOnce) {
    EXPECT_EQ(join_path("C:\\Users\\me", "Desktop"), "C:\\Users\\me\\Desktop");
    EXPECT_EQ(join_path("C:\\", "x.png"), "C:\\x.png");
    EXPECT_EQ(join_path("C:/data/", "x.png"), "C:/data/x.png");
    EXPECT_EQ(join_path("", "x.png"), "x.png");
    EXPECT_EQ(join_path("C:", "x.png"), "C:x.png");  // drive C's current folder, as the system reads it
}

TEST(WindowsPaths, MakeDirsFromADriveRootWithMixedSeparators) {
    fs::path root = test::make_temp_dir();
    std::string nested = test::utf8(root) + "\\新建 a/b\\c";
    std::string error;
    ASSERT_TRUE(make_dirs(nested, error)) << error;
    EXPECT_TRUE(fs::is_directory(test::from_utf8(nested)));
    EXPECT_TRUE(make_dirs(nested + "\\", error)) << error;  // existing, with a trailing separator

    std::string drive_root = test::utf8(root).substr(0, 3);  // "C:\"
    EXPECT_TRUE(make_dirs(drive_root, error)) << error;

    test::write_bytes(root / "file", "x");
    EXPECT_FALSE(make_dirs(test::utf8(root / "file" / "sub"), error));
    EXPECT_NE(error.find(test::utf8(root / "file")), std::string::npos) << error;
    fs::remove_all(root);
}

TEST(WindowsPaths, MakeDirsOnAMissingDriveNamesIt) {
    // Wine and Windows alike leave a few letters unassigned; take the last free one.
    DWORD drives = GetLogicalDrives();
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
    ASSERT_FALSE(drives & (1u << (letter - 'A'))) << "no free drive letter";
    std::string missing = std::string(1, letter) + ":\\a\\b";
    std::string error;
    EXPECT_FALSE(make_dirs(missing, error));
    EXPECT_EQ(error.rfind(std::string("cannot create folder ") + letter + ":\\: ", 0), 0u) << error;
}

TEST(WindowsProfile, HomeFallsBackToHomeDriveAndPathThenToTheShell) {
    EnvOverride profile(L"USERPROFILE", std::nullopt);
    {
        EnvOverride drive(L"HOMEDRIVE", L"X:"), path(L"HOMEPATH", L"\\Users\\me");
        EXPECT_EQ(home_dir(), "X:\\Users\\me");
    }
    EnvOverride drive(L"HOMEDRIVE", std::nullopt), path(L"HOMEPATH", std::nullopt);
    std::string home = home_dir();
    EXPECT_TRUE(fs::is_directory(test::from_utf8(home))) << home;
}

TEST(WindowsProfile, ConfigBaseIsAppDataUnlessEmpty) {
    EnvOverride profile(L"USERPROFILE", L"C:\\Users\\me");
    {
        EnvOverride appdata(L"APPDATA", L"D:\\Roaming 漫游");
        EXPECT_EQ(config_base_dir(), "D:\\Roaming 漫游");
    }
    EnvOverride appdata(L"APPDATA", L"");
    EXPECT_EQ(config_base_dir(), "C:\\Users\\me");
}

// A viewer that holds the target open without delete sharing makes the rename fail: the old file stays
// whole and the temporary file goes.
TEST(WindowsReplacingFile, TargetHeldOpenStaysWholeAndNothingIsLeft) {
    fs::path root = test::make_temp_dir();
    fs::path target = root / "out.png";
    test::write_bytes(target, "old");
    HANDLE viewer = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    std::string error;
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(test::utf8(target), error)) << error;
        ASSERT_TRUE(file.write("new", 3, error)) << error;
        EXPECT_FALSE(file.commit(error));
        EXPECT_NE(error.find("(error "), std::string::npos) << error;
        EXPECT_NE(error.find(test::utf8(target)), std::string::npos) << error;
    }
    CloseHandle(viewer);
    EXPECT_EQ(test::read_bytes(target), "old");
    {
        ReplacingFile aborted;  // dropped without commit
        ASSERT_TRUE(aborted.open(test::utf8(target), error)) << error;
        ASSERT_TRUE(aborted.write("partial", 7, error)) << error;
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"out.png"});
    fs::remove_all(root);
}

TEST(WindowsSpawn, PathIsQuotedOnlyWithABlankOrTab) {
    EXPECT_EQ(spawn_command_line("C:\\a b\\x.exe", "--capture"), "\"C:\\a b\\x.exe\" --capture");
    EXPECT_EQ(spawn_command_line("C:\\ab\\x.exe", "--capture"), "C:\\ab\\x.exe --capture");
    EXPECT_EQ(spawn_command_line("C:\\a\tb\\x.exe", "--settings"), "\"C:\\a\tb\\x.exe\" --settings");
    EXPECT_EQ(spawn_command_line("C:\\截图\\x.exe", "--settings"), "C:\\截图\\x.exe --settings");
}

TEST(WindowsErrors, SystemErrorIsOneLineWithItsCode) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::string text = last_error_text();
    EXPECT_NE(text.find("(error 5)"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_GT(text.size(), std::string(" (error 5)").size()) << text;
}

// The settings window's Windows half: the key event's native virtual key is the code itself, and the reload
// message goes to the shell's window, or to every top-level window when there is none.

// The message of the log's last line, after its time stamp and two spaces.
std::string last_log_message() {
    std::string text;
    EXPECT_TRUE(read_file(log_path(), text));
    if (text.size() < 2) return {};
    text.resize(text.size() - 2);  // the last CR LF
    const std::size_t start = text.rfind("\r\n");
    return text.substr((start == std::string::npos ? 0 : start + 2) + 21);
}

HWND make_window(const wchar_t* class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    return CreateWindowExW(0, class_name, L"Grablet", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
}

bool received(HWND window, UINT msg) {
    MSG m;
    return PeekMessageW(&m, window, msg, msg, PM_REMOVE) && m.wParam == 0 && m.lParam == 0;
}

TEST(WindowsSettings, NativeVirtualKeyIsTheCode) {
    EXPECT_EQ(virtual_key_of_native('A', 30), 65u);
    EXPECT_EQ(virtual_key_of_native(VK_F5, 63), 116u);
    EXPECT_EQ(virtual_key_of_native(VK_NUMPAD1, 79), 97u);  // which has no name
}

TEST(WindowsSettings, ReloadGoesToTheShellWindowOrToAll) {
    const fs::path dir = test::make_temp_dir();
    EnvOverride appdata(L"APPDATA", dir.wstring());
    const UINT reload = RegisterWindowMessageW(L"Lumicrop_ReloadConfig");
    HWND shell = make_window(L"LumicropShellWnd_v1");
    ASSERT_NE(shell, nullptr);
    notify_shell_reload();
    EXPECT_TRUE(received(shell, reload));
    EXPECT_EQ(last_log_message(), "reload notified hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(shell)));
    DestroyWindow(shell);

    HWND other = make_window(L"LumicropSettingsTestOther");
    ASSERT_NE(other, nullptr);
    notify_shell_reload();
    EXPECT_TRUE(received(other, reload)) << "broadcast";
    EXPECT_EQ(last_log_message(), "reload notified hwnd=None");
    DestroyWindow(other);
}

// No window of a class, whether the class was never made or its last window has gone, is "none there":
// only a lookup the system refuses is "cannot look", on which a second shell ends nothing.
TEST(WindowsSessions, FindWindowTellsNoneFromCannotLook) {
    using Outcome = WindowLookup::Outcome;
    const WindowLookup never = find_window("LumicropNeverRegisteredWnd_v1");
    EXPECT_EQ(never.outcome, Outcome::NotFound) << never.error;
    HWND window = make_window(L"LumicropSessionTestWnd");
    ASSERT_NE(window, nullptr);
    const WindowLookup found = find_window("LumicropSessionTestWnd");
    EXPECT_EQ(found.outcome, Outcome::Found);
    EXPECT_EQ(found.window, reinterpret_cast<WindowHandle>(window));
    DestroyWindow(window);
    const WindowLookup gone = find_window("LumicropSessionTestWnd");
    EXPECT_EQ(gone.outcome, Outcome::NotFound) << gone.error;
}

// Recovery ends only processes of its own session: this process is of the session it names for itself.
TEST(WindowsSessions, AProcessIsOfTheSessionItsIdNames) {
    const std::string session = current_session();
    DWORD id = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &id));
    EXPECT_EQ(session, std::to_string(id));
    ProcessRef self;
    ASSERT_TRUE(self.open(GetCurrentProcessId()));
    EXPECT_EQ(self.session(), session);
}

TEST(WindowsClickThrough, AddsLayeredAndTransparentKeepingTheOtherStyles) {
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"STATIC", L"frame", WS_POPUP, 0, 0, 50, 50,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Under Wine a window needs a display (scripts/test-all.sh runs this suite under Xvfb).
    ASSERT_NE(window, nullptr) << "CreateWindowExW failed: " << error_text(GetLastError());
    std::string error;
    EXPECT_TRUE(make_click_through(reinterpret_cast<std::uintptr_t>(window), error)) << error;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    DestroyWindow(window);
    // A window that is gone: the failure is named.
    EXPECT_FALSE(make_click_through(reinterpret_cast<std::uintptr_t>(window), error));
    EXPECT_NE(error.find("GetWindowLongPtrW failed: "), std::string::npos) << error;
}

// The shell window's events that a hotkey test hears: presses counted, the loop ended by a timer.
struct HotkeyCounter final : QuietShellEvents {
    ShellWindow* window = nullptr;
    int presses = 0;
    void hotkey_pressed() override { ++presses; }
    void timer(unsigned) override { window->quit(); }
};

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Points this executable's import of `name` from `dll` at `replacement`; the import as it was, or null.
void* replace_import(const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* before = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return before;
        }
    }
    return nullptr;
}

using RegisterHotKeyFn = BOOL(WINAPI*)(HWND, int, UINT, UINT);
RegisterHotKeyFn real_register_hotkey = nullptr;
std::vector<UINT> registered_modifiers;

BOOL WINAPI recording_register_hotkey(HWND window, int id, UINT modifiers, UINT vk) {
    registered_modifiers.push_back(modifiers);
    return real_register_hotkey(window, id, modifiers, vk);
}

// The shell's hotkey is registered with MOD_NOREPEAT beside the parsed modifiers, so that a held key is one
// press, and the system accepts it: the hotkey fires. (Wine 8 accepts the flag but still repeats; Windows 7
// and later do not.)
TEST(WindowsShellWindow, HotkeyIsRegisteredWithoutRepeat) {
    real_register_hotkey = reinterpret_cast<RegisterHotKeyFn>(
        replace_import("user32.dll", "RegisterHotKey", reinterpret_cast<void*>(&recording_register_hotkey)));
    ASSERT_NE(real_register_hotkey, nullptr) << "the executable imports RegisterHotKey from user32.dll";
    HotkeyCounter events;
    ShellWindow window(events, {"LumicropHotkeyTest", "hotkey test", "", ""});
    events.window = &window;
    std::string failure;
    ASSERT_TRUE(window.create(failure)) << failure;
    // Ctrl+Shift+Alt+F9: a combination nothing else on the test desktop holds.
    const HotkeyState held = window.register_hotkey(MOD_CONTROL | MOD_SHIFT | MOD_ALT, VK_F9);
    replace_import("user32.dll", "RegisterHotKey", reinterpret_cast<void*>(real_register_hotkey));
    ASSERT_EQ(held, HotkeyState::Registered);
    EXPECT_EQ(registered_modifiers, std::vector<UINT>{MOD_CONTROL | MOD_SHIFT | MOD_ALT | MOD_NOREPEAT});
    std::vector<INPUT> inputs{key(VK_CONTROL, false), key(VK_SHIFT, false), key(VK_MENU, false), key(VK_F9, false),
                              key(VK_F9, true),       key(VK_MENU, true),   key(VK_SHIFT, true), key(VK_CONTROL, true)};
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    window.set_timer(1, 500);
    window.run();
    EXPECT_EQ(events.presses, 1);
    window.unregister_hotkey();
    window.destroy();
}

}  // namespace
}  // namespace lumicrop::platform
