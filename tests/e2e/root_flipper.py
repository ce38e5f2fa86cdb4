"""Repaints the whole root window of $DISPLAY red, then blue, then red again, as fast as the X server takes it,
until it is ended with SIGTERM; then prints how many times it painted.

Each repaint is one request that covers the screen, so between requests the screen is all one colour: a grab
that holds more than one colour was read at more than one moment. Windows above the root are not painted
over (the drawing is clipped by them), so a capture's overlay stays as it is.
"""

import ctypes
import signal
import sys

COLOURS = (0xFF0000, 0x0000FF)  # red and blue as 24-bit pixel values


def main():
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    xlib.XRootWindow.restype = ctypes.c_ulong
    xlib.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCreateGC.restype = ctypes.c_void_p
    xlib.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("root_flipper: cannot open the display")
    screen = xlib.XDefaultScreen(display)
    root = xlib.XRootWindow(display, screen)
    width, height = xlib.XDisplayWidth(display, screen), xlib.XDisplayHeight(display, screen)
    gc = xlib.XCreateGC(display, root, 0, None)

    painted = 0
    running = True

    def stop(*_):
        nonlocal running
        running = False

    signal.signal(signal.SIGTERM, stop)
    # The first repaint is waited for, so that the caller knows painting has begun when "painting" shows.
    xlib.XSetForeground(display, gc, COLOURS[0])
    xlib.XFillRectangle(display, root, gc, 0, 0, width, height)
    xlib.XSync(display, 0)
    print("painting", flush=True)
    while running:
        painted += 1
        xlib.XSetForeground(display, gc, COLOURS[painted % 2])
        xlib.XFillRectangle(display, root, gc, 0, 0, width, height)
        xlib.XFlush(display)
        if painted % 64 == 0:
            xlib.XSync(display, 0)  # keeps the requests waiting in the server few, so each grab meets a flip soon
    print(painted, flush=True)


if __name__ == "__main__":
    main()
