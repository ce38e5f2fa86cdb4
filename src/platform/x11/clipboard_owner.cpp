// The clipboard-owner mode: a process of its own, free of any toolkit, that owns the CLIPBOARD selection
// with one PNG image or one text so that a copy outlives the capture process that made it. It serves the image until
// another program takes the selection, or until a clipboard manager has saved it; transfers in progress
// are finished first. Any client may send it events: only what the server itself reports is acted on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clipboard.h"
#include "platform/system.h"
#include "platform/x11/linux_support.h"
#include "platform/x11/xcb_support.h"

namespace lumicrop::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A reader that takes no chunk of an incremental transfer for this long is given up.
constexpr auto INCR_STALL_TIMEOUT = std::chrono::seconds(5);

// The longest MULTIPLE request served (in atoms, two per pair): 4 MiB of atoms. A longer one is refused
// whole; real requests hold a handful of pairs.
constexpr std::size_t MAX_MULTIPLE_ATOMS = std::size_t{1} << 20;

// The bit the server sets in the type of an event that a client sent with SendEvent.
constexpr std::uint8_t SENT_EVENT = 0x80;

// The owner's window: WM_CLASS holds the instance and the class name, each ending in NUL.
constexpr char OWNER_WM_CLASS[] = "lumicrop-clipboard\0" CLIPBOARD_OWNER_CLASS;
constexpr char OWNER_WM_NAME[] = "Lumicrop clipboard";

enum AtomId : std::size_t {
    CLIPBOARD,
    TARGETS,
    TIMESTAMP,
    MULTIPLE,
    ATOM_PAIR,
    INCR,
    IMAGE_PNG,
    CLIPBOARD_MANAGER,
    SAVE_TARGETS,
    NET_WM_PID,
    SAVE_REPLY,
    UTF8_STRING,
    TEXT_PLAIN_UTF8,
    TEXT,
    ATOM_COUNT
};
constexpr const char* ATOM_NAMES[ATOM_COUNT] = {
    "CLIPBOARD",
    "TARGETS",
    "TIMESTAMP",
    "MULTIPLE",
    "ATOM_PAIR",
    "INCR",
    "image/png",
    "CLIPBOARD_MANAGER",
    "SAVE_TARGETS",
    "_NET_WM_PID",
    "LUMICROP_SAVE_REPLY",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "TEXT",
};

void complain(const std::string& text) { write_stderr("lumicrop --clipboard-owner: " + text + "\n"); }

// The image as the starter hands it over: a file (the hand-over passes one of memory) is mapped, which
// costs no copy and no fresh memory; anything else is read to its end.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mapped_) ::munmap(mapped_, bytes_.size());
    }

    bool read(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* mapped =
                ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (mapped == MAP_FAILED) return false;
            mapped_ = mapped;
            bytes_ = {static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size)};
            return true;
        }
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0 && errno != EINTR) return false;
            if (n > 0) read_.append(buf, static_cast<std::size_t>(n));
        }
        bytes_ = read_;
        return true;
    }
    std::string_view bytes() const { return bytes_; }

private:
    void* mapped_ = nullptr;
    std::string read_;
    std::string_view bytes_;
};

// The signature and a first IHDR chunk: enough to refuse what is plainly not a PNG file.
bool looks_like_png(std::string_view data) {
    return data.size() >= 33 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && data.compare(12, 4, "IHDR") == 0;
}

// Well-formed UTF-8 without NUL: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF. A PNG file is never one: its first byte is a continuation byte.
bool is_utf8_text(std::string_view data) {
    for (std::size_t i = 0; i < data.size();) {
        const auto byte = [&data](std::size_t at) { return static_cast<unsigned char>(data[at]); };
        const unsigned char lead = byte(i);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        if (i + length > data.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool is_ascii(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Says "owned" to the starter and lets go of the standard streams, so that nothing of the starter stays
// open here. False when the starter no longer listens: it has given up on this owner.
bool say_owned() {
    bool heard = ::write(STDOUT_FILENO, "owned\n", 6) == 6;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    return heard;
}

// X time stamps wrap around: `a` is earlier than `b` when it lies less than half the range behind it.
bool earlier(xcb_timestamp_t a, xcb_timestamp_t b) { return static_cast<std::int32_t>(a - b) < 0; }

class ClipboardOwner {
public:
    // `data` is a PNG image, or a UTF-8 text.
    ClipboardOwner(xcb_connection_t* conn, xcb_window_t root, std::string_view data, bool text)
        : conn_(conn), root_(root), data_(data), text_(text) {}

    // Creates the window and takes CLIPBOARD with a real server time stamp; true once it surely owns it.
    bool take(std::string& error);
    // When a clipboard manager runs, asks it to save the image. One that follows the protocol reads it,
    // takes CLIPBOARD and answers; others read it when the owner changes and take CLIPBOARD only once the
    // owner has gone, so the owner stays until then.
    void ask_manager_to_save();
    // Serves requests until the selection has gone to another program, or a clipboard manager has said
    // that it saved the image, and no transfer is in progress. Returns the exit status once everything
    // it wrote has reached the server.
    int serve();

private:
    struct Transfer {
        xcb_atom_t type = XCB_NONE;
        std::size_t sent = 0;
        Clock::time_point deadline;
    };
    using TransferKey = std::pair<xcb_window_t, xcb_atom_t>;  // the requestor's window and property

    void handle(const xcb_generic_event_t& event);
    void answer(const xcb_selection_request_event_t& request);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convert_multiple(xcb_window_t requestor, xcb_atom_t property);
    bool read_atoms(xcb_window_t window, xcb_atom_t property, xcb_atom_t& type, std::vector<xcb_atom_t>& atoms);
    void write_atoms(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms);
    // The targets the data is served as, and the type of the property each one is written in.
    std::vector<xcb_atom_t> data_targets() const;
    xcb_atom_t type_of(xcb_atom_t target) const;
    void send_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type);
    void send_next_chunk(std::map<TransferKey, Transfer>::iterator it);
    void end_transfer(std::map<TransferKey, Transfer>::iterator it);
    void drop_transfers(xcb_window_t requestor);
    void drop_stalled_transfers();
    void watch(xcb_window_t requestor, bool on);
    bool finished() const;

    xcb_connection_t* conn_;
    const xcb_window_t root_;
    const std::string_view data_;
    const bool text_;
    std::vector<xcb_atom_t> atom_;
    xcb_window_t window_ = XCB_NONE;
    xcb_timestamp_t taken_at_ = XCB_CURRENT_TIME;
    std::size_t max_property_ = 0;
    bool owning_ = false;
    bool save_asked_ = false;
    bool saved_by_manager_ = false;
    std::map<TransferKey, Transfer> transfers_;
};

bool ClipboardOwner::take(std::string& error) {
    atom_ = intern_atoms(conn_, ATOM_NAMES);
    if (std::count(atom_.begin(), atom_.end(), XCB_ATOM_NONE) != 0) {
        error = "cannot intern the selection atoms";
        return false;
    }
    // Data up to the server's basic request size goes in one property, larger data in chunks of that
    // size (INCR); ChangeProperty's own header needs 24 bytes of the request.
    max_property_ = (std::size_t{xcb_get_setup(conn_)->maximum_request_length} * 4 - 64) & ~std::size_t{3};

    window_ = xcb_generate_id(conn_);
    xcb_void_cookie_t created =
        xcb_create_window_checked(conn_, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0,
                                  XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (XcbReply<xcb_generic_error_t> failed{xcb_request_check(conn_, created)}) {
        error = "cannot create a window (X error " + std::to_string(failed->error_code) + ")";
        return false;
    }
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atom_[NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(host)), host);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof OWNER_WM_CLASS, OWNER_WM_CLASS);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof OWNER_WM_NAME - 1, OWNER_WM_NAME);

    // The selection wants a real server time, not CurrentTime: appending nothing to a property still
    // reports a change, stamped with the server's time.
    const std::uint32_t property_changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, window_, XCB_CW_EVENT_MASK, &property_changes);
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(conn_);
    while (taken_at_ == XCB_CURRENT_TIME) {
        XcbReply<xcb_generic_event_t> event{xcb_wait_for_event(conn_)};
        if (!event) {
            error = "the X server closed the connection";
            return false;
        }
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
            if (notify.window == window_) taken_at_ = notify.time;
        }
    }

    xcb_set_selection_owner(conn_, window_, atom_[CLIPBOARD], taken_at_);
    XcbReply<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom_[CLIPBOARD]), nullptr)};
    if (!owner || owner->owner != window_) {
        error = "could not take the clipboard";
        return false;
    }
    owning_ = true;
    return true;
}

void ClipboardOwner::ask_manager_to_save() {
    XcbReply<xcb_get_selection_owner_reply_t> manager{
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atom_[CLIPBOARD_MANAGER]), nullptr)};
    if (!manager || manager->owner == XCB_NONE) return;
    // The property names the targets to save.
    const std::vector<xcb_atom_t> targets = data_targets();
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, atom_[SAVE_REPLY], XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    xcb_convert_selection(conn_, window_, atom_[CLIPBOARD_MANAGER], atom_[SAVE_TARGETS], atom_[SAVE_REPLY], taken_at_);
    xcb_flush(conn_);
    save_asked_ = true;
}

int ClipboardOwner::serve() {
    const int fd = xcb_get_file_descriptor(conn_);
    for (;;) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(conn_)}) handle(*event);
        if (xcb_connection_has_error(conn_)) return 1;
        drop_stalled_transfers();
        if (finished()) break;
        xcb_flush(conn_);
        // Flushing may have read events into xcb's queue, which poll() would not see.
        if (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(conn_)}) {
            handle(*event);
            continue;
        }
        int timeout_ms = -1;
        if (!transfers_.empty()) {
            auto first = std::min_element(transfers_.begin(), transfers_.end(), [](const auto& a, const auto& b) {
                return a.second.deadline < b.second.deadline;
            });
            auto left = std::chrono::ceil<std::chrono::milliseconds>(first->second.deadline - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd wait{fd, POLLIN, 0};
        ::poll(&wait, 1, timeout_ms);
    }
    // A round trip before going: the server drops the requests it has not read yet when a client
    // disconnects, and the last chunk of a transfer must reach its reader.
    XcbReply<xcb_get_input_focus_reply_t> done{xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)};
    return done ? 0 : 1;
}

bool ClipboardOwner::finished() const { return transfers_.empty() && (!owning_ || saved_by_manager_); }

void ClipboardOwner::handle(const xcb_generic_event_t& event) {
    // Requests, clears and property changes come from the server; another client may send any of them
    // with any contents. The one event that is always sent is the clipboard manager's answer.
    const std::uint8_t type = event.response_type & ~SENT_EVENT;
    if ((event.response_type & SENT_EVENT) != 0 && type != XCB_SELECTION_NOTIFY) return;
    switch (type) {
    case 0: {  // an error of an unchecked request: a requestor's window that has gone
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        if (error.error_code == XCB_WINDOW) drop_transfers(error.resource_id);
        break;
    }
    case XCB_SELECTION_REQUEST: answer(reinterpret_cast<const xcb_selection_request_event_t&>(event)); break;
    case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        if (clear.owner == window_ && clear.selection == atom_[CLIPBOARD]) owning_ = false;
        break;
    }
    case XCB_SELECTION_NOTIFY: {  // the clipboard manager's answer to SAVE_TARGETS, once asked
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (save_asked_ && notify.requestor == window_ && notify.selection == atom_[CLIPBOARD_MANAGER] &&
            notify.target == atom_[SAVE_TARGETS]) {
            save_asked_ = false;
            if (notify.property != XCB_NONE) saved_by_manager_ = true;
            xcb_delete_property(conn_, window_, atom_[SAVE_REPLY]);
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {  // a reader took a chunk: the next one goes
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.state != XCB_PROPERTY_DELETE) break;
        auto it = transfers_.find({notify.window, notify.atom});
        if (it != transfers_.end()) send_next_chunk(it);
        break;
    }
    case XCB_DESTROY_NOTIFY: drop_transfers(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window); break;
    }
}

void ClipboardOwner::answer(const xcb_selection_request_event_t& request) {
    // Obsolete requestors name no property: the target's name serves as one.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    bool done = owning_ && request.owner == window_ && request.selection == atom_[CLIPBOARD] &&
                (request.time == XCB_CURRENT_TIME || !earlier(request.time, taken_at_));
    if (done) {
        done = request.target == atom_[MULTIPLE]
                   ? request.property != XCB_NONE && convert_multiple(request.requestor, request.property)
                   : convert(request.requestor, request.target, property);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = done ? property : XCB_NONE;
    xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

bool ClipboardOwner::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    // A new request into the property of a transfer in progress ends that transfer.
    if (auto it = transfers_.find({requestor, property}); it != transfers_.end()) end_transfer(it);
    const std::vector<xcb_atom_t> served = data_targets();
    if (target == atom_[TARGETS]) {
        // The data's own targets last: a clipboard manager in common use drops the first target it saved.
        std::vector<xcb_atom_t> targets{atom_[TARGETS], atom_[TIMESTAMP], atom_[MULTIPLE]};
        targets.insert(targets.end(), served.begin(), served.end());
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
    } else if (target == atom_[TIMESTAMP]) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &taken_at_);
    } else if (std::find(served.begin(), served.end(), target) != served.end()) {
        send_data(requestor, property, type_of(target));
    } else {
        return false;
    }
    return true;
}

std::vector<xcb_atom_t> ClipboardOwner::data_targets() const {
    if (!text_) return {atom_[IMAGE_PNG]};
    std::vector<xcb_atom_t> targets{atom_[UTF8_STRING], atom_[TEXT_PLAIN_UTF8]};
    // STRING is Latin-1: offered (and TEXT answered with it) for a text that reads the same in both.
    if (is_ascii(data_)) targets.insert(targets.end(), {XCB_ATOM_STRING, atom_[TEXT]});
    return targets;
}

xcb_atom_t ClipboardOwner::type_of(xcb_atom_t target) const {
    return target == atom_[TEXT] ? xcb_atom_t{XCB_ATOM_STRING} : target;
}

bool ClipboardOwner::convert_multiple(xcb_window_t requestor, xcb_atom_t property) {
    // The whole list, or the request is refused: an odd atom or a list beyond the limit is no request.
    xcb_atom_t type = XCB_NONE;
    std::vector<xcb_atom_t> pairs;
    if (!read_atoms(requestor, property, type, pairs) || pairs.size() % 2 != 0) return false;
    // Each (target, property) pair is converted on its own; a refused one gets None for its property.
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i + 1] == XCB_NONE || pairs[i] == atom_[MULTIPLE] || !convert(requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = XCB_NONE;
    }
    write_atoms(requestor, property, type, pairs);
    return true;
}

// Reads a property of 32-bit items whole, a request's worth at a time; false when it is missing, of
// another format, changes its type between pieces, or holds more than MAX_MULTIPLE_ATOMS.
bool ClipboardOwner::read_atoms(xcb_window_t window, xcb_atom_t property, xcb_atom_t& type,
                                std::vector<xcb_atom_t>& atoms) {
    const std::uint32_t piece = static_cast<std::uint32_t>(max_property_ / 4);  // in 32-bit units
    for (;;) {
        const auto offset = static_cast<std::uint32_t>(atoms.size());
        XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, piece), nullptr)};
        if (!reply || reply->format != 32 || (offset > 0 && reply->type != type)) return false;
        type = reply->type;
        const auto* items = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const std::size_t count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
        if (atoms.size() + count + reply->bytes_after / 4 > MAX_MULTIPLE_ATOMS) return false;
        atoms.insert(atoms.end(), items, items + count);
        if (reply->bytes_after == 0) return true;
        if (count == 0) return false;  // more announced, none given
    }
}

// Writes a list of 32-bit items in pieces that each fit one request.
void ClipboardOwner::write_atoms(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                 const std::vector<xcb_atom_t>& atoms) {
    const std::size_t piece = max_property_ / 4;
    std::size_t at = 0;
    do {
        const std::size_t count = std::min(piece, atoms.size() - at);
        xcb_change_property(conn_, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, window, property, type, 32,
                            static_cast<std::uint32_t>(count), atoms.data() + at);
        at += count;
    } while (at < atoms.size());
}

void ClipboardOwner::send_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type) {
    if (data_.size() <= max_property_) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(data_.size()), data_.data());
        return;
    }
    // INCR: the property announces the size; each time the reader deletes it, the next chunk goes, and an
    // empty chunk ends the transfer. The reader's deletes must be seen before the first can happen.
    watch(requestor, true);
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(data_.size(), UINT32_MAX));
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atom_[INCR], 32, 1, &size);
    transfers_[{requestor, property}] = Transfer{type, 0, Clock::now() + INCR_STALL_TIMEOUT};
}

void ClipboardOwner::send_next_chunk(std::map<TransferKey, Transfer>::iterator it) {
    auto& [key, transfer] = *it;
    const std::size_t size = std::min(max_property_, data_.size() - transfer.sent);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, key.first, key.second, transfer.type, 8,
                        static_cast<std::uint32_t>(size), data_.data() + transfer.sent);
    if (size == 0) {
        end_transfer(it);
        return;
    }
    transfer.sent += size;
    transfer.deadline = Clock::now() + INCR_STALL_TIMEOUT;
}

void ClipboardOwner::end_transfer(std::map<TransferKey, Transfer>::iterator it) {
    const xcb_window_t requestor = it->first.first;
    transfers_.erase(it);
    auto others = transfers_.lower_bound({requestor, 0});
    if (others == transfers_.end() || others->first.first != requestor) watch(requestor, false);
}

void ClipboardOwner::drop_transfers(xcb_window_t requestor) {
    // Walked by key, never by `requestor + 1`, which wraps for the largest id.
    auto it = transfers_.lower_bound({requestor, 0});
    while (it != transfers_.end() && it->first.first == requestor) it = transfers_.erase(it);
}

void ClipboardOwner::drop_stalled_transfers() {
    const auto now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        auto next = std::next(it);
        if (it->second.deadline <= now) end_transfer(it);
        it = next;
    }
}

void ClipboardOwner::watch(xcb_window_t requestor, bool on) {
    const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

int run_clipboard_owner() {
    // Hold nothing of the starter: no folder, no descriptor beyond the standard streams.
    if (::chdir("/") != 0) {
        complain("cannot change to /: " + errno_text(errno));
        return 1;
    }
    ::close_range(3, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);  // a starter that stopped listening shows as EPIPE

    Input input;
    if (!input.read(STDIN_FILENO)) {
        complain("cannot read standard input: " + errno_text(errno));
        return 1;
    }
    const std::string_view data = input.bytes();
    const bool image = looks_like_png(data);
    if (data.empty() || (!image && !is_utf8_text(data))) {
        complain(data.empty() ? "nothing on standard input" : "standard input is neither a PNG image nor UTF-8 text");
        return 2;
    }
    int screen_number = 0;
    XcbConnection conn = connect_display(&screen_number);
    if (!conn) {
        complain("cannot open the X display");
        return 1;
    }
    const xcb_screen_t* screen = screen_of(conn.get(), screen_number);
    if (!screen) {
        complain("the X display has no screen " + std::to_string(screen_number));
        return 1;
    }
    // Detaching is the starter's part: the hand-over starts this process in a session of its own, as no
    // child of a process that would have to wait for it.
    ClipboardOwner owner(conn.get(), screen->root, data, !image);
    std::string error;
    if (!owner.take(error)) {
        complain(error);
        return 1;
    }
    if (!say_owned()) return 1;  // the starter gave up waiting: ending gives the selection back
    owner.ask_manager_to_save();
    return owner.serve();
}

}  // namespace lumicrop::platform
