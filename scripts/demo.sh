#!/usr/bin/env bash
# Installs what is missing, builds the plug-in DLL and the test host, and shows the
# plug-in at work under Wine on a virtual display: it flattens the sample message
# with the confirmation answered, prints the message before and after, opens the
# restore dialog, saves a picture of it, restores, and checks that the original is back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target QuenlowPlugin TestHost >/dev/null

mkdir -p build/demo
picture=build/demo/restore-dialog
demo=(bash scripts/wine-run.sh build/win32/TestHost.exe demo examples/sample.eml "$picture.bmp")
# Some kernels cannot execute 32-bit x86 code at all: the plug-in then runs in a
# virtual machine that can (scripts/wine-vm.sh; VORNEK_WINE_VM=1 takes that route
# on any machine).
if [ "${VORNEK_WINE_VM:-0}" = 0 ] && bash scripts/wine-run.sh --can-run-i386; then
    "${demo[@]}"
else
    echo "demo: the 32-bit plug-in runs in a virtual machine (scripts/wine-vm.sh)"
    bash scripts/wine-vm.sh "${demo[@]}"
fi
python3 scripts/bmp2png.py "$picture.bmp" "$picture.png"
echo "Picture of the restore dialog: $picture.png"
