#!/usr/bin/env bash
# Builds the virtual machine in which the 32-bit Wine suite runs where the host's
# kernel cannot execute 32-bit x86 code: Debian 12 for amd64 with i386 added, Wine
# for both, a virtual X display, the dialog's font and what the tests call. The
# result, in OUTDIR: disk.img (ext4, the root file system), vmlinuz and initrd.img.
# scripts/wine-vm.sh calls it once per machine, under a lock, and keys the cache by
# this file's hash: change what goes into the machine here and it is built anew.
# Usage: scripts/vm/build-image.sh OUTDIR
set -euo pipefail
out=${1:?usage: build-image.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

packages=(
    linux-image-amd64 initramfs-tools kmod      # booted directly, without a boot loader
    wine wine64 wine32:i386 libwine:i386        # the 32-bit DLL and its test host
    xvfb xauth                                  # a virtual X display (xvfb-run)
    fonts-ipafont-gothic fonts-wine             # the dialog font; Marlett for the caption buttons
    cmake                                       # ctest runs the suite
    binutils-mingw-w64-i686                     # objdump for the DLL's tables
    python3 bash coreutils procps file mount tar
)
suites=${VORNEK_VM_MIRROR:-http://deb.debian.org/debian}
security=${VORNEK_VM_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

# PID 1 of the machine. It only mounts what the job needs and hands over to the job
# script that scripts/wine-vm.sh puts in the shared folder "vornek-out", so the
# job can change without building the machine again. Powers off whatever happens.
init='#!/bin/bash
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# The initramfs hands over /proc, /sys and /dev already mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
hostname vornek-vm
modprobe 9pnet_virtio 2>/dev/null
modprobe 9p 2>/dev/null
mkdir -p /vornek/out
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 vornek-out /vornek/out; then
    bash /vornek/out/job.sh </dev/null >/dev/console 2>&1
    echo "vornek-init: job script ended with $?" >/dev/console
else
    echo "vornek-init: cannot mount the shared folder vornek-out" >/dev/console
fi
sync
echo o >/proc/sysrq-trigger
sleep 60
'

work=$(mktemp -d "$out/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s' "$init" >"$work/init"
# Makes the ext4 image from the new root file system "$1". mmdebstrap has /proc,
# /sys and /dev mounted in it while its hooks run, so the image is made from a
# plain bind mount of it (which carries no submounts), in a mount namespace of its own.
cat >"$work/mkfs.sh" <<'SH'
set -eu
root=$1 image=$2
mkdir -p "$image.root"
mount --bind "$root" "$image.root"
mb=$(du -smx "$image.root" | cut -f1)
# Room to spare for what the tests write on the machine's own disk.
mkfs.ext4 -q -F -L vornek-root -d "$image.root" "$image" "$(( mb + mb / 4 + 1536 ))M"
umount "$image.root"
rmdir "$image.root"
SH

# The customize hooks run with the new root file system in "$1" (inside mmdebstrap's
# user namespace when not run as root, where its files are owned by root), so the
# image is made there: no loop mount, and no root needed.
mmdebstrap --variant=minbase --architectures=amd64,i386 --format=null \
    --include="$(IFS=,; echo "${packages[*]}")" \
    --aptopt='Acquire::Retries "3"' \
    --customize-hook="install -m 0755 '$work/init' \"\$1/sbin/vornek-init\"" \
    --customize-hook='echo vornek-vm >"$1/etc/hostname"' \
    --customize-hook='rm -rf "$1"/var/cache/apt/* "$1"/var/lib/apt/lists/* "$1"/usr/share/doc/* "$1"/usr/share/man/*' \
    --customize-hook="cp -L \"\$1\"/boot/vmlinuz-* '$work/vmlinuz' && cp -L \"\$1\"/boot/initrd.img-* '$work/initrd.img'" \
    --customize-hook="unshare -m sh '$work/mkfs.sh' \"\$1\" '$work/disk.img'" \
    bookworm /dev/null \
    "deb $suites bookworm main" \
    "deb $suites bookworm-updates main" \
    "deb $security bookworm-security main"

chmod 0644 "$work/vmlinuz" "$work/initrd.img"
mv "$work/disk.img" "$work/vmlinuz" "$work/initrd.img" "$out/"
