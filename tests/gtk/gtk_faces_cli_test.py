#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The GTK faces' command lines as a user types them, before and while a
display opens: pdedialog's "-" is called standard input in its messages,
never by the name of its private copy, which goes however the run ends;
both faces take --display as GTK programs take it (GTK 3.24 takes
"--display NAME" and "--display=NAME" and prefers it to DISPLAY), open the
display it names and name one they cannot open. A private X server (Xvfb)
is the one display started; the faces are given a print server that is
not there, so none is needed.
Usage: gtk_faces_cli_test.py PDEDIALOG PDEAGENT PLUGIN SOURCE_DIR
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import shutil
import subprocess
import sys

DIALOG, AGENT, PLUGIN, SRC = sys.argv[1:5]

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import gtkface  # noqa: E402
import testbed  # noqa: E402

NO_SERVER = "/nonexistent/cups.sock"


class Failed(Exception):
    pass


def run(argv, stdin=b"", **env):
    """A face run to its end without a display: its exit status and what it
    wrote on standard error."""
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run(argv, input=stdin, capture_output=True, timeout=30, env=dict(base, **env))
    return done.returncode, done.stderr.decode(errors="replace")


def no_display():
    """A display name no X server answers to here: no socket of its number,
    in the file system or the abstract namespace, and no lock."""
    with open("/proc/net/unix") as f:
        sockets = f.read()
    for n in range(9000, 9100):
        if not any(os.path.exists(p % n) for p in ("/tmp/.X11-unix/X%d", "/tmp/.X%d-lock")) and \
                "@/tmp/.X11-unix/X%d\n" % n not in sockets:
            return ":%d" % n
    raise Failed("every display from :9000 to :9099 is taken")


def before_the_display(tmp, display, doc):
    """What is refused before a display opens, or because it cannot, one
    row a case: the face's arguments, its standard input, its environment,
    the exit status and the first line on standard error."""
    nowhere = no_display()
    rows = (
        ("--display NAME", [DIALOG, "--display", nowhere, doc], b"", {}, 2,
         "pdedialog: cannot open the display " + nowhere),
        ("--display=NAME", [DIALOG, "--display=" + nowhere, doc], b"", {}, 2,
         "pdedialog: cannot open the display " + nowhere),
        ("pdeagent alike", [AGENT, "--display", nowhere, "--job", "1"], b"", {}, 2,
         "pdeagent: cannot open the display " + nowhere),
        ("--display over DISPLAY", [AGENT, "--display", nowhere, "--job", "1"], b"", {"DISPLAY": display}, 2,
         "pdeagent: cannot open the display " + nowhere),
        ("neither --display nor DISPLAY", [AGENT, "--job", "1"], b"", {}, 2,
         "pdeagent: cannot open the display (is DISPLAY set?)"),
        ("--display without its value", [DIALOG, doc, "--display"], b"", {}, 2, "pdedialog: --display needs a value"),
        ("an empty standard input", [DIALOG, "-"], b"", {}, 2,
         "pdedialog: standard input: the document is empty"),
        ("no folder for the copy of standard input", [DIALOG, "-"], b"text\n", {"TMPDIR": "/nonexistent"}, 2,
         "pdedialog: standard input: cannot make a temporary file in /nonexistent: No such file or directory"),
    )
    for name, argv, stdin, env, status, said in rows:
        got, err = run(argv[:1] + ["--plugin", PLUGIN, "--server", NO_SERVER] + argv[1:], stdin,
                       **dict({"TMPDIR": tmp}, **env))
        if got != status or err.splitlines()[:1] != [said] or "pdedialog-stdin" in err:
            raise Failed("%s: exit %d (want %d), standard error: %r" % (name, got, status, err))
    left = os.listdir(tmp)
    if left:
        raise Failed("the copy of standard input was left behind: %s" % left)


def on_the_display_named(tmp, display, doc):
    """With DISPLAY naming no display, --display NAME is the one each face
    opens: the agent gets as far as the print server, and the dialog shows
    itself and tells there that the server cannot be reached."""
    nowhere = no_display()
    for option in (["--display", display], ["--display=" + display]):
        got, err = run([AGENT, "--plugin", PLUGIN, "--server", NO_SERVER] + option + ["--job", "1"], DISPLAY=nowhere)
        if got != 3 or "pdeagent: cannot reach the print server " + NO_SERVER not in err:
            raise Failed("pdeagent %s: exit %d, standard error: %r" % (" ".join(option), got, err))
    d = gtkface.Face([DIALOG, "--trace", "--plugin", PLUGIN, "--server", NO_SERVER, "--display", display, doc],
                     "pdedialog", env={"DISPLAY": nowhere, "NO_AT_BRIDGE": "1", "TMPDIR": tmp})
    try:
        d.wait("dialog")
        d.wait("error", text="The print server %s cannot be reached" % NO_SERVER)
    finally:
        d.kill()


def main():
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("skipped: %s missing" % tool)
            return 77
    with testbed.Testbed() as bed:
        tmp = bed.tempdir("pdecli.")
        doc = os.path.join(bed.tempdir("pdecli-doc."), "doc.txt")
        with open(doc, "w") as f:
            f.write("a document\n")
        display = testbed.Display(bed).display
        cases = (before_the_display, on_the_display_named)
        return testbed.run_cases(cases, tmp, display, doc, failures=(Failed, subprocess.TimeoutExpired))


testbed.main(main)
