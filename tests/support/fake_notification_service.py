#!/usr/bin/python3
"""A desktop notification service that answers as told, for the failure paths no real one shows on demand:
    fake_notification_service.py MODE [LIFETIME]
MODE: silent (takes every call and never answers, as a frozen daemon looks to its callers), error (refuses
every notification), markup (reads markup in bodies), plain (reads none)."""
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
</interface></node>"""

MODE = sys.argv[1]
held = []  # the calls a silent service keeps unanswered


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if MODE == "silent":
        held.append(invocation)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"] if MODE == "markup" else ["body"],)))
    elif MODE == "error":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "notifications are refused")
    else:
        invocation.return_value(GLib.Variant("(u)", (7,)))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus, None, None)
loop = GLib.MainLoop()
GLib.timeout_add_seconds(int(sys.argv[2]) if len(sys.argv) > 2 else 600, loop.quit)
loop.run()
