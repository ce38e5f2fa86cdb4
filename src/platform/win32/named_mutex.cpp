#include "platform/named_mutex.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace lumicrop::platform {

NamedMutex::~NamedMutex() { close(); }

void NamedMutex::close() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

NamedMutex::Result NamedMutex::create(const std::string& name, std::string& error) {
    close();
    ::SetLastError(0);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, utf8_to_wide(name).c_str());
    DWORD last = ::GetLastError();
    // With "already exists" the handle is still valid: it is kept until the next attempt closes it.
    if (mutex) handle_ = reinterpret_cast<std::intptr_t>(mutex);
    if (last == ERROR_ALREADY_EXISTS) return Result::AlreadyExists;
    if (!mutex) {
        error = error_text(last);
        return Result::Failed;
    }
    return Result::Created;
}

}  // namespace lumicrop::platform
