// Preloaded (LD_PRELOAD) into a process that must not be able to start others: posix_spawn fails as it
// does on a system out of processes. The clipboard hand-over's tests use it to make the owner's start fail.
#include <spawn.h>

#include <cerrno>

// Exported whatever the build's default visibility, so that it takes the C library's place.
extern "C" __attribute__((visibility("default"))) int posix_spawn(pid_t*, const char*,
                                                                  const posix_spawn_file_actions_t*,
                                                                  const posix_spawnattr_t*, char* const[],
                                                                  char* const[]) {
    return EAGAIN;
}
