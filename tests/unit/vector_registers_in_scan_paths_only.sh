#!/bin/sh
# Fails when the 32-bit tool touches an MMX, SSE or AVX register outside the scan paths that are taken only on CPUs
# with those instructions, since its baseline CPU has none of them; a path's functions must be found using them, so
# that a disassembly that says nothing fails as well.
# Usage: vector_registers_in_scan_paths_only.sh OBJDUMP EXECUTABLE
set -eu
objdump=$1
executable=$2
functions=$("$objdump" -d --no-show-raw-insn -C "$executable" |
    awk '/^[0-9a-f]+ <.*>:$/ { name = $0; next } /%[xyz]?mm[0-9]/ { print name }' | sort -u)
paths='StepSearches<\(anonymous namespace\)::(Sse2|Avx2|Avx512)Lanes>::'
outside=$(printf '%s\n' "$functions" | grep -Ev "$paths" || true)
if [ -n "$outside" ]; then
    echo "these functions of $executable use vector registers, which a CPU without SSE2 does not have:" >&2
    echo "$outside" >&2
    exit 1
fi
for lanes in Sse2Lanes Avx2Lanes Avx512Lanes; do
    printf '%s\n' "$functions" | grep -q "$lanes>::" ||
        { echo "no function of the $lanes path uses vector registers in $executable: the disassembly is not read" >&2; exit 1; }
done
echo "only the SSE2, AVX2 and AVX-512 paths of $executable use vector registers"
