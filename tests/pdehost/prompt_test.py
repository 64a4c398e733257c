#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Drives pdehost's interactive prompt through a pseudo-terminal: a mistake
inside the confirmation window keeps the window, and "type FIELD" on a
secure field reads the text with echo off, so it never reaches the screen;
a refused submit is only said; the prompt edits lines and recalls them
(the line-editing library is loaded when the prompt is interactive).
Usage: prompt_test.py PDEHOST PLUGIN SOURCE_DIR"""
import os, pty, select, signal, sys, termios, time

host, plugin, src = sys.argv[1:4]
SECRET = "Zq9pw"
LINE_EDITING = os.path.exists("/usr/include/editline/readline.h")


def wait_for_raw_mode(fd, timeout=2):
    """Line editing reads the terminal in non-canonical mode and may show
    its prompt before it switches; a Ctrl-D that arrives still in canonical
    mode reaches it as a NUL byte, not as the end. So the end is sent once
    the terminal has switched."""
    end = time.time() + timeout
    while time.time() < end and termios.tcgetattr(fd)[3] & termios.ICANON:
        time.sleep(0.01)


def run(lines):
    """Feeds the lines one at a time, each after the prompt it answers, and
    answers what the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(host, [host, "--plugin", plugin, "--user-name", "T", "--lang", "en",
                        "--ppd", os.path.join(src, "samples/ppd/JobAccounting.ppd")])
    seen = b""
    answered = 0  # how much of the output the lines sent so far answer

    def read_until(marks, timeout=30):
        """Reads until the output after `answered` ends with a mark."""
        nonlocal seen
        end = time.time() + timeout
        while time.time() < end:
            if len(seen) > answered and any(seen.endswith(m) for m in marks):
                return True
            r, _, _ = select.select([fd], [], [], 0.2)
            if r:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the program has ended
                    return False
                if not chunk:
                    return False
                seen += chunk
        return False

    prompts = [b"> ", b"(typing is not shown): "]
    for line in lines + ["\x04"]:
        if not read_until(prompts):
            break
        answered = len(seen)
        if line == "\x04" and LINE_EDITING:
            wait_for_raw_mode(fd)
        os.write(fd, line.encode() + (b"" if line == "\x04" else b"\n"))
    read_until([b"never"], timeout=5)
    # A program that missed a line still waits for one: it is ended, so the
    # test fails instead of hanging.
    deadline = time.time() + 10
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.time() > deadline:
            os.kill(pid, signal.SIGKILL)
            _, status = os.waitpid(pid, 0)
            break
        time.sleep(0.05)
    os.close(fd)
    return seen.decode("utf-8", "replace"), os.waitstatus_to_exitcode(status)


failures = []
def check(name, ok, shown):
    if not ok:
        failures.append(name)
        print("FAIL %s; the terminal showed:\n%s" % (name, shown))

out, status = run(["open", "print", "frobnicate", "save", "help", "click OKButton"])
check("a typo in the window keeps it", "unknown command" in out and "refused while the confirmation window is open" in out
      and "< print" in out and out.count("pdehost (window)> ") >= 3, out)
check("help in the window lists the commands", "pick POPUP TITLE|#N" in out, out)
# The window's event belongs to the line that opened it: it is shown before
# the window's first prompt, not after the next line.
window = out.find('! window open "Confirm Job Accounting"')
check("the window opens where print opened it", 0 <= window < out.find("pdehost (window)> "), out)
check("the prompt exits 0", status == 0, out)

# A submit that makes no job is said at the prompt, and the prompt still
# exits 0 (a script would end with 3).
out, status = run(["open", "submit Q doc.prn", "name"])
check("a refused submit at the prompt is a message", "refused submit: save the values first" in out
      and "Job Accounting" in out.split("refused submit:")[1] and status == 0, out)

out, status = run(["open", "type EnterPWBox", SECRET, "paste ConfirmPWBox", SECRET, "save", "controls"])
check("a secret typed at the prompt is not shown", SECRET not in out and "typing is not shown" in out, out)
check("the typed secrets reached the fields", 'EnterPWBox class="SecureTextField" text="********"' in out
      and out.count("  YES") >= 3, out)

# The up arrow recalls the line before, when the line-editing library is
# there: "open" runs twice.
if LINE_EDITING:
    out, status = run(["open", "\x1b[A"])
    check("the up arrow recalls the line before", out.count("panels = ") == 2 and "unknown" not in out, out)

sys.exit(1 if failures else 0)
