#!/usr/bin/env python3
"""Times `vornek flatten` and `vornek strip-html` against `cat` on large generated messages.

Generates messages of about 1 MB, 25 MB and 100 MB (a text part, an HTML part and a
base64 attachment) under bench/data/, builds the optimised `release` preset, and
prints for each size the median wall time of `vornek flatten FILE > /dev/null` and of
`cat FILE > /dev/null`, their ratio, and vornek's peak resident memory against the
message size. Targets: within 1.5x cat on 25 MB and 100 MB, peak memory within 1.2x
the message plus 16 MiB. Then times hostile messages and prints their peak memory:
100,000 nested multipart levels in about 5 MB, 22,000 levels followed by a million
empty lines, 9,990 duplicate fields that all go, 2,000,000 header fields and a
Content-Type folded over 12 million lines (both refused), a 998-byte boundary over
hyphens, 31 nested levels around 10 million lines that start with '-', and two
shapes whose lines the skim must keep (lines that start with '-', a patch). Target:
within a second each.

Also prints, for two messages that are not multipart (50 MB of empty CR LF lines,
100 MB of LF only), vornek's and cat's times and vornek's peak memory (target:
1.2x the size plus 16 MiB for any input), the same for the 100 MB message on
standard input, and the time Python's email package
takes to do the same job on the 25 MB message (target: vornek 20x faster).

Then `vornek strip-html` on the 25 MB and 100 MB messages, beside `vornek flatten`,
`cat` and Python's email package doing the same job (replacing the alternative by
its plain text, keeping the attachment), with its peak memory (targets: within 1.5x
cat, 1.2x the size plus 16 MiB), and hostile messages for it: 100,000 alternatives
in one mixed message, 100,000 nested levels (refused), an alternative of 100,000
HTML parts.

Last, the plug-in itself: the memory one strip command adds to the test host
under Wine on a 100 MB source (target: 2.5x the source), and whether a 500 MB
source is flattened or refused with a notice (never a crash).

Usage: bench/bench.py [--runs N] [--sizes 1,25,100] [--only strip-html]
"""
import argparse
import base64
import os
import random
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "bench", "data")
VORNEK = os.path.join(ROOT, "build", "release", "vornek")
GNU_TIME = "/usr/bin/time"  # Debian package "time"

HEADER = (
    "Return-Path: <taro@example.jp>\r\n"
    "From: Taro Yamada <taro@example.jp>\r\n"
    "To: hanako@example.jp\r\n"
    "Subject: benchmark message\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"----=_Part_Mixed\"\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "\r\n"
    "------=_Part_Mixed\r\n"
    "Content-Type: multipart/alternative;\r\n"
    "\tboundary=\"----=_Part_Alt\"\r\n"
    "\r\n"
    "------=_Part_Alt\r\n"
    "Content-Type: text/plain; charset=\"iso-2022-jp\"\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
)


def generate(path, megabytes):
    rng = random.Random(megabytes)
    with open(path, "wb") as f:
        f.write(HEADER.encode())
        f.write(b"Hello, this is the text part.\r\n" * 200)
        f.write(b"------=_Part_Alt\r\nContent-Type: text/html; charset=\"iso-2022-jp\"\r\n\r\n")
        f.write(b"<p>Hello, this is the HTML part.</p>\r\n" * 400)
        f.write(b"------=_Part_Alt--\r\n\r\n------=_Part_Mixed\r\n")
        f.write(b"Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
                b"Content-Transfer-Encoding: base64\r\n"
                b"Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n")
        target = megabytes * 1000 * 1000
        chunk = base64.encodebytes(rng.randbytes(57 * 1000)).replace(b"\n", b"\r\n")
        while f.tell() < target:
            f.write(chunk)
        f.write(b"------=_Part_Mixed--\r\n")


def generate_nested(path, levels, empty_lines):
    """`levels` multipart levels, each the first part of the one above."""
    with open(path, "wb") as f:
        f.write(b"From: a@example.com\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n")
        for level in range(levels):
            f.write(b"\r\n--b%d\r\nContent-Type: multipart/mixed; boundary=\"b%d\"\r\n"
                    % (level, level + 1))
        f.write(b"\r\n" * empty_lines)


# Python's email package doing vornek's job: parse, keep the first leaf part as
# the message, write it out.
PYTHON_FLATTEN = """
import email, sys
from email import policy
from email.generator import BytesGenerator
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.compat32)
leaf = m
while leaf.is_multipart():
    leaf = leaf.get_payload(0)
for name, value in m.items():
    if name.lower() != 'content-type':
        leaf[name] = value
BytesGenerator(open('/dev/null', 'wb')).flatten(leaf)
"""


# Python's email package doing `vornek strip-html`'s job: replace each alternative
# that offers plain text beside HTML by that plain text, keep everything else.
PYTHON_STRIP_HTML = """
import email, sys
from email import policy
from email.generator import BytesGenerator
def is_html(p):
    t = p.get_content_type()
    return t == 'text/html' or (t == 'multipart/related' and p.is_multipart()
                                and p.get_payload(0).get_content_type() == 'text/html')
def plain_of(p):
    t = p.get_content_type()
    if t == 'multipart/related' and p.is_multipart():
        return plain_of(p.get_payload(0))
    if t != 'multipart/alternative' or not p.is_multipart():
        return None
    parts = p.get_payload()
    plains = [q for q in parts if q.get_content_type() == 'text/plain']
    others = [q for q in parts if q.get_content_type() != 'text/plain']
    if len(plains) == 1 and others and all(is_html(q) for q in others):
        return plains[0]
    return None
def strip(m):
    if m.get_content_maintype() == 'message' or not m.is_multipart():
        return
    parts = m.get_payload()
    for i, q in enumerate(parts):
        keep = plain_of(q)
        if keep is not None:
            parts[i] = keep
        else:
            strip(q)
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.compat32)
keep = plain_of(m)
if keep is not None:
    for name, value in m.items():
        if name.lower() != 'content-type':
            keep[name] = value
    m = keep
else:
    strip(m)
BytesGenerator(open('/dev/null', 'wb')).flatten(m)
"""


def generate_many_alternatives(path, count):
    with open(path, "wb") as f:
        f.write(b"From: a@b\nContent-Type: multipart/mixed; boundary=m\n\n")
        block = (b"--m\nContent-Type: multipart/alternative; boundary=a\n\n--a\n"
                 b"Content-Type: text/plain\n\nhello\n--a\nContent-Type: text/html\n\n"
                 b"<p>hello</p>\n--a--\n")
        f.write(block * count)
        f.write(b"--m--\n")


def generate_nested_alternatives(path, levels):
    """`levels` mixed levels, each the last part of the one above, an alternative last."""
    with open(path, "wb") as f:
        f.write(b"From: a@b\nContent-Type: multipart/mixed; boundary=b0\n")
        for level in range(levels):
            f.write(b"\n--b%d\nContent-Type: multipart/mixed; boundary=b%d\n" % (level, level + 1))
        f.write(b"\n--b%d\nContent-Type: multipart/alternative; boundary=a\n\n--a\n"
                b"Content-Type: text/plain\n\nhello\n--a\nContent-Type: text/html\n\nx\n"
                % levels)


def generate_wide_alternative(path, count):
    with open(path, "wb") as f:
        f.write(b"From: a@b\nContent-Type: multipart/alternative; boundary=a\n\n--a\n"
                b"Content-Type: text/plain\n\nhello\n")
        f.write(b"--a\nContent-Type: text/html\n\n<p>hello</p>\n" * count)
        f.write(b"--a--\n")


def bench_strip_html(args):
    print(f"\n{'strip-html':>10} {'vornek ms':>10} {'flatten ms':>11} {'cat ms':>8} {'ratio':>6} "
          f"{'python ms':>10} {'vornek MiB':>11} {'x size':>7} {'target MiB':>11}")
    for mb in (25, 100):
        path = os.path.join(DATA, f"message-{mb}mb.eml")
        if not os.path.exists(path):
            generate(path, mb)
        size = os.path.getsize(path)
        strip_t = median_time([VORNEK, "strip-html", path], args.runs)
        flatten_t = median_time([VORNEK, "flatten", path], args.runs)
        cat_t = median_time(["cat", path], args.runs)
        python_t = median_time([sys.executable, "-c", PYTHON_STRIP_HTML, path], 3)
        kb = peak_kilobytes([VORNEK, "strip-html", path])
        memory = f"{kb / 1024:>11.1f} {kb * 1024 / size:>7.2f}" if kb else f"{'n/a':>11} {'n/a':>7}"
        target = 1.2 * size / (1 << 20) + 16
        print(f"{size / 1e6:>8.1f}MB {strip_t * 1e3:>10.2f} {flatten_t * 1e3:>11.2f} "
              f"{cat_t * 1e3:>8.2f} {strip_t / cat_t:>6.2f} {python_t * 1e3:>10.0f} {memory} "
              f"{target:>11.1f}")

    print(f"\n{'hostile message for strip-html':>40} {'size':>8} {'vornek ms':>10} "
          f"{'vornek MiB':>11} {'x size':>7} {'target MiB':>11}")
    for label, name, make, code in (
            ("100000 alternatives in one mixed", "many-alternatives.eml",
             lambda p: generate_many_alternatives(p, 100000), 0),
            ("100000 nested levels (refused)", "nested-alternative.eml",
             lambda p: generate_nested_alternatives(p, 100000), 1),
            ("an alternative of 100000 HTML parts", "wide-alternative.eml",
             lambda p: generate_wide_alternative(p, 100000), 0)):
        path = os.path.join(DATA, name)
        if not os.path.exists(path):
            make(path)
        argv = [VORNEK, "strip-html", path]
        t = median_time(argv, max(1, args.runs // 5), expected_code=code)
        size = os.path.getsize(path)
        kb = peak_kilobytes(argv, expected_code=code)
        memory = f"{kb / 1024:>11.1f} {kb * 1024 / size:>7.2f}" if kb else f"{'n/a':>11} {'n/a':>7}"
        print(f"{label:>40} {size / 1e6:>6.1f}MB {t * 1e3:>10.2f} {memory} "
              f"{1.2 * size / (1 << 20) + 16:>11.1f}")


# Messages whose cost once grew with the square of their size.
HOSTILE = (
    ("9990 duplicate Content-ID fields", "many-fields.eml",
     lambda: "From: a@b\n" + "Content-ID: <x>\n" * 9990 +
     "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n"
     "Content-ID: <y>\n\nhello\n--b\nContent-Type: text/html\n\nx\n--b--\n", 0),
    ("2000000 header fields (refused)", "too-many-fields.eml",
     lambda: "From: a@b\n" + "Content-ID: <x>\n" * 2000000 +
     "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n"
     "\nhello\n--b\nContent-Type: text/html\n\nx\n--b--\n", 1),
    ("Content-Type folded 12M times (refused)", "folded-field.eml",
     lambda: "From: a@b\nContent-Type: multipart/mixed; boundary=b\n" + " \n" * 12000000 +
     "\n--b\nContent-Type: text/plain\n\nhi\n--b--\n", 1),
    ("998-byte boundary over 5 MB of hyphens", "long-boundary.eml",
     lambda: "From: a@b\nContent-Type: multipart/alternative; boundary=\"%s\"\n\n%s\n--%s\n\n"
     "hello\n--%s--\n" % ("-" * 998, "-" * 5000000, "-" * 998, "-" * 998), 0),
    # Lines that start with '-' could be delimiters, so the skim keeps them.
    ("4M times '-', an empty line, a short line", "dash-empty.eml",
     lambda: "From: a@b\nContent-Type: multipart/mixed; boundary=b\n\n" + "-\n\nx\n" * 4000000, 1),
    # Each level of nesting searches everything inside it for its own delimiters.
    ("31 levels around 10M lines of '-x'", "nested-dash-lines.eml",
     lambda: "From: a@b\nContent-Type: multipart/mixed; boundary=b0\n\n" +
     "".join("--b%d\nContent-Type: multipart/mixed; boundary=b%d\n\n" % (i, i + 1) for i in range(31)) +
     "--b31\nContent-Type: text/plain\n\nhello\n" + "-x\n" * 10000000 +
     "".join("--b%d--\n" % i for i in range(31, -1, -1)), 0),
    ("50 MB patch after a small text part", "patch.eml",
     lambda: "From: a@b\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
     "text/plain\n\nhello\n--b\nContent-Type: text/x-diff\n\n--- a/file\n" +
     "+a line of a patch that adds code\n" * 1500000 + "--b--\n", 0),
)


def generate_filler(path, megabytes, line):
    with open(path, "wb") as f:
        block = line * (1 << 16)
        while f.tell() < megabytes * 1000 * 1000:
            f.write(block)


def run_once(argv, expected_code=0):
    """Wall seconds of one run, output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        code = subprocess.call(argv, stdout=null, stderr=null)
        elapsed = time.perf_counter() - start
    if code != expected_code:
        sys.exit(f"{argv} exited with {code}")
    return elapsed


def median_time(argv, runs, expected_code=0):
    run_once(argv, expected_code)  # warm the page cache
    return statistics.median(run_once(argv, expected_code) for _ in range(runs))


def peak_kilobytes(argv, expected_code=0):
    """Peak resident memory of one run. A child forked from Python would report
    Python's own size, so GNU time measures it from a small process of its own."""
    if not os.path.exists(GNU_TIME):
        return None
    with open(os.devnull, "wb") as null:
        out = subprocess.run([GNU_TIME, "-f", "%M"] + argv, stdout=null, stderr=subprocess.PIPE)
    if out.returncode != expected_code:
        sys.exit(f"{argv} exited with {out.returncode}")
    return int(out.stderr.decode().strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--sizes", default="1,25,100")
    parser.add_argument("--only", choices=["strip-html"],
                        help="run only the strip-html figures")
    args = parser.parse_args()

    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "vornek"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(DATA, exist_ok=True)
    if args.only == "strip-html":
        bench_strip_html(args)
        return

    print(f"{'message':>10} {'vornek ms':>10} {'cat ms':>8} {'ratio':>6} "
          f"{'vornek MiB':>11} {'x size':>7} {'target MiB':>11} {'ms per MB':>10}")
    for mb in (int(s) for s in args.sizes.split(",")):
        path = os.path.join(DATA, f"message-{mb}mb.eml")
        if not os.path.exists(path):
            generate(path, mb)
        size = os.path.getsize(path)
        vornek_t = median_time([VORNEK, "flatten", path], args.runs)
        cat_t = median_time(["cat", path], args.runs)
        kb = peak_kilobytes([VORNEK, "flatten", path])
        memory = f"{kb / 1024:>11.1f} {kb * 1024 / size:>7.2f}" if kb else f"{'n/a':>11} {'n/a':>7}"
        target = 1.2 * size / (1 << 20) + 16
        print(f"{size / 1e6:>8.1f}MB {vornek_t * 1e3:>10.2f} {cat_t * 1e3:>8.2f} "
              f"{vornek_t / cat_t:>6.2f} {memory} {target:>11.1f} "
              f"{vornek_t * 1e3 / (size / 1e6):>10.3f}")
    if not os.path.exists(GNU_TIME):
        print("peak memory needs GNU time: apt-get install time")

    print(f"\n{'not multipart (exit 1)':>26} {'size':>8} {'vornek ms':>10} {'cat ms':>8} "
          f"{'ratio':>6} {'vornek MiB':>11} {'x size':>7} {'target MiB':>11}")
    for label, mb, line in (("empty CR LF lines", 50, b"\r\n"), ("LF only", 100, b"\n")):
        path = os.path.join(DATA, f"filler-{mb}mb-{len(line)}.eml")
        if not os.path.exists(path):
            generate_filler(path, mb, line)
        size = os.path.getsize(path)
        vornek_t = median_time([VORNEK, "flatten", path], max(1, args.runs // 3), expected_code=1)
        cat_t = median_time(["cat", path], max(1, args.runs // 3))
        kb = peak_kilobytes([VORNEK, "flatten", path], expected_code=1)
        target = 1.2 * size / (1 << 20) + 16
        print(f"{label:>26} {size / 1e6:>6.1f}MB {vornek_t * 1e3:>10.2f} {cat_t * 1e3:>8.2f} "
              f"{vornek_t / cat_t:>6.2f} {kb / 1024:>11.1f} {kb * 1024 / size:>7.2f} {target:>11.1f}")

    # A stream cannot be read twice, so what vornek reads from it is kept once.
    path = os.path.join(DATA, "message-100mb.eml")
    if os.path.exists(path):
        size = os.path.getsize(path)
        piped = ["sh", "-c", f'exec "{VORNEK}" flatten < "{path}"']
        vornek_t = median_time(piped, max(1, args.runs // 3))
        kb = peak_kilobytes(piped)
        if kb:
            print(f"\n100 MB message on standard input: {vornek_t * 1e3:.1f} ms, peak memory "
                  f"{kb / 1024:.1f} MiB ({kb * 1024 / size:.2f}x the size; target "
                  f"{1.2 * size / (1 << 20) + 16:.1f} MiB)")

    path = os.path.join(DATA, "message-25mb.eml")
    if not os.path.exists(path):
        generate(path, 25)
    vornek_t = median_time([VORNEK, "flatten", path], args.runs)
    python_t = median_time([sys.executable, "-c", PYTHON_FLATTEN, path], 3)
    print(f"\n25 MB message: Python's email package {python_t * 1e3:.0f} ms, "
          f"vornek {vornek_t * 1e3:.1f} ms: {python_t / vornek_t:.0f}x faster")

    print(f"\n{'hostile message':>40} {'size':>8} {'vornek ms':>10} {'vornek MiB':>11} "
          f"{'x size':>7} {'target MiB':>11}")
    for levels, empty_lines in ((100000, 0), (22000, 1000000)):
        path = os.path.join(DATA, f"nested-{levels}-{empty_lines}.eml")
        if not os.path.exists(path):
            generate_nested(path, levels, empty_lines)
        t = median_time([VORNEK, "flatten", path], max(1, args.runs // 5), expected_code=1)
        label = f"{levels} levels" + (f" + {empty_lines} empty lines" if empty_lines else "")
        print(f"{label:>40} {os.path.getsize(path) / 1e6:>6.1f}MB {t * 1e3:>10.2f} "
              f"{hostile_memory(path, 1)}")
    for label, name, text, code in HOSTILE:
        path = os.path.join(DATA, name)
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(text())
        t = median_time([VORNEK, "flatten", path], max(1, args.runs // 5), expected_code=code)
        print(f"{label:>40} {os.path.getsize(path) / 1e6:>6.1f}MB {t * 1e3:>10.2f} "
              f"{hostile_memory(path, code)}")

    bench_strip_html(args)
    plugin_memory()


def hostile_memory(path, code):
    size = os.path.getsize(path)
    target = f"{1.2 * size / (1 << 20) + 16:>11.1f}"
    kb = peak_kilobytes([VORNEK, "flatten", path], expected_code=code)
    if not kb:
        return f"{'n/a':>11} {'n/a':>7} {target}"
    return f"{kb / 1024:>11.1f} {kb * 1024 / size:>7.2f} {target}"


# One strip command under Wine takes seconds; one that waits for a box nobody answers
# would wait for ever, so each run has a bound (the test host fails an unexpected box
# within its own patience, well inside it).
MEASURE_STRIP_TIMEOUT = 600


def plugin_memory():
    """The test host's own figure for one strip command, on the product: the 32-bit
    build. A 64-bit build is no stand-in for it (its address space hides what
    32 bits cost), so where this machine cannot run 32-bit code it runs in the
    virtual machine the Wine suite uses there (a memory figure, which emulation
    does not change)."""
    launcher = ["bash", os.path.join(ROOT, "scripts", "wine-run.sh")]
    timeout = MEASURE_STRIP_TIMEOUT
    print("\nthe plug-in (32-bit build under Wine), one strip command:")
    if subprocess.call(launcher + ["--can-run-i386"]) != 0:
        print("  (in the virtual machine: this machine cannot run 32-bit code)")
        launcher = ["bash", os.path.join(ROOT, "scripts", "wine-vm.sh")] + launcher
        timeout = 3 * MEASURE_STRIP_TIMEOUT
    subprocess.run(["cmake", "--preset", "win32"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "win32", "--target", "TestHost"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    host = os.path.join(ROOT, "build", "win32", "TestHost.exe")
    for mb in (100, 500):
        # A session of its own, so that a run out of time goes with Wine and the
        # virtual display it started.
        run = subprocess.Popen(launcher + [host, "measure_strip", str(mb)], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            out, _ = run.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            print(f"  {mb} MB: no answer within {MEASURE_STRIP_TIMEOUT} s")
            continue
        lines = out.decode(errors="replace").splitlines()
        print("  " + (lines[0] if lines else f"{mb} MB: no answer (exit {run.returncode})"))
        for failed in (line for line in lines if line.startswith("FAILED")):
            print("  " + failed)


if __name__ == "__main__":
    main()
