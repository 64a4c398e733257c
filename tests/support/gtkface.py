# SPDX-License-Identifier: Apache-2.0
"""A GTK face of ours driven as a user would: the program started with
--trace (one JSON event a line, read as it comes), real X input through
xdotool, and its widgets read back through the accessibility bus (AT-SPI).
Import it any time; call use_accessibility() once testbed.desktop() is up.

A failure says what was waited for and what was seen: a wait for a trace
event gives the face's whole trace so far (each line with the second it
came) and the end of its standard error; a search for a widget gives the
accessible tree it searched; a window not found, the face's windows. Any
other failure while a face runs gets its trace and standard error when the
face is killed (in the case's finally), before it goes. They come as notes
on the failure (testbed.describe, run_cases print them)."""
import inspect
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import testbed

TIMEOUT = 15  # seconds for any one thing a face should do
TREE_LINES = int(os.environ.get("PDE_TREE_LINES", "400"))  # of an accessible tree in a failure
TRACE_LINES = 300  # the last lines of a trace in a failure

# GTK's own criticals and warnings, not the face's: GTK 3.24.38 gives the
# first when an accessibility client has walked a notebook's tabs and the
# dialog closes (measured with a bare GtkPrintUnixDialog), the second for a
# printer its CUPS backend found on the network where a system bus has no
# colour manager.
GTK_OWN_CRITICALS = ("gtk_notebook_get_tab_label: assertion 'list != NULL' failed",
                     "failed to get find a colord device")

pyatspi = None  # imported once the accessibility bus answers


def use_accessibility():
    """Imports the accessibility bindings, once the bus they reach answers."""
    global pyatspi
    import pyatspi as bindings
    pyatspi = bindings
    return bindings


class Failed(Exception):
    pass


def _what(pred):
    """A predicate's source, as a failure names what it looked for."""
    try:
        return " ".join(inspect.getsource(pred).split())
    except (OSError, TypeError):
        return repr(pred)


def tree(root, showing=True, limit=None):
    """The accessible tree under root, one line an accessible: role, name,
    description (the outlet), and whether it shows, is enabled, has the
    focus; with showing, those that show only (what a search for a showing
    one looks at), the others counted; at most `limit` lines (TREE_LINES)."""
    limit = limit or TREE_LINES
    lines, more = [], [0]

    def walk(accessible, depth):
        if len(lines) >= limit:
            more[0] += 1
            return
        indent = "  " * depth
        try:
            states = accessible.getState()
            flags = [flag for flag, state in (("showing", pyatspi.STATE_SHOWING), ("enabled", pyatspi.STATE_ENABLED),
                                              ("focused", pyatspi.STATE_FOCUSED)) if states.contains(state)]
            line = "%s%s %r" % (indent, accessible.getRoleName(), accessible.name)
            if accessible.description:
                line += " <%r>" % accessible.description
            if accessible.getRole() == pyatspi.ROLE_TEXT:  # a password text's is never read out
                line += " text %r" % accessible.queryText().getText(0, -1)
            lines.append(line + (" [%s]" % " ".join(flags) if flags else ""))
            children = [c for c in accessible if c is not None]
        except Exception as e:  # gone meanwhile
            lines.append("%s(%s)" % (indent, e))
            return
        hidden = 0
        for child in children:
            try:
                shows = child.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:
                shows = True  # walk() says what went wrong
            if showing and not shows:
                hidden += 1
            else:
                walk(child, depth + 1)
        if hidden:
            lines.append("%s  (%d not showing)" % (indent, hidden))

    walk(root, 0)
    if more[0]:
        lines.append("(%d more, PDE_TREE_LINES=N shows more)" % more[0])
    return "\n".join(lines)


def debug(start, text):
    if os.environ.get("PDE_DIALOG_DEBUG"):
        print("%.2f %s" % (time.monotonic() - start, text), flush=True)


class Face:
    """A running face; `argv` is its whole command line, --trace included,
    `name` says which program it is in messages, and `env` adds to its
    environment."""

    def __init__(self, argv, name, env=None):
        self.start = time.monotonic()
        self.name = name
        # GLib's slice allocator hides use after free from AddressSanitizer
        # and valgrind: plain malloc lets them see GTK's blocks too.
        # The system's data (GSettings schemas, MIME types, themes) but no
        # desktop files: no viewer opens the help page, whatever this
        # machine has installed, and the face says it cannot be opened.
        self.desktop = tempfile.mkdtemp(prefix="pdeface.")
        for entry in os.listdir("/usr/share"):
            if entry != "applications":
                os.symlink(os.path.join("/usr/share", entry), os.path.join(self.desktop, entry))
        env = dict(os.environ, G_SLICE="always-malloc", XDG_DATA_DIRS=self.desktop, XDG_DATA_HOME=self.desktop,
                   **(env or {}))
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        self.raw = []
        self.timed = []  # (seconds since the start, line) of the trace
        self.stderr = []
        self._stderr_done = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        self.app = None

    def _read(self):
        for line in self.proc.stdout:
            self.timed.append((time.monotonic() - self.start, line))
            self.raw.append(line)
            debug(self.start, "  trace " + line.strip())
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr.append(line)
        self._stderr_done.set()

    def wait(self, what, **fields):
        """The next trace event of that kind whose fields match."""
        debug(self.start, "wait %s %s" % (what, fields))
        deadline = time.monotonic() + TIMEOUT
        for e in self.seen:
            if e.get("event") == what and all(e.get(k) == v for k, v in fields.items()):
                self.seen.remove(e)
                return e
        while True:
            left = deadline - time.monotonic()
            try:
                e = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise self.failed("no %s %s in %s's trace within %g s" % (what, fields, self.name, TIMEOUT))
            if e is None:
                self.lines.put(None)
                self.proc.wait()
                self._stderr_done.wait(TIMEOUT)
                raise self.failed("%s ended (status %d) before %s %s" % (self.name, self.proc.returncode, what, fields))
            if e.get("event") == what and all(e.get(k) == v for k, v in fields.items()):
                return e
            self.seen.append(e)

    def events(self, what):
        return [e for e in self.seen if e.get("event") == what]

    def failed(self, message, tree_of=None, showing=True):
        """A Failed with what the face showed: its trace, its standard
        error's end and, given a root, the accessible tree under it."""
        e = Failed(message)
        self.annotate(e, tree_of, showing)
        return e

    def annotate(self, failure, tree_of=None, showing=True):
        """Adds the face's trace and standard error to a failure, once (and
        the accessible tree under tree_of)."""
        if tree_of is not None:
            testbed.add_note(failure, "the accessible tree %s searched (%.1f s)" % (self.name, self.elapsed()),
                             tree(tree_of, showing))
        done = failure.__dict__.setdefault("_faces_shown", set())
        if id(self) in done:
            return
        done.add(id(self))
        trace = ["%7.2f %s" % (t, line.rstrip("\n")) for t, line in self.timed[-TRACE_LINES:]]
        if len(self.timed) > TRACE_LINES:
            trace.insert(0, "(%d lines before)" % (len(self.timed) - TRACE_LINES))
        state = "running" if self.proc.poll() is None else "ended with status %d" % self.proc.returncode
        testbed.add_note(failure, "%s's trace, seconds since its start (%s, %.1f s)" % (self.name, state,
                                                                                        self.elapsed()),
                         "\n".join(trace))
        testbed.add_note(failure, "the end of %s's standard error" % self.name, "".join(self.stderr)[-4000:])

    def elapsed(self):
        return time.monotonic() - self.start

    def application(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == self.proc.pid:
                    self.app = app
                    return app
            time.sleep(0.05)
        apps = []
        for app in pyatspi.Registry.getDesktop(0):
            try:
                apps.append("%s (pid %d)" % (app.name, app.get_process_id()))
            except Exception as e:
                apps.append("(%s)" % e)
        raise self.failed("%s (pid %d) never joined the accessibility bus within %g s; on it: %s" % (
            self.name, self.proc.pid, TIMEOUT, ", ".join(apps) or "no application"))

    def find(self, pred, root=None, showing=True, what=None):
        """The first accessible under root (the whole application) that
        matches, polled until it appears; `what` names it in a failure
        (else the predicate's source does)."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            found = pyatspi.findDescendant(root or self.application(), lambda a: a is not None and pred(a) and (
                not showing or a.getState().contains(pyatspi.STATE_SHOWING)))
            if found is not None:
                return found
            if time.monotonic() > deadline:
                raise self.failed("no%s accessible matched %s within %g s" % (" showing" if showing else "",
                                                                            what or _what(pred), TIMEOUT),
                                  tree_of=root or self.app, showing=showing)
            time.sleep(0.05)

    def control(self, outlet):
        return self.find(lambda a: a.description == outlet, what="the control %s" % outlet)

    def item(self, role, name):
        return self.find(lambda a: a.getRole() == role and a.name == name,
                         what="a %s named %r" % (pyatspi.Atspi.role_get_name(role), name))

    def window(self, title):
        """Gives the X focus to one of the face's windows by its title."""
        debug(self.start, "window " + title)
        # --all: xdotool matches any one of the conditions unless told so.
        # A search ends with nothing, and a focus fails, when the window (or
        # another of the display) goes meanwhile (an X error): a window of
        # that title that is closing is not the one meant, so both are
        # tried again until the deadline.
        deadline = time.monotonic() + TIMEOUT
        while True:
            ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                                  "^%s$" % title], capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
            if ids and subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], capture_output=True,
                                      timeout=TIMEOUT).returncode == 0:
                return
            if time.monotonic() > deadline:
                raise self.failed("no window %s of %s within %g s; its windows: %s" % (title, self.name, TIMEOUT,
                                                                                     self.windows()))
            time.sleep(0.05)

    def windows(self):
        """The titles of the face's visible windows."""
        ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                              ""], capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        titles = [subprocess.run(["xdotool", "getwindowname", i], capture_output=True, text=True,
                                 timeout=TIMEOUT).stdout.strip() for i in ids]
        return ", ".join(repr(t) for t in titles) or "none"

    def shot(self, title, name):
        """With PDE_DIALOG_PICTURES set (make pictures), a screenshot of a
        window into that folder."""
        folder = os.environ.get("PDE_DIALOG_PICTURES")
        if not folder:
            return
        ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                              "^%s$" % title], capture_output=True, text=True).stdout.split()
        subprocess.check_call(["/usr/bin/import", "-window", ids[-1], os.path.join(folder, name + ".png")])

    def click(self, accessible):
        debug(self.start, "click %s %s" % (accessible.description, accessible.name))
        x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.check_call(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])

    def pick(self, popup, title):
        """Picks an item of a pop-up (a combo box) by its title."""
        self.click(self.control(popup))
        self.click(self.item(pyatspi.ROLE_MENU_ITEM, title))
        self.wait("pick", popup=popup, item=title)

    def open_tab(self, printer):
        """Waits for the printer's panel in the face's print dialog and
        makes its tab current."""
        self.wait("panel", printer=printer, name="Job Accounting")
        self.window("Print")
        self.click(tab(self, "Job Accounting"))
        self.wait("show")

    def typing_filtered(self):
        """Types refused characters among admitted ones into the account
        ID, as every face's panel filters it: only the admitted ones stay,
        and the bell rings once for each refused one. The field."""
        field = self.control("UserIDBox")
        self.retype(field, "ab@c*d")
        self.wait("edit", field="UserIDBox", text="abcd")
        if self.text(field) != "abcd":
            raise self.failed("the account ID holds %r, not the admitted characters only" % self.text(field))
        beeps = [e for e in self.events("beep") if e["field"] == "UserIDBox"]
        if len(beeps) != 2:
            raise self.failed("%d beeps for two refused characters" % len(beeps))
        return field

    def retype(self, field, text):
        """Clicks into a field, selects all, deletes it and types text."""
        self.click(field)
        self.key("ctrl+a", "BackSpace")
        self.type(text)

    def type(self, text):
        if text:
            subprocess.check_call(["xdotool", "type", "--delay", "5", text])

    def key(self, *keys):
        subprocess.check_call(["xdotool", "key", "--delay", "5"] + list(keys))

    def text(self, accessible):
        return accessible.queryText().getText(0, -1)

    def criticals(self):
        """The GLib and GTK criticals and warnings the face caused."""
        return [line.strip() for line in self.stderr if ("-CRITICAL **" in line or "-WARNING **" in line) and
                not any(own in line for own in GTK_OWN_CRITICALS)]

    def finish(self):
        try:
            status = self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            e = self.failed("%s did not end within %g s" % (self.name, TIMEOUT))
            self.proc.kill()
            raise e
        self._stderr_done.wait(TIMEOUT)
        if status != 0:
            sys.stdout.write("".join(self.stderr)[-int(os.environ.get("PDE_DIALOG_STDERR", "6000")):])
        if self.criticals():
            raise Failed("%s reported:\n  %s" % (self.name, "\n  ".join(self.criticals())))
        return status

    def kill(self):
        """Ends the face; called in a case's finally, it first adds what the
        face showed to the failure that ends the case, if one does."""
        failure = sys.exc_info()[1]
        if isinstance(failure, Exception):
            try:
                self.annotate(failure)
            except Exception as e:  # the face is ended and its folder removed all the same
                failure.add_note("-- %s's trace could not be shown: %s" % (self.name, e))
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.desktop, ignore_errors=True)


class Dialog(Face):
    """pdedialog printing `doc`, the queue `printer` selected."""

    def __init__(self, dialog, plugin, cupsd, doc, printer, *more):
        super().__init__([dialog, "--trace", "--server", cupsd.server, "--printer", printer, "--plugin", plugin,
                          "--lang", "en", "--user-name", "Dialog Test"] + list(more) + [doc], "pdedialog")


class Agent(Face):
    """pdeagent following the jobs of `cupsd`, with its options `more`
    (--once, --job ID); `env` adds to its environment (PDEAGENT_EVENTS)."""

    def __init__(self, agent, plugin, cupsd, *more, env=None):
        super().__init__([agent, "--trace", "--server", cupsd.server, "--plugin", plugin, "--lang", "en",
                          "--user-name", "Agent Test"] + list(more), "pdeagent", env)

    def job_window(self, job):
        """Waits for the window of a job and gives it the focus."""
        opened = self.wait("job-window", job=job, open=True)
        self.window(opened["title"])
        return opened

    def button(self, name):
        return self.find(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name,
                         what="a push button named %r" % name)

    def end(self):
        """Ends a following agent as the session's end does (SIGTERM)."""
        if self.proc.poll() is None:
            self.proc.terminate()
        return self.finish()


def tab(face, name):
    return face.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == name, what="a page tab named %r" % name)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def tabs_named(face, name):
    """The face's page tabs of that name, shown or not."""
    return pyatspi.findAllDescendants(face.application(), lambda a: a is not None and
                                      a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == name)


def tab_shows(face, name):
    """Whether a page tab of that name shows in the face's windows."""
    return any(showing(t) for t in tabs_named(face, name))
