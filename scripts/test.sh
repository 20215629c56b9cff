#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build
# (the plug-in DLL loaded by a test host, and vornek.exe) under Wine on a virtual
# X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

# The product is the 32-bit DLL: it is always built, its export table checked,
# and two clean builds of it must give the same bytes.
cmake --preset win32 >/dev/null
cmake --build --preset win32
bash scripts/check-reproducible.sh
# The 64-bit vornek.exe, for 64-bit Windows, is kept compiling.
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target vornek
# The Wine suite always runs against the 32-bit DLL. Some kernels cannot execute
# 32-bit x86 code at all, not even Wine's loader: there it runs in a virtual machine
# that can. VORNEK_WINE_VM=1 takes that route on any machine.
if [ "${VORNEK_WINE_VM:-0}" = 0 ] && bash scripts/wine-run.sh --can-run-i386; then
    ctest --preset win32
else
    [ "${VORNEK_WINE_VM:-0}" != 0 ] || echo "test: this machine cannot run 32-bit x86 code"
    echo "test: the 32-bit Wine suite runs in a virtual machine (scripts/wine-vm.sh)"
    bash scripts/wine-vm.sh ctest --preset win32
fi
