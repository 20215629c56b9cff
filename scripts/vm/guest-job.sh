#!/bin/bash
# Runs inside the virtual machine as its PID 1's job (see build-image.sh): mounts the
# checkout at the same absolute path as on the host, so the paths that CMake wrote
# into the build folder hold, restores the cached Wine prefix, runs the command,
# and leaves its output and exit status in the shared folder for scripts/wine-vm.sh.
out=/vornek/out
. "$out/job.env"   # src, prefix_tar, cmd (written by scripts/wine-vm.sh)

# Said on the console and in the output that the host shows as it comes.
say() { echo "vornek-vm: $*" | tee -a "$out/output.log"; }
fail() {
    say "$*"
    echo 2 >"$out/status"
    exit 2
}
say "booted in $(cut -d' ' -f1 /proc/uptime) s"
opts=trans=virtio,version=9p2000.L,msize=262144
mkdir -p "$src" /vornek/cache
mount -t 9p -o "$opts,cache=mmap" vornek-src "$src" || fail "cannot mount the checkout at $src"
mount -t 9p -o "$opts" vornek-cache /vornek/cache || fail "cannot mount the cache folder"

export HOME=/root LANG=C.UTF-8 TERM=dumb
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# The Wine prefix lives on the machine's own disk: Wine's server wants a prefix owned
# by the user who runs it, which a shared folder does not promise, and the host's
# own prefix under build/ belongs to the host's Wine. scripts/wine-run.sh makes it
# here once; the prefix it made is kept in the cache, next to the machine, so
# later runs do not pay for wineboot again.
export VORNEK_WINEPREFIX=/root/wineprefix
now() { cut -d' ' -f1 /proc/uptime; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }

# What runs, every 30 s, for a run that takes too long (build/vm/ps.log on the host).
while sleep 30; do
    { echo "--- $(now) s"; ps -eo pid,etime,time,args --sort=start_time | cut -c1-160 | tail -n 12; } >>"$out/ps.log"
done &

if [ -f "/vornek/cache/$prefix_tar" ]; then
    mkdir -p "$VORNEK_WINEPREFIX"
    tar -C "$VORNEK_WINEPREFIX" -xf "/vornek/cache/$prefix_tar" || rm -rf "$VORNEK_WINEPREFIX"
fi
if [ ! -f "$VORNEK_WINEPREFIX/.vornek-ready" ]; then
    # Set up before the command, not inside the first test's time limit.
    say "setting up the Wine prefix (once; it is kept for later runs)"
    start=$(now)
    bash "$src/scripts/wine-run.sh" --setup-prefix || fail "cannot set up the Wine prefix"
    WINEPREFIX=$VORNEK_WINEPREFIX wineserver -k 2>/dev/null
    say "the Wine prefix was set up in $(since "$start") s"
    tmp=/vornek/cache/.$prefix_tar.$$
    if tar -C "$VORNEK_WINEPREFIX" -cf "$tmp" .; then
        mv "$tmp" "/vornek/cache/$prefix_tar"
        say "the Wine prefix is kept as $prefix_tar"
    else
        rm -f "$tmp"
    fi
fi

cd "$src" || fail "cannot enter $src"
start=$(now)
status=0
"${cmd[@]}" >>"$out/output.log" 2>&1 </dev/null || status=$?
say "the command took $(since "$start") s and exited with $status"
sync
echo "$status" >"$out/status"
sync
