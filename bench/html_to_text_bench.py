#!/usr/bin/env python3
"""Times the HTML-to-text converter against Python, html2text and w3m.

Usage: bench/html_to_text_bench.py [--runs N]

Builds html_to_text_tool in the release preset, then converts, each as a program
run on its own (median of N runs, default 5):
- the HTML part of bench/bench.py's messages (ISO-2022-JP, as the bench writes it);
- a 5 MB HTML newsletter generated here (layout tables, styles, links, images,
  lists, a list footer after </html>), UTF-8 in quoted-printable as mail carries it;
with this converter (the part's body, Content-Type and transfer encoding in, the
new quoted-printable part out), with Python's `email` and `html.parser` doing the
same job (target: at least 20 times slower than the converter), and with Debian's
`html2text` and `w3m -dump` on the decoded HTML (target: slower than the converter).
Times are processor seconds (user and system), which a machine shared with other
work disturbs far less than wall-clock seconds.

Then the converter alone: peak memory for a 50 MB newsletter (target: a few times
its size) and time and memory for hostile pages (deep nesting, a huge attribute,
an endless table, endless unclosed formatting), which must neither crash nor take
quadratic time. Prints every figure side by side.
"""
import argparse
import email
import email.policy
import os
import quopri
import random
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(HERE, "data")
TOOL = os.path.join(ROOT, "build/release/html_to_text_tool")
GNU_TIME = "/usr/bin/time"

WORDS = ("mail newsletter update offer member account project release version feature "
         "support community event meeting report weekly monthly notice service privacy "
         "security download install guide read more about this that with from your their "
         "team product customer price order shipping today tomorrow news story").split()


def newsletter(size, seed):
    """An HTML newsletter of about `size` bytes, as mailing services send them."""
    rng = random.Random(seed)
    out = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Weekly news</title>"
           "<style>body{margin:0} .a{color:#333} td{padding:4px}</style>"
           "<script>var tracking = 'pixel';</script></head><body>"
           "<table width=\"100%\"><tr><td><table width=\"600\" align=\"center\">"]
    n = 0
    length = sum(len(s) for s in out)
    while length < size:
        n += 1
        words = lambda k: " ".join(rng.choice(WORDS) for _ in range(k))
        article = (
            f"<tr><td><h2><a href=\"https://news.example.com/story/{n}?utm_source=mail\">"
            f"{words(6).title()}</a></h2></td></tr>"
            f"<tr><td class=\"a\"><img src=\"https://img.example.com/{n}.png\" alt=\"Story {n}\">"
            f"<p>{words(40)} <a href=\"https://news.example.com/more/{n}\">{words(3)}</a> "
            f"{words(30)}&nbsp;&mdash; {words(10)}.</p>"
            f"<ul><li>{words(8)}</li><li>{words(8)}</li><li>{words(8)}</li></ul>"
            f"<table><tr><td>{words(2)}</td><td>{rng.randint(1, 999)} EUR</td>"
            f"<td><a href=\"mailto:orders@example.com\">order</a></td></tr></table>"
            f"</td></tr>\n")
        out.append(article)
        length += len(article)
    out.append("</table></td></tr></table></body></html>\n"
               "<p>_______________________________________________<br>"
               "News mailing list<br>https://lists.example.com/news</p>\n")
    return "".join(out).encode()


def bench_message_html():
    """The HTML part of the messages bench/bench.py generates."""
    sys.path.insert(0, HERE)
    import bench  # noqa: E402  (the project's bench, for its generator)
    path = os.path.join(DATA, "bench-1mb.eml")
    if not os.path.exists(path):
        bench.generate(path, 1)
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    for part in message.walk():
        if part.get_content_type() == "text/html":
            return part._payload.encode("ascii", "surrogateescape"), str(part["content-type"]), ""
    sys.exit("no HTML part in the bench's message")


def python_job(content_type, transfer_encoding, body):
    """The same job in Python: decode the part, render the HTML, encode the text."""
    import html.parser
    import textwrap

    part = email.message_from_bytes(
        f"Content-Type: {content_type}\nContent-Transfer-Encoding: {transfer_encoding or '8bit'}\n\n".encode()
        + body, policy=email.policy.compat32)
    raw = part.get_payload(decode=True)
    source = raw.decode(part.get_content_charset() or "utf-8")
    blocks = {"p", "div", "br", "tr", "li", "h1", "h2", "h3", "table", "ul", "ol", "pre", "blockquote"}

    class Renderer(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.skip = 0
            self.out = []
            self.href = []

        def handle_starttag(self, tag, attrs):
            if tag in ("script", "style", "head", "template"):
                self.skip += 1
            elif tag in blocks:
                self.out.append("\n")
            elif tag == "a":
                self.href.append(dict(attrs).get("href"))
            elif tag == "img" and dict(attrs).get("alt"):
                self.out.append(f"[{dict(attrs)['alt']}]")

        def handle_endtag(self, tag):
            if tag in ("script", "style", "head", "template"):
                self.skip = max(0, self.skip - 1)
            elif tag == "a" and self.href:
                href = self.href.pop()
                if href:
                    self.out.append(f" <{href}>")
            elif tag in blocks:
                self.out.append("\n")

        def handle_data(self, data):
            if not self.skip:
                self.out.append(data)

    r = Renderer()
    r.feed(source)
    r.close()
    lines = [" ".join(line.split()) for line in "".join(r.out).split("\n")]
    text = "\n".join(textwrap.fill(line, 76, break_long_words=False, break_on_hyphens=False)
                     for line in lines if line) + "\n"
    return quopri.encodestring(text.encode("utf-8"))


def run_once(argv, stdin_path):
    """Processor seconds (user and system) of one run: on a machine shared with
    other work they vary far less than the wall-clock time does."""
    with open(stdin_path, "rb") as f, open(os.devnull, "wb") as null:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        code = subprocess.call(argv, stdin=f, stdout=null, stderr=null)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), code


def median_time(argv, stdin_path, runs):
    run_once(argv, stdin_path)
    times = []
    for _ in range(runs):
        elapsed, code = run_once(argv, stdin_path)
        if code != 0:
            return None
        times.append(elapsed)
    return statistics.median(times)


def peak(argv, stdin_path):
    """Seconds and peak resident kilobytes of one run, measured by GNU time."""
    with open(stdin_path, "rb") as f:
        start = time.perf_counter()
        # Its own process group, so that a run that hangs goes whole, GNU time and all.
        run = subprocess.Popen([GNU_TIME, "-f", "%M"] + argv, stdin=f, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = run.communicate(timeout=600)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            return 600.0, 0, -1
        elapsed = time.perf_counter() - start
    return elapsed, int(err.decode().strip().splitlines()[-1]), run.returncode


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--python-job":
        sys.stdout.buffer.write(python_job(sys.argv[2], sys.argv[3], sys.stdin.buffer.read()))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(DATA, exist_ok=True)
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "cmake", "--build", "--preset", "release", "--target", "html_to_text_tool"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)

    cases = []
    body, content_type, encoding = bench_message_html()
    cases.append(("bench message HTML", write(os.path.join(DATA, "bench-part.html"), body), content_type,
                  encoding, body.decode("iso-2022-jp")))
    letter = newsletter(5_000_000, 5)
    cases.append(("5 MB newsletter", write(os.path.join(DATA, "newsletter-5mb.qp"), quopri.encodestring(letter)),
                  "text/html; charset=utf-8", "quoted-printable", letter.decode()))

    print("processor time (user + system), median of the runs:")
    print(f"{'HTML':24} {'size':>9} {'vornek':>9} {'python':>9} {'x':>6} {'html2text':>10} {'w3m':>9}")
    for name, path, content_type, encoding, decoded in cases:
        html_path = write(path + ".decoded.html", decoded.encode())
        ours = median_time([TOOL, content_type, encoding], path, args.runs)
        python = median_time([sys.executable, __file__, "--python-job", content_type, encoding], path, args.runs)
        h2t = w3m = None
        if shutil.which("html2text"):
            h2t = median_time(["html2text", "-utf8", "-nobs", "-width", "76"], html_path, args.runs)
        if shutil.which("w3m"):
            w3m = median_time(["w3m", "-dump", "-T", "text/html", "-I", "UTF-8", "-O", "UTF-8", "-cols", "76"],
                              html_path, args.runs)
        fmt = lambda t: "n/a" if t is None else f"{t * 1000:.1f} ms"
        ratio = f"{python / ours:.0f}x" if ours and python else "n/a"
        print(f"{name:24} {os.path.getsize(path):9d} {fmt(ours):>9} {fmt(python):>9} {ratio:>6} "
              f"{fmt(h2t):>10} {fmt(w3m):>9}")
    print("targets: python at least 20x the converter's time; html2text and w3m slower than it")

    print()
    print(f"{'converter alone':34} {'size':>10} {'time':>9} {'peak RSS':>10} {'x size':>7}  result")
    big = newsletter(50_000_000, 50)
    hostile = [
        ("50 MB newsletter", big, "text/html; charset=utf-8"),
        ("50 MB newsletter, ISO-8859-1", big.decode().encode("latin-1", "replace"), "text/html; charset=iso-8859-1"),
        ("deep nesting (4M <div>)", b"<div>" * 4_000_000 + b"x", "text/html"),
        ("huge attribute (20 MB)", b"<a href=\"http://e.com/" + b"x" * 20_000_000 + b"\">t</a>", "text/html"),
        ("endless table (20 MB)", b"<table>" + b"<tr><td>a<td>b" * 1_400_000, "text/html"),
        ("nested tables (20k)", b"<table><tr><td>" * 20_000 + b"x", "text/html"),
        ("unclosed formatting (2M <b>)", b"<b>x" * 2_000_000, "text/html"),
        ("misnested formatting (1M)", b"<b><i>x</b></i>" * 1_000_000, "text/html"),
    ]
    for name, data, content_type in hostile:
        path = write(os.path.join(DATA, "hostile.html"), data)
        elapsed, kb, code = peak([TOOL, content_type], path)
        result = {0: "converted", 1: "refused"}.get(code, f"exit {code}")
        print(f"{name:34} {len(data):10d} {elapsed:8.2f}s {kb / 1024:8.1f} MB {kb * 1024 / len(data):6.1f}x  {result}")
    print("targets: memory within a few times the size; no crash; linear time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
