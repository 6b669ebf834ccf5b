#!/usr/bin/python3
"""A desktop notification service for tests, on the session bus the environment names.

It owns org.freedesktop.Notifications, writes one JSON line per Notify call to the file given as
its first argument, and, for each line "invoke ID ACTION" it reads on standard input, emits
ActionInvoked for that notification (and then NotificationClosed, as servers do).
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main() -> None:
    log = open(sys.argv[1], "a", buffering=1)
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    next_id = [0]

    def emit(signal: str, params: GLib.Variant) -> None:
        connection.emit_signal(None, PATH, NAME, signal, params)

    def on_call(_conn, sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            if replaces == 0:
                next_id[0] += 1
                replaces = next_id[0]
            log.write(json.dumps({"id": replaces, "app": app, "icon": icon, "summary": summary,
                                  "body": body, "actions": actions,
                                  "hints": {k: str(v) for k, v in hints.items()}}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (replaces,)))
        elif method == "CloseNotification":
            log.write(json.dumps({"closed": params.unpack()[0]}) + "\n")
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("test", "quorbell", "1", "1.2")))

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, node.interfaces[0], on_call, None, None)

    def on_input(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 3 and words[0] == "invoke":
            emit("ActionInvoked", GLib.Variant("(us)", (int(words[1]), words[2])))
            emit("NotificationClosed", GLib.Variant("(uu)", (int(words[1]), 2)))
        return True

    stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)

    def acquired(*_):
        log.write(json.dumps({"ready": True}) + "\n")

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
