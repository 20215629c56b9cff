#!/usr/bin/env python3
"""Runs `vornek strip-html` on every message in the given folders and judges each
result on its own with Python's email package (compat32), never against another
rewriter.

- Exit 1 (left unchanged): the output must be the input, byte for byte, and one
  line on standard error says why; "no HTML alternative to remove" must be true.
- Exit 0 (rewritten): walking both messages (never into an attached message),
  the output's leaf parts must be the input's, in order, less the HTML of every
  alternative that offered a plain-text choice (its text/html parts, or a
  multipart/related with an HTML root and all its parts) and less the inline
  parts of a multipart/related whose root was such an alternative; a related
  goes only when every part beside its root is an inline part (one with a
  Content-ID or Content-Location that is no attachment), else it stays whole. Each kept leaf
  keeps its type, its header fields in order and its payload: byte for byte, or
  for a plain text that took its alternative's place, the same text followed at
  most by blank lines or the epilogues that stood after it. The message header
  stays as it was, or, when the whole message was such an alternative, loses only
  its Content-Type and the content fields the plain part replaces. No alternative
  with a plain-text choice is left, and no parse defect the input did not have.
- Anything else (exit 2, a crash, a time-out) fails.

Prints counts by outcome and by reason, one line for every failure, and exits 1
when anything failed.

Usage: check_strip_html.py [--vornek PATH] FOLDER...
"""
import email
import os
import re
import sys
from email import policy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_corpus  # noqa: E402
from check_corpus import CONTENT_FIELDS, defect_names, squeeze  # noqa: E402

REASON = re.compile(r"^vornek: .*: (.*) - left unchanged$")


def parse(data):
    return email.message_from_bytes(data, policy=policy.compat32)


def parts_of(entity):
    """The parts of a multipart entity that is entered: never an attached message."""
    if entity.get_content_maintype() == "message" or not entity.is_multipart():
        return None
    payload = entity.get_payload()
    return payload if isinstance(payload, list) else None


def serves_only_the_root(part):
    """A part beside a related's root that exists only for it: one the root can
    refer to (Content-ID or Content-Location) that is no attachment."""
    disposition = (part.get("Content-Disposition") or "").split(";")[0].strip().lower()
    return disposition != "attachment" and (
        part.get("Content-ID") is not None or part.get("Content-Location") is not None)


def related_may_go(parts):
    """A related may go with its root only when nothing else in it is content."""
    return all(serves_only_the_root(p) for p in parts[1:])


def is_html(entity):
    if entity.get_content_type() == "text/html":
        return True
    parts = parts_of(entity) if entity.get_content_type() == "multipart/related" else None
    return bool(parts) and parts[0].get_content_type() == "text/html" and related_may_go(parts)


def plain_choice(alternative):
    """The plain-text part that takes an alternative's place, or None."""
    parts = parts_of(alternative)
    if alternative.get_content_type() != "multipart/alternative" or not parts:
        return None
    plains = [p for p in parts if p.get_content_type() == "text/plain"]
    htmls = [p for p in parts if is_html(p)]
    if len(plains) != 1 or not htmls or len(plains) + len(htmls) != len(parts):
        return None
    plain = plains[0]
    disposition = (plain.get("Content-Disposition") or "").strip().lower()
    if disposition.split(";")[0].strip() == "attachment":
        return None
    decoded = plain.get_payload(decode=True)
    if decoded is None or not decoded.strip(b" \t\r\n"):
        return None
    return plain


def replacement(entity):
    """(plain part, epilogues) when `entity` goes for a plain-text part, else None."""
    plain = plain_choice(entity)
    if plain is not None:
        return plain, [entity.epilogue or ""]
    parts = parts_of(entity)
    if entity.get_content_type() == "multipart/related" and parts and related_may_go(parts):
        inner = replacement(parts[0])
        if inner is not None:
            return inner[0], inner[1] + [entity.epilogue or ""]
    return None


def expected_leaves(entity, out):
    """Appends (leaf, epilogues or None) for each leaf that must stay: epilogues
    when the leaf took an alternative's place, and the text that may follow it."""
    found = replacement(entity)
    if found is not None:
        out.append(found)
        return
    parts = parts_of(entity)
    if parts is None:
        out.append((entity, None))
    elif entity.get_content_type() == "multipart/alternative":
        all_leaves(entity, out)  # stays as it is
    else:
        for part in parts:
            expected_leaves(part, out)


def all_leaves(entity, out):
    parts = parts_of(entity)
    if parts is None:
        out.append((entity, None))
    else:
        for part in parts:
            all_leaves(part, out)


def left_choice(entity):
    """True when an alternative with a plain-text choice is still there."""
    if plain_choice(entity) is not None:
        return True
    parts = parts_of(entity)
    if parts is None or entity.get_content_type() == "multipart/alternative":
        return False
    if (entity.get_content_type() == "multipart/related" and parts
            and not related_may_go(parts) and plain_choice(parts[0]) is not None):
        # The alternative at the root of a related that holds content of its own stays.
        parts = parts[1:]
    return any(left_choice(p) for p in parts)


def is_subsequence(part, whole):
    it = iter(whole)
    return all(item in it for item in part)


def items(entity):
    return [(name.lower(), str(value)) for name, value in entity.items()]


def judge_leaf(want, got, epilogues):
    if want.get_content_type() != got.get_content_type():
        return "a %s part became %s" % (want.get_content_type(), got.get_content_type())
    if not is_subsequence(items(want), items(got)):
        return "the header fields of a %s part changed" % want.get_content_type()
    if len(got.get_all("Content-Type") or []) > max(1, len(want.get_all("Content-Type") or [])):
        return "more than one Content-Type"
    if want.get_content_maintype() == "message" or want.is_multipart():
        if want.as_string() != got.as_string():
            return "an attached message changed"
        return None
    body, kept = want.get_payload(), got.get_payload()
    if epilogues is None:
        if body != kept:
            return "a kept %s part changed" % want.get_content_type()
        return None
    if not isinstance(body, str) or not isinstance(kept, str) or not kept.startswith(body):
        return "the plain text is not the alternative's plain text"
    rest = squeeze(kept[len(body):])
    base64 = (want.get("Content-Transfer-Encoding") or "").strip().lower() == "base64"
    if rest and (base64 or rest != squeeze("".join(epilogues))):
        return "text after the plain text that is not an epilogue"
    decoded, decoded_kept = want.get_payload(decode=True), got.get_payload(decode=True)
    if decoded is None or decoded_kept is None or not decoded_kept.startswith(decoded):
        return "the decoded plain text differs"
    if base64 and decoded_kept != decoded:
        return "the decoded base64 text has more after it"
    return None


def judge_rewritten(source, output):
    """None when `output` is `source` without its HTML alternatives, else what is wrong."""
    original = parse(source)
    result = parse(output)
    if result.get_unixfrom() != original.get_unixfrom():
        return "the envelope line changed"
    want = []
    expected_leaves(original, want)
    got = []
    all_leaves(result, got)
    if len(want) == len(all_leaves_of(original)):
        return "rewritten, but no alternative had a plain-text choice"
    if len(got) != len(want):
        return "%d leaf parts, expected %d" % (len(got), len(want))
    for (w, epilogues), (g, _) in zip(want, got):
        wrong = judge_leaf(w, g, epilogues)
        if wrong:
            return wrong
    if replacement(original) is None:
        if items(original) != items(result):
            return "the message header changed"
        if original.preamble != result.preamble or original.epilogue != result.epilogue:
            return "the preamble or the epilogue changed"
    else:
        required = [(n, v) for n, v in items(original)
                    if n != "content-type" and n not in CONTENT_FIELDS]
        if not is_subsequence(required, items(result)):
            return "message header fields went missing"
    if left_choice(result):
        return "an alternative with a plain-text choice is left"
    new = defect_names(result) - defect_names(original)
    if new:
        return "new parse defects: %s" % ", ".join(sorted(new))
    return None


def all_leaves_of(entity):
    out = []
    all_leaves(entity, out)
    return out


def judge_unchanged(source, reason):
    """What is wrong with leaving the message as it is for `reason`, or None."""
    if reason == "no HTML alternative to remove" and left_choice(parse(source)):
        return "exit 1, but an alternative offers plain text beside HTML"
    return None


def check(vornek, path):
    """(outcome, detail) of `vornek strip-html path`."""
    return check_corpus.run_check(vornek, "strip-html", path, judge_rewritten, judge_unchanged)


def main():
    return check_corpus.main("check_strip_html", check, __doc__)


if __name__ == "__main__":
    sys.exit(main())
