#!/usr/bin/env python3
# Asks a window to close the way a window manager does (WM_DELETE_WINDOW),
# which is what a click on the title bar's close button sends. This xdotool's
# "windowclose" destroys the window instead, so the program never gets to ask.
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ('type', ctypes.c_int),
        ('serial', ctypes.c_ulong),
        ('send_event', ctypes.c_int),
        ('display', ctypes.c_void_p),
        ('window', ctypes.c_ulong),
        ('message_type', ctypes.c_ulong),
        ('format', ctypes.c_int),
        ('data', ctypes.c_long * 5),
        ('pad', ctypes.c_long * 12),
    ]


def main():
    window = int(sys.argv[1])
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('no display')
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.send_event = 1
    event.display = display
    event.window = window
    event.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


main()
