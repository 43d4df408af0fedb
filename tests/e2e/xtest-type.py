#!/usr/bin/env python3
"""Types text into the X display as a keyboard would, at a fixed pace, without waiting for
the program to take each key: the X server's test extension queues real key events, so a
page that falls behind shows it. Usage: xtest-type.py INTERVAL_MS TEXT [X Y] (letters, blanks
and newlines, which are typed as Return). The pointer is first moved to X, Y (default 400,
300), so that the window under it takes the keys. Writes the wall-clock time in milliseconds at
which each key was sent, as a JSON list."""
import ctypes
import json
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


def keysym_name(char):
    if char == " ":
        return b"space"
    if char == "\n":
        return b"Return"
    return char.encode()


def main():
    interval = float(sys.argv[1]) / 1000.0
    text = sys.argv[2]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    codes = {}
    for char in set(text):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name(char)))
        if code == 0:
            sys.exit(f"no key for {char!r}")
        codes[char] = code
    x, y = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (400, 300)
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    sent = []
    start = time.monotonic()
    for index, char in enumerate(text):
        # Keep to the pace as a whole: a late key does not push the ones after it back.
        delay = start + index * interval - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent.append(time.time() * 1000.0)
        xtst.XTestFakeKeyEvent(display, codes[char], 1, 0)
        xtst.XTestFakeKeyEvent(display, codes[char], 0, 0)
        x11.XFlush(display)
    x11.XCloseDisplay(display)
    json.dump(sent, sys.stdout)


main()
