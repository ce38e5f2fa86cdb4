// A stand-in for a capture process in the clipboard tests, and an X client for the requests that xclip
// cannot make, honest or hostile:
//   clipboard_driver flush W H FILE.rgb  hands the picture (rows of 8-bit red, green, blue) over as a capture
//                                        does (the attempts log to the configuration folder), prints
//                                        "flush outcome=done|not-attempted|failed ms=%.1f children=%zu"
//                                        (ms: how long the hand-over blocked its caller; children: processes
//                                        left to this one) and ends at once
//   clipboard_driver locker              prints "locker found=%d pid=%u path=%s", or "locker error=%s"
//   clipboard_driver manager             prints "manager yes" or "manager no": whether CLIPBOARD_MANAGER has an owner
//   clipboard_driver multiple OUT [FILL] asks for MULTIPLE with FILL pairs (TIMESTAMP, DRIVER_FILL) first (0 if
//                                        not given), then TARGETS, TIMESTAMP, image/png and text/plain; prints
//                                        "pairs %zu" (pairs in the answer), "filler %zu" (filler pairs converted),
//                                        then one line per pair of the four ("missing" when the answer lacks
//                                        it), and writes the image/png data to OUT
//   clipboard_driver slow-read OUT       reads image/png into OUT; with an incremental transfer it prints
//                                        "paused 0x%08x" (its window) after the first chunk and takes the rest
//                                        only once a line arrives on standard input
//   clipboard_driver forge KIND [WIN]    sends the clipboard's owner an event that only the X server may send:
//                                        request-max-id (a SelectionRequest from requestor 0xFFFFFFFF),
//                                        request-into WIN (a SelectionRequest for TARGETS into WIN's
//                                        DRIVER_PNG), clear (a SelectionClear), chunk-taken WIN (a PropertyNotify
//                                        saying that WIN's DRIVER_PNG was deleted); prints "forged" once the
//                                        server has delivered it
// Started as [program, --clipboard-owner] it is the clipboard owner, exactly as the executable dispatches it,
// or with CLIPBOARD_DRIVER_OWNER a stand-in for one that reads the image and then: "mute", never answers;
// "fail", ends with status 1. With CLIPBOARD_DRIVER_OWNER_STARTS naming a file, every owner started appends
// a line to it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/clipboard_flush.h"
#include "platform/clipboard.h"
#include "platform/system.h"

namespace {

using namespace lumicrop;

[[noreturn]] void fail(const std::string& text) {
    platform::write_stderr("clipboard_driver: " + text + "\n");
    platform::exit_now(2);
}

// Processes whose parent is this one, zombies included.
std::size_t child_count() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;) ++count;
    }
    return count;
}

int flush(int width, int height, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) fail("wrong size of " + path);
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4, 0xee);
    for (std::size_t i = 0, o = 0; i < rgb.size(); i += 3, o += 4) {
        bgrx[o] = static_cast<std::uint8_t>(rgb[i + 2]);
        bgrx[o + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
        bgrx[o + 2] = static_cast<std::uint8_t>(rgb[i]);
    }
    platform::ClipboardImage image{width, height, bgrx.data(), static_cast<std::size_t>(width) * 4};
    auto start = std::chrono::steady_clock::now();
    ClipboardFlush outcome = flush_clipboard_image(image);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const char* name = outcome == ClipboardFlush::Done           ? "done"
                       : outcome == ClipboardFlush::NotAttempted ? "not-attempted"
                                                                 : "failed";
    char line[256];
    std::snprintf(line, sizeof line, "flush outcome=%s ms=%.1f children=%zu\n", name, took.count(), child_count());
    platform::write_stdout(line);
    platform::exit_now(0);
}

// The clipboard owner, or a stand-in for one that goes wrong.
int owner() {
    if (const char* starts = std::getenv("CLIPBOARD_DRIVER_OWNER_STARTS")) {
        int fd = ::open(starts, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, "started\n", 8) != 8) return 3;
        ::close(fd);
    }
    const char* behaviour = std::getenv("CLIPBOARD_DRIVER_OWNER");
    if (!behaviour) return platform::run_clipboard_owner();
    char buf[1 << 16];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    if (std::strcmp(behaviour, "fail") == 0) return 1;
    if (std::strcmp(behaviour, "mute") == 0)
        for (;;) ::pause();
    return 3;
}

int locker() {
    platform::ClipboardLocker found;
    std::string error;
    if (!platform::find_clipboard_locker(found, error))
        platform::write_stdout("locker error=" + error + "\n");
    else
        platform::write_stdout("locker found=" + std::to_string(found.found) + " pid=" + std::to_string(found.pid) +
                               " path=" + found.path + "\n");
    return 0;
}

// A requestor of the CLIPBOARD selection, with the incremental (INCR) protocol.
class Requestor {
public:
    Requestor() : conn_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(conn_)) fail("cannot open the X display");
        window_ = xcb_generate_id(conn_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_,
                          xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    ~Requestor() { xcb_disconnect(conn_); }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
        if (!reply) fail(std::string("cannot intern ") + name);
        xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    std::string name(xcb_atom_t atom) {
        auto* reply = xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr);
        if (!reply) return "?";
        std::string name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

    xcb_atom_t owner(const char* selection) {
        auto* reply = xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom(selection)), nullptr);
        xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }

    // Converts CLIPBOARD to `target` into `property` of our window; the property the owner answered with
    // (None: refused).
    xcb_atom_t convert(xcb_atom_t target, xcb_atom_t property) {
        xcb_convert_selection(conn_, window_, atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        xcb_flush(conn_);
        for (;;) {
            xcb_generic_event_t* event = wait_event();
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                xcb_atom_t answered = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
                std::free(event);
                return answered;
            }
            std::free(event);
        }
    }

    // Reads `property` whole, without deleting it.
    std::string peek(xcb_atom_t property, xcb_atom_t& type, int& format) {
        auto* reply = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28), nullptr);
        if (!reply) fail("cannot read a property");
        type = reply->type;
        format = reply->format;
        std::string data(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));  // in bytes
        std::free(reply);
        return data;
    }

    // Reads the data that the owner put into `property`, following an incremental transfer to its end.
    // `after_first_chunk` runs once the first chunk of such a transfer has arrived, before it is taken.
    std::string take(xcb_atom_t property, const std::function<void()>& after_first_chunk = {}) {
        xcb_atom_t type;
        int format;
        std::string data = peek(property, type, format);
        delete_property(property);
        if (type != atom("INCR")) return data;
        data.clear();
        for (bool first = true;; first = false) {
            wait_new_value(property);
            std::string chunk = peek(property, type, format);
            if (first && after_first_chunk) after_first_chunk();
            delete_property(property);
            if (chunk.empty()) return data;
            data += chunk;
        }
    }

    void write_atoms(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, property, type, 32, atoms.size(), atoms.data());
        xcb_flush(conn_);
    }

    xcb_window_t window() const { return window_; }

    // Sends `event` (32 bytes) to the client that created `destination`, and waits until the server has
    // dealt with it.
    void send(xcb_window_t destination, const void* event) {
        xcb_void_cookie_t sent =
            xcb_send_event_checked(conn_, 0, destination, XCB_EVENT_MASK_NO_EVENT, static_cast<const char*>(event));
        if (xcb_generic_error_t* error = xcb_request_check(conn_, sent)) {
            std::free(error);
            fail("the X server refused the event");
        }
    }

private:
    xcb_generic_event_t* wait_event() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) return event;
            if (xcb_connection_has_error(conn_)) fail("the X connection broke");
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) fail("no answer from the clipboard's owner");
            pollfd wait{xcb_get_file_descriptor(conn_), POLLIN, 0};
            poll(&wait, 1, static_cast<int>(left.count()));
        }
    }

    void wait_new_value(xcb_atom_t property) {
        for (;;) {
            xcb_generic_event_t* event = wait_event();
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            bool arrived = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == property &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
            std::free(event);
            if (arrived) return;
        }
    }

    void delete_property(xcb_atom_t property) {
        xcb_delete_property(conn_, window_, property);
        xcb_flush(conn_);
    }

    xcb_connection_t* conn_;
    xcb_window_t window_;
};

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    if (!out) fail("cannot write " + path);
}

int manager() {
    Requestor x;
    platform::write_stdout(x.owner("CLIPBOARD_MANAGER") != XCB_NONE ? "manager yes\n" : "manager no\n");
    return 0;
}

int multiple(const std::string& out, std::size_t fill) {
    Requestor x;
    const char* targets[] = {"TARGETS", "TIMESTAMP", "image/png", "text/plain"};
    std::vector<xcb_atom_t> pairs;
    const xcb_atom_t timestamp = x.atom("TIMESTAMP"), filler = x.atom("DRIVER_FILL");
    for (std::size_t i = 0; i < fill; ++i) {
        pairs.push_back(timestamp);
        pairs.push_back(filler);
    }
    for (const char* target : targets) {
        pairs.push_back(x.atom(target));
        pairs.push_back(x.atom((std::string("DRIVER_") + target).c_str()));
    }
    const xcb_atom_t request = x.atom("DRIVER_MULTIPLE");
    x.write_atoms(request, x.atom("ATOM_PAIR"), pairs);
    if (x.convert(x.atom("MULTIPLE"), request) != request) {
        platform::write_stdout("MULTIPLE refused\n");
        return 0;
    }
    xcb_atom_t type;
    int format;
    std::string answer = x.peek(request, type, format);
    std::vector<xcb_atom_t> answered(answer.size() / 4);
    std::memcpy(answered.data(), answer.data(), answered.size() * 4);
    platform::write_stdout("pairs " + std::to_string(answered.size() / 2) + "\n");
    std::size_t converted = 0;
    for (std::size_t i = 0; i + 1 < answered.size() && i < 2 * fill; i += 2)
        converted += answered[i] == timestamp && answered[i + 1] == filler;
    platform::write_stdout("filler " + std::to_string(converted) + "\n");
    for (std::size_t i = 2 * fill; i < pairs.size(); i += 2) {
        if (i + 1 >= answered.size()) {
            platform::write_stdout(x.name(pairs[i]) + ": missing\n");
            continue;
        }
        std::string line = x.name(answered[i]) + ":";
        if (answered[i + 1] == XCB_NONE) {
            platform::write_stdout(line + " refused\n");
            continue;
        }
        if (x.name(answered[i]) == "image/png") {
            std::string png = x.take(answered[i + 1]);
            write_file(out, png);
            line += " " + std::to_string(png.size()) + " bytes";
        } else {
            std::string data = x.take(answered[i + 1]);
            for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
                std::uint32_t value;
                std::memcpy(&value, data.data() + at, 4);
                line += " " + (x.name(answered[i]) == "TARGETS" ? x.name(value) : std::to_string(value));
            }
        }
        platform::write_stdout(line + "\n");
    }
    return 0;
}

int slow_read(const std::string& out) {
    Requestor x;
    const xcb_atom_t property = x.atom("DRIVER_PNG");
    if (x.convert(x.atom("image/png"), property) != property) fail("image/png refused");
    std::string png = x.take(property, [&x] {
        char paused[32];
        std::snprintf(paused, sizeof paused, "paused 0x%08x\n", x.window());
        platform::write_stdout(paused);
        std::string line;
        std::getline(std::cin, line);
    });
    write_file(out, png);
    platform::write_stdout("read " + std::to_string(png.size()) + "\n");
    return 0;
}

int forge(const std::string& kind, xcb_window_t window) {
    Requestor x;
    const xcb_window_t owner = x.owner("CLIPBOARD");
    if (owner == XCB_NONE) fail("the clipboard has no owner");
    if (kind == "request-max-id" || kind == "request-into") {
        xcb_selection_request_event_t request{};
        request.response_type = XCB_SELECTION_REQUEST;
        request.owner = owner;
        request.requestor = kind == "request-max-id" ? 0xFFFFFFFF : window;
        request.selection = x.atom("CLIPBOARD");
        request.target = x.atom("TARGETS");
        request.property = x.atom("DRIVER_PNG");
        x.send(owner, &request);
    } else if (kind == "clear") {
        xcb_selection_clear_event_t clear{};
        clear.response_type = XCB_SELECTION_CLEAR;
        clear.owner = owner;
        clear.selection = x.atom("CLIPBOARD");
        x.send(owner, &clear);
    } else if (kind == "chunk-taken") {
        xcb_property_notify_event_t notify{};
        notify.response_type = XCB_PROPERTY_NOTIFY;
        notify.window = window;
        notify.atom = x.atom("DRIVER_PNG");
        notify.state = XCB_PROPERTY_DELETE;
        x.send(owner, &notify);
    } else {
        fail("unknown forgery " + kind);
    }
    platform::write_stdout("forged\n");
    return 0;
}

}  // namespace

int main() {
    std::vector<std::string> args = platform::command_line();
    if (args.size() == 2 && args[1] == platform::CLIPBOARD_OWNER_FLAG) return owner();
    std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "flush" && args.size() == 5) return flush(std::stoi(args[2]), std::stoi(args[3]), args[4]);
    if (mode == "locker" && args.size() == 2) return locker();
    if (mode == "manager" && args.size() == 2) return manager();
    if (mode == "multiple" && (args.size() == 3 || args.size() == 4))
        return multiple(args[2], args.size() == 4 ? std::stoul(args[3]) : 0);
    if (mode == "slow-read" && args.size() == 3) return slow_read(args[2]);
    if (mode == "forge" && (args.size() == 3 || args.size() == 4))
        return forge(args[2], args.size() == 4 ? static_cast<xcb_window_t>(std::stoul(args[3], nullptr, 0)) : 0);
    fail("usage: flush W H FILE.rgb | locker | manager | multiple OUT [FILL] | slow-read OUT | forge KIND [WINDOW]");
}
