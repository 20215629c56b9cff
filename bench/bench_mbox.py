#!/usr/bin/env python3
"""Times `vornek flatten --mbox` against `cat` on a 1 GB mbox of 10,000 messages.

The mbox (bench/data/mailbox-1gb.mbox) mixes the shapes bench.py generates (a text
part, an HTML part and a base64 attachment, in CR LF) at many sizes with real mail
from ../shared/realmail when it is there (bounces, mailing-list and spam-filter
messages: many not multipart, some signed), each behind a From_ line, bodies quoted
as >From, an empty line after every message. Builds the `release` preset and prints
the median wall and processor times of `vornek flatten --mbox FILE > /dev/null` and
of `cat FILE > /dev/null`, their ratios, and vornek's peak resident memory (GNU time);
the same for the mbox on standard input and for a dry run (-n). Targets: within 2x cat, peak
memory within 64 MiB (a file; a stream keeps its largest message).

Usage: bench/bench_mbox.py [--runs N] [--messages N] [--megabytes N]
"""
import argparse
import base64
import os
import random
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import DATA, GNU_TIME, HEADER, ROOT, VORNEK  # noqa: E402

REALMAIL = os.path.join(os.path.dirname(ROOT), "shared", "realmail")
FROM_LINE = b"From bench@example.jp Sat Jan  1 00:00:00 2000\n"


def generated(rng, size):
    """bench.py's message shape with an attachment that brings it to about `size` bytes."""
    out = [HEADER.encode(), b"Hello, this is the text part.\r\n" * rng.randint(5, 200),
           b"------=_Part_Alt\r\nContent-Type: text/html; charset=\"iso-2022-jp\"\r\n\r\n",
           b"<p>Hello, this is the HTML part.</p>\r\n" * rng.randint(10, 400),
           b"------=_Part_Alt--\r\n\r\n------=_Part_Mixed\r\n"
           b"Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
           b"Content-Transfer-Encoding: base64\r\n"
           b"Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n"]
    have = sum(len(p) for p in out)
    raw = max(0, (size - have) * 3 // 4)
    out.append(base64.encodebytes(rng.randbytes(raw)).replace(b"\n", b"\r\n"))
    out.append(b"------=_Part_Mixed--\r\n")
    return b"".join(out)


def real_messages():
    messages = []
    if not os.path.isdir(REALMAIL):
        return messages
    for folder, _, files in sorted(os.walk(REALMAIL)):
        for name in sorted(files):
            if not name.startswith(".") and name not in ("README.txt", "LICENSES.txt"):
                with open(os.path.join(folder, name), "rb") as f:
                    messages.append(f.read())
    return messages


def generate(path, count, megabytes):
    rng = random.Random(18)
    real = real_messages()
    target = megabytes * 1000 * 1000
    written = 0
    with open(path, "wb") as f:
        for i in range(count):
            if real and i % 3 == 0:
                message = real[(i // 3) % len(real)]
            else:
                # What is left spread over the generated messages still to come, varied.
                left = count - i
                generated_left = left - (left // 3 if real else 0)
                mean = max(4000, (target - written) // max(1, generated_left))
                message = generated(rng, int(mean * rng.uniform(0.2, 1.8)))
            message = re.sub(rb"(?m)^(>*From )", rb">\1", message)
            eol = b"\r\n" if message.split(b"\n", 1)[0].endswith(b"\r") else b"\n"
            if not message.endswith(b"\n"):
                message += eol
            chunk = FROM_LINE + message + eol
            f.write(chunk)
            written += len(chunk)


def measure(argv, runs):
    """Median wall and processor (user + system) seconds of `runs` runs after one that
    warms the page cache, output to /dev/null, and the highest peak resident memory in
    KiB, all from GNU time."""
    walls, cpus, peaks = [], [], []
    for run in range(runs + 1):
        with open(os.devnull, "wb") as null:
            out = subprocess.run([GNU_TIME, "-f", "%e %U %S %M"] + argv, stdout=null,
                                 stderr=subprocess.PIPE)
        if out.returncode != 0:
            sys.exit(f"{argv} exited with {out.returncode}")
        wall, user, system, kb = out.stderr.decode().strip().splitlines()[-1].split()
        if run > 0:
            walls.append(float(wall))
            cpus.append(float(user) + float(system))
            peaks.append(int(kb))
    return statistics.median(walls), statistics.median(cpus), max(peaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--messages", type=int, default=10000)
    parser.add_argument("--megabytes", type=int, default=1000)
    args = parser.parse_args()

    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "vornek"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, f"mailbox-{args.megabytes}mb-{args.messages}.mbox")
    if not os.path.exists(path):
        generate(path, args.messages, args.megabytes)
    size = os.path.getsize(path)
    summary = subprocess.run([VORNEK, "flatten", "--mbox", path], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE).stderr.decode().strip()
    print(f"{path}: {size / 1e6:.1f} MB\n  {summary}")

    cat_wall, cat_cpu, _ = measure(["cat", path], args.runs)
    print(f"\n{'run':>26} {'wall ms':>8} {'cat':>6} {'ratio':>6} {'cpu ms':>7} {'cat':>5} "
          f"{'ratio':>6} {'peak MiB':>9} {'target':>7}")
    for label, argv, limit in (
            ("FILE to standard output", [VORNEK, "flatten", "--mbox", path], 64),
            ("standard input", ["sh", "-c", f'exec "{VORNEK}" flatten --mbox < "{path}"'], None),
            ("dry run (-n)", [VORNEK, "flatten", "--mbox", "-n", path], 64)):
        wall, cpu, kb = measure(argv, args.runs)
        target = f"{limit:>7}" if limit else f"{'-':>7}"
        print(f"{label:>26} {wall * 1e3:>8.0f} {cat_wall * 1e3:>6.0f} {wall / cat_wall:>6.2f} "
              f"{cpu * 1e3:>7.0f} {cat_cpu * 1e3:>5.0f} {cpu / cat_cpu:>6.2f} "
              f"{kb / 1024:>9.1f} {target}")
    print(f"\nload average while measuring: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores "
          "(wall times of a busy machine vary; processor times much less)")
    print("\ntargets: FILE to standard output within 2x cat, peak memory within 64 MiB")


if __name__ == "__main__":
    main()
