// com.canonical.dbusmenu over sd-bus: the tray menu as data that the host reads (GetLayout and the
// property calls), is told about when it changed (LayoutUpdated), and reports clicks on (Event,
// EventGroup). Every call is answered from the shell's one thread, inside its loop.
#include "platform/x11/dbus_menu.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumicrop::platform {

namespace {

// Keeps one flat menu and serves it over D-Bus. The entries live in a State that publish()
// registers as userdata, so each method handler works on the same list. An entry's id on the bus
// is its position counted from 1, and 0 stands for the menu itself. New contents go through
// State::take, which raises the revision only on a difference; that result decides whether
// LayoutUpdated is sent. Handlers build replies with append_layout and append_properties, and
// clicks travel the other way through menu_event to the command callback.
constexpr char MENU_INTERFACE[] = "com.canonical.dbusmenu";
constexpr int ROOT_ID = 0;

}  // namespace

struct DbusMenu::State {
    SessionBus& bus;
    Callbacks cb;
    std::vector<MenuItem> items;
    // Zero means the menu was never read; take() makes it 1 the first time, whatever the menu
    // holds.
    std::uint32_t revision = 0;

    State(SessionBus& b, Callbacks c) : bus(b), cb(std::move(c)) {}

    // Takes the menu as it is now; true when it differs from what the hosts were last given. They are told
    // to read it again then, whichever call noticed the change: one host's read of the layout must not
    // leave another host with the old menu (the first menu replaces nothing any host has).
    bool take(std::vector<MenuItem> now) {
        if (now == items && revision != 0) return false;
        items = std::move(now);
        if (revision++ != 0) emit_layout_updated();
        return true;
    }
    bool rebuild_menu() { return take(cb.items ? cb.items() : std::vector<MenuItem>{}); }

    const MenuItem* item(int id) {
        if (revision == 0) rebuild_menu();  // asked about before the menu was first read
        // With three items, ids 1 to 3 map to items[0] to items[2], while 0, 4 and -1 give null.
        // The pointer goes into the vector, so it must not be used after take() has replaced the
        // list.
        return id >= 1 && static_cast<std::size_t>(id) <= items.size() ? &items[id - 1] : nullptr;
    }

    void emit_layout_updated() {
        // Without a connection nothing is sent. Naming ROOT_ID as the changed parent makes the
        // host read the whole menu again, not one branch.
        if (sd_bus* b = bus.get())
            sd_bus_emit_signal(b, PATH, MENU_INTERFACE, "LayoutUpdated", "ui", revision, ROOT_ID);
    }
};

namespace {

using State = DbusMenu::State;

State* state_of(void* userdata) { return static_cast<State*>(userdata); }

// --- Message building -----------------------------------------------------------------------------------

template <typename T>
int dict_entry(sd_bus_message* m, const char* key, char type, const char* signature, T value) {
    // A dictionary entry is a string key followed by a variant that wraps the value, so two
    // containers are opened and closed inside out. The first negative result skips the remaining
    // steps and is returned.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', signature);
    // sd-bus takes a string as the char pointer itself but a number as a pointer to it, which is
    // why the type of `value` varies with the caller.
    if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int dict_string(sd_bus_message* m, const char* key, const std::string& value) {
    return dict_entry(m, key, 's', "s", value.c_str());
}
int dict_bool(sd_bus_message* m, const char* key, bool value) {
    // sd-bus reads a 'b' through an int pointer, so the bool is widened first; the address of a
    // one-byte bool would make it read past the variable.
    int v = value;
    return dict_entry(m, key, 'b', "b", &v);
}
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
    // The array is opened before the id is looked at, so an id without an entry still yields a
    // valid, empty property list.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    // The root has no place in `items`, so it has to be handled before the lookup.
    if (id == ROOT_ID) {
        if (r >= 0 && wanted(names, "children-display")) r = dict_string(m, "children-display", "submenu");
    } else if (const MenuItem* item = s.item(id)) {
        // A separator carries just its type; the label and toggle properties belong to ordinary
        // entries.
        if (item->separator) {
            if (r >= 0 && wanted(names, "type")) r = dict_string(m, "type", "separator");
        } else {
            if (r >= 0 && wanted(names, "label")) r = dict_string(m, "label", item->text);
            if (r >= 0 && wanted(names, "enabled")) r = dict_bool(m, "enabled", true);
            if (r >= 0 && wanted(names, "visible")) r = dict_bool(m, "visible", true);
            if (r >= 0 && item->checkable && wanted(names, "toggle-type"))
                r = dict_string(m, "toggle-type", "checkmark");
            // The toggle properties are left out for entries that can't be checked, so the host
            // does not draw a box for them.
            if (r >= 0 && item->checkable && wanted(names, "toggle-state"))
                r = dict_int(m, "toggle-state", item->checked ? 1 : 0);
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// One entry with its children: (ia{sv}av).
int append_layout(sd_bus_message* m, State& s, int id, const std::vector<std::string>& names) {
    // When a struct is opened as 'r', its signature is given without the outer parentheses; the
    // variant below holds the complete type and needs them.
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append_basic(m, 'i', &id);
    if (r >= 0) r = append_properties(m, s, id, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    // Only the root has children, so the recursion stops one level down. For two items the result
    // is entry 0 holding variants for entries 1 and 2, each closing with an empty child array.
    if (id == ROOT_ID) {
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

int read_strings(sd_bus_message* m, std::vector<std::string>& out) {
    char** list = nullptr;
    // sd-bus hands over a newly allocated, null-terminated list that the caller owns. Each string
    // is copied and freed in the loop, then the list itself; a null list leaves `out` untouched.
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
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    s.rebuild_menu();  // a host that asks for the layout gets the menu as it is now
    // An id that no longer names an entry is answered with the whole menu instead of an error.
    if (parent != ROOT_ID && !s.item(parent)) parent = ROOT_ID;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // The revision is written after the rebuild, so the number and the layout in one reply belong
    // together. No signal is needed here, since the caller receives the new contents directly.
    if (r >= 0) r = sd_bus_message_append_basic(reply, 'u', &s.revision);
    if (r >= 0) r = append_layout(reply, s, parent, names);
    // With a null bus, sd-bus sends the message on the connection it was created for.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    // Reached on failure as well; unref accepts null, which covers a reply that could not be
    // created.
    sd_bus_message_unref(reply);
    return r;
}

int menu_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    std::vector<int> ids;
    std::vector<std::string> names;
    const void* data = nullptr;
    std::size_t size = 0;
    // `data` points into the message and `size` counts bytes, so 12 bytes are three ids. They are
    // copied into `ids` for the loops below.
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r >= 0) ids.assign(static_cast<const int*>(data), static_cast<const int*>(data) + size / sizeof(int));
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    // An empty id list asks for each entry, from 1 up to the item count; the root is not added.
    if (ids.empty())
        for (int id = 1; id <= static_cast<int>(s.items.size()); ++id) ids.push_back(id);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int id : ids) {
        // Unknown ids are left out of the reply, so one stale id does not fail the whole request.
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
    const MenuItem* item = s.item(id);
    // Fills in the error and returns a negative value, which sd-bus turns into an error reply.
    if (!item) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu entry %d", id);
    std::string prop = name;
    // The label of a separator, like a toggle property of an entry that can't be checked, falls
    // through to the error at the end.
    if (prop == "label" && !item->separator) return sd_bus_reply_method_return(m, "v", "s", item->text.c_str());
    if (prop == "type" && item->separator) return sd_bus_reply_method_return(m, "v", "s", "separator");
    if (prop == "enabled" || prop == "visible") return sd_bus_reply_method_return(m, "v", "b", 1);
    if (prop == "toggle-type" && item->checkable) return sd_bus_reply_method_return(m, "v", "s", "checkmark");
    if (prop == "toggle-state" && item->checkable)
        return sd_bus_reply_method_return(m, "v", "i", item->checked ? 1 : 0);
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu entry %d has no property %s", id, name);
}

// One event from the host; a click is the entry's command, as a choice in the Windows menu is.
void menu_event(State& s, int id, const char* event) {
    const MenuItem* item = s.item(id);
    // Two kinds of id meet here: `id` is the position in the menu, `item->id` the command. If the
    // second entry has id 40, a click on 2 runs command 40. Other event kinds are ignored. The
    // command id is passed by value and `item` is not used afterwards, so the callback may replace
    // the menu.
    if (item && !item->separator && std::strcmp(event, "clicked") == 0 && s.cb.command) s.cb.command(item->id);
}

int menu_event_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int id = 0;
    const char* event = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    // The command runs before the reply is sent, so the host's call stays open until the callback
    // returns.
    menu_event(*state_of(userdata), id, event);
    return sd_bus_reply_method_return(m, "");
}

int menu_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    State& s = *state_of(userdata);
    std::vector<int> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    // Entering a struct gives 1 for an event, 0 at the end of the array and a negative value on
    // error, so the loop ends in the last two cases.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        int id = 0;
        const char* event = nullptr;
        unsigned timestamp = 0;
        r = sd_bus_message_read(m, "is", &id, &event);
        // The event's data and timestamp are not needed, but they must be consumed: sd-bus refuses
        // to leave a container that still has unread content.
        if (r >= 0) r = sd_bus_message_skip(m, "v");
        if (r >= 0) r = sd_bus_message_read(m, "u", &timestamp);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) break;
        // The lookup is repeated for each event, because a command run by an earlier one may have
        // changed the menu. Ids without an entry are collected for the reply.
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

// The host is about to show the menu: it is read afresh (the autostart tick of this moment); true, and the
// hosts told, when it changed.
bool menu_about_to_show(State& s) { return s.rebuild_menu(); }

int menu_about_to_show_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int id = 0;
    int r = sd_bus_message_read(m, "i", &id);
    if (r < 0) return r;
    // The id does not narrow anything: the whole menu is read again whichever entry is about to
    // open.
    return sd_bus_reply_method_return(m, "b", menu_about_to_show(*state_of(userdata)) ? 1 : 0);
}

int menu_about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const void* data = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    // One rebuild serves the whole group, since all entries come from the same list.
    const bool changed = menu_about_to_show(*state_of(userdata));
    const int root = ROOT_ID;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // The size selects the contents: four bytes give an array holding just the root id, zero bytes
    // an empty one. The second array is empty in each reply.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, changed ? sizeof root : 0);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, 0);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int menu_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    // The variadic append trusts its type string, so the literal has to be unsigned to match "u".
    if (std::strcmp(property, "Version") == 0) return sd_bus_message_append(reply, "u", 3u);
    if (std::strcmp(property, "TextDirection") == 0) return sd_bus_message_append(reply, "s", "ltr");
    if (std::strcmp(property, "Status") == 0) return sd_bus_message_append(reply, "s", "normal");
    // A null list is appended as an empty array.
    return sd_bus_message_append_strv(reply, nullptr);  // IconThemePath
}

// sd-bus checks a call's arguments against these signatures before it runs the handler, so a
// signature and the reads in its handler must change together. The table is used in place after
// registration and therefore has static storage.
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

}  // namespace

DbusMenu::DbusMenu(SessionBus& bus, Callbacks callbacks) : state_(std::make_unique<State>(bus, std::move(callbacks))) {}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
DbusMenu::~DbusMenu() = default;

int DbusMenu::publish() {
    sd_bus* bus = state_->bus.get();
    if (!bus) return -ENOTCONN;
    // The State pointer given here comes back as `userdata` in each method handler, so it must
    // stay alive while the bus can dispatch calls. With a null slot the registration lasts as long
    // as the bus connection.
    return sd_bus_add_object_vtable(bus, nullptr, PATH, MENU_INTERFACE, MENU_VTABLE, state_.get());
}

void DbusMenu::update(std::vector<MenuItem> items) { state_->take(std::move(items)); }

void DbusMenu::refresh() { state_->rebuild_menu(); }

}  // namespace lumicrop::platform
