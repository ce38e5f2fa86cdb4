// The clipboard hand-over on X11: the image goes, as PNG, or the text as it is, to a detached owner of the CLIPBOARD
// selection (this executable in its clipboard-owner mode), which outlives the capture process. The "locker" is the
// process that owns the selection now.
#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "image/png_encoder.h"
#include "platform/system.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/spawn.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long an attempt waits for the owner to own the selection. A started owner normally does 20-40 ms
// after it was started here, nearly all of it the start of a process, but 200-300 ms on a machine whose
// cores are all busy: an attempt that starts one waits up to 500 ms. A late owner is waited for again by
// the next attempt, up to 100 ms more each time (it goes on working through the caller's 50 ms pauses
// too), never raced by a second one. So six attempts and their pauses give an owner 1.25 s, and one that
// never answers blocks the caller that long once the PNG is made, where a wait of seconds per attempt
// blocked it for 18 s. A copy lost on a busy machine would cost the user more than that second.
constexpr auto STARTING_WAIT = std::chrono::milliseconds(500);
constexpr auto FURTHER_WAIT = std::chrono::milliseconds(100);
// How long an owner that is ended is waited for; SIGKILL takes a few milliseconds at most.
constexpr int END_WAIT_MS = 100;

bool write_all(int file, const void* data, std::size_t size, std::string& error) {
    for (auto* p = static_cast<const char*>(data); size > 0;) {
        ssize_t n = ::write(file, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errno_text(n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Encodes `image` as PNG into `file`.
bool encode_to_file(const ClipboardImage& image, int file, std::string& error) {
    RowSource rows = [&image](int first, int count, const StripSink& sink, std::string&) {
        return sink(image.bgrx + static_cast<std::size_t>(first) * image.stride, count, image.stride);
    };
    ByteSink out = [file](const void* data, std::size_t size, std::string& error) {
        return write_all(file, data, size, error);
    };
    return encode_png(image.width, image.height, rows, out, error);
}

enum class Handshake { Owned, Failed, Waiting };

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

struct ClipboardHandOver::State {
    std::string error;  // why nothing can be attempted
    // The PNG (or the text), in a file of memory: each owner reads it from a descriptor of its own, at
    // once, so that no attempt waits for a large image to pass through a pipe.
    UniqueFd content;
    bool owned = false;
    // The owner on its way: a pidfd of it, our end of its standard output, and what it has said.
    UniqueFd owner, from_owner;
    std::string answer;

    // Puts what the owner serves into `content`, written by `write` (false and `error` when it cannot).
    void hold(const std::function<bool(int file, std::string& error)>& write);
    bool start_owner(std::string& error);
    Handshake wait_for_owner(Clock::time_point deadline);
    void end_owner();
};

ClipboardHandOver::ClipboardHandOver(const ClipboardImage& image) : state_(std::make_unique<State>()) {
    if (!image.bgrx || image.width <= 0 || image.height <= 0) {
        state_->error = "no image on the clipboard";
        return;
    }
    state_->hold([&image](int file, std::string& error) {
        if (encode_to_file(image, file, error)) return true;
        error = "cannot encode the image: " + error;
        return false;
    });
}

ClipboardHandOver::ClipboardHandOver(ClipboardText text) : state_(std::make_unique<State>()) {
    if (text.utf8.empty()) {
        state_->error = "no text on the clipboard";
        return;
    }
    state_->hold([text](int file, std::string& error) {
        if (write_all(file, text.utf8.data(), text.utf8.size(), error)) return true;
        error = "cannot hold the text: " + error;
        return false;
    });
}

void ClipboardHandOver::State::hold(const std::function<bool(int file, std::string& error)>& write) {
    if (!connect_display()) {
        error = "cannot open the X display";
        return;
    }
    content.reset(::memfd_create("lumicrop-clipboard", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!content) {
        error = "cannot hold what was copied: " + errno_text(errno);
        return;
    }
    if (!write(content.get(), error)) return;
    // Its size is fixed from now on: an owner maps it, and a file that shrank under a mapping would end
    // the owner. No write seal: nothing writes to it any more, and adding one fails with EBUSY while the
    // kernel still holds the pages just written (seen with 4K images on a busy machine).
    if (::fcntl(content.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        error = "cannot hold what was copied: " + errno_text(errno);
}

ClipboardHandOver::~ClipboardHandOver() {
    if (!state_->owned) state_->end_owner();
}

FlushResult ClipboardHandOver::attempt() {
    State& s = *state_;
    FlushResult result;
    if (!s.error.empty()) {
        result.error = s.error;
        return result;
    }
    const bool starting = !s.owned && !s.owner;
    if (starting && !s.start_owner(result.error)) return result;
    const Handshake outcome =
        s.owned ? Handshake::Owned : s.wait_for_owner(Clock::now() + (starting ? STARTING_WAIT : FURTHER_WAIT));
    switch (outcome) {
    case Handshake::Owned:
        // The owner goes on by itself; nothing of it is kept here.
        s.owned = true;
        s.owner.reset();
        s.from_owner.reset();
        result.outcome = FlushResult::Outcome::Done;
        break;
    case Handshake::Failed:
        s.end_owner();  // the next attempt starts another
        result.outcome = FlushResult::Outcome::Failed;
        result.error = "the clipboard owner ended without taking the clipboard";
        break;
    case Handshake::Waiting:
        result.outcome = FlushResult::Outcome::Failed;
        result.error = "the clipboard owner has not taken the clipboard yet";
        break;
    }
    return result;
}

// Starts this executable as the clipboard owner: arguments [executable, flag], standard input on the PNG
// from its start, standard output on a pipe to this process, a session of its own, nothing else inherited.
bool ClipboardHandOver::State::start_owner(std::string& error) {
    // A descriptor of its own: one shared with an earlier owner would share its reading position too.
    UniqueFd owner_stdin(::open(("/proc/self/fd/" + std::to_string(content.get())).c_str(), O_RDONLY | O_CLOEXEC));
    if (!owner_stdin) {
        error = "cannot reopen the image: " + errno_text(errno);
        return false;
    }
    UniqueFd owner_stdout;
    if (!make_pipe(from_owner, owner_stdout, error)) return false;
    std::string exe = executable_path();
    if (exe.empty()) {
        error = "cannot find this program's executable: " + last_error_text();
        return false;
    }
    // /proc/self/exe: the very file this process runs, even when an update has replaced it since.
    if (!spawn_in_new_session("/proc/self/exe", exe, CLIPBOARD_OWNER_FLAG, owner_stdin.get(), owner_stdout.get(),
                              &owner, error)) {
        error = "cannot start the clipboard owner: " + error;
        from_owner.reset();
        return false;
    }
    answer.clear();
    return true;
}

// Waits until `deadline` for the owner's "owned".
Handshake ClipboardHandOver::State::wait_for_owner(Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Handshake::Waiting;
        pollfd said{from_owner.get(), POLLIN, 0};
        int ready = ::poll(&said, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return Handshake::Failed;
        if (ready <= 0) continue;
        char buf[64];
        ssize_t n = ::read(from_owner.get(), buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Handshake::Failed;  // the owner ended without owning the selection
        answer.append(buf, static_cast<std::size_t>(n));
        if (answer == "owned\n") return Handshake::Owned;
        if (answer.size() >= 6) return Handshake::Failed;
    }
}

void ClipboardHandOver::State::end_owner() {
    // Gone when this returns: an owner that is merely dying could still take the selection.
    if (owner && signal_pidfd(owner.get(), SIGKILL)) {
        pollfd gone{owner.get(), POLLIN, 0};
        while (::poll(&gone, 1, END_WAIT_MS) < 0 && errno == EINTR) {
        }
    }
    owner.reset();
    from_owner.reset();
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
