#!/usr/bin/env python3
"""Compares libgumbo and libxml2's HTML parser, the two candidates for the
HTML-to-text converter: time and peak memory on the HTML parts of the real mail
beside the project (../shared/realmail), and on hostile pages.

Usage: bench/html_parsers.py [--repeat N] [FOLDER...]

Builds bench/html_parsers.cpp (target html_parsers, release preset), which parses
with each library into its tree and walks it. Prints, per parser: seconds for N
passes over the real parts, the bytes of text it found in them, and for each
hostile page the seconds and peak memory of one parse (at most 30 s and 4 GiB). Seconds are
processor seconds, which a machine shared with other work disturbs less.
"""
import argparse
import email
import email.policy
import os
import resource
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, "data", "parsers")
TOOL = os.path.join(ROOT, "build/release/html_parsers")


def real_parts(folders):
    """The real HTML parts, decoded to UTF-8 (parts Python cannot decode are left out)."""
    out = []
    for folder in folders:
        for directory, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                if name.startswith(".") or name in ("README.txt", "LICENSES.txt"):
                    continue
                with open(os.path.join(directory, name), "rb") as f:
                    message = email.message_from_binary_file(f, policy=email.policy.compat32)
                for part in message.walk():
                    if part.get_content_type() != "text/html" or part.is_multipart():
                        continue
                    try:
                        text = (part.get_payload(decode=True) or b"").decode(part.get_content_charset() or "utf-8")
                    except (LookupError, UnicodeDecodeError):
                        continue
                    path = os.path.join(DATA, f"real-{len(out):04d}.html")
                    with open(path, "wb") as f:
                        f.write(text.encode("utf-8"))
                    out.append(path)
    return out


HOSTILE = {
    "deep <div> (100k)": b"<div>" * 100_000 + b"x",
    "deep <b> (100k)": b"<b>" * 100_000 + b"x",
    "nested tables (20k)": b"<table><tr><td>" * 20_000 + b"x",
    "huge attribute (20 MB)": b"<a href=\"" + b"x" * 20_000_000 + b"\">t</a>",
    "endless table (7 MB)": b"<table>" + b"<tr><td>a<td>b" * 500_000,
    "text after </html>": b"<html><body><p>body</p></body></html>\nList footer\n",
}


LIMIT_SECONDS = 30
LIMIT_BYTES = 4 << 30


def bounded_run(tool, parser_name, path):
    """One parse, stopped after LIMIT_SECONDS and held to LIMIT_BYTES of memory: the
    machine is shared, and a parser that blows up must not take it down. The whole
    process group goes on a timeout, the parser with GNU time."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT_BYTES, LIMIT_BYTES))

    run = subprocess.Popen(["/usr/bin/time", "-f", "%M", tool, parser_name, "1", path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           start_new_session=True, preexec_fn=limit)
    try:
        out, err = run.communicate(timeout=LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        return f"> {LIMIT_SECONDS} s (stopped)"
    if run.returncode != 0:
        return f"failed (4 GiB limit?) exit {run.returncode}"
    seconds, text = out.split()
    rss = int(err.strip().splitlines()[-1])
    return f"{float(seconds):6.2f} s {rss / 1024:7.1f} MB t={text}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=20)
    parser.add_argument("folders", nargs="*", default=[os.path.join(ROOT, "../shared/realmail")])
    args = parser.parse_args()
    os.makedirs(DATA, exist_ok=True)
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "cmake", "--build", "--preset", "release", "--target", "html_parsers"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    parts = real_parts(args.folders)
    print(f"{len(parts)} real HTML parts, {sum(os.path.getsize(p) for p in parts)} bytes")
    for name in ("gumbo", "libxml2"):
        out = subprocess.run(["/usr/bin/time", "-f", "%M", TOOL, name, str(args.repeat)] + parts,
                             capture_output=True, text=True, check=True)
        seconds, text = out.stdout.split()
        rss = int(out.stderr.strip().splitlines()[-1])
        print(f"{name:8} real parts x{args.repeat}: {float(seconds):.3f} s, text {text} bytes (not blank), "
              f"peak {rss / 1024:.1f} MB")
    print()
    print(f"{'hostile page':26} {'gumbo':>24} {'libxml2':>24}")
    for name, data in HOSTILE.items():
        path = os.path.join(DATA, "hostile.html")
        with open(path, "wb") as f:
            f.write(data)
        cells = [bounded_run(TOOL, parser_name, path) for parser_name in ("gumbo", "libxml2")]
        print(f"{name:26} {cells[0]:>24} {cells[1]:>24}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
