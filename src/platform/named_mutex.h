// A per-logon named mutex: at most one process holds a given name; the system releases it when the
// holder ends, however it ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace lumicrop::platform {

class NamedMutex {
public:
    enum class Result {
        Created,        // this process holds it now
        AlreadyExists,  // another process holds it
        Failed,         // the system refused; `error` says why
    };

    NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    // Passes the hold on (from the executable's start of a capture to the capture's context).
    NamedMutex(NamedMutex&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    NamedMutex& operator=(NamedMutex&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }
    ~NamedMutex();  // releases only if still open; callers that must hold it until the end never close it

    Result create(const std::string& name, std::string& error);
    void close();
    bool is_open() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

}  // namespace lumicrop::platform
