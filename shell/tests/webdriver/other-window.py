#!/usr/bin/python3
"""Another application's window that takes the keyboard focus, so that the window under test is
in the background. Prints "focused" once it has the focus; runs until standard input closes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Another application")
window.set_default_size(200, 120)


def focused(*_):
    print("focused", flush=True)


window.connect("focus-in-event", focused)
window.show_all()
window.present()
stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  lambda *_: Gtk.main_quit())
Gtk.main()
