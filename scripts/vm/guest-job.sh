#!/bin/bash
# Runs inside the virtual machine as its PID 1's job (see build-image.sh): mounts the
# checkout at the same absolute path as on the host, so the paths that CMake wrote
# into the build folder hold, mounts the Wine prefix's disk, runs the command,
# and leaves its output and exit status in the shared folder for scripts/wine-vm.sh.
out=/vornek/out
. "$out/job.env"   # src, cmd (written by scripts/wine-vm.sh)

# Said on the console and in the output that the host shows as it comes.
say() { echo "vornek-vm: $*" | tee -a "$out/output.log"; }
fail() {
    say "$*"
    echo 2 >"$out/status"
    exit 2
}
say "booted in $(cut -d' ' -f1 /proc/uptime) s"
opts=trans=virtio,version=9p2000.L,msize=262144
mkdir -p "$src"
# With cache=mmap (or none) Wine maps parts of a program from this share as zeros
# and the program crashes at once; the page cache of cache=loose serves it whole. The
# host leaves the checkout alone while the machine runs, so nothing goes stale.
mount -t 9p -o "$opts,cache=loose" vornek-src "$src" || fail "cannot mount the checkout at $src"

export HOME=/root LANG=C.UTF-8 TERM=dumb
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# The Wine prefix lives on a disk of its own (the second one), not in the shared
# checkout: Wine's server wants a prefix owned by the user who runs it, which a
# shared folder does not promise, and the host's prefix under build/ belongs to
# the host's Wine. scripts/wine-vm.sh has it set up once by a boot that writes it
# (scripts/wine-run.sh --setup-prefix) and hands it to later boots as a snapshot.
mkdir -p /vornek/prefix
mount /dev/vdb /vornek/prefix || fail "cannot mount the Wine prefix's disk"
export VORNEK_WINEPREFIX=/vornek/prefix/wineprefix
now() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }

# What runs, every 30 s, for a run that takes too long (build/vm/ps.log on the host).
while sleep 30; do
    { echo "--- $(now) s"; ps -eo pid,etime,time,args --sort=start_time | cut -c1-160 | tail -n 12; } >>"$out/ps.log"
done &

# Under emulation a Wine server and its session (services, explorer) take 10-20 s
# to start, and a server ends with the last program it serves: a test that calls
# vornek.exe many times would pay that on every call. A server started here stays
# up and serves every program started without a display; a program on a display
# stops it and starts its own (scripts/wine-run.sh), as on the host.
WINEPREFIX=$VORNEK_WINEPREFIX wineserver -p
# The scenarios' waits are bounds for a hung plug-in, not timings: under emulation
# opening the dialog on a 300 MB capture alone takes longer than they allow natively.
export VORNEK_PATIENCE_FACTOR=${VORNEK_PATIENCE_FACTOR:-4}
cd "$src" || fail "cannot enter $src"
start=$(now)
status=0
"${cmd[@]}" >>"$out/output.log" 2>&1 </dev/null || status=$?
say "the command took $(since "$start") s and exited with $status"
# A Wine server left running (wine-run.sh --no-display leaves one) may still write.
WINEPREFIX=$VORNEK_WINEPREFIX wineserver -k 2>/dev/null
umount /vornek/prefix 2>/dev/null
sync
echo "$status" >"$out/status"
sync
