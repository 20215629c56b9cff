#!/usr/bin/env bash
# Runs the procmail recipes that the README gives, with procmail itself: a message
# that arrives with its mbox envelope line is delivered flattened, and one that
# vornek leaves unchanged is delivered as it came; with the strip-html recipe, a
# message is delivered without its HTML alternative.
# Usage: procmail_test.sh README FIXTURES VORNEK
set -u
README=$1
FIXTURES=$2
VORNEK=$3
command -v procmail >/dev/null || { echo "procmail_test: procmail is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

# The first recipe the README shows: from its ':0 fw' line to the action line.
recipe=$(sed -n '/^ *:0 fw/,/vornek/{p;/vornek/q}' "$README" | sed 's/^ *//')
check "the README holds a procmail recipe" test -n "$recipe"
mkdir "$work/bin"
ln -s "$(cd "$(dirname "$VORNEK")" && pwd)/$(basename "$VORNEK")" "$work/bin/vornek"
cat >"$work/rc" <<RC
SHELL=/bin/sh
PATH=$work/bin:/usr/bin:/bin
MAILDIR=$work
DEFAULT=$work/mbox
LOGFILE=$work/log
$recipe
RC

deliver() {  # deliver MESSAGE: the mailbox after procmail delivered it alone
    rm -f "$work/mbox"
    procmail -m "$work/rc" <"$1"
    cat "$work/mbox"
}

expected=$FIXTURES/flatten/mbox_envelope_line.expected
check "a message with an envelope line is delivered flattened" \
    cmp -s <(deliver "$FIXTURES/flatten/mbox_envelope_line.eml" | head -c "$(wc -c <"$expected")") "$expected"

{ echo "From a@example.com Sat Jan  1 00:00:00 2000"; cat "$FIXTURES/flatten/signed.eml"; } >"$work/signed.eml"
check "a message vornek leaves alone is delivered as it came" \
    cmp -s <(deliver "$work/signed.eml" | head -c "$(wc -c <"$work/signed.eml")") "$work/signed.eml"

# The README's strip-html recipe: the HTML goes, the attachment stays.
recipe=$(sed -n '/^ *:0 fw/{N;/strip-html/p}' "$README" | sed 's/^ *//')
check "the README holds a strip-html recipe" test -n "$recipe"
sed -i '/^:0 fw/,$d' "$work/rc"
printf '%s\n' "$recipe" >>"$work/rc"
head='From a@example.com Sat Jan  1 00:00:00 2000\nFrom: a@example.com\nContent-Type: multipart/mixed; boundary="m"\n\n--m\n'
tail='--m\nContent-Type: application/pdf\n\n%%PDF\n--m--\n'
printf "$head"'Content-Type: multipart/alternative; boundary="a"\n\n--a\nContent-Type: text/plain\n\nhi\n--a\nContent-Type: text/html\n\n<p>hi</p>\n--a--\n'"$tail" >"$work/strip.eml"
printf "$head"'Content-Type: text/plain\n\nhi\n'"$tail" >"$work/strip.expected"
check "strip-html: a message is delivered without its HTML, with its attachment" \
    cmp -s <(deliver "$work/strip.eml" | head -c "$(wc -c <"$work/strip.expected")") "$work/strip.expected"

finish procmail_test
