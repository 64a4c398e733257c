# SPDX-License-Identifier: Apache-2.0
"""One job road under every face: pdehost (a script, with --printer) and
pdedialog (real X input) print the same cases to queues of one private
cupsd, and what its recording backend receives of the panel's values (the
account choices, the account ID, job-account-id, job-password and its
encryption) must be the same from both, as must each refusal. The same
cases go through a GTK 3 program's own print dialog with the GTK 3
module too, whose job GTK sends: the backend must receive from it what it
receives from pdedialog's job on the same queue."""
import json
import os
import shlex
import subprocess
import sys
import time

ATTRS, HOST, DIALOG, PLUGIN, SRC = sys.argv[1:6]
TOOLS = os.path.dirname(ATTRS)

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import gtkface  # noqa: E402
import testbed  # noqa: E402

Failed = gtkface.Failed
# The tests' GTK 3 program and the module, where the module is built.
APP, MODULE = os.environ.get("PDE_PRINT_APP"), os.environ.get("PDE_GTK_MODULE")
PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
# What the backend is handed that the panel decides.
PANEL_KEYS = ("AccountType", "Permission", "AccountID", "job-account-id", "job-password", "job-password-encryption",
              "job-accounting-user-id")
# What must never travel as a job option.
SECRET_KEYS = ("AccountPassword", "ConfirmAcctPassword", "PINCode")

# name, queue defaults (lpadmin -o), account type picked (its title), the
# fields typed (an empty text clears the field), whether the confirmation
# window runs, and whether the job is refused.
CASES = [
    ("account ID and password", [], None, [("UserIDBox", "bob"), ("EnterPWBox", "Zq9pw"), ("ConfirmPWBox", "Zq9pw")],
     True, False),
    ("PIN code", [], "PIN Code", [("PINCodePWBox", "8642975")], False, False),
    ("no accounting", [], "No Accounting", [], False, False),
    ("the longest values", [], None,
     [("UserIDBox", "x" * 32), ("EnterPWBox", "Zq9pw123"), ("ConfirmPWBox", "Zq9pw123")], True, False),
    ("an account ID without a password", [], None, [("UserIDBox", "ann"), ("EnterPWBox", ""), ("ConfirmPWBox", "")],
     True, False),
    ("the queue's defaults conflict", ["AccountType=None", "Permission=Print"], None, [], False, True),
]


def panel_options(received):
    """The panel's options among what the backend was handed (argv[5])."""
    options = dict(o.partition("=")[::2] for o in shlex.split(received.argv[4]))
    for key in SECRET_KEYS:
        if key in options:
            raise Failed("%s travelled as a job option: %s" % (key, received.argv[4]))
    return {k: v for k, v in options.items() if k in PANEL_KEYS}


def by_pdehost(cupsd, queue, doc, case):
    name, _, kind, fields, window, _ = case
    lines = ["open"]
    if kind:
        lines.append('pick JobAccountTypePopUp "%s"' % kind)
    for field, text in fields:
        lines.append("clear " + field)
        if text:
            lines.append("type %s %s" % (field, text))
    lines += ["save", "print"] + (["click OKButton"] if window else []) + ["submit %s %s --wait=30" % (queue, doc)]
    done = subprocess.run([HOST, "--json", "--plugin", PLUGIN, "--lang", "en", "--user-name", "Faces Test", "--server",
                           cupsd.server, "--printer", queue, "-"], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, timeout=60)
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    submit = [a for a in answers if a.get("call") == "submit"]
    # A submit that made no job ends the script with 3.
    if len(submit) != 1 or done.returncode != (3 if submit[0]["result"] is False else 0):
        raise Failed("pdehost: exit %d: %s%s" % (done.returncode, done.stdout, done.stderr))
    if submit[0]["result"] is False:
        refusal = [e["refused"] for e in submit[0]["events"] if "refused" in e]
        return None, refusal[0].replace("submit: ", "", 1) if refusal else "(no reason)"
    return submit[0]["result"], None


def fill_and_print(face, queue, case, ready=None):
    """The case's entries typed into the tab of a face's print dialog,
    then Print (and OK in the confirmation window when it runs); `ready`
    waits for what the face must know before Print."""
    name, _, kind, fields, window, refused = case
    face.open_tab(queue)
    if ready:
        ready()
    if kind:
        face.pick("JobAccountTypePopUp", kind)
    for field, text in fields:
        face.retype(face.control(field), text)
        if text:
            face.wait("edit", field=field, accepted=True)
    face.key("alt+p")
    if window:
        opened = face.wait("window", open=True)
        face.window(opened["title"])
        face.key("Return")
        face.wait("window", open=False)


def by_dialog(cupsd, queue, doc, case):
    d = gtkface.Dialog(DIALOG, PLUGIN, cupsd, doc, queue)
    try:
        fill_and_print(d, queue, case)
        job = d.wait("job", printer=queue)
        if not job["ok"]:
            # The error message over the dialog, then Cancel.
            d.find(lambda a: a.getRole() == gtkface.pyatspi.ROLE_ALERT)
            d.key("Return")
            d.window("Print")
            d.key("Escape")
            d.wait("cancel")
            d.finish()
            return None, job["message"]
        if d.finish() != 0:
            raise Failed("pdedialog did not end with status 0")
        return job["id"], None
    finally:
        d.kill()


def received(cupsd, queue, job):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        r = cupsd.received(queue, job)
        if r is not None:
            return r
        time.sleep(0.1)
    raise Failed("the backend of %s never received job %s (jobs: %s)" % (queue, job, cupsd.jobs()))


def through(face, road, cupsd, queue, doc, case):
    """What a face's road made of the case: the panel's options the
    backend received, or the refusal's reason."""
    job, refusal = road(cupsd, queue, doc, case)
    if case[5] != (job is None):
        raise Failed("%s: %s" % (face, refusal if refusal else "job %s was sent" % job))
    return refusal if job is None else panel_options(received(cupsd, queue, job))


def by_module(cupsd, queue, doc, case):
    """The tests' small GTK 3 program printing through its own print
    dialog, the GTK 3 module bringing the tab: GTK sends the job."""
    refused = case[5]
    before = cupsd.newest_job(queue)
    env = {"GTK_MODULES": "jobaccounting-gtk-module", "GTK_PATH": os.path.dirname(os.path.dirname(MODULE)),
           "JOBACCOUNTING_GTK_MODULE_TRACE": "1", "CUPS_SERVER": cupsd.server,
           "PDE_PLUGIN_PATH": os.path.dirname(PLUGIN), "LANGUAGE": "en", "LANG": "C.UTF-8"}
    app = gtkface.Face([APP, os.path.join(cupsd.dir, queue + ".settings"), queue], "print_app", env=env)
    try:
        fill_and_print(app, queue, case, ready=lambda: app.wait("policy", printer=queue, asks=True))
        if refused:
            why = app.wait("refused", printer=queue)["why"]
            app.wait("error", text="The job was not sent to " + queue)
            app.key("Return")
            app.wait("error-closed")
            app.window("Print")
            app.key("Escape")
            app.wait("app-done", result="cancel")
            app.finish()
            return None, why
        app.wait("job-values", printer=queue)
        app.wait("app-done", result="apply")
        if app.finish() != 0:
            raise Failed("print_app did not end with status 0")
    finally:
        app.kill()
    deadline = time.monotonic() + 30
    while (job := cupsd.newest_job(queue)) in (None, before):
        if time.monotonic() > deadline:
            raise Failed("the module's job never reached %s" % queue)
        time.sleep(0.1)
    return job, None


def the_module_sends_what_pdedialog_sends(bed, doc):
    """Each case through pdedialog and through a GTK 3 program's own
    dialog with the module, to one queue: the backend receives the same
    panel values from both jobs, and both refuse the same case for the
    same reason."""
    # The policy the README gives: the module puts accounting only on the
    # jobs of a queue whose scheduler asks who makes and changes them.
    cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
    failed = 0
    for n, case in enumerate(CASES):
        name, defaults = case[:2]
        start = time.monotonic()
        queue = "M%d" % n
        cupsd.queue(queue, PPD, device="record")
        for d in defaults:
            cupsd.lp("lpadmin", "-p", queue, "-o", d)
        try:
            seen = {face: through(face, road, cupsd, queue, doc, case)
                    for face, road in (("pdedialog", by_dialog), ("module", by_module))}
            if seen["pdedialog"] != seen["module"]:
                raise Failed("the faces differ:\n  pdedialog %s\n  module    %s" % (seen["pdedialog"], seen["module"]))
            print("ok module: %s (%.1f s): %s" % (name, time.monotonic() - start, seen["module"]))
        except Failed as e:
            failed += 1
            print("FAIL module: %s: %s" % (name, testbed.describe(e)))
    return failed


def main():
    status = 0
    with testbed.Testbed() as bed:
        cupsd = testbed.Cupsd(bed, TOOLS)
        testbed.desktop(bed)
        gtkface.use_accessibility()
        doc = os.path.join(cupsd.dir, "doc.txt")
        with open(doc, "w") as f:
            f.write("raw document\n")
        passed = 0
        for n, case in enumerate(CASES):
            name, defaults = case[:2]
            start = time.monotonic()
            try:
                seen = {}
                for face, road in (("pdehost", by_pdehost), ("pdedialog", by_dialog)):
                    queue = "F%d%s" % (n, face[3])
                    cupsd.queue(queue, PPD, device="record")
                    for d in defaults:
                        cupsd.lp("lpadmin", "-p", queue, "-o", d)
                    seen[face] = through(face, road, cupsd, queue, doc, case)
                if seen["pdehost"] != seen["pdedialog"]:
                    raise Failed("the faces differ:\n  pdehost   %s\n  pdedialog %s" % (seen["pdehost"], seen["pdedialog"]))
                passed += 1
                print("ok %s (%.1f s): %s" % (name, time.monotonic() - start, seen["pdehost"]))
            except Failed as e:
                status = 1
                print("FAIL %s: %s" % (name, testbed.describe(e)))
        print("%d passed, %d failed" % (passed, len(CASES) - passed))
        if APP:
            if the_module_sends_what_pdedialog_sends(bed, doc):
                status = 1
        else:
            print("(the GTK 3 module is not built: its case is left out)")
    return status


testbed.main(main)
