// The hotkey text codec on arbitrary text, and on arbitrary modifier bits and key names. Properties:
//   - letter case, blanks around tokens and extra "+" separators never change the result;
//   - a result has only the four modifier bits and the code of a key name;
//   - the canonical text of a result converts back to the same result, and is its own canonical text;
//   - for any bits and any key name (any case), the text hotkey_to_text writes converts to the four
//     modifier bits among them and that key's code.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "core/hotkey.h"
#include "fuzz_check.h"

namespace {

using namespace lumicrop;
using lumicrop::fuzz::printable;

constexpr unsigned ALL_MODIFIERS = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

std::string show(const std::optional<HotkeyCode>& code) {
    return code ? "(" + std::to_string(code->mods) + ", " + std::to_string(code->vk) + ")" : "nothing";
}

std::string with_case(std::string text, bool upper) {
    for (char& c : text)
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Blanks of several kinds around every token, and an empty token at both ends.
std::string padded(const std::string& text) {
    std::string out = "+ \t";
    for (char c : text) out += c == '+' ? std::string(" +\t++ ") : std::string(1, c);
    return out + "\v+";
}

std::string key_name_of(unsigned vk) {
    for (const auto& [name, code] : VK_MAP)
        if (code == vk) return name;
    return {};
}

void check_result(const std::string& text, const std::optional<HotkeyCode>& code) {
    const std::string what = printable(text) + " gave " + show(code);
    for (const std::string& variant : {with_case(text, true), with_case(text, false), padded(text)})
        FUZZ_CHECK(hotkey_to_win32(variant) == code,
                   what + ", but " + printable(variant) + " gave " + show(hotkey_to_win32(variant)));
    if (!code) return;
    FUZZ_CHECK((code->mods & ~ALL_MODIFIERS) == 0, what);
    const std::string key = key_name_of(code->vk);
    FUZZ_CHECK(!key.empty(), what + ": no key has that code");
    const std::string canonical = hotkey_to_text(code->mods, key);
    const auto again = hotkey_to_win32(canonical);
    FUZZ_CHECK(again == code, what + ", its text " + canonical + " gave " + show(again));
    FUZZ_CHECK(hotkey_to_text(again->mods, key) == canonical, what + ": " + canonical + " is not canonical");
    FUZZ_CHECK(canonical.find_first_of(" \t") == std::string::npos, canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const unsigned mods = in.ConsumeIntegral<unsigned>();
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, VK_MAP.size() - 1);
    const bool lower_key = in.ConsumeBool();
    const std::string text = in.ConsumeRemainingBytesAsString();

    check_result(text, hotkey_to_win32(text));

    auto entry = std::next(VK_MAP.begin(), static_cast<std::ptrdiff_t>(pick));
    const std::string key = lower_key ? with_case(entry->first, false) : entry->first;
    const std::string written = hotkey_to_text(mods, key);
    const auto code = hotkey_to_win32(written);
    FUZZ_CHECK((code == HotkeyCode{mods & ALL_MODIFIERS, entry->second}),
               "hotkey_to_text(" + std::to_string(mods) + ", " + key + ") = " + written + " gave " + show(code));
    check_result(written, code);
    return 0;
}
