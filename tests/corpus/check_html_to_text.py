#!/usr/bin/env python3
"""Converts every HTML part of real mail to text and judges each result on its own.

Usage: check_html_to_text.py [--tool PATH] [-v] [FOLDER...]
       check_html_to_text.py --vornek PATH [-v] [FOLDER...]
(default tool build/native/html_to_text_tool, default folder ../shared/realmail).

With --vornek, every message is given to `vornek flatten --html-to-text` and to
`vornek strip-html --html-to-text` instead, and what comes out is judged with
Python's `email` alone:

- exit 1: the output is the input, byte for byte, and one line says why;
- exit 0: the output parses. Each text/plain part in UTF-8 and quoted-printable
  that the input did not have is a converted part and is judged as below against
  the input's HTML parts (not attached files, not inside attached messages) in
  order: each against the first not yet used that it passes for. `flatten` leaves
  one part only: the message is that text part, judged against the input's first
  HTML part. Output that is the same as without --html-to-text converted nothing;
  any other must hold a converted part;
- anything else (exit 2, a crash, a time-out) fails.

Each text/html part found by Python's `email` package is given to the tool. A part
it refuses is counted by reason. A converted part must be a text/plain part in
UTF-8 and quoted-printable with no line over 76 characters, and its text must hold
what Python's `html.parser` finds in the HTML, decoded by Python's own codecs:

- every word of the visible text (outside script, style, head and template), in
  order. The words of one run of text must be apart in the output as in the HTML:
  only blanks between them, or line breaks each followed by the prefix that
  quotes and list items put at a line's start ('>', blanks; tabs in <pre>).
  The link targets the output adds (" <URL>") are taken out before the words are
  sought, so that a word is not found inside one. Between runs (where tags stand) the
  output may hold what the markup adds: list markers, cell bars, link targets,
  image texts. A line break that the wrapping puts next to a CJK character, with
  the indent or quote prefix that follows it, counts as nothing, since CJK text
  has no blanks to break at;
- no word that occurs only inside script or style: a word (\\w+) of theirs that is
  neither in the visible text nor in an image's alt text nor in a link target.
  Numbers are left out, since ordered lists number their items;
- every http, https and mailto link target outside the skipped elements: as it
  stands, or as the link's text when that is the target without its scheme
  ("http://", "https://", "mailto:") or its last '/'.

Prints the counts: converted, refused by reason, failed; then each failure.
Exit 0 when nothing failed, 77 (skipped) when a folder is not there.
"""
import argparse
import collections
import email
import email.policy
import html.parser
import os
import re
import subprocess
import sys
import unicodedata

SKIPPED = {"script", "style", "head", "template"}
CODE_ONLY = {"script", "style"}


class Extractor(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []  # skipped elements open, innermost last
        self.chunks = []
        self.code = []
        self.alts = []
        self.links = []  # (target, text)
        self.link = None
        self.closing = False
        self.unfinished = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in SKIPPED:
            self.open.append(tag)
            return
        if self.open:
            return
        if tag == "img" and attrs.get("alt"):
            self.alts.append(attrs["alt"])
        if tag == "a":
            self.link = [attrs.get("href") or "", ""]
            self.links.append(self.link)

    def handle_startendtag(self, tag, attrs):
        if tag not in SKIPPED:
            self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in SKIPPED and tag in self.open:
            while self.open and self.open.pop() != tag:
                pass
        if tag == "a":
            self.link = None

    def handle_data(self, data):
        # At the end, html.parser hands over a tag left open as text, from its '<'
        # on; HTML drops it.
        if self.closing and data.startswith("<"):
            self.unfinished = True
        if self.unfinished:
            return
        if self.open:
            if self.open[-1] in CODE_ONLY:
                self.code.append(data)
            return
        self.chunks.append(data)
        if self.link is not None:
            self.link[1] += data


def is_wide(ch):
    return unicodedata.east_asian_width(ch) in ("W", "F")


WRAP = r"(?:\n[ >]*)?"


def word_pattern(word):
    """The word as it may stand in the output: whole, or broken by the wrapping
    next to a CJK character."""
    out = []
    for i, ch in enumerate(word):
        if i > 0 and (is_wide(ch) or is_wide(word[i - 1])):
            out.append(WRAP)
        out.append(re.escape(ch))
    return re.compile("".join(out))


def charset_of(part, raw):
    charset = part.get_content_charset()
    if charset:
        return charset
    head = raw[:65536].decode("ascii", "replace")
    m = re.search(r"<meta[^>]*charset\s*=\s*[\"']?([A-Za-z0-9_.:+-]+)", head, re.I)
    return m.group(1) if m else "utf-8"


PYTHON_CODEC = {"shift_jis": "cp932", "sjis": "cp932", "x-sjis": "cp932", "euc-jp": "euc_jis_2004",
                "gb2312": "gb18030", "gbk": "gb18030", "big5": "big5hkscs", "iso-8859-1": "cp1252",
                "us-ascii": "cp1252", "iso-2022-jp": "iso2022_jp_ext"}


def decode_qp(body):
    """Quoted-printable as RFC 2045 reads it: '=' at a line's end is a soft break,
    '=XX' an escape, any other '=' itself; blanks at line ends are dropped."""
    out = bytearray()
    for line in body.split(b"\n"):
        line = line.rstrip(b"\r").rstrip(b" \t")
        soft = line.endswith(b"=")
        if soft:
            line = line[:-1]
        out += re.sub(rb"=([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), line)
        if not soft:
            out += b"\n"
    return bytes(out[:-1]) if body and not body.endswith(b"\n") and out.endswith(b"\n") else bytes(out)


def visible_html(part):
    if str(part.get("content-transfer-encoding", "")).strip().lower() == "quoted-printable":
        raw = decode_qp(part._payload.encode("ascii", "surrogateescape"))
    else:
        raw = part.get_payload(decode=True) or b""
    if raw.startswith(b"\xef\xbb\xbf"):
        return raw[3:].decode("utf-8")
    charset = charset_of(part, raw).lower()
    return raw.decode(PYTHON_CODEC.get(charset, charset))


def scheme_less(target):
    for prefix in ("mailto:", "http://", "https://"):
        if target.lower().startswith(prefix):
            target = target[len(prefix):]
    return target.rstrip("/")


def judge(part, output):
    """The problems of one converted part; empty when it is right."""
    problems = []
    if any(len(line.rstrip(b"\r")) > 76 for line in output.split(b"\n")):
        problems.append("a quoted-printable line is longer than 76 characters")
    new = email.message_from_bytes(output, policy=email.policy.compat32)
    if new.get_content_type() != "text/plain" or new.get_content_charset() != "utf-8" or \
            new.get("content-transfer-encoding") != "quoted-printable":
        problems.append("not a text/plain part in UTF-8 and quoted-printable")
    try:
        text = new.get_payload(decode=True).decode("utf-8")
    except UnicodeDecodeError:
        return problems + ["the text is not UTF-8"]
    try:
        source = visible_html(part)
    except (LookupError, UnicodeDecodeError) as e:
        return problems + [f"Python cannot decode the HTML to judge it: {e}"]
    ex = Extractor()
    ex.feed(source)
    ex.closing = True
    ex.close()

    # The targets the output adds after links are not words of the text.
    words_text = text
    for target, _ in ex.links:
        target = re.sub(r"[\t\r\n]", "", target).strip(" \f")
        if target:
            words_text = re.sub(r"\s*<" + re.escape(target) + ">", "", words_text)
    pos = 0
    for chunk in ex.chunks:
        end = None
        for word in chunk.split():
            m = word_pattern(word).search(words_text, pos)
            if m is None:
                near = words_text[pos:pos + 60].replace("\n", "\\n")
                return problems + [f"word {word!r} missing after offset {pos} (text there: {near!r})"]
            gap = words_text[end:m.start()] if end is not None else " "
            joined = gap == "" and (is_wide(words_text[end - 1]) or is_wide(word[0]))
            if not joined and not re.fullmatch(r"[ \t]*(\n[> \t]*)*", gap) or gap == "" and not joined:
                problems.append(f"word {word!r} not apart from the word before it as in the HTML "
                                f"(text there: {words_text[max(0, end - 40):m.end()]!r})")
                return problems
            pos = end = m.end()

    shown = set(re.findall(r"\w+", text))
    allowed = set(re.findall(r"\w+", " ".join(ex.chunks + ex.alts + [t for t, _ in ex.links])))
    code_only = {w for w in re.findall(r"\w+", " ".join(ex.code)) if w not in allowed and not w.isdigit()}
    leaked = sorted(code_only & shown)
    if leaked:
        problems.append(f"words only in script or style show: {leaked[:5]}")

    for target, link_text in ex.links:
        target = re.sub(r"[\t\r\n]", "", target).strip(" \f")
        if not re.match(r"(https?|mailto):", target, re.I):
            continue
        if target in text:
            continue
        said = " ".join(link_text.split())
        if said and scheme_less(target) == said.rstrip("/"):
            continue
        problems.append(f"link target {target!r} missing")
        break
    return problems


def html_parts(folders):
    for folder in folders:
        for directory, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                if name.startswith(".") or name in ("README.txt", "LICENSES.txt"):
                    continue
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    message = email.message_from_binary_file(f, policy=email.policy.compat32)
                for index, part in enumerate(message.walk()):
                    if part.get_content_type() == "text/html" and not part.is_multipart():
                        yield path, index, part


def leaves(entity):
    """The leaf parts of a message, never entering an attached message."""
    if entity.get_content_maintype() == "message" or not entity.is_multipart():
        return [entity]
    payload = entity.get_payload()
    if not isinstance(payload, list):
        return [entity]
    return [leaf for part in payload for leaf in leaves(part)]


def raw_payload(part):
    payload = part._payload
    return payload.encode("ascii", "surrogateescape") if isinstance(payload, str) else b""


def is_html_text(part):
    disposition = str(part.get("content-disposition", "")).split(";")[0].strip().lower()
    return part.get_content_type() == "text/html" and disposition != "attachment"


def is_text_part(part):
    """A part with the two fields a converted part has, as vornek writes them."""
    return part.get("content-type") == "text/plain; charset=utf-8" and \
        part.get("content-transfer-encoding") == "quoted-printable"


def as_part(part):
    """The bytes of a converted part alone, as judge() reads them."""
    head = f"Content-Type: {part.get('content-type')}\nContent-Transfer-Encoding: " \
           f"{part.get('content-transfer-encoding')}\n\n"
    return head.encode() + raw_payload(part).replace(b"\r\n", b"\n")


def check_message(vornek, command, path):
    """(outcome, reason or problems, number of parts converted)."""
    with open(path, "rb") as f:
        source = f.read()
    try:
        run = subprocess.run([vornek, command, "--html-to-text", path], capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return "failed", ["timed out"], 0
    if run.returncode == 1:
        reason = run.stderr.decode("utf-8", "replace").strip()
        if run.stdout != source or "\n" in reason:
            return "failed", [f"exit 1 but output changed or not one line: {reason[-200:]!r}"], 0
        return "unchanged", re.sub(r"^vornek: .*?: (.*) - left unchanged$", r"\1", reason), 0
    if run.returncode != 0:
        return "failed", [f"exit {run.returncode}: {run.stderr[-300:]!r}"], 0
    plain = subprocess.run([vornek, command, path], capture_output=True, timeout=120)
    if plain.returncode == 0 and plain.stdout == run.stdout:
        return "rewritten", None, 0
    before = email.message_from_bytes(source, policy=email.policy.compat32)
    after = email.message_from_bytes(run.stdout, policy=email.policy.compat32)
    old = {raw_payload(p) for p in leaves(before) if is_text_part(p)}
    converted = [p for p in leaves(after) if is_text_part(p) and raw_payload(p) not in old]
    if not converted:
        return "failed", ["no part converted, yet not the output without --html-to-text"], 0
    html = [p for p in leaves(before) if is_html_text(p)]
    if command == "flatten":
        if after.is_multipart() or not is_text_part(after) or not html:
            return "failed", ["flatten left more than one text/plain part in UTF-8"], 0
        problems = judge(html[0], as_part(after))
        return ("failed", problems, 0) if problems else ("converted", None, 1)
    at = 0
    for part in converted:
        problems = None
        while at < len(html):
            problems = judge(html[at], as_part(part))
            at += 1
            if not problems:
                break
        if problems is None or problems:
            return "failed", (problems or []) + ["a converted part matches no HTML part in order"], 0
    return "converted", None, len(converted)


def check_messages(vornek, folders, verbose):
    import concurrent.futures
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from check_corpus import messages
    paths = list(messages(folders))
    failed = 0
    for command in ("flatten", "strip-html"):
        counts = collections.Counter()
        reasons = collections.Counter()
        failures = []
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for path, (outcome, detail, parts) in zip(
                    paths, pool.map(lambda p: check_message(vornek, command, p), paths)):
                counts[outcome] += 1
                counts["parts"] += parts
                if outcome == "unchanged":
                    reasons[re.sub(r"^(HTML not converted: (charset|transfer encoding)) \S+ (not)|(from) \S+$",
                                   r"\1\4 X \3", detail).replace("  ", " ").strip()] += 1
                elif outcome == "failed":
                    failures.append((path, detail))
                if verbose and outcome == "converted":
                    print(f"converted: {command} {path}")
        print(f"vornek {command} --html-to-text over {len(paths)} messages:")
        print(f"  converted: {counts['converted']} messages ({counts['parts']} HTML parts)")
        print(f"  rewritten without a conversion: {counts['rewritten']}")
        print(f"  left unchanged: {counts['unchanged']}")
        for reason, n in reasons.most_common():
            print(f"    {n:5d}  {reason}")
        print(f"  failed: {len(failures)}")
        for where, problems in failures:
            print(f"FAIL {command} {where}")
            for p in problems:
                print(f"    {p}")
        failed += len(failures)
    return 1 if failed else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(root, "build/native/html_to_text_tool"))
    parser.add_argument("--vornek", help="judge the messages `vornek ... --html-to-text` rewrites")
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("folders", nargs="*", default=[os.path.join(root, "../shared/realmail")])
    args = parser.parse_args()
    missing = [f for f in args.folders if not os.path.isdir(f)]
    if missing:
        print(f"no such folder: {', '.join(missing)}; skipped")
        return 77
    if args.vornek:
        return check_messages(args.vornek, args.folders, args.verbose)

    counts = collections.Counter()
    refused = collections.Counter()
    failures = []
    for path, index, part in html_parts(args.folders):
        # The bytes as they stand: `email` holds 8-bit bytes as surrogates, and its
        # get_payload() would decode them.
        body = part._payload.encode("ascii", "surrogateescape") if isinstance(part._payload, str) else b""
        content_type = re.sub(r"\r?\n", "", str(part.get("content-type", "text/html")))
        encoding = str(part.get("content-transfer-encoding", ""))
        run = subprocess.run([args.tool, content_type, encoding], input=body, capture_output=True, timeout=120)
        where = f"{path} part {index}"
        if run.returncode == 1:
            reason = run.stderr.decode("utf-8", "replace").strip().removeprefix("refused: ")
            refused[re.sub(r"^(charset|transfer encoding) \S+ (not)|(from) \S+$", r"\1\3 X \2", reason).replace("  ", " ").strip()] += 1
            if args.verbose:
                print(f"refused: {where}: {reason}")
            continue
        if run.returncode != 0:
            failures.append((where, [f"tool exit {run.returncode}: {run.stderr[-300:]!r}"]))
            continue
        problems = judge(part, run.stdout)
        if problems:
            failures.append((where, problems))
        else:
            counts["converted"] += 1

    print(f"converted: {counts['converted']}")
    print(f"refused: {sum(refused.values())}")
    for reason, n in refused.most_common():
        print(f"  {n:5d}  {reason}")
    print(f"failed: {len(failures)}")
    for where, problems in failures:
        print(f"FAIL {where}")
        for p in problems:
            print(f"    {p}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
