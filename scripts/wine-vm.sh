#!/usr/bin/env bash
# Runs a command of the checkout inside a virtual machine that executes 32-bit x86
# code: for machines whose kernel cannot, where Wine cannot start the 32-bit DLL.
# The machine (Debian 12, amd64 with i386, Wine; scripts/vm/build-image.sh) is built
# once per machine and cached outside the checkout; each run boots it with its disk
# as a throw-away snapshot, shares the checkout at the same absolute path, runs the
# command in the checkout's root, prints its output and exits with its status.
# Usage: scripts/wine-vm.sh COMMAND [ARGS...]   e.g. scripts/wine-vm.sh ctest --preset win32
#        scripts/wine-vm.sh --build-only        build (or find) the machine, run nothing
# Environment:
#   VORNEK_VM_ACCEL    kvm or tcg (default: kvm where it runs the machine's kernel, else tcg)
#   VORNEK_VM_TIMEOUT  seconds the whole run may take (default 1800 with kvm, 5400 with tcg)
#   VORNEK_VM_MEMORY   guest memory in MiB (default 4096)
#   VORNEK_VM_CACHE    where machines are kept (default /var/cache/vornek-vm as root,
#                      else ${XDG_CACHE_HOME:-~/.cache}/vornek-vm)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: wine-vm.sh COMMAND [ARGS...] | --build-only" >&2; exit 2; }

if [ -n "${VORNEK_VM_CACHE:-}" ]; then
    cache=$VORNEK_VM_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    cache=/var/cache/vornek-vm
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/vornek-vm
fi
# Keyed by what makes the machine: the image script holds the package list and PID 1.
key=$(sha256sum "$root/scripts/vm/build-image.sh" | cut -c1-16)
image=$cache/$key
mkdir -p "$cache"
(
    flock 9
    if [ ! -f "$image/disk.img" ]; then
        echo "wine-vm: building the virtual machine into $image, once for this machine (a few minutes)"
        start=$SECONDS
        if ! nice bash "$root/scripts/vm/build-image.sh" "$image" >"$cache/$key.log" 2>&1; then
            tail -n 40 "$cache/$key.log" >&2
            echo "wine-vm: building the virtual machine failed; the whole log is $cache/$key.log" >&2
            exit 2
        fi
        echo "wine-vm: the virtual machine was built in $((SECONDS - start)) s"
    fi
) 9>"$cache/$key.lock"
[ "$1" = --build-only ] && exit 0

# Whether KVM runs the machine's kernel. Some hosts offer a /dev/kvm that runs
# firmware but not a stock Linux kernel (a nested hypervisor made for guests built
# for it): the kernel never prints a line. So the probe boots the kernel with no root
# file system; it panics within seconds and QEMU stops (-no-reboot). The answer is
# kept beside the machine (delete kvm-probe there to ask again).
kvm_runs_kernel() {
    [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 1
    if [ ! -f "$image/kvm-probe" ]; then
        local log answer=no
        log=$(mktemp)
        if timeout 30 qemu-system-x86_64 -accel kvm -cpu host -m 256 -kernel "$image/vmlinuz" \
            -append "console=ttyS0 root=/dev/vornek-probe panic=-1 quiet" -nodefaults \
            -display none -serial "file:$log" -no-reboot -nic none >/dev/null 2>&1 &&
            grep -aq "Kernel panic" "$log"; then
            answer=yes
        fi
        rm -f "$log"
        echo "$answer" >"$image/kvm-probe.$$"
        mv "$image/kvm-probe.$$" "$image/kvm-probe"
    fi
    [ "$(cat "$image/kvm-probe")" = yes ]
}
accel=${VORNEK_VM_ACCEL:-}
if [ -z "$accel" ]; then
    accel=tcg
    if kvm_runs_kernel; then
        accel=kvm
    elif [ -e /dev/kvm ]; then
        echo "wine-vm: /dev/kvm does not run the machine's kernel here; QEMU emulates the processor"
    fi
fi
case "$accel" in
    kvm) accel_args=(-accel kvm -cpu host); limit=${VORNEK_VM_TIMEOUT:-1800} ;;
    # QEMU 7.2 emulates SMAP in a way that makes Wine crash in the guest.
    tcg) accel_args=(-accel tcg,thread=multi -cpu max,-smap); limit=${VORNEK_VM_TIMEOUT:-5400} ;;
    *) echo "wine-vm: VORNEK_VM_ACCEL must be kvm or tcg, not $accel" >&2; exit 2 ;;
esac
cpus=$(nproc)
[ "$cpus" -le 4 ] || cpus=4

# One run at a time per checkout: the run's folder is shared with the guest.
run=$root/build/vm
mkdir -p "$run"
exec 9>"$root/build/vm.lock"
flock 9

console() {
    echo "wine-vm: the last lines of the machine's console ($run/console.log):" >&2
    tail -n 30 "$run/console.log" | tr -d '\r' >&2
}

# boot PREFIX_WRITABLE COMMAND...: boots the machine once, runs COMMAND in the
# checkout's root and sets $status to its exit status; 2 when the machine failed.
boot() {
    local writable=$1 start qemu tailer qemu_status=0
    shift
    rm -f "$run"/*
    cp "$root/scripts/vm/guest-job.sh" "$run/job.sh"
    {
        printf 'src=%q\n' "$root"
        printf 'cmd=('
        printf '%q ' "$@"
        printf ')\n'
    } >"$run/job.env"
    : >"$run/output.log"
    # The Wine prefix's own disk is written only while the prefix is set up.
    local prefix_drive="file=$prefix,format=raw,if=virtio,snapshot=on"
    [ "$writable" = no ] || prefix_drive="file=$prefix,format=raw,if=virtio"

    start=$SECONDS
    timeout -k 10 "$limit" qemu-system-x86_64 "${accel_args[@]}" \
        -m "${VORNEK_VM_MEMORY:-4096}" -smp "$cpus" \
        -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
        -append "root=/dev/vda rw console=ttyS0 init=/sbin/vornek-init panic=1 quiet" \
        -drive "file=$image/disk.img,format=raw,if=virtio,snapshot=on" \
        -drive "$prefix_drive" \
        -virtfs "local,path=$root,mount_tag=vornek-src,security_model=none" \
        -virtfs "local,path=$run,mount_tag=vornek-out,security_model=none" \
        -nodefaults -display none -serial "file:$run/console.log" -no-reboot -nic none &
    qemu=$!
    trap 'kill "$qemu" 2>/dev/null' EXIT INT TERM
    # The command's output, as the guest writes it.
    tail -n +1 -f --pid="$qemu" "$run/output.log" &
    tailer=$!
    wait "$qemu" || qemu_status=$?
    wait "$tailer" || true
    trap - EXIT INT TERM
    elapsed=$((SECONDS - start))

    status=2
    if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
        console
        echo "wine-vm: the virtual machine did not finish within $limit s; stopped (VORNEK_VM_TIMEOUT)" >&2
    elif [ ! -s "$run/status" ]; then
        console
        echo "wine-vm: the virtual machine stopped after $elapsed s without an exit status (qemu exited with $qemu_status)" >&2
    else
        status=$(cat "$run/status")
    fi
}

# The guest's Wine prefix, on a disk of its own beside the machine: set up once, by
# a boot of its own that writes it, then used by every run as a throw-away
# snapshot, so no run pays for wineboot again. Keyed by the script that sets it up.
prefix=$image/wineprefix-$(sha256sum "$root/scripts/wine-run.sh" | cut -c1-16).img
(
    flock 8
    if [ ! -f "$prefix.ready" ]; then
        echo "wine-vm: setting up the Wine prefix in the virtual machine, once ($accel)"
        rm -f "$prefix"
        mkfs.ext4 -q -F -L vornek-prefix "$prefix" 4G >/dev/null
        boot yes bash scripts/wine-run.sh --setup-prefix
        if [ "$status" -ne 0 ]; then
            echo "wine-vm: setting up the Wine prefix failed" >&2
            exit 2
        fi
        echo "wine-vm: the Wine prefix was set up in $elapsed s"
        touch "$prefix.ready"
    fi
) 8>"$prefix.lock"

echo "wine-vm: running '$*' in the virtual machine ($accel, at most $limit s)"
boot no "$@"
[ "$status" -eq 0 ] || console
echo "wine-vm: '$*' exited with $status in the virtual machine; the run took $elapsed s"
exit "$status"
