/*
 * Each conversion calls the Win32 converter twice, first to measure and then to fill a string of
 * that size; error_text passes the tidied system message through the same route to UTF-8.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include <algorithm>

namespace lumicrop::platform {

std::wstring utf8_to_wide(std::string_view text) {
    // The converter treats a length of zero as an error.
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // A failed measurement gives 0 and so an empty result; with an explicit input length, n counts
    // no terminator.
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string wide_to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast and the
    // LocalFree below.
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // One line: every run of line breaks becomes one blank; the closing full stop goes.
    std::wstring message;
    // In "denied.\r\n" the \r becomes a blank, the \n adds nothing, and the trimming leaves
    // "denied".
    for (DWORD i = 0; i < length; ++i) {
        bool line_break = buffer[i] == L'\r' || buffer[i] == L'\n';
        if (!line_break)
            message += buffer[i];
        else if (!message.empty() && message.back() != L' ')
            message += L' ';
    }
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == L' ' || message.back() == L'.')) message.pop_back();
    // A code without a message still yields text, such as "system error (error 5)".
    std::string text = message.empty() ? std::string("system error") : wide_to_utf8(message);
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace lumicrop::platform
