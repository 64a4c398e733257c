# SPDX-License-Identifier: Apache-2.0
"""A desktop notification service on the session bus for the tests: it owns
org.freedesktop.Notifications, answers GetCapabilities with the
capabilities given, and writes each Notify it is sent as one JSON line
({"summary": ..., "body": ...}) to standard output, after a first line
"ready" once it owns the name.
Usage: notify_service.py [CAPABILITY...]"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/><arg type="as"/>
<arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>"""
capabilities = sys.argv[1:]
count = 0


def call(connection, sender, path, interface, method, args, invocation):
    global count
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "Notify":
        count += 1
        print(json.dumps({"summary": args[3], "body": args[4]}), flush=True)
        invocation.return_value(GLib.Variant("(u)", (count,)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("test", "tests", "1", "1.2")))


def acquired(connection, name):
    print("ready", flush=True)


def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, call, None, None)


def lost(connection, name):
    sys.exit("notify_service: the name org.freedesktop.Notifications is taken")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, bus_acquired,
                 acquired, lost)
GLib.MainLoop().run()
