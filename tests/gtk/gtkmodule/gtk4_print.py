# SPDX-License-Identifier: Apache-2.0
"""A small GTK 4 program that prints as GTK 4 programs do: one page through
GtkPrintOperation's print dialog, the printer given preselected. Under
GDK_DEBUG=portals GTK 4 asks the print portal for the dialog and sends
the job through it. Its own events go to standard output as JSON lines.

    gtk4_print.py [PRINTER]"""
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def event(**fields):
    print(json.dumps(fields), flush=True)


def draw(operation, context, page):
    cr = context.get_cairo_context()
    cr.move_to(72, 72)
    cr.show_text("a page")


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="GTK 4 print")
    window.present()
    operation = Gtk.PrintOperation()
    operation.set_n_pages(1)
    operation.connect("draw-page", draw)
    if len(sys.argv) > 1:
        settings = Gtk.PrintSettings()
        settings.set_printer(sys.argv[1])
        operation.set_print_settings(settings)

    def run():
        try:
            result = operation.run(Gtk.PrintOperationAction.PRINT_DIALOG, window)
            event(event="app-done", result=result.value_nick)
        except GLib.Error as e:
            event(event="app-done", result="error", message=str(e))
        app.quit()
        return False

    GLib.idle_add(run)


app = Gtk.Application(application_id="org.jobaccounting2.Gtk4PrintTest")
app.connect("activate", activate)
app.run([])
