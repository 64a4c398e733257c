# SPDX-License-Identifier: Apache-2.0
"""The print dialog driven as a user would: a private cupsd with two
queues, pdedialog started with --trace, real X input through xdotool, and
the widgets read back through the accessibility bus (AT-SPI).
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import shutil
import sys
import tempfile
import time

ATTRS, DIALOG, PLUGIN, SRC = sys.argv[1:5]
TOOLS = os.path.dirname(ATTRS)  # cups_ready is built beside ipp_job_attrs

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import answer_server  # noqa: E402
import gtkface  # noqa: E402
import testbed  # noqa: E402

pyatspi = None  # the accessibility bindings, once their bus answers (main)


Failed = gtkface.Failed
tab, showing = gtkface.tab, gtkface.showing


def Dialog(cupsd, doc, printer):
    return gtkface.Dialog(DIALOG, PLUGIN, cupsd, doc, printer)


# ---------------------------------------------------------------------------
# The cases

def typing_pin_layout_and_cancel(cupsd, doc):
    """Refused characters leave only the admitted ones and ring the bell;
    the PIN-code account type swaps the groups; Cancel sends nothing."""
    d = Dialog(cupsd, doc, "Q")
    try:
        if d.wait("start")["dumpable"]:
            raise Failed("pdedialog can be dumped or attached to by any process of the user")
        d.open_tab("Q")
        field = d.typing_filtered()
        d.shot("Print", "dialog-accounting")

        d.pick("JobAccountTypePopUp", "PIN Code")
        pin = d.control("PINCodePWBox")
        if showing(field):
            raise Failed("the account group still shows under the PIN-code account type")
        d.click(pin)
        d.type("8642@")
        d.wait("edit", field="PINCodePWBox", accepted=False)
        d.shot("Print", "dialog-pincode")
        shown = d.text(pin)
        if "8642" in shown or len(shown) != 4:
            raise Failed("the PIN code field shows %r" % shown)

        d.window("Print")
        d.key("Escape")
        d.wait("cancel")
        if d.finish() != 0:
            raise Failed("Cancel did not end with status 0")
        if cupsd.jobs():
            raise Failed("Cancel sent a job: %s" % cupsd.jobs())
        trace = "".join(d.raw)
        if "8642" in trace:
            raise Failed("the trace shows the PIN code")
    finally:
        d.kill()


def password_alert_confirmation_and_job(cupsd, doc):
    """A mismatched password pair shows the PPD's warning and the dialog
    stays open; then the confirmation window, with a corrected ID and OK,
    and the job reaches cupsd with that ID and no visible secret."""
    d = Dialog(cupsd, doc, "Q")
    try:
        d.open_tab("Q")
        d.key("alt+h")
        page = d.wait("help")
        if not page["page"].endswith(".html"):
            raise Failed("the help call opened %r" % page["page"])
        # No viewer is set for HTML here: the window says so.
        if page["opened"]:
            raise Failed("a viewer opened the help page")
        d.wait("error", text="The help page cannot be opened")
        d.find(lambda a: a.getRole() == pyatspi.ROLE_ALERT)
        d.key("Return")
        d.wait("error-closed")
        for outlet, text in (("UserIDBox", "bob"), ("EnterPWBox", "Zq9pw"), ("ConfirmPWBox", "Zq9px")):
            d.retype(d.control(outlet), text)
            d.wait("edit", field=outlet, accepted=True, text="bob" if outlet == "UserIDBox" else "********")
        d.key("alt+p")
        alert = d.wait("alert")
        if "must match" not in alert["text"]:
            raise Failed("the alert says %r" % alert["text"])
        d.find(lambda a: a.getRole() == pyatspi.ROLE_ALERT)
        d.shot("Job Accounting", "dialog-alert")
        d.window("Job Accounting")
        d.key("Return")
        d.wait("alert-closed")
        d.wait("save", result=False)
        if d.text(d.control("UserIDBox")) != "bob":
            raise Failed("the account ID was lost after the alert")

        d.window("Print")
        d.retype(d.control("ConfirmPWBox"), "Zq9pw")
        d.key("alt+p")
        opened = d.wait("window", open=True)
        field = d.control("p_UserIDBox")
        if d.text(field) != "bob":
            raise Failed("the confirmation window shows the ID %r" % d.text(field))
        d.window(opened["title"])
        d.retype(field, "alice")
        d.wait("edit", field="p_UserIDBox", text="alice")
        d.shot(opened["title"], "dialog-window")
        d.key("Return")
        d.wait("window", open=False)
        job = d.wait("job", printer="Q", ok=True)
        if d.finish() != 0:
            raise Failed("printing did not end with status 0")
        if "Zq9pw" in "".join(d.raw):
            raise Failed("the trace shows the password")
        for user in ("root", "someone-else"):
            attrs = cupsd.job_attrs(user, job["id"])
            for secret in ("Zq9pw", "AccountPassword", "ConfirmAcctPassword", "job-password"):
                if secret in attrs:
                    raise Failed("%s shows to %s:\n%s" % (secret, user, attrs))
        attrs = cupsd.job_attrs("root", job["id"])
        for line in ("job-account-id (nameWithoutLanguage) = alice", "AccountID (nameWithoutLanguage) = alice",
                     "AccountType (nameWithoutLanguage) = Accounting"):
            if line not in attrs.splitlines():
                raise Failed("the job lacks %r:\n%s" % (line, attrs))
        # What GTK's own tabs collected travels too.
        if not any(line.startswith("media ") for line in attrs.splitlines()):
            raise Failed("the job has no media from the Page Setup tab:\n%s" % attrs)
    finally:
        d.kill()


def queue_without_account_id(cupsd, doc):
    """A queue whose PPD has no AccountID shows no panel tab; the other
    queue, picked in the list, does."""
    d = Dialog(cupsd, doc, "N")
    try:
        d.wait("panel", printer="N", name=None)
        d.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "General")
        if gtkface.tab_shows(d, "Job Accounting"):
            raise Failed("a Job Accounting tab shows for a queue without AccountID")
        # Picking the other queue in the list brings its panel.
        d.window("Print")
        d.click(d.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "Q"))
        d.wait("panel", printer="Q", name="Job Accounting")
        tab(d, "Job Accounting")
        d.key("Escape")
        d.wait("cancel")
        d.finish()
    finally:
        d.kill()


def unreadable_ppd_is_told_in_the_tab(cupsd, doc):
    """A queue whose PPD libcups cannot read: its tab says why there is no
    panel, naming the queue (not a temporary copy) and libcups's reason."""
    d = Dialog(cupsd, doc, "U")
    try:
        want = "The PPD of the queue U cannot be read: Missing PPD-Adobe-4.x header (line 1)."
        message = d.wait("message")
        if message["secondary"] != want:
            raise Failed("the tab says %r" % message["secondary"])
        d.window("Print")
        d.click(tab(d, "Job Accounting"))
        d.find(lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == want)
        d.key("Escape")
        d.wait("cancel")
        d.finish()
    finally:
        d.kill()


def pdf_through_the_filters(cupsd, doc):
    """A PDF printed to a PostScript printer (the sample PPD names no
    filter) is converted by the scheduler's filters: the device receives
    PostScript, as it does for lp; --raw would send it as it stands."""
    pdf = os.path.join(SRC, "tests/data/page.pdf")
    d = gtkface.Dialog(DIALOG, PLUGIN, cupsd, pdf, "S")
    try:
        d.open_tab("S")
        d.retype(d.control("EnterPWBox"), "")
        d.key("alt+p")
        job = d.wait("job", printer="S", ok=True)
        if d.finish() != 0:
            raise Failed("printing did not end with status 0")
        deadline = time.monotonic() + gtkface.TIMEOUT
        while (got := cupsd.received("S", job["id"])) is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if got is None:
            raise Failed("the backend received nothing")
        if got.env.get("CONTENT_TYPE") != "application/pdf" or not got.document.startswith(b"%!PS"):
            raise Failed("the backend received %s as %r" % (got.env.get("CONTENT_TYPE"), got.document[:40]))
    finally:
        d.kill()


def a_ppd_option_named_like_copies(cupsd, doc):
    """A PPD option named like a standard job attribute ("copies", default
    7) never overrides what the General tab says (one copy)."""
    d = Dialog(cupsd, doc, "C")
    try:
        d.open_tab("C")
        d.key("alt+p")
        opened = d.wait("window", open=True)
        d.window(opened["title"])
        d.key("Return")
        job = d.wait("job", printer="C", ok=True)
        d.finish()
        deadline = time.monotonic() + gtkface.TIMEOUT
        while (got := cupsd.received("C", job["id"])) is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if got is None:
            raise Failed("the backend received nothing")
        copies, options = got.argv[3], got.argv[4]
        if copies != "1" or "copies=7" in options:
            raise Failed("the job went with %s copies and options %s" % (copies, options))
    finally:
        d.kill()


def advanced_tab_tells_the_same_story(cupsd, doc):
    """GTK's Advanced tab shows the panel's own PPD options too: "No
    Accounting" picked there, and "Confirm Account Before Printing"
    unchecked, reach the panel when its tab is shown again; the job goes
    as no accounting, without the confirmation window."""
    d = Dialog(cupsd, doc, "Q")
    try:
        d.wait("panel", printer="Q", name="Job Accounting")
        d.window("Print")
        d.click(tab(d, "Advanced"))
        d.click(d.find(lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and a.name == "Account ID and Password"))
        d.click(d.find(lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "No Accounting"))
        d.click(d.find(lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX and a.name == "Confirm Account Before Printing"))
        d.click(tab(d, "Job Accounting"))
        d.wait("show")
        for option, choice in (("AccountType", "None"), ("JACPopupEnable", "False")):
            d.wait("advanced", option=option, choice=choice)
        if d.control("UserIDBox").getState().contains(pyatspi.STATE_ENABLED):
            raise Failed("the panel still asks for an account ID under No Accounting")
        d.key("alt+p")
        job = d.wait("job", printer="Q", ok=True)
        d.finish()
        if d.events("window"):
            raise Failed("the confirmation window opened although the Advanced tab turned it off")
        if job["options"].get("AccountType") != "None" or job["options"].get("JACPopupEnable") != "False":
            raise Failed("the job went with %s" % job["options"])
    finally:
        d.kill()


def errors_inside_the_window(cupsd, doc):
    """A server that cannot be reached, a --printer the server does not
    have, and a server that breaks off its answer (not a printer that does
    not exist) are told in the window, over the dialog."""
    broken = answer_server.Running("close", os.path.join(SRC, "tests/data/cups-queue.ppd"))
    try:
        errors_told(cupsd, doc, broken.server)
    finally:
        broken.stop()


def cancel_while_the_ppd_comes(cupsd, doc):
    """Cancel while the printer's PPD still comes, slowly and without end:
    the dialog ends at once (the download is given up, not waited for to
    its deadline), and its partial copy goes with it."""
    slow = answer_server.Running("slow-ppd", os.path.join(SRC, "tests/data/cups-queue.ppd"))
    tmp = tempfile.mkdtemp(prefix="pdedialog.")
    try:
        d = gtkface.Face([DIALOG, "--trace", "--server", slow.server, "--printer", "Q", "--plugin", PLUGIN, "--lang",
                          "en", doc], "pdedialog", env={"TMPDIR": tmp})
        try:
            testbed.wait_for("the PPD's download", lambda: any(os.path.getsize(os.path.join(tmp, f)) for f in os.listdir(tmp)),
                             gtkface.TIMEOUT, ended=lambda: d.proc.poll() is not None)
            d.window("Print")
            d.key("Escape")
            d.wait("cancel")
            d.finish()
        finally:
            d.kill()
        if os.listdir(tmp):
            raise Failed("pdedialog left %s" % os.listdir(tmp))
    finally:
        slow.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def errors_told(cupsd, doc, broken):
    for server, printer, said in (("/nonexistent/cups.sock", "Q", "The print server /nonexistent/cups.sock cannot be reached"),
                                  (cupsd.server, "NoSuchQueue", "The printer NoSuchQueue does not exist"),
                                  (broken, "Q", "The print server %s did not answer for the printer Q" % broken)):
        d = gtkface.Face([DIALOG, "--trace", "--server", server, "--printer", printer, "--plugin", PLUGIN, "--lang", "en",
                          doc], "pdedialog")
        try:
            d.wait("error", text=said)
            d.find(lambda a: a.getRole() == pyatspi.ROLE_ALERT)
            d.key("Return")
            d.wait("error-closed")
            d.window("Print")
            d.key("Escape")
            d.wait("cancel")
            d.finish()
        finally:
            d.kill()


def main():
    global pyatspi
    with testbed.Testbed() as bed:
        # The scheduler on its own socket alone: no port to find free.
        cupsd = testbed.Cupsd(bed, TOOLS)
        cupsd.queue("Q", os.path.join(SRC, "tests/data/cups-queue.ppd"))
        cupsd.queue("N", os.path.join(SRC, "samples/ppd/NoAccountID.ppd"))
        cupsd.queue("S", os.path.join(SRC, "samples/ppd/JobAccounting-NoPopup.ppd"), device="record")
        # lpadmin refuses a PPD libcups cannot read; the scheduler serves
        # the queue's file as it finds it.
        cupsd.queue("U", os.path.join(SRC, "samples/ppd/NoAccountID.ppd"))
        shutil.copyfile(os.path.join(SRC, "tests/data/broken.ppd"), os.path.join(cupsd.dir, "ppd", "U.ppd"))
        # The queue's PPD with an option of its own named "copies".
        with open(os.path.join(SRC, "tests/data/cups-queue.ppd")) as f:
            ppd = f.read().replace("*OpenGroup: JobAccounting/Job Accounting\n",
                                   "*OpenUI *copies/Copies: PickOne\n*Defaultcopies: 7\n*copies 1/1: \"\"\n"
                                   "*copies 7/7: \"\"\n*CloseUI: *copies\n*OpenGroup: JobAccounting/Job Accounting\n", 1)
        copies = os.path.join(bed.tempdir("pdeppd."), "copies.ppd")
        with open(copies, "w") as f:
            f.write(ppd)
        cupsd.queue("C", copies, device="record")
        testbed.desktop(bed)
        pyatspi = gtkface.use_accessibility()
        doc = os.path.join(cupsd.dir, "doc.txt")
        with open(doc, "w") as f:
            f.write("raw document\n")
        cases = (typing_pin_layout_and_cancel, queue_without_account_id, password_alert_confirmation_and_job,
                 unreadable_ppd_is_told_in_the_tab, pdf_through_the_filters, a_ppd_option_named_like_copies, advanced_tab_tells_the_same_story,
                 errors_inside_the_window, cancel_while_the_ppd_comes)
        status = testbed.run_cases(cases, cupsd, doc, failures=(Failed,))
    return status


testbed.main(main)
