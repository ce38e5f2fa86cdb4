// The capture's first frame: the whole virtual screen frozen at one moment where keeping it costs least
// (a pixmap in the X server, a bitmap in GDI) and shown dimmed in a full-screen window above every other
// window, before the GUI toolkit is even loaded. The toolkit's overlay then reads the frozen pixels from
// it, so that the picture it copies or saves is the one the user saw, and takes the window's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/pixels.h"

namespace lumicrop::platform {

// A left-button press made on the frozen frame before the toolkit took over, in physical desktop
// coordinates: where it was pressed, where the pointer was last seen, and whether the button has been
// released there since.
struct EarlyPress {
    int x = 0, y = 0;
    int last_x = 0, last_y = 0;
    bool released = false;
};

// A key pressed on the frozen frame before the toolkit took over: one of the keys the overlay acts on
// (Esc, Return, the keypad's Enter, a letter), with the modifiers held.
struct EarlyKey {
    enum class Name { Escape, Return, KeypadEnter, Letter };
    Name name = Name::Escape;
    char letter = 0;  // 'A' to 'Z', for a letter
    bool control = false, shift = false, alt = false;
};

class FrozenScreen {
public:
    FrozenScreen() = default;
    FrozenScreen(const FrozenScreen&) = delete;
    FrozenScreen& operator=(const FrozenScreen&) = delete;
    // Takes the window away, as close() does.
    virtual ~FrozenScreen() = default;

    // The frozen rectangle: the virtual screen at the moment of the freeze, in desktop coordinates.
    virtual Rect area() const = 0;

    // Copies the frozen pixels, not dimmed, into `rows`: area().height rows of area().width pixels of 4
    // bytes (blue, green, red, ignored), `stride` bytes apart. Once read they are not needed again, and
    // the platform may let them go; the dimmed frame stays up until close().
    virtual bool read(std::uint8_t* rows, std::size_t stride, std::string& error) = 0;

    // The left-button press made on the frame, with the pointer's moves and release up to now; none
    // while there has been none. A press keeps the pointer's events coming here, even once the window
    // lies under others, until the button is released.
    virtual std::optional<EarlyPress> press() = 0;

    // The keys pressed on the frame since the last call, oldest first. The frame takes the keyboard
    // when it is shown; when another client holds it, keys come only once that client lets go, and none
    // while it keeps it.
    virtual std::vector<EarlyKey> take_keys() = 0;
    // Empty when the frame took the keyboard; else what it did instead, for the log.
    virtual std::string keyboard_note() const = 0;

    // Takes the window off the screen and lets go of everything it holds; after the first call, does
    // nothing.
    virtual void close() = 0;
};

}  // namespace lumicrop::platform
