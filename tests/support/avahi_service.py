# SPDX-License-Identifier: Apache-2.0
"""A stand-in for Avahi's daemon on a private system bus, for the tests: it
owns org.freedesktop.Avahi and announces one IPP printer found on the
network to every service browser made for _ipp._tcp, resolving it to
127.0.0.1:PORT with the TXT record rp=RESOURCE, as the daemon announces a
printer that advertises itself. It writes "ready" once it owns the name, then each call it answers.
Usage: avahi_service.py NAME PORT RESOURCE"""
import sys

from gi.repository import Gio, GLib

NAME, PORT, RESOURCE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
INTERFACE = """<node><interface name="org.freedesktop.Avahi.Server">
<method name="ServiceBrowserNew"><arg type="i"/><arg type="i"/><arg type="s"/><arg type="s"/><arg type="u"/>
<arg type="o" direction="out"/></method>
<method name="ResolveService"><arg type="i"/><arg type="i"/><arg type="s"/><arg type="s"/><arg type="s"/>
<arg type="i"/><arg type="u"/><arg type="i" direction="out"/><arg type="i" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="i" direction="out"/><arg type="s" direction="out"/>
<arg type="q" direction="out"/><arg type="aay" direction="out"/><arg type="u" direction="out"/></method>
</interface></node>"""
browsers = 0


def call(connection, sender, path, interface, method, args, invocation):
    global browsers
    print("%s %s" % (method, args.unpack()), flush=True)  # what a failure's notes show
    if method == "ServiceBrowserNew":
        browsers += 1
        browser = "/Client1/ServiceBrowser%d" % browsers
        invocation.return_value(GLib.Variant("(o)", (browser,)))
        kind = args[2]
        if kind == "_ipp._tcp":
            # Announced once the browser is the caller's, as the daemon does.
            def announce():
                connection.emit_signal(sender, browser, "org.freedesktop.Avahi.ServiceBrowser", "ItemNew",
                                       GLib.Variant("(iisssu)", (1, 0, NAME, kind, "local", 0)))
                return False
            GLib.timeout_add(50, announce)
    elif method == "ResolveService":
        txt = [list(("rp=" + RESOURCE).encode()), list(b"note=On the network")]
        invocation.return_value(GLib.Variant("(iissssisqaayu)", (1, 0, NAME, args[3], "local", "127.0.0.1", 0,
                                                                 "127.0.0.1", PORT, txt, 0)))


def acquired(connection, name):
    print("ready", flush=True)


def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/", info, call, None, None)


def lost(connection, name):
    sys.exit("avahi_service: the name org.freedesktop.Avahi is taken")


Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.Avahi", Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired, lost)
GLib.MainLoop().run()
