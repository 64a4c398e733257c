# SPDX-License-Identifier: Apache-2.0
"""What pdehost and pdeagent --list say when the print server breaks off,
answers garbage, answers attributes of the wrong syntax, stalls, drips,
claims a huge answer or sends a PPD that never ends, when the queue or its
PPD does not exist, and when no server runs: each case its own words and
exit status, no temporary file left, and a stalled server given up at the
request's deadline (PDE_TEST_REQUEST_SECONDS, short here). A SIGTERM
during a PPD download ends the program and takes the partial file away.
Usage: server_answers_test.py HOST AGENT PLUGIN SRC
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import signal
import socket
import subprocess
import sys

HOST, AGENT, PLUGIN, SRC = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import answer_server  # noqa: E402
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
DEADLINE = 2  # seconds: the programs' whole-request deadline where a case stalls
# A case that expects an answer gets a deadline no loaded machine reaches,
# so that only the stalling cases depend on the clock.
ANSWERED_WITHIN = 60
STALLED = "no complete answer came within %d s" % DEADLINE
NO_HTTP = "what came back was no HTTP answer, or nothing before the connection closed"

# case: (pdehost's status and words, pdeagent --list's status and words)
CASES = {
    "ok": ((0, ""), (0, "no held jobs of")),
    "not-http": ((2, "the PPD of the queue Q could not be fetched: " + NO_HTTP),
                 (3, "did not list the jobs: " + NO_HTTP)),
    "not-ipp": ((2, "the PPD of the queue Q cannot be read: "), (3, "did not list the jobs: its answer was no IPP message")),
    "close": ((2, "the PPD of the queue Q could not be fetched: the print server closed the connection before it was "
               "complete"), (3, "did not list the jobs: it closed the connection before its answer was complete")),
    # the hint names the server it was given, so only its end is fixed here;
    # this server acts on whatever it is sent without asking who sends it,
    # so its queue's held jobs are left, with the command that says why
    "syntax": ((0, ""), (0, " --enable Q says what to add)")),
    "silence": ((2, "the PPD of the queue Q could not be fetched: " + STALLED), (3, "did not list the jobs: " + STALLED)),
    "drip": ((2, "the PPD of the queue Q could not be fetched: " + STALLED), (3, "did not list the jobs: " + STALLED)),
    "huge": ((2, "the PPD of the queue Q could not be fetched: the print server says it is 10240 MiB long"),
             (3, "did not list the jobs: " + STALLED)),
    "endless-ppd": ((2, "the PPD of the queue Q could not be fetched: it is longer than 16 MiB"), None),
    "no-ppd": ((2, "pdehost: the queue Q has no PPD"), None),
    "no-queue": ((2, "pdehost: unknown destination Q"), None),
    "auth": ((2, "the PPD of the queue Q could not be fetched: the print server wants a password for it"), None),
}


class Failed(Exception):
    pass


def AnswerServer(bed, case):
    server = answer_server.Running(case, PPD)
    bed.defer(server.stop)
    return server


def run(bed, argv, tmp, deadline=ANSWERED_WITHIN):
    env = dict(os.environ, PDE_TEST_REQUEST_SECONDS=str(deadline), TMPDIR=tmp)
    env.pop("CUPS_SERVER", None)
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout + p.stderr


def host_argv(server):
    return [HOST, "--plugin", PLUGIN, "--lang", "en", "--server", server, "--printer", "Q", "-"]


def agent_argv(server):
    return [AGENT, "--plugin", PLUGIN, "--lang", "en", "--server", server, "--list"]


def check(what, got, expected, tmp):
    status, out = got
    if status != expected[0] or expected[1] not in out:
        raise Failed("%s: status %d, said %r; expected %d and %r" % (what, status, out, expected[0], expected[1]))
    left = os.listdir(tmp)
    if left:
        raise Failed("%s: left %s in the temporary folder" % (what, left))


def each_answer(bed):
    """Every case of the table, through both faces."""
    tmp = bed.tempdir("pdeanswers.")
    failures = []
    for case, (host, agent) in CASES.items():
        server = AnswerServer(bed, case)
        for face, argv, expected in (("pdehost", host_argv, host), ("pdeagent --list", agent_argv, agent)):
            if expected is None:
                continue
            try:
                deadline = DEADLINE if STALLED in expected[1] else ANSWERED_WITHIN
                check("%s against %s" % (face, case), run(bed, argv(server.server), tmp, deadline), expected, tmp)
            except Failed as e:
                failures.append(str(e))
        server.stop()
    if failures:
        raise Failed("\n".join(failures))


def no_server(bed):
    """A port nothing listens on: the words say so, not "Host is down"."""
    tmp = bed.tempdir("pdeanswers.")
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    server = "127.0.0.1:%d" % s.getsockname()[1]
    s.close()
    words = "cannot reach the print server %s: no print server runs there (connection refused)" % server
    check("pdehost", run(bed, host_argv(server), tmp), (2, words), tmp)
    check("pdeagent --list", run(bed, agent_argv(server), tmp), (3, words), tmp)


def sigterm_during_download(bed):
    """SIGTERM while a PPD that never ends comes slowly: each face ends by
    the signal, and its partial copy is gone."""
    server = AnswerServer(bed, "slow-ppd")
    for face, argv in (("pdehost", host_argv), ("pdeagent --list", agent_argv)):
        tmp = bed.tempdir("pdeanswers.")
        env = dict(os.environ, TMPDIR=tmp)
        p = subprocess.Popen(argv(server.server), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env)
        bed.defer(lambda p=p: p.poll() is None and (p.kill(), p.wait()))

        def downloading():
            return any(os.path.getsize(os.path.join(tmp, f)) > 0 for f in os.listdir(tmp))
        testbed.wait_for("%s to be downloading the PPD" % face, downloading, testbed.START_WITHIN, ended=lambda: p.poll() is not None)
        p.send_signal(signal.SIGTERM)
        out = p.communicate()[0]
        if p.returncode != -signal.SIGTERM:
            raise Failed("%s: ended with %d after SIGTERM: %r" % (face, p.returncode, out))
        if os.listdir(tmp):
            raise Failed("%s: left %s after SIGTERM" % (face, os.listdir(tmp)))


def stalled_document_answer(bed):
    """A server that takes a job's document and then drips its answer:
    pdehost gives the document up at the deadline and cancels the job."""
    tmp = bed.tempdir("pdeanswers.")
    doc = os.path.join(tmp, "page.txt")
    with open(doc, "w") as f:
        f.write("a page\n")
    server = AnswerServer(bed, "stall-document")
    script = "open\nclear UserIDBox\ntype UserIDBox ann\nsave\nprint\nclick OKButton\nsubmit Q %s --raw\n" % doc
    env = dict(os.environ, PDE_TEST_REQUEST_SECONDS=str(DEADLINE))
    env.pop("CUPS_SERVER", None)
    p = subprocess.run(host_argv(server.server), input=script, capture_output=True, text=True, env=env)
    # (The script's status after a refused step is pdehost's own rule.)
    words = "refused submit: the document could not be sent: %s; job 3 canceled" % STALLED
    if words not in p.stdout + p.stderr:
        raise Failed("said %r; expected %r" % (p.stdout + p.stderr, words))


def main():
    with testbed.Testbed() as bed:
        return testbed.run_cases([each_answer, no_server, sigterm_during_download, stalled_document_answer], bed)


testbed.main(main)
