#!/usr/bin/python3
"""The GTK faces' command lines as a user types them, before and while a
display opens: pdedialog's "-" is called standard input in its messages,
never by the name of its private copy, which goes however the run ends.
Usage: gtk_faces_cli_test.py PDEDIALOG PDEAGENT PLUGIN SOURCE_DIR"""
import os
import subprocess
import sys
import tempfile

DIALOG, AGENT, PLUGIN, SRC = sys.argv[1:5]

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import testbed  # noqa: E402


class Failed(Exception):
    pass


def run(argv, stdin=b"", **env):
    """A face run to its end without a display: its exit status and what it
    wrote on standard error."""
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run(argv, input=stdin, capture_output=True, timeout=30, env=dict(base, **env))
    return done.returncode, done.stderr.decode(errors="replace")


def before_the_display(tmp):
    """What is refused before any display is needed, one row a case: the
    face's arguments, its standard input, its environment, the exit status
    and the first line on standard error."""
    rows = (
        ("an empty standard input", [DIALOG, "-"], b"", {}, 2,
         "pdedialog: standard input: the document is empty"),
        ("no folder for the copy of standard input", [DIALOG, "-"], b"text\n", {"TMPDIR": "/nonexistent"}, 2,
         "pdedialog: standard input: cannot make a temporary file in /nonexistent: No such file or directory"),
    )
    for name, argv, stdin, env, status, said in rows:
        got, err = run(argv[:1] + ["--plugin", PLUGIN] + argv[1:], stdin, **dict({"TMPDIR": tmp}, **env))
        if got != status or err.splitlines()[:1] != [said] or "pdedialog-stdin" in err:
            raise Failed("%s: exit %d (want %d), standard error: %r" % (name, got, status, err))
    left = os.listdir(tmp)
    if left:
        raise Failed("the copy of standard input was left behind: %s" % left)


def main():
    with testbed.Testbed() as bed:
        tmp = bed.tempdir("pdecli.")
        cases = (before_the_display,)
        return testbed.run_cases(cases, tmp, failures=(Failed, subprocess.TimeoutExpired))


testbed.main(main)
