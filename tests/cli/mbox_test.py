#!/usr/bin/env python3
"""Drives `vornek flatten --mbox`: every message of an mbox must come out exactly as a
run on that message alone gives it, with the From_ lines, the empty lines between
messages and >From quoting byte for byte; in place, under the locks mail programs
take, a message appended meanwhile is never lost and a rewrite killed at any moment
leaves the old mbox or the new one.

The mbox is split here by its own reading of the rule (a message starts at a `From `
line at the start or right after an empty line; that empty line, and one that ends
the mbox, belong to no message), and each message is run through `vornek flatten`
alone: that is what the mbox run must give, except that a rewrite which would put a
`From ` line right after an empty line leaves the message unchanged.

Every wait is bounded: a hung vornek or writer fails the test.

Usage: mbox_test.py VORNEK FIXTURES [REALMAIL]
"""
import concurrent.futures
import fcntl
import hashlib
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

APPENDING = len(sys.argv) > 1 and sys.argv[1] == "--append"  # the writer process
VORNEK = None if APPENDING else os.path.abspath(sys.argv[1])
FIXTURES = None if APPENDING else os.path.abspath(sys.argv[2])
REALMAIL = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 and not APPENDING else None
TIMEOUT = 120  # seconds for any one run of vornek

passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {name}" + (f" ({detail})" if detail else ""), file=sys.stderr)


def vornek(*args, stdin=None, data=None):
    """(status, stdout, stderr) of one bounded run."""
    run = subprocess.run([VORNEK, *args], input=data, stdin=stdin, capture_output=True,
                         timeout=TIMEOUT)
    return run.returncode, run.stdout, run.stderr.decode(errors="replace")


def fixture(name):
    with open(os.path.join(FIXTURES, "flatten", name), "rb") as f:
        return f.read()


# --- the rule, read independently ------------------------------------------------
LINE = re.compile(rb"[^\n]*\n|[^\n]+\Z")


def is_empty(line):
    return line in (b"\n", b"\r\n")


def split_mbox(data):
    """[(message, separator)]; None when `data` does not start with a From_ line."""
    if not data:
        return []
    if not data.startswith(b"From "):
        return None
    lines = LINE.findall(data)
    messages = []
    current = []
    for i, line in enumerate(lines):
        if i > 0 and line.startswith(b"From ") and current and len(current) > 1 and \
                is_empty(current[-1]):
            messages.append((b"".join(current[:-1]), current[-1]))
            current = []
        current.append(line)
    if len(current) > 1 and is_empty(current[-1]):
        messages.append((b"".join(current[:-1]), current[-1]))
    else:
        messages.append((b"".join(current), b""))
    return messages


def starts_a_message(rewritten):
    """True when a line after the first starts with `From ` right after an empty line."""
    lines = LINE.findall(rewritten)
    return any(is_empty(lines[i - 1]) and lines[i].startswith(b"From ")
               for i in range(2, len(lines)))


def alone(message, command="flatten"):
    """What the mbox run must give for one message: its run alone."""
    status, out, _ = vornek(command, "-q", data=message)
    if status not in (0, 1):
        raise RuntimeError(f"vornek {command} alone exited {status}")
    if status == 0 and starts_a_message(out):
        return message, 1
    return out, status


def expected_mbox(data, workers=2, command="flatten"):
    parts = split_mbox(data)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda p: alone(p[0], command), parts))
    out = b"".join(r[0] + p[1] for r, p in zip(results, parts))
    return out, [r[1] for r in results]


def from_line(crlf=False, who="sender@example.com"):
    return b"From " + who.encode() + b" Sat Jan  1 00:00:00 2000" + (b"\r\n" if crlf else b"\n")


def quoted(message):
    """The message as mbox writers store it: lines that start with >*From get one more >."""
    return re.sub(rb"(?m)^(>*From )", rb">\1", message)


def mbox_of(messages):
    """An mbox as deliverers write it: From_ line, quoted message, an empty line."""
    out = []
    for m in messages:
        crlf = m.split(b"\n", 1)[0].endswith(b"\r")
        eol = b"\r\n" if crlf else b"\n"
        body = quoted(m)
        if not body.endswith(b"\n"):
            body += eol
        out.append(from_line(crlf) + body + eol)
    return b"".join(out)


# --- real mail -----------------------------------------------------------------
def real_mail():
    if not REALMAIL or not os.path.isdir(REALMAIL):
        print("skipped: real mail (../shared/realmail is absent)", file=sys.stderr)
        return
    messages = []
    for folder, _, files in sorted(os.walk(REALMAIL)):
        for name in sorted(files):
            if name.startswith(".") or name in ("README.txt", "LICENSES.txt"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                messages.append(f.read())
    data = mbox_of(messages)
    check("real mail: the mbox splits into its messages", len(split_mbox(data)) == len(messages))
    expected, statuses = expected_mbox(data)
    status, out, err = vornek("flatten", "--mbox", data=data)
    rewritten = statuses.count(0)
    check("real mail: exit 0", status == 0, err)
    check("real mail: every message as a run on it alone gives it", out == expected,
          first_difference(out, expected))
    check("real mail: the summary counts the messages",
          f"{len(messages)} messages: {rewritten} rewritten" in err, err)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "real.mbox")
        with open(path, "wb") as f:
            f.write(data)
        status, out, err = vornek("flatten", "--mbox", path)
        check("real mail: a file gives what standard input gives", out == expected)
        status, _, err = vornek("flatten", "--mbox", "-i", "-q", path)
        check("real mail: in place exits 0", status == 0, err)
        check("real mail: in place gives the same", read(path) == expected)
    print(f"real mail: {len(messages)} messages, {rewritten} rewritten")
    # strip-html reads each message of an mbox as flatten does.
    expected, statuses = expected_mbox(data, command="strip-html")
    status, out, err = vornek("strip-html", "--mbox", data=data)
    check("real mail, strip-html: exit 0", status == 0, err)
    check("real mail, strip-html: every message as a run on it alone gives it", out == expected,
          first_difference(out, expected))
    print(f"real mail, strip-html: {statuses.count(0)} rewritten")


def first_difference(a, b):
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return f"first difference at byte {at}: {a[at - 40:at + 40]!r} vs {b[at - 40:at + 40]!r}"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# --- edge cases ----------------------------------------------------------------
def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


WORKED = b"" if APPENDING else fixture("worked_example.eml")
SIGNED = b"" if APPENDING else fixture("signed.eml")
PLAIN = b"From: a@example.com\nSubject: plain\n\nplain text\n"


def multipart(text):
    return (b"From: a@example.com\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\n"
            b"Content-Type: text/plain\n\n" + text + b"--b\nContent-Type: text/html\n\n"
            b"<p>html</p>\n--b--\n")


# name, mbox, exit status, words on standard error, messages in it
EDGE_CASES = [
    ("empty file", b"", 1, "no messages", 0),
    ("no From line", b"Subject: x\n\nhello\n", 2, "not an mbox", None),
    ("an empty line before the first From line", b"\n" + mbox_of([WORKED]), 2, "not an mbox",
     None),
    ("one message", mbox_of([WORKED]), 0, "1 message: 1 rewritten", 1),
    ("rewritten, unchanged and rewritten", mbox_of([WORKED, SIGNED, WORKED]), 0,
     "3 messages: 2 rewritten, 1 left unchanged (signed or encrypted message: 1)", 3),
    ("none rewritten", mbox_of([PLAIN, SIGNED]), 1, "2 messages: 0 rewritten", 2),
    ("last message without a final line break",
     mbox_of([WORKED]) + from_line() + WORKED.rstrip(b"\n"), 0, "2 messages: 2 rewritten", 2),
    ("last message without its empty line", mbox_of([PLAIN]) + from_line() + WORKED, 0,
     "2 messages: 1 rewritten", 2),
    ("CR LF mbox", mbox_of([crlf(WORKED), crlf(SIGNED), crlf(WORKED)]), 0,
     "3 messages: 2 rewritten", 3),
    ("CR LF message between LF ones", mbox_of([WORKED, crlf(WORKED), WORKED]), 0,
     "3 messages: 3 rewritten", 3),
    ("two empty lines between messages: one is the message's",
     mbox_of([WORKED + b"\n", WORKED]), 0, "2 messages: 2 rewritten", 2),
    ("From line in a body, not quoted, after an empty line: two messages",
     from_line() + multipart(b"hello\n\nFrom me, unquoted\n") + b"\n", None, "2 messages", 2),
    ("From line in a body, not quoted, not after an empty line",
     from_line() + multipart(b"hello\nFrom me, unquoted\n") + b"\n", 0,
     "1 message: 1 rewritten", 1),
    (">From quoting stays", mbox_of([multipart(b"hello\n\nFrom me\n>From you\n")]), 0,
     "1 message: 1 rewritten", 1),
    ("a rewrite that would start a message after an empty line",
     from_line() + multipart(b"hello\n\n").replace(b"--b--\n", b"--b--\nFrom the epilogue\n")
     + b"\n", 1, "a From line would start a new message: 1", 1),
    ("NUL byte in one message", mbox_of([WORKED, WORKED + b"\0\n", WORKED]), 0,
     "the message contains NUL bytes: 1", 3),
    ("From_ lines only", b"From a\n\nFrom b\n\n", 1, "2 messages: 0 rewritten", 2),
]


def edge_cases(work):
    for name, data, want_status, words, count in EDGE_CASES:
        parts = split_mbox(data)
        check(f"{name}: the test's own split", (parts is None) == (count is None) and
              (parts is None or len(parts) == count))
        status, out, err = vornek("flatten", "--mbox", data=data)
        if want_status is not None:
            check(f"{name}: exit {want_status}", status == want_status, f"{status}: {err}")
        check(f"{name}: says so", words in err, err)
        if parts is None:
            check(f"{name}: nothing written", out == b"")
            expected = data
        else:
            expected, _ = expected_mbox(data)
            check(f"{name}: each message as alone", out == expected, first_difference(out, expected))
        check(f"{name}: standard input that trickles in gives the same", trickled(data) == out)
        path = os.path.join(work, "edge.mbox")
        write(path, data)
        os.utime(path, (1000000000, 1000000000))
        status_file, out_file, _ = vornek("flatten", "--mbox", "-q", path)
        check(f"{name}: a file gives what standard input gives",
              status_file == status and out_file == out)
        status_in_place, _, err = vornek("flatten", "--mbox", "-i", "-q", path)
        check(f"{name}: in place exits as to standard output", status_in_place == status, err)
        if status == 0:
            check(f"{name}: in place writes what standard output gets", read(path) == expected)
        else:
            check(f"{name}: in place leaves the file untouched",
                  read(path) == data and os.stat(path).st_mtime == 1000000000)
        check(f"{name}: no lock or temporary file left",
              sorted(os.listdir(work)) == ["edge.mbox"], os.listdir(work))
        os.unlink(path)


def trickled(data):
    """Standard output of --mbox on `data` written to its standard input a few bytes at a
    time, so separators and From_ lines reach vornek cut at every point."""
    proc = subprocess.Popen([VORNEK, "flatten", "--mbox", "-q"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # Read meanwhile, so a full pipe to vornek's output never stops both sides.
    out = []
    reader = threading.Thread(target=lambda: out.append(proc.stdout.read()), daemon=True)
    reader.start()
    rng = random.Random(len(data))
    at = 0
    while at < len(data):
        step = rng.randint(1, 7)
        try:
            proc.stdin.write(data[at:at + step])
            proc.stdin.flush()
        except BrokenPipeError:  # refused at its first line
            break
        at += step
        if rng.random() < 0.05:
            time.sleep(0.001)
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    proc.wait(timeout=TIMEOUT)
    reader.join(timeout=TIMEOUT)
    return out[0] if out else None


# --- options, reports, backups and locks ----------------------------------------
def options(work):
    box = os.path.join(work, "box")
    data = mbox_of([WORKED, SIGNED, PLAIN, WORKED])
    expected, _ = expected_mbox(data)
    write(box, data)
    saved = len(data) - len(expected)
    status, out, err = vornek("flatten", "--mbox", "-n", "-i.orig", box)
    out = out.decode()
    check("dry run: exit 0", status == 0, err)
    check("dry run: counts messages by reason and the bytes saved",
          "4 messages: 2 would be rewritten, 2 would be left unchanged (not a multipart "
          "message: 1, signed or encrypted message: 1)" in out and f"{saved} saved" in out, out)
    check("dry run: names the backup", f"original kept as {box}.orig" in out, out)
    check("dry run: writes nothing", read(box) == data and sorted(os.listdir(work)) == ["box"])

    status, _, err = vornek("flatten", "--mbox", "-i.orig", box)
    check("suffix: exit 0", status == 0, err)
    check("suffix: rewritten", read(box) == expected)
    check("suffix: original kept beside it", read(box + ".orig") == data)
    check("in place: tells the bytes saved", f"{saved} saved" in err, err)
    status, _, err = vornek("flatten", "--mbox", "-i", box)
    check("a rewritten mbox rewrites no further: exit 1", status == 1, err)
    os.unlink(box + ".orig")

    other = os.path.join(work, "other")
    write(box, data)
    write(other, mbox_of([PLAIN]))
    status, _, err = vornek("flatten", "--mbox", "-i", box, other, os.path.join(work, "missing"))
    check("several files: worst status", status == 2, err)
    check("several files: summary of the files", "vornek: 3 files" in err and
          "  rewritten: 1" in err and "no message rewritten: 1" in err and "  errors: 1" in err,
          err)
    status, _, err = vornek("flatten", "--mbox", box, other)
    check("two files to standard output: usage error", status == 2)
    os.unlink(other)

    # Locks held by someone else: vornek waits the time it is given, then gives up
    # and changes nothing; the other program's lock stays.
    write(box, data)
    lock = box + ".lock"
    if shutil.which("lockfile"):
        subprocess.run(["lockfile", "-r", "0", lock], check=True, timeout=10)
        started = time.monotonic()
        status, _, err = vornek("flatten", "--mbox", "-i", "--lock-wait=2", box)
        waited = time.monotonic() - started
        check("dot-lock held: exit 2", status == 2, err)
        check("dot-lock held: tells it waits, then gives up",
              f"waiting for {lock}" in err and "locked by another program" in err, err)
        check("dot-lock held: waited", waited >= 1.9, waited)
        check("dot-lock held: nothing changed", read(box) == data)
        check("dot-lock held: the other program's lock stays", os.path.exists(lock))
        os.unlink(lock)
    else:
        print("skipped: dot-lock held (procmail's lockfile is not installed)", file=sys.stderr)
    with open(box, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        status, _, err = vornek("flatten", "--mbox", "-i", "-q", "--lock-wait=2", box)
    check("fcntl lock held: exit 2", status == 2, err)
    check("fcntl lock held: says so, and only that with -q",
          err.startswith("vornek: ") and err.count("\n") == 1 and
          "locked by another program (fcntl lock)" in err, err)
    check("fcntl lock held: nothing changed, no dot-lock left",
          read(box) == data and not os.path.exists(lock))
    status, _, err = vornek("flatten", "--mbox", "-i", "--lock-wait=x", box)
    check("--lock-wait needs seconds", status == 2)

    # A program that holds only the fcntl lock appends a message before it lets go:
    # vornek, waiting for the lock, then rewrites the mbox with that message in it.
    extra = mbox_of([multipart(b"appended while vornek waited\n")])
    _, wanted, _ = vornek("flatten", "--mbox", "-q", data=data + extra)
    with open(box, "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        proc = subprocess.Popen([VORNEK, "flatten", "--mbox", "-i", "-q", "--lock-wait=30", box],
                                stderr=subprocess.PIPE)
        time.sleep(1)
        held.seek(0, os.SEEK_END)
        held.write(extra)
        held.flush()
    _, err = proc.communicate(timeout=TIMEOUT)
    check("fcntl lock let go after an append: rewritten", proc.returncode == 0, err)
    check("fcntl lock let go after an append: the appended message is in the rewrite",
          read(box) == wanted)
    write(box, data)

    # SIGTERM while the mbox is locked: the dot-lock and the temporary file go with vornek.
    big = mbox_of([big_message(i) for i in range(40)])
    status, big_new, _ = vornek("flatten", "--mbox", "-q", data=big)
    write(box, big)
    proc = subprocess.Popen([VORNEK, "flatten", "--mbox", "-i", box], stderr=subprocess.DEVNULL)
    if stopped_holding_the_lock(proc, lock):
        proc.send_signal(signal.SIGTERM)
        proc.send_signal(signal.SIGCONT)
        proc.wait(timeout=TIMEOUT)
        check("SIGTERM: dies of it", proc.returncode == -signal.SIGTERM, proc.returncode)
        # The old mbox, unless the signal came in the moment after the rename.
        check("SIGTERM: mbox whole", read(box) in (big, big_new))
        check("SIGTERM: no lock or temporary file left", sorted(os.listdir(work)) == ["box"],
              os.listdir(work))
    else:
        print("skipped: SIGTERM (the rewrite ended before its lock was seen)", file=sys.stderr)

    # The disk fills while the new mbox is written (a file size limit stands in for
    # it): exit 2, the mbox whole, nothing left behind, the locks let go.
    write(box, big)
    limited = subprocess.run(
        [VORNEK, "flatten", "--mbox", "-i", box], capture_output=True, timeout=TIMEOUT,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16)))
    check("full disk: exit 2", limited.returncode == 2, limited.returncode)
    check("full disk: says it could not write", b"cannot write" in limited.stderr,
          limited.stderr)
    check("full disk: mbox whole", read(box) == big)
    check("full disk: no lock or temporary file left", sorted(os.listdir(work)) == ["box"],
          os.listdir(work))

    # A writer that ignores both locks and appends while vornek rewrites (held still
    # meanwhile, so the append lands while it holds the locks): vornek sees the mbox
    # changed before its rename, exits 2 and changes nothing, so the message stays in
    # the mbox.
    write(box, big)
    extra = from_line() + PLAIN + b"\n"
    proc = subprocess.Popen([VORNEK, "flatten", "--mbox", "-i", box], stderr=subprocess.PIPE)
    if stopped_holding_the_lock(proc, lock):
        with open(box, "ab") as f:
            f.write(extra)
        proc.send_signal(signal.SIGCONT)
        _, err = proc.communicate(timeout=TIMEOUT)
        after = read(box)
        if proc.returncode == 0 and after == big_new + extra:
            # Held still in the moment after its rename: the append went to the new mbox.
            print("skipped: appended without the locks (appended after the rename)",
                  file=sys.stderr)
        else:
            check("appended without the locks: exit 2", proc.returncode == 2, proc.returncode)
            check("appended without the locks: says it changed", b"changed while being" in err,
                  err)
            check("appended without the locks: the appended message is in the mbox",
                  after == big + extra)
    else:
        print("skipped: appended without the locks (the rewrite ended first)", file=sys.stderr)
    os.unlink(box)
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))


def stopped_holding_the_lock(proc, lock):
    """Waits (boundedly) for `proc` to take the dot-lock, then stops it; true when it is
    stopped while it holds the lock."""
    deadline = time.monotonic() + 30
    while not os.path.exists(lock) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    if proc.poll() is not None:
        return False
    proc.send_signal(signal.SIGSTOP)
    if os.path.exists(lock) and proc.poll() is None:
        return True
    proc.send_signal(signal.SIGCONT)
    proc.wait(timeout=TIMEOUT)
    return False


def big_message(i, lines=3000):
    text = b"".join(b"line %d of the plain text of message %d\n" % (n, i) for n in range(lines))
    return multipart(text).replace(
        b"From: a@example.com\n", b"From: a@example.com\nMessage-ID: <%d@example.com>\n" % i)


# --- in place while mail arrives -------------------------------------------------
def take_both_locks(box, deadline):
    """The dot-lock (a unique file hard-linked to BOX.lock), then an fcntl lock on the
    mbox opened after it, as procmail and Postfix take them."""
    lock = box + ".lock"
    unique = f"{lock}.{os.getpid()}.{random.getrandbits(32)}"
    write(unique, b"%d\n" % os.getpid())
    try:
        while True:
            try:
                os.link(unique, lock)
                break
            except FileExistsError:
                if time.monotonic() > deadline:
                    raise TimeoutError("writer: the dot-lock was never free")
                time.sleep(0.002)
    finally:
        os.unlink(unique)
    f = open(box, "ab")
    while True:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return f
        except OSError:
            if time.monotonic() > deadline:
                raise TimeoutError("writer: the fcntl lock was never free")
            time.sleep(0.002)


def appended(i):
    """Plain ones come through unchanged; multipart ones may be rewritten by a later run."""
    if i % 2:
        return PLAIN.replace(b"Subject: plain", b"Subject: appended %d" % i)
    return big_message(1000 + i, lines=200)


def concurrent_appends(work):
    box = os.path.join(work, "box")
    originals = [big_message(i) for i in range(60)] + [SIGNED, PLAIN]
    data = mbox_of(originals)
    write(box, data)
    want_original = [alone(from_line() + quoted(m))[0] for m in originals]
    count = 40
    deadline = time.monotonic() + 100

    writers = {"both locks": subprocess.Popen([sys.executable, __file__, "--append", box,
                                               str(count)])}
    if shutil.which("lockfile"):
        # procmail's own lockfile: the dot-lock alone, then the append.
        script = ('for i in 1 2 3; do lockfile -1 -r 60 "$1.lock" || exit 1; '
                  'printf "From lockfile Sat Jan  1 00:00:00 2000\\nSubject: by lockfile $i\\n\\n'
                  'hello $i\\n\\n" >>"$1"; rm -f "$1.lock"; sleep 0.1; done')
        writers["lockfile"] = subprocess.Popen(["bash", "-c", script, "writer", box])
    if shutil.which("procmail"):
        # procmail delivering to the mbox: its dot-lock, then its fcntl lock.
        rc = os.path.join(work, "rc")
        write(rc, f"SHELL=/bin/sh\nMAILDIR={work}\nDEFAULT={box}\nLOCKSLEEP=1\n".encode())
        script = ('for i in 1 2 3; do printf "From procmail Sat Jan  1 00:00:00 2000\\n'
                  'Subject: by procmail $i\\n\\nhello $i\\n" | timeout 60 procmail -m "$1" '
                  '|| exit 1; sleep 0.1; done')
        writers["procmail"] = subprocess.Popen(["bash", "-c", script, "writer", rc])
    runs = 0
    bad = []
    while time.monotonic() < deadline:
        status, _, err = vornek("flatten", "--mbox", "-i", "-q", "--lock-wait=60", box)
        runs += 1
        if status not in (0, 1):
            bad.append(err)
        if all(p.poll() is not None for p in writers.values()):
            break
    status, _, err = vornek("flatten", "--mbox", "-i", "-q", box)
    for p in writers.values():
        if p.poll() is None:
            p.kill()
        p.wait(timeout=10)
    for name, p in writers.items():
        check(f"appending meanwhile: the writer with {name} finished", p.returncode == 0,
              p.returncode)
    check("appending meanwhile: every run of vornek exits 0 or 1", not bad, bad[:1])
    parts = [m for m, _ in split_mbox(read(box))]
    head = parts[:len(originals)]
    check("appending meanwhile: every original message is its rewrite", head == want_original)
    rest = parts[len(originals):]
    by_writer = [m for m in rest if m.startswith(b"From sender")]
    wanted = [from_line() + appended(i) for i in range(count)]
    ok = len(by_writer) == count and all(
        m == w or m == alone(w)[0] for m, w in zip(by_writer, wanted))
    check("appending meanwhile: every appended message is there, in order, whole or rewritten",
          ok, f"{len(by_writer)} of {count}")
    for name in ("lockfile", "procmail"):
        if name in writers:
            got = [m for m in rest if m.startswith(b"From " + name.encode() + b" ")]
            check(f"appending meanwhile: every message {name} let in is there",
                  [m.split(b"\n")[1] for m in got] ==
                  [b"Subject: by %s %d" % (name.encode(), i) for i in (1, 2, 3)], got)
        else:
            print(f"skipped: appending with {name} (not installed)", file=sys.stderr)
    check("appending meanwhile: nothing but those messages", len(rest) == count + 3 * (
        len(writers) - 1), len(rest))
    if os.path.exists(os.path.join(work, "rc")):
        os.unlink(os.path.join(work, "rc"))
    print(f"appending meanwhile: {runs} runs of vornek while {len(rest)} messages arrived")
    os.unlink(box)


def append_main(box, count):
    """The writer process: appends `count` messages under both locks."""
    deadline = time.monotonic() + 90
    for i in range(count):
        f = take_both_locks(box, deadline)
        try:
            f.write(from_line() + appended(i) + b"\n")
            f.flush()
        finally:
            f.close()  # the fcntl lock goes with it
            os.unlink(box + ".lock")
        time.sleep(random.uniform(0, 0.05))


# --- killed at random points -----------------------------------------------------
def killed(work, trials=40):
    box = os.path.join(work, "box")
    old = mbox_of([big_message(i) for i in range(150)] + [SIGNED])
    write(box, old)
    status, new, _ = vornek("flatten", "--mbox", "-q", box)
    check("killed: the new mbox differs from the old one", status == 0 and new != old)
    times = []
    for _ in range(3):
        write(box, old)
        started = time.monotonic()
        subprocess.run([VORNEK, "flatten", "--mbox", "-i", "-q", box], timeout=TIMEOUT)
        times.append(time.monotonic() - started)
    took = sorted(times)[1]
    check("killed: an uninterrupted rewrite gives the new mbox", read(box) == new)
    digests = {hashlib.sha256(old).digest(): "old", hashlib.sha256(new).digest(): "new"}
    seen = {"old": 0, "new": 0}
    rng = random.Random(18)
    for trial in range(trials):
        write(box, old)
        proc = subprocess.Popen([VORNEK, "flatten", "--mbox", "-i", "-q", box])
        time.sleep(rng.uniform(0, took * 1.5))
        proc.kill()
        proc.wait(timeout=TIMEOUT)
        which = digests.get(hashlib.sha256(read(box)).digest())
        check(f"killed: trial {trial} leaves the old mbox or the new one", which is not None)
        if which:
            seen[which] += 1
        # What SIGKILL leaves: the dot-lock and a hidden temporary file.
        for name in os.listdir(work):
            if name != "box":
                os.unlink(os.path.join(work, name))
    print(f"killed: {trials} trials over {took:.2f} s: old {seen['old']}, new {seen['new']}")
    os.unlink(box)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--append":
        append_main(sys.argv[2], int(sys.argv[3]))
        return 0
    with tempfile.TemporaryDirectory() as work:
        edge_cases(work)
        options(work)
        concurrent_appends(work)
        killed(work)
    real_mail()
    print(f"mbox_test: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
