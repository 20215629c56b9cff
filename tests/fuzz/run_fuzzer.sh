#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (default 60 s): the
# flattening, and the HTML-to-text converter where libxml2 is there to build it.
# Usage: tests/fuzz/run_fuzzer.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target flatten_fuzzer
# The seeds stay as committed; what the run finds goes to a scratch folder.
scratch=tests/fuzz/corpus-run
mkdir -p "$scratch"
log=build/fuzz/last-run.log
status=0
build/fuzz/flatten_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -dict=tests/fuzz/mime.dict "$scratch" tests/fuzz/corpus >"$log" 2>&1 || status=$?
# The progress lines are many; the end of the log holds the stats or the crash.
tail -n 40 "$log"
echo "fuzzing: exit $status (full log: $log)"

# The converter, built only where libxml2 and iconv are (see CMakeLists.txt); where
# the target is there, a failing build fails the run.
if ! grep -q "html_to_text_fuzzer" build/fuzz/build.ninja; then
    echo "fuzzing html_to_text: not built here (no libxml2 or iconv)"
    exit "$status"
fi
cmake --build --preset fuzz --target html_to_text_fuzzer
scratch=tests/fuzz/corpus-html-run
mkdir -p "$scratch"
log=build/fuzz/last-run-html.log
html_status=0
# A page that takes more than 10 s is a hang as far as a reader is concerned.
build/fuzz/html_to_text_fuzzer -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -dict=tests/fuzz/html.dict "$scratch" \
    tests/fuzz/corpus-html >"$log" 2>&1 || html_status=$?
tail -n 40 "$log"
echo "fuzzing html_to_text: exit $html_status (full log: $log)"
[ "$status" -ne 0 ] || status=$html_status
exit "$status"
