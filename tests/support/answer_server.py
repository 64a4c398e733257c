# SPDX-License-Identifier: Apache-2.0
"""A print server that answers as a broken or hostile scheduler would, for
the tests of what the faces say then.

    answer_server.py CASE [PPD]

listens on a loopback port, writes that port and a newline to standard
output once it listens (the sign a test waits for), and serves each
connection on a thread of its own until standard input closes or SIGTERM
comes. IPP requests (POST) and PPD downloads (GET /printers/QUEUE.ppd) are
answered as CASE says:

    ok          a queue Q with the PPD given, an empty job list
    not-http    bytes that are no HTTP answer, then the connection closed
    not-ipp     an HTTP answer whose body is no IPP message
    close       an answer cut short: the connection closes mid-message
    syntax      attributes of the wrong syntax (job-state-reasons as an
                integer and as no-value, job-state as a keyword, ...), a
                held job of the client's user, the PPD given
    silence     the request is read, and nothing ever comes back
    drip        an answer that never ends, one byte every half second
    huge        an answer that claims 10 GB and sends a little at a time
    endless-ppd a good printer answer, a PPD that never ends
    slow-ppd    a held job of the client's user, whose queue's PPD never
                ends and comes a line at a time
    no-ppd      the queue exists (Get-Printer-Attributes), its PPD is 404
    no-queue    every IPP request: client-error-not-found; the PPD is 404
    auth        the PPD download asks for a password (401)
    stall-document  a queue Q with the PPD given that takes a job
                (Create-Job, job 3) and its document, then drips the
                answer to the document; Cancel-Job is answered at once
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

CASE, PPD = None, b""

TAG_OPERATION, TAG_JOB, TAG_END, TAG_PRINTER = 0x01, 0x02, 0x03, 0x04
INTEGER, BOOLEAN, ENUM = 0x21, 0x22, 0x23
NO_VALUE = 0x13
TEXT, NAME, KEYWORD, URI, CHARSET, LANGUAGE = 0x41, 0x42, 0x44, 0x45, 0x47, 0x48


def attr(tag, name, *values):
    """One attribute, its further values with empty names."""
    out = b""
    for i, v in enumerate(values):
        if isinstance(v, int):
            v = struct.pack(">i", v) if tag != BOOLEAN else bytes([v])
        elif isinstance(v, str):
            v = v.encode()
        n = name.encode() if i == 0 else b""
        out += bytes([tag]) + struct.pack(">H", len(n)) + n + struct.pack(">H", len(v)) + v
    return out


def ipp(status, request_id, groups):
    out = struct.pack(">BBHI", 2, 0, status, request_id)
    out += bytes([TAG_OPERATION]) + attr(CHARSET, "attributes-charset", "utf-8") + \
        attr(LANGUAGE, "attributes-natural-language", "en")
    for tag, body in groups:
        out += bytes([tag]) + body
    return out + bytes([TAG_END])


def parse_request(body):
    """(operation, request id, {name: first value as bytes}) of an IPP request."""
    if len(body) < 8:
        return 0, 0, {}
    op, request_id = struct.unpack(">HI", body[2:8])
    values, i, name = {}, 8, b""
    while i < len(body):
        tag = body[i]
        i += 1
        if tag <= 0x0f:
            if tag == TAG_END:
                break
            continue
        n = struct.unpack(">H", body[i:i + 2])[0]
        if n:
            name = body[i + 2:i + 2 + n]
        i += 2 + n
        v = struct.unpack(">H", body[i:i + 2])[0]
        values.setdefault(name.decode(errors="replace"), body[i + 2:i + 2 + v])
        i += 2 + v
    return op, request_id, values


def printer_group(queue):
    return attr(NAME, "printer-name", queue) + attr(ENUM, "printer-state", 3) + \
        attr(URI, "printer-uri-supported", "ipp://localhost/printers/" + queue) + attr(ENUM, "printer-type", 0x1004)


def job(job_id, user, reasons):
    return attr(INTEGER, "job-id", job_id) + attr(URI, "job-printer-uri", "ipp://localhost/printers/Q") + \
        attr(NAME, "job-name", "report") + attr(NAME, "job-originating-user-name", user) + \
        attr(ENUM, "job-state", 4) + reasons + attr(KEYWORD, "job-hold-until", "indefinite")


def ipp_answer(op, request_id, values):
    user = values.get("requesting-user-name", b"nobody").decode(errors="replace")
    queue = values.get("printer-uri", b"/Q").decode(errors="replace").rsplit("/", 1)[-1] or "Q"
    if CASE == "no-queue":
        return ipp(0x0406, request_id, [])
    if op == 0x000a:  # Get-Jobs
        if CASE == "slow-ppd":
            return ipp(0, request_id, [(TAG_JOB, job(7, user, attr(KEYWORD, "job-state-reasons", "job-hold-until-specified")))])
        if CASE != "syntax":
            return ipp(0, request_id, [])
        return ipp(0, request_id, [
            (TAG_JOB, job(7, user, attr(INTEGER, "job-state-reasons", 12))),
            (TAG_JOB, job(8, user, attr(NO_VALUE, "job-state-reasons", b""))),
            (TAG_JOB, attr(KEYWORD, "job-id", "nine") + attr(INTEGER, "job-printer-uri", 1) +
             attr(INTEGER, "job-name", 3) + attr(KEYWORD, "job-state", "held") +
             attr(KEYWORD, "job-state-reasons", "none") + attr(NAME, "job-originating-user-name", user)),
        ])
    if op == 0x0009 and CASE == "syntax":  # Get-Job-Attributes
        return ipp(0, request_id, [(TAG_JOB, attr(INTEGER, "job-name", 5) + attr(NO_VALUE, "AccountID", b""))])
    if CASE == "syntax":
        return ipp(0, request_id, [(TAG_PRINTER, attr(KEYWORD, "printer-type", "class") +
                                    attr(INTEGER, "job-password-supported", 4, 8) +
                                    attr(KEYWORD, "job-account-id-supported", "yes") +
                                    attr(INTEGER, "printer-uri-supported", 1) + attr(ENUM, "printer-name", 2))])
    return ipp(0, request_id, [(TAG_PRINTER, printer_group(queue))])


def read_request(conn, buffered):
    """(method, path, body) of the next request; None at the end."""
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, data = data.split(b"\r\n\r\n", 1)
    lines = head.decode(errors="replace").split("\r\n")
    method, path = (lines[0].split(" ") + ["", ""])[:2]
    fields = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:] if ":" in l)}
    if fields.get("expect", "").lower() == "100-continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    body = b""
    if "content-length" in fields:
        n = int(fields["content-length"])
        while len(data) < n:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            data += chunk
        body, data = data[:n], data[n:]
    elif fields.get("transfer-encoding", "").lower() == "chunked":
        while True:
            while b"\r\n" not in data:
                data += conn.recv(65536)
            size, data = data.split(b"\r\n", 1)
            n = int(size.split(b";")[0], 16)
            while len(data) < n + 2:
                data += conn.recv(65536)
            body, data = body + data[:n], data[n + 2:]
            if n == 0:
                break
    return (method, path, body), data


def http(status, body, kind="application/ipp", extra=""):
    return ("HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%s\r\n" %
            (status, kind, len(body), extra)).encode() + body


def dribble(conn, data, every):
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(every)


def serve(conn):
    buffered = b""
    with conn:
        while True:
            request, buffered = read_request(conn, buffered)
            if request is None:
                return
            method, path, body = request
            if CASE == "silence":
                while conn.recv(65536):
                    pass
                return
            if CASE == "not-http":
                conn.sendall(b"\x00\x17\xffthis is no answer of a print server\r\n\r\n")
                return
            if CASE == "drip":
                dribble(conn, b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nX-Padding: " + b"x" * 100000, 0.5)
                return
            if method == "GET":
                if not path.endswith(".ppd"):
                    conn.sendall(http("404 Not Found", b"", "text/plain"))
                elif CASE in ("no-ppd", "no-queue"):
                    conn.sendall(http("404 Not Found", b"", "text/plain"))
                elif CASE == "auth":
                    conn.sendall(http("401 Unauthorized", b"", "text/plain", 'WWW-Authenticate: Basic realm="CUPS"\r\n'))
                elif CASE == "huge":
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10737418240\r\n\r\n")
                    dribble(conn, b"*PPD-Adobe: \"4.3\"\n" * 1000, 0.2)
                    return
                elif CASE == "endless-ppd":
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
                    line = b"*% this printer description never ends\n" * 1000
                    while True:
                        conn.sendall(line)
                elif CASE == "slow-ppd":
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
                    conn.sendall(b"*PPD-Adobe: \"4.3\"\n")
                    while True:
                        conn.sendall(b"*% this printer description comes slowly and never ends\n")
                        time.sleep(0.05)
                elif CASE == "close":
                    conn.sendall(http("200 OK", PPD or b"*PPD-Adobe: \"4.3\"\n" * 100, "text/plain")[:200])
                    return
                elif CASE == "not-ipp":
                    conn.sendall(http("200 OK", b"\x00\x01\x02\x03 no description", "text/plain"))
                else:
                    conn.sendall(http("200 OK", PPD, "text/plain"))
                continue
            op, request_id, values = parse_request(body)
            if CASE == "stall-document" and op == 0x0006:  # Send-Document
                dribble(conn, b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nX-Padding: " + b"x" * 100000, 0.5)
                return
            if CASE == "stall-document" and op == 0x0005:  # Create-Job
                conn.sendall(http("200 OK", ipp(0, request_id, [(TAG_JOB, attr(INTEGER, "job-id", 3))])))
                continue
            if CASE == "not-ipp":
                conn.sendall(http("200 OK", b"<html>no IPP here</html>"))
                continue
            answer = ipp_answer(op, request_id, values)
            if CASE == "close":
                conn.sendall(http("200 OK", answer + b"\x00" * 400)[:len(answer) // 2 + 100])
                return
            if CASE == "huge":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 10737418240\r\n\r\n")
                conn.sendall(answer[:-1] + bytes([TAG_PRINTER]))
                while True:
                    conn.sendall(attr(TEXT, "printer-info", "x" * 100))
                    time.sleep(0.2)
            conn.sendall(http("200 OK", answer))


class Running:
    """For a test: answer_server.py CASE started, its port read from its
    first line (testbed's bound on a start), stopped by stop() or when the
    test process ends (its standard input closes, or SIGTERM as the
    parent-death signal). `server` is what a face is given."""

    def __init__(self, case, ppd):
        import testbed  # beside this file
        self.name = "answer_server.py " + case
        self.proc = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--", sys.executable, os.path.abspath(__file__),
                                      case, ppd], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        try:
            self.port = int(testbed._read_line(self.proc.stdout.fileno(), "the answer server's port", self,
                                               testbed.START_WITHIN))
        except BaseException:
            self.stop()
            raise
        self.server = "127.0.0.1:%d" % self.port

    def output(self):
        return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.terminate()
        self.proc.wait()


def main():
    global CASE, PPD
    CASE = sys.argv[1]
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as f:
            PPD = f.read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    # Standard input closes with the test: the server goes with it.
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()

        def run(conn=conn):
            try:
                serve(conn)
            except OSError:  # the client went away
                pass
        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
