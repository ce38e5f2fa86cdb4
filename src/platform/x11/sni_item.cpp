// org.kde.StatusNotifierItem over sd-bus. Every call from the host is answered from the shell's one
// thread, inside its loop; clicks and a host that appears are reported as the item's events.
#include "platform/x11/sni_item.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumicrop::platform {

namespace {

// Answers the tray host's D-Bus calls and property reads from one State, whose address is handed
// to sd-bus as the userdata of the item's object, both signal matches and the registration call.
// publish() exports the object and watch_hosts() follows the watcher's name. add() then takes a
// bus name and asks the watcher to register it, so the object should be exported by then, because
// the watcher may read it at once. Host activity flows back through the static handlers to
// State::report. A non-empty State::name marks the item as registered while the bus is there.
constexpr char WATCHER_NAME[] = "org.kde.StatusNotifierWatcher";
constexpr char ITEM_PATH[] = "/StatusNotifierItem";
constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";

}  // namespace

struct SniItem::State {
    SessionBus& bus;
    std::string title;
    // Kept as a bare pointer, not copied: the string must outlive the item.
    const char* menu_path;
    Callbacks cb;
    std::vector<IconImage> images;
    std::string tip;
    std::string name;     // the bus name of the item while it is registered
    std::string watcher;  // the unique name that owns the watcher's name; empty while none does
    // Counts the names tried by add(), so that no two adds of this item ask for the same one.
    unsigned serial = 0;

    State(SessionBus& b, std::string t, const char* menu, Callbacks c)
        : bus(b), title(std::move(t)), menu_path(menu), cb(std::move(c)) {}
    // An unset callback is allowed: calling an empty std::function would throw, here from inside
    // an sd-bus handler.
    void report(Event event) {
        if (cb.event) cb.event(event);
    }
    void say(const std::string& line) {
        if (cb.log) cb.log(line);
    }
};

namespace {

using State = SniItem::State;

State* state_of(void* userdata) { return static_cast<State*>(userdata); }

// Appends an a(iiay) value: one (width, height, bytes) struct per image. Once a step fails, r
// stays negative and the later steps are skipped, so the first error is what the caller gets. An
// empty list still opens and closes the array, which gives a valid value with no elements.
int append_pixmaps(sd_bus_message* m, const std::vector<IconImage>& images) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const IconImage& image : images) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(m, "ii", image.width, image.height);
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', image.argb.data(), image.argb.size());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// One getter serves all the properties in ITEM_VTABLE and picks the value by name. The type
// appended must match the signature declared there, so a new property needs both places to agree.
int item_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
    const State& s = *state_of(userdata);
    const std::string p = property;
    if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (p == "Id") return sd_bus_message_append(reply, "s", "lumicrop");
    if (p == "Title") return sd_bus_message_append(reply, "s", s.title.c_str());
    if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
    if (p == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);  // a left click activates
    if (p == "Menu") return sd_bus_message_append(reply, "o", s.menu_path);
    // With no images, the host gets a themed icon name to look up, since IconPixmap is then an
    // empty array.
    if (p == "IconName") return sd_bus_message_append(reply, "s", s.images.empty() ? "application-x-executable" : "");
    if (p == "IconPixmap") return append_pixmaps(reply, s.images);
    // The four fields are icon name, icon pixmaps, title and text; the tip goes out as the title.
    if (p == "ToolTip") {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = append_pixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", s.tip.c_str(), "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    // Catches OverlayIconPixmap and AttentionIconPixmap, which need an array rather than a string.
    // IconPixmap has the same ending, so its own test must come first.
    if (p.ends_with("Pixmap")) return append_pixmaps(reply, {});
    return sd_bus_message_append(reply, "s", "");  // the other names: none
}

int item_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    state_of(userdata)->report(SniItem::Event::Activated);  // the double click of the Windows tray
    return sd_bus_reply_method_return(m, "");
}

int item_context_menu(sd_bus_message* m, void* userdata, sd_bus_error*) {
    state_of(userdata)->report(SniItem::Event::MenuRequested);
    return sd_bus_reply_method_return(m, "");
}

// Serves SecondaryActivate and Scroll: the empty reply completes the call, so the caller does not
// get an error or wait for a timeout.
int item_nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// sd-bus keeps using this table after publish() returns, hence the static storage. The offset 0 of
// each property makes item_property receive the State pointer itself. The CONST flag promises that
// a value does not change while the object is exported; Title, ToolTip and the icon entries do not
// carry it.
const sd_bus_vtable ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", item_property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", item_property, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", item_property, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", item_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", item_context_menu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", item_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// A watcher that appears, or a host that registers with it, is the Windows "TaskbarCreated".
int on_watcher_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !new_owner) return 0;
    // An empty new owner means the name was given up. For example, when :1.5 leaves, watcher
    // becomes empty and nothing is reported; when :1.9 takes the name, it is stored first and then
    // HostAppeared goes out.
    s.watcher = new_owner;
    if (*new_owner) s.report(SniItem::Event::HostAppeared);
    return 0;
}

// Any peer may send the watcher's signal: only the watcher's own counts.
int on_host_registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    // Messages carry the sender's unique name, such as :1.9, so the comparison is with the stored
    // owner and not with WATCHER_NAME.
    if (sender && !s.watcher.empty() && s.watcher == sender) s.report(SniItem::Event::HostAppeared);
    return 0;
}

// Runs from the bus's processing after add() has returned, so a refusal by the watcher can only be
// logged.
int on_register_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (const std::string error = reply_error_text(m); !error.empty())
        state_of(userdata)->say("tray icon not registered: " + error);
    return 0;
}

}  // namespace

SniItem::SniItem(SessionBus& bus, std::string title, const char* menu_path, Callbacks callbacks)
    : state_(std::make_unique<State>(bus, std::move(title), menu_path, std::move(callbacks))) {}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
SniItem::~SniItem() = default;

// sd-bus keeps the raw State pointer, so the State must stay alive for as long as the bus can
// dispatch calls to it.
int SniItem::publish() {
    sd_bus* bus = state_->bus.get();
    if (!bus) return -ENOTCONN;
    return sd_bus_add_object_vtable(bus, nullptr, ITEM_PATH, ITEM_INTERFACE, ITEM_VTABLE, state_.get());
}

// Both matches are in place before the current owner is asked for, so a watcher that changes in
// between is still seen through NameOwnerChanged.
int SniItem::watch_hosts() {
    sd_bus* bus = state_->bus.get();
    if (!bus) return -ENOTCONN;
    int r = sd_bus_add_match(bus, nullptr,
                             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                             on_watcher_owner, state_.get());
    // This match names no sender, which is why on_host_registered checks it.
    if (r >= 0)
        r = sd_bus_add_match(bus, nullptr,
                             "type='signal',interface='org.kde.StatusNotifierWatcher',"
                             "member='StatusNotifierHostRegistered'",
                             on_host_registered, state_.get());
    if (r < 0) return r;
    // The watcher already there, if any: it stays the sender of the host signal until NameOwnerChanged.
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    // Having no watcher yet makes this call fail, which is no error here: watcher stays as it was
    // and r keeps the result of the matches.
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                           nullptr, &reply, "s", WATCHER_NAME) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
        state_->watcher = owner;
    // owner points into the reply, so it had to be copied into watcher before this.
    sd_bus_message_unref(reply);
    return r;
}

// Only stores the images; the host gets them when it next reads the icon properties.
void SniItem::set_images(std::vector<IconImage> images) { state_->images = std::move(images); }

bool SniItem::add(const std::string& tip, std::string& error) {
    State& s = *state_;
    s.tip = tip;
    sd_bus* bus = s.bus.get();
    if (!bus) {
        error = "no session bus";
        return false;
    }
    // As on Windows, the add fails at once when there is no taskbar: no watcher on the bus.
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int has_owner = 0;
    // The bus daemon is asked directly, so the answer does not depend on watch_hosts() having run
    // or on its signals having been processed.
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &bus_error, &reply, "s", WATCHER_NAME);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &has_owner);
    sd_bus_message_unref(reply);
    if (r < 0 || !has_owner) {
        // A negative r means the question itself failed; otherwise the bus answered that nobody
        // owns the name. The text is made before bus_error is freed.
        error = r < 0 ? bus_error_text(&bus_error, r) : std::string("no StatusNotifierWatcher on the session bus");
        sd_bus_error_free(&bus_error);
        return false;
    }
    // With process id 4242, the second add asks for org.kde.StatusNotifierItem-4242-2.
    s.name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++s.serial);
    if ((r = sd_bus_request_name(bus, s.name.c_str(), 0)) < 0) {
        error = "cannot take the bus name " + s.name + ": " + bus_error_text(nullptr, r);
        // Cleared because registered() goes by this name, and it was never obtained.
        s.name.clear();
        return false;
    }
    // Registered without waiting: the watcher may call back into the item before it answers.
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus, &call, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME,
                                       "RegisterStatusNotifierItem");
    if (r >= 0) r = sd_bus_message_append(call, "s", s.name.c_str());
    if (r >= 0) r = sd_bus_call_async(bus, nullptr, call, on_register_reply, &s, BUS_CALL_TIMEOUT_USEC);
    // Drops only this function's reference; a call that was queued is kept by the bus.
    sd_bus_message_unref(call);
    if (r < 0) {
        error = "cannot register with the StatusNotifierWatcher: " + bus_error_text(nullptr, r);
        // The name is already owned at this point, so remove() gives it back and leaves the item
        // unregistered.
        remove();
        return false;
    }
    // True means that the request was queued, not that the watcher accepted it.
    return true;
}

// The tip is stored before the signal, because a host reacts to NewToolTip by reading ToolTip
// again.
void SniItem::set_tip(const std::string& tip) {
    state_->tip = tip;
    if (registered()) sd_bus_emit_signal(state_->bus.get(), ITEM_PATH, ITEM_INTERFACE, "NewToolTip", "");
}

// The name is cleared even when the bus is gone, so a repeated call does nothing.
void SniItem::remove() {
    State& s = *state_;
    // The watcher drops an item whose name goes away.
    if (registered()) sd_bus_release_name(s.bus.get(), s.name.c_str());
    s.name.clear();
}

// Both parts are needed: the name stays set when the connection is lost, and a signal or release
// then has no bus to go to.
bool SniItem::registered() const { return state_->bus.get() && !state_->name.empty(); }

}  // namespace lumicrop::platform
