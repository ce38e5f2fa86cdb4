// A per-logon named mutex: at most one process holds a given name; the system releases it when the
// holder ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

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
    ~NamedMutex();  // releases only if still open; callers that must hold it until the end never close it

    Result create(const std::string& name, std::string& error);
    void close();
    bool is_open() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

}  // namespace lumicrop::platform
