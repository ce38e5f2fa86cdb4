// The clipboard hand-over on X11: the image goes, as PNG, to a detached owner of the CLIPBOARD selection
// (this executable in its clipboard-owner mode), which outlives the capture process. The "locker" is the
// process that owns the selection now.
#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "image/png_encoder.h"
#include "platform/system.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/spawn.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the owner may take to start, read the image and own the selection before the attempt counts
// as failed. The capture never waits for the owner beyond this.
constexpr auto HANDSHAKE_TIMEOUT = std::chrono::seconds(3);

// Failure codes in the form the caller logs: the owner ended or answered wrongly (E_FAIL), or did not
// answer in time (the HRESULT of WAIT_TIMEOUT).
constexpr std::uint32_t OWNER_FAILED = 0x80004005;
constexpr std::uint32_t OWNER_TIMED_OUT = 0x80070102;

bool encode_to_png(const ClipboardImage& image, std::string& png, std::string& error) {
    RowSource rows = [&image](int first, int count, const StripSink& sink, std::string&) {
        return sink(image.bgrx + static_cast<std::size_t>(first) * image.stride, count, image.stride);
    };
    ByteSink out = [&png](const void* data, std::size_t size, std::string&) {
        png.append(static_cast<const char*>(data), size);
        return true;
    };
    return encode_png(image.width, image.height, rows, out, error);
}

// Starts this executable as the clipboard owner: arguments [executable, flag], standard input and output
// on the given pipe ends, standard error on /dev/null, nothing else inherited, a session of its own.
// `pidfd` receives a pidfd of it.
bool spawn_owner(int stdin_fd, int stdout_fd, UniqueFd& pidfd, std::string& error) {
    std::string exe = executable_path();
    if (exe.empty()) {
        error = "cannot find this program's executable: " + last_error_text();
        return false;
    }
    // /proc/self/exe: the very file this process runs, even when an update has replaced it since.
    if (!spawn_in_new_session("/proc/self/exe", exe, CLIPBOARD_OWNER_FLAG, stdin_fd, stdout_fd, &pidfd, error)) {
        error = "cannot start the clipboard owner: " + error;
        return false;
    }
    return true;
}

// Writing to a pipe whose reader has gone fails with EPIPE instead of ending the process: SIGPIPE is
// held back on this thread meanwhile, and one raised here is taken back before the mask is restored.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool was_pending_ = false;
};

enum class Handshake { Owned, Failed, TimedOut };

// Writes the PNG to the owner and waits for its "owned", both before `deadline`.
Handshake hand_over(UniqueFd to_owner, UniqueFd from_owner, const std::string& png, Clock::time_point deadline) {
    SigpipeHeld sigpipe_held;
    ::fcntl(to_owner.get(), F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    std::string answer;
    for (;;) {
        if (to_owner && sent == png.size()) to_owner.reset();  // end of input for the owner
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Handshake::TimedOut;
        pollfd fds[2] = {{from_owner.get(), POLLIN, 0}, {to_owner.get(), POLLOUT, 0}};
        int ready = ::poll(fds, to_owner ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return Handshake::Failed;
        if (ready <= 0) continue;
        if (to_owner && fds[1].revents != 0) {
            ssize_t n = ::write(to_owner.get(), png.data() + sent, png.size() - sent);
            if (n < 0 && errno != EAGAIN && errno != EINTR) to_owner.reset();  // the owner has ended
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if (fds[0].revents != 0) {
            char buf[64];
            ssize_t n = ::read(from_owner.get(), buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return Handshake::Failed;  // the owner ended without owning the selection
            answer.append(buf, static_cast<std::size_t>(n));
            if (answer == "owned\n") return Handshake::Owned;
            if (answer.size() >= 6) return Handshake::Failed;
        }
    }
}

// The process of the local client that created `window`, from the X-Resource extension; 0 when the
// server cannot tell (no extension, a remote client).
std::uint32_t client_pid(xcb_connection_t* conn, xcb_window_t window) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(conn, &xcb_res_id);
    if (!extension || !extension->present) return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply{
        xcb_res_query_client_ids_reply(conn, xcb_res_query_client_ids(conn, 1, &spec), nullptr)};
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

}  // namespace

FlushResult flush_clipboard_once(const ClipboardImage& image) {
    FlushResult result;
    if (!image.bgrx || image.width <= 0 || image.height <= 0) {
        result.error = "no image on the clipboard";
        return result;
    }
    if (!connect_display()) {
        result.error = "cannot open the X display";
        return result;
    }
    std::string png;
    if (!encode_to_png(image, png, result.error)) {
        result.error = "cannot encode the image: " + result.error;
        return result;
    }
    UniqueFd owner_stdin, to_owner, from_owner, owner_stdout;
    if (!make_pipe(owner_stdin, to_owner, result.error) || !make_pipe(from_owner, owner_stdout, result.error))
        return result;
    const auto deadline = Clock::now() + HANDSHAKE_TIMEOUT;
    UniqueFd started;
    if (!spawn_owner(owner_stdin.get(), owner_stdout.get(), started, result.error)) return result;
    owner_stdin.reset();
    owner_stdout.reset();
    result.called = true;

    const Handshake outcome = hand_over(std::move(to_owner), std::move(from_owner), png, deadline);
    // The started process forks the owner once it has read the image, and ends; one that did not get that
    // far is ended here.
    if (outcome != Handshake::Owned) signal_pidfd(started.get(), SIGKILL);

    switch (outcome) {
        case Handshake::Owned:
            result.hr = 0;
            break;
        case Handshake::Failed:
            result.hr = OWNER_FAILED;
            result.error = "the clipboard owner ended without taking the clipboard";
            break;
        case Handshake::TimedOut:
            result.hr = OWNER_TIMED_OUT;
            result.error = "the clipboard owner did not take the clipboard in time";
            break;
    }
    return result;
}

bool find_clipboard_locker(ClipboardLocker& locker, std::string& error) {
    locker = ClipboardLocker{};
    XcbConnection conn = connect_display();
    if (!conn) {
        error = "cannot open the X display";
        return false;
    }
    const char* const names[] = {"CLIPBOARD", "_NET_WM_PID"};
    std::vector<xcb_atom_t> atoms = intern_atoms(conn.get(), names);
    XcbReply<xcb_get_selection_owner_reply_t> owner;
    if (atoms[0] != XCB_ATOM_NONE)
        owner.reset(xcb_get_selection_owner_reply(conn.get(), xcb_get_selection_owner(conn.get(), atoms[0]), nullptr));
    if (!owner) {
        error = "cannot ask the X server for the clipboard's owner";
        return false;
    }
    if (owner->owner == XCB_NONE) return true;
    locker.found = true;
    // The owner window's _NET_WM_PID names its process. Windows without one (toolkits' selection windows,
    // xclip) are asked of the server: it knows the process of each local client.
    XcbReply<xcb_get_property_reply_t> pid{xcb_get_property_reply(
        conn.get(), xcb_get_property(conn.get(), 0, owner->owner, atoms[1], XCB_ATOM_CARDINAL, 0, 1), nullptr)};
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
        locker.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    else
        locker.pid = client_pid(conn.get(), owner->owner);
    if (locker.pid == 0) return true;
    if (std::string path; process_executable(static_cast<pid_t>(locker.pid), path)) locker.path = path;
    return true;
}

}  // namespace lumicrop::platform
