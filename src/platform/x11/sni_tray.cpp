// StatusNotifierItem and dbusmenu over sd-bus. Every call into the bus from the host side is answered
// from the shell's one thread, inside the message loop; clicks and commands become posted messages, so
// the window procedure sees them exactly as on Windows.
#include "platform/x11/sni_tray.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

namespace lumicrop::platform {

namespace {

// Keeps one tray icon, its menu and its notifications alive on the user's D-Bus connection, with
// all state in a single State object that is handed to sd-bus as the userdata of each handler. The
// owner connects first, then sets the icon and adds it; from then on process() must be called
// whenever the descriptor is ready or the deadline has passed, because the handlers for incoming
// calls, signals and replies run inside it. Hosts pull the title, tooltip, pixmaps and menu
// through the two vtables, so a change is stored first and then announced by a signal that makes
// them read again. The menu is a numbered snapshot: entries are addressed by their position in it,
// and its revision rises when a fresh read differs. Losing the bus leaves a null pointer, which
// the public methods check before they touch the connection.
constexpr char WATCHER_NAME[] = "org.kde.StatusNotifierWatcher";
constexpr char ITEM_PATH[] = "/StatusNotifierItem";
constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";
constexpr char MENU_PATH[] = "/MenuBar";
constexpr char MENU_INTERFACE[] = "com.canonical.dbusmenu";
// How long a call to another program on the bus may take before it counts as failed: a peer that hangs
// must not hang the shell.
constexpr std::uint64_t CALL_TIMEOUT_USEC = 5'000'000;
// Entry ids on the bus are positions counted from 1, which leaves 0 free for the menu itself, the
// root id that dbusmenu prescribes.
constexpr int ROOT_ID = 0;

// Prefers the name and text a peer sent; without a set error, `r` must be a negative errno, since
// it is negated for strerror. Callers that pass 0 do so only after they have seen that the message
// is a method error.
std::string error_message(const sd_bus_error* error, int r) {
    if (error && sd_bus_error_is_set(error))
        return std::string(error->name) + ": " + (error->message ? error->message : "");
    return std::strerror(-r);
}

}  // namespace

// Lives on the heap behind SniTray's pointer, so its address stays the same for as long as sd-bus
// holds it as userdata. It owns the bus connection.
struct SniTray::State {
    SniCallbacks cb;
    // Has no default value; the SniTray constructor fills it in before connect() can install the
    // handlers that post it.
    unsigned taskbar_created_msg;
    sd_bus* bus = nullptr;
    // Sent back as wparam with each icon click, while `callback_msg` is the message number; both
    // come from set_icon().
    unsigned uid = 0;
    unsigned callback_msg = 0;
    std::vector<IconImage> images;
    std::string tip;
    std::string title;
    // Empty means not registered: set_tip() and refresh_menu() then emit nothing, and remove() has
    // nothing to release.
    std::string name;  // the bus name of the item while it is registered
    // Raised before each attempt to take a name, so a second add() in the same process asks for a
    // different one.
    unsigned serial = 0;
    // The snapshot that entry ids index into. Replacing it invalidates pointers returned by
    // item().
    std::vector<MenuItem> items;
    // 0 means the menu has never been read. The first read makes it 1 even when the menu is empty.
    std::uint32_t revision = 0;
    // The id the notification server gave the latest ordinary balloon, or 0 when there is none
    // yet, which Notify takes as "replace nothing".
    std::uint32_t last_balloon = 0;

    ~State() {
        // Flushing first lets queued messages, such as a released name or a last notification,
        // leave before the connection closes. Handlers cannot run after this, so none sees a
        // destroyed State.
        if (bus) sd_bus_flush_close_unref(bus);
    }

    // Reads the menu as it is now; true when it differs from what the host was last given.
    bool rebuild_menu() {
        std::vector<MenuItem> now = cb.menu ? cb.menu() : std::vector<MenuItem>{};
        // The revision test lets the very first read count as a change. For example, an empty menu
        // at revision 0 equals the empty `items`, yet still goes on to revision 1 and returns
        // true; the same empty menu read again returns false.
        if (now == items && revision != 0) return false;
        items = std::move(now);
        ++revision;
        return true;
    }

    // Turns a bus id into an entry of the snapshot, or null when it is out of range. With three
    // entries, ids 1 to 3 give items[0] to items[2], while 0, 4 and negative ids give null;
    // testing `id >= 1` first keeps a negative id from becoming a huge size_t. The pointer holds
    // only until the next rebuild_menu().
    const MenuItem* item(int id) {
        if (revision == 0) rebuild_menu();  // asked about before the menu was first read
        return id >= 1 && static_cast<std::size_t>(id) <= items.size() ? &items[id - 1] : nullptr;
    }

    void emit_layout_updated() {
        // Naming the root as the changed parent tells the host that the whole tree may differ, so
        // no finer tracking of changes is needed.
        if (bus) sd_bus_emit_signal(bus, MENU_PATH, MENU_INTERFACE, "LayoutUpdated", "ui", revision, ROOT_ID);
    }

    void post(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
        if (cb.post) cb.post(msg, wparam, lparam);
    }
    void log(const std::string& line) {
        if (cb.log) cb.log(line);
    }
};

namespace {

using State = SniTray::State;

State* state_of(void* userdata) { return static_cast<State*>(userdata); }

// --- Message building -----------------------------------------------------------------------------------

template <typename T>
int dict_entry(sd_bus_message* m, const char* key, char type, const char* signature, T value) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', signature);
    if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int dict_string(sd_bus_message* m, const char* key, const std::string& value) {
    return dict_entry(m, key, 's', "s", value.c_str());
}
int dict_bool(sd_bus_message* m, const char* key, bool value) {
    // sd-bus reads a 'b' through a pointer to int, so the bool is widened first; passing the
    // address of a bool would read past its single byte.
    int v = value;
    return dict_entry(m, key, 'b', "b", &v);
}
// Taking the address of the parameter is enough, since the value is copied into the message before
// this returns.
int dict_int(sd_bus_message* m, const char* key, int value) { return dict_entry(m, key, 'i', "i", &value); }

// Whether `name` is asked for: an empty list asks for all.
bool wanted(const std::vector<std::string>& names, const char* name) {
    if (names.empty()) return true;
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// The properties of menu entry `id` (ROOT_ID: the menu itself) as a{sv}.
int append_properties(sd_bus_message* m, State& s, int id, const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (id == ROOT_ID) {
        if (r >= 0 && wanted(names, "children-display")) r = dict_string(m, "children-display", "submenu");
    } else if (const MenuItem* item = s.item(id)) {
        // A separator carries its type alone; ordinary entries leave the type out, because
        // "standard" is the protocol's default.
        if (item->separator) {
            if (r >= 0 && wanted(names, "type")) r = dict_string(m, "type", "separator");
        } else {
            if (r >= 0 && wanted(names, "label")) r = dict_string(m, "label", item->text);
            if (r >= 0 && wanted(names, "enabled")) r = dict_bool(m, "enabled", true);
            if (r >= 0 && wanted(names, "visible")) r = dict_bool(m, "visible", true);
            // Only checkable entries get the two toggle properties, so a plain command is not
            // drawn with an empty check box.
            if (r >= 0 && item->checkable && wanted(names, "toggle-type"))
                r = dict_string(m, "toggle-type", "checkmark");
            if (r >= 0 && item->checkable && wanted(names, "toggle-state"))
                r = dict_int(m, "toggle-state", item->checked ? 1 : 0);
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// One entry with its children: (ia{sv}av).
int append_layout(sd_bus_message* m, State& s, int id, const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append_basic(m, 'i', &id);
    if (r >= 0) r = append_properties(m, s, id, names);
    // The child array is opened for entries too, because the signature requires it even when it
    // stays empty.
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (id == ROOT_ID) {
        // The loop stops at the first failed append, so the error is what reaches the caller.
        for (int child = 1; r >= 0 && child <= static_cast<int>(s.items.size()); ++child) {
            r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0) r = append_layout(m, s, child, names);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// Appends the next string array of the message to `out`. sd-bus allocates both the list and each
// string and leaves them to the caller, so they are copied and then freed one by one; an empty
// array may come back as a null list, which the loop accepts.
int read_strings(sd_bus_message* m, std::vector<std::string>& out) {
    char** list = nullptr;
    int r = sd_bus_message_read_strv(m, &list);
    if (r < 0) return r;
    for (char** p = list; p && *p; ++p) {
        out.emplace_back(*p);
        free(*p);
    }
    free(list);
    return r;
}

// --- com.canonical.dbusmenu ------------------------------------------------------------------------------

int menu_get_layout(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    int parent = 0, depth = 0;
    std::vector<std::string> names;
    // Arguments must be read in signature order: the two integers first, then the property names.
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    s.rebuild_menu();  // a host that asks for the layout gets the menu as it is now
    // The rebuild may have shortened the menu, so a parent id the host remembers can now be out of
    // range. It then gets the whole menu instead of an error.
    if (parent != ROOT_ID && !s.item(parent)) parent = ROOT_ID;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // Written after the rebuild and before the layout, so that the number and the entries sent
    // with it belong to the same snapshot.
    if (r >= 0) r = sd_bus_message_append_basic(reply, 'u', &s.revision);
    if (r >= 0) r = append_layout(reply, s, parent, names);
    // The bus may be null here because the reply already belongs to the connection the call came
    // in on.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Answers from the current snapshot without reading the menu afresh, so the ids still mean the
// entries of the layout the host was given.
int menu_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    std::vector<int> ids;
    std::vector<std::string> names;
    const void* data = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    // `size` counts bytes, not elements: 12 bytes are three ids. The data belongs to the message,
    // so the ids are copied before more of it is read.
    if (r >= 0) ids.assign(static_cast<const int*>(data), static_cast<const int*>(data) + size / sizeof(int));
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    if (ids.empty())
        for (int id = 1; id <= static_cast<int>(s.items.size()); ++id) ids.push_back(id);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int id : ids) {
        // Ids that name no entry are left out of the answer, so one stale id does not cost the
        // host the others.
        if (id != ROOT_ID && !s.item(id)) continue;
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append_basic(reply, 'i', &id);
        if (r >= 0) r = append_properties(reply, s, id, names);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int menu_get_property(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    State& s = *state_of(userdata);
    int id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &name);
    if (r < 0) return r;
    // The root has no entry in the snapshot, so id 0 takes the error path below, as an unknown id
    // does.
    const MenuItem* item = s.item(id);
    if (!item) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
    std::string prop = name;
    if (prop == "label" && !item->separator) return sd_bus_reply_method_return(m, "v", "s", item->text.c_str());
    if (prop == "type" && item->separator) return sd_bus_reply_method_return(m, "v", "s", "separator");
    if (prop == "enabled" || prop == "visible") return sd_bus_reply_method_return(m, "v", "b", 1);
    if (prop == "toggle-type" && item->checkable) return sd_bus_reply_method_return(m, "v", "s", "checkmark");
    if (prop == "toggle-state" && item->checkable)
        return sd_bus_reply_method_return(m, "v", "i", item->checked ? 1 : 0);
    // Reached also when a known property does not apply, such as the label of a separator or the
    // toggle state of an entry that is not checkable.
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu entry %d has no property %s", id, name);
}

// One event from the host; a click posts the entry's command, as the Windows menu does.
void menu_event(State& s, int id, const char* event) {
    const MenuItem* item = s.item(id);
    // Two ids meet here: `id` is the position in the menu, `item->id` the command the window
    // procedure knows. Other events, such as "hovered" or "opened", and clicks on separators are
    // dropped.
    if (item && !item->separator && std::strcmp(event, "clicked") == 0) s.post(wm::COMMAND, item->id, 0);
}

int menu_event_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int id = 0;
    const char* event = nullptr;
    // Only the id and the event name matter; the variant and the timestamp that follow can stay
    // unread.
    int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    menu_event(*state_of(userdata), id, event);
    return sd_bus_reply_method_return(m, "");
}

int menu_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    std::vector<int> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    // Entering a struct returns 0 at the end of the array, which ends the loop with r at 0; a
    // negative result also ends it and is returned below.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        int id = 0;
        const char* event = nullptr;
        unsigned timestamp = 0;
        r = sd_bus_message_read(m, "is", &id, &event);
        // Unlike in the single event, each struct must be read to its end, or leaving its
        // container fails. The variant is skipped because its type is the host's choice.
        if (r >= 0) r = sd_bus_message_skip(m, "v");
        if (r >= 0) r = sd_bus_message_read(m, "u", &timestamp);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) break;
        if (s.item(id))
            menu_event(s, id, event);
        else
            unknown.push_back(id);
    }
    if (r < 0) return r;
    sd_bus_message_exit_container(m);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// The host is about to show the menu: it is read afresh (the autostart tick of this moment), and the
// host is told to read it again when it changed.
bool menu_about_to_show(State& s) {
    if (!s.rebuild_menu()) return false;
    s.emit_layout_updated();
    return true;
}

int menu_about_to_show_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int id = 0;
    int r = sd_bus_message_read(m, "i", &id);
    if (r < 0) return r;
    // The id is read but makes no difference, as there is one menu without submenus. True tells
    // the host to fetch the layout again before showing it.
    return sd_bus_reply_method_return(m, "b", menu_about_to_show(*state_of(userdata)) ? 1 : 0);
}

int menu_about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const void* data = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    // One check serves the whole group, because all ids belong to the same menu.
    const bool changed = menu_about_to_show(*state_of(userdata));
    const int root = ROOT_ID;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // The first array lists the menus to read again: the 4 bytes of the root id when something
    // changed, otherwise 0 bytes, which is an empty array. The second array, for ids not found, is
    // sent empty.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, changed ? sizeof root : 0);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, 0);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Serves all four properties of the menu interface and tells them apart by name. The type appended
// for each must match its signature in MENU_VTABLE; the last line sends an empty string array.
int menu_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    if (std::strcmp(property, "Version") == 0) return sd_bus_message_append(reply, "u", 3u);
    if (std::strcmp(property, "TextDirection") == 0) return sd_bus_message_append(reply, "s", "ltr");
    if (std::strcmp(property, "Status") == 0) return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append_strv(reply, nullptr);  // IconThemePath
}

// The signatures are a contract with the handlers: the first string is what a handler may read,
// the second what its reply must contain. sd-bus keeps a pointer to this table, so it must outlive
// the connection. Changing an argument means changing both places.
const sd_bus_vtable MENU_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menu_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menu_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", menu_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

// --- org.kde.StatusNotifierItem --------------------------------------------------------------------------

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

// Answers each property read from the current State, so values stored by set_icon() or set_tip()
// show up at the next read. The order of the tests matters towards the end, where whole groups of
// names are caught.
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
    if (p == "Menu") return sd_bus_message_append(reply, "o", MENU_PATH);
    // The themed name is offered only without images; otherwise it is empty, so the host turns to
    // the pixmaps.
    if (p == "IconName") return sd_bus_message_append(reply, "s", s.images.empty() ? "application-x-executable" : "");
    if (p == "IconPixmap") return append_pixmaps(reply, s.images);
    if (p == "ToolTip") {
        // The struct holds an icon name, pixmaps, a title and a text. The tip goes into the title;
        // the other three stay empty.
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = append_pixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", s.tip.c_str(), "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    // Must come after the IconPixmap test, or the real icon would be sent as an empty list too. It
    // covers the overlay and attention pixmaps, which need an array where the fallback below sends
    // a string.
    if (p.ends_with("Pixmap")) return append_pixmaps(reply, {});
    return sd_bus_message_append(reply, "s", "");  // the other names: none
}

int item_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    s.post(s.callback_msg, s.uid, wm::LBUTTONDBLCLK);  // the double click of the Windows tray
    return sd_bus_reply_method_return(m, "");
}

int item_context_menu(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    // The screen coordinates in the call are not read or passed on; the message carries only the
    // icon's uid and the mouse event.
    s.post(s.callback_msg, s.uid, wm::RBUTTONUP);
    return sd_bus_reply_method_return(m, "");
}

// Answers with success, so a host that sends a middle click or a scroll gets a proper reply
// instead of an unknown-method error.
int item_nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Properties marked constant may be cached by clients for the life of the object. The title,
// tooltip and icon properties are left unmarked, because a host has to read them again after a
// change.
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
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // The signal also arrives when the watcher leaves, with an empty new owner; posting then would
    // announce a tray that has just gone. A restart in which the name passes straight to a new
    // owner does post.
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && new_owner && *new_owner) {
        State& s = *state_of(userdata);
        s.post(s.taskbar_created_msg, 0, 0);
    }
    return 0;
}

int on_host_registered(sd_bus_message*, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    s.post(s.taskbar_created_msg, 0, 0);
    return 0;
}

int on_register_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // An expired timeout reaches this callback as a method error too, so a watcher that never
    // answers is logged in the same way as one that refuses.
    if (sd_bus_message_is_method_error(m, nullptr))
        state_of(userdata)->log("tray icon not registered: " + error_message(sd_bus_message_get_error(m), 0));
    return 0;
}

int on_balloon_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        s.log("notification not shown: " + error_message(sd_bus_message_get_error(m), 0));
        return 0;
    }
    std::uint32_t id = 0;
    // Remembered so that the next ordinary balloon can replace this one. It is known only once
    // process() has handled the reply.
    if (sd_bus_message_read(m, "u", &id) >= 0) s.last_balloon = id;
    return 0;
}

// Differs from on_balloon_reply() in leaving `last_balloon` alone, so a later balloon does not
// replace the About text.
int on_about_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (sd_bus_message_is_method_error(m, nullptr))
        state_of(userdata)->log("notification not shown: " + error_message(sd_bus_message_get_error(m), 0));
    return 0;
}

}  // namespace

SniTray::SniTray(SniCallbacks callbacks, unsigned taskbar_created_msg, std::string title)
    : state_(std::make_unique<State>()) {
    state_->cb = std::move(callbacks);
    state_->title = std::move(title);
    state_->taskbar_created_msg = taskbar_created_msg;
}

SniTray::~SniTray() = default;

// Exports both objects and installs both matches before any name is taken, so a host that learns
// of the item finds it complete.
bool SniTray::connect(std::string& error) {
    State& s = *state_;
    int r = sd_bus_open_user(&s.bus);
    if (r < 0) {
        // A null bus is how the other methods recognise that there is no connection.
        s.bus = nullptr;
        error = "cannot connect to the session bus: " + error_message(nullptr, r);
        return false;
    }
    // The chain stops at the first failure and leaves its code in `r` for the message below.
    if ((r = sd_bus_add_object_vtable(s.bus, nullptr, ITEM_PATH, ITEM_INTERFACE, ITEM_VTABLE, &s)) < 0 ||
        (r = sd_bus_add_object_vtable(s.bus, nullptr, MENU_PATH, MENU_INTERFACE, MENU_VTABLE, &s)) < 0 ||
        (r = sd_bus_add_match(s.bus, nullptr,
                              "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                              on_watcher_owner, &s)) < 0 ||
        (r = sd_bus_add_match(s.bus, nullptr,
                              "type='signal',interface='org.kde.StatusNotifierWatcher',"
                              "member='StatusNotifierHostRegistered'",
                              on_host_registered, &s)) < 0) {
        error = "cannot export the tray icon on the session bus: " + error_message(nullptr, r);
        // Closing the connection also drops whatever part of the chain had succeeded, so a failed
        // connect() leaves nothing half exported.
        sd_bus_flush_close_unref(s.bus);
        s.bus = nullptr;
        return false;
    }
    return true;
}

int SniTray::fd() const { return state_->bus ? sd_bus_get_fd(state_->bus) : -1; }

short SniTray::events() const {
    int e = state_->bus ? sd_bus_get_events(state_->bus) : 0;
    // A negative result is an error code, not an event mask; it becomes 0 so that its bits are not
    // polled for.
    return static_cast<short>(e > 0 ? e : 0);
}

std::uint64_t SniTray::deadline_usec() const {
    std::uint64_t usec = UINT64_MAX;
    // The value is reset after a failure, so the loop sees "no deadline" rather than a leftover.
    if (state_->bus && sd_bus_get_timeout(state_->bus, &usec) < 0) usec = UINT64_MAX;
    return usec;
}

bool SniTray::process() {
    State& s = *state_;
    if (!s.bus) return false;
    bool did = false;
    int r;
    while ((r = sd_bus_process(s.bus, nullptr)) > 0) did = true;
    if (r < 0) {
        // The bus went away (the session ends): without it there is no tray; the hotkey still works.
        s.log("session bus lost: " + error_message(nullptr, r));
        sd_bus_close_unref(s.bus);
        s.bus = nullptr;
        // The bus drops a connection's names when it ends, so the item is no longer registered and
        // there is nothing to release.
        s.name.clear();
        return true;
    }
    return did;
}

void SniTray::set_icon(unsigned uid, unsigned callback_msg, std::vector<IconImage> images) {
    state_->uid = uid;
    state_->callback_msg = callback_msg;
    // Only stores the values; no signal is sent from here, so this belongs before add(), when no
    // host has read the icon yet.
    state_->images = std::move(images);
}

bool SniTray::add(const std::string& tip, std::string& error) {
    State& s = *state_;
    s.tip = tip;
    if (!s.bus) {
        error = "no session bus";
        return false;
    }
    // As on Windows, the add fails at once when there is no taskbar: no watcher on the bus.
    sd_bus_error bus_error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // An int rather than a bool, because sd-bus writes a whole int for type 'b'.
    int has_owner = 0;
    int r = sd_bus_call_method(s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &bus_error, &reply, "s", WATCHER_NAME);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &has_owner);
    sd_bus_message_unref(reply);
    if (r < 0 || !has_owner) {
        error = r < 0 ? error_message(&bus_error, r) : std::string("no StatusNotifierWatcher on the session bus");
        sd_bus_error_free(&bus_error);
        return false;
    }
    // With process id 4242 the first name ends in "-4242-1" and the next in "-4242-2".
    s.name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++s.serial);
    // Without flags the request fails if another connection owns the name, instead of queueing for
    // it.
    if ((r = sd_bus_request_name(s.bus, s.name.c_str(), 0)) < 0) {
        error = "cannot take the bus name " + s.name + ": " + error_message(nullptr, r);
        s.name.clear();
        return false;
    }
    // Registered without waiting: the watcher may call back into the item before it answers.
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(s.bus, &call, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME,
                                       "RegisterStatusNotifierItem");
    if (r >= 0) r = sd_bus_message_append(call, "s", s.name.c_str());
    // Success here means only that the call was queued; a refusal by the watcher arrives later in
    // on_register_reply() and is logged, while add() has already returned true.
    if (r >= 0) r = sd_bus_call_async(s.bus, nullptr, call, on_register_reply, &s, CALL_TIMEOUT_USEC);
    sd_bus_message_unref(call);
    if (r < 0) {
        error = "cannot register with the StatusNotifierWatcher: " + error_message(nullptr, r);
        // Gives back the name taken above, so a failed add() leaves the tray unregistered. `error`
        // is filled first and is not touched by remove().
        remove();
        return false;
    }
    return true;
}

void SniTray::set_tip(const std::string& tip) {
    state_->tip = tip;
    // The tip is kept even when there is nothing to announce; a host that reads the property later
    // still gets it.
    if (state_->bus && !state_->name.empty())
        sd_bus_emit_signal(state_->bus, ITEM_PATH, ITEM_INTERFACE, "NewToolTip", "");
}

void SniTray::remove() {
    State& s = *state_;
    // The watcher drops an item whose name goes away.
    if (s.bus && !s.name.empty()) sd_bus_release_name(s.bus, s.name.c_str());
    s.name.clear();
}

void SniTray::notify(const std::string& title, const std::string& text, bool until_dismissed) {
    State& s = *state_;
    if (!s.bus) {
        s.log("notification not shown: no session bus");
        return;
    }
    // A balloon replaces the one before it, as on Windows; the About text stands on its own.
    const std::uint32_t replaces = until_dismissed ? 0 : s.last_balloon;
    // 0 asks the server never to expire the notification, -1 leaves the time to the server.
    const std::int32_t expire = until_dismissed ? 0 : -1;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(s.bus, &call, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    if (r >= 0)
        r = sd_bus_message_append(call, "susssasa{sv}i", s.title.c_str(), replaces, "", title.c_str(), text.c_str(), 0,
                                  0, expire);
    if (r >= 0)
        r = sd_bus_call_async(s.bus, nullptr, call, until_dismissed ? on_about_reply : on_balloon_reply, &s,
                              CALL_TIMEOUT_USEC);
    sd_bus_message_unref(call);
    if (r < 0) s.log("notification not shown: " + error_message(nullptr, r));
}

void SniTray::refresh_menu() {
    // The order of the tests matters: rebuild_menu() takes over the new snapshot, so running it
    // while no item is registered would use up the change without a signal.
    if (state_->bus && !state_->name.empty() && state_->rebuild_menu()) state_->emit_layout_updated();
}

}  // namespace lumicrop::platform
