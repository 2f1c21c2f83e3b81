#!/bin/sh
# Runs a 64-bit ARM Linux program under qemu's user-mode emulator, and tells the test harness to start every ARM
# program it runs through the same emulator: without a binfmt registration the host cannot start one by itself.
# Usage: qemu-run.sh PROGRAM [ARGUMENT...]
CORVANTELIS_EMULATOR=$(command -v qemu-aarch64-static) || { echo "qemu-run.sh: qemu-aarch64-static is missing" >&2; exit 127; }
export CORVANTELIS_EMULATOR
exec "$CORVANTELIS_EMULATOR" "$@"
