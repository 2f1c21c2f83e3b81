#!/bin/bash
# Plants includes of the platform, the run and the OS, in every spelling a developer might use, and parts compiled
# on some platforms only, into a copy of the scan and the core, and checks that scripts/check-layers refuses each
# one and names the file, and passes the copy as it stands.
# Usage: tests/unit/layer_check_test.sh SOURCE_ROOT
set -euo pipefail
root=$1
check=$root/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/source" "$work/source"

"$check" "$work" >/dev/null || { echo "the unchanged copy fails the check"; exit 1; }

failures=0
# plant FILE LINE...: appends the lines to FILE in the copy, expects the check to fail naming FILE, then restores it.
plant() {
    local file=$1
    shift
    cp "$work/$file" "$work/saved"
    printf '%s\n' "$@" >>"$work/$file"
    local output status=0
    output=$("$check" "$work" 2>&1) || status=$?
    mv "$work/saved" "$work/$file"
    if [ "$status" -eq 0 ]; then
        echo "not refused in $file: $*"
        failures=$((failures + 1))
    elif ! grep -q "^$file:" <<<"$output"; then
        echo "refused without naming $file: $*"
        echo "$output"
        failures=$((failures + 1))
    fi
}

core=source/core/paths.cpp
scan=source/scan/scan_paths.h
plant "$core" '#include "platform.h"'
plant "$core" '#include "../platform/platform.h"'
plant "$core" '#include "../../source/platform/platform_posix_calls.h"'
plant "$core" "#include \"$work/source/platform/platform.h\""
plant "$core" '#include <platform.h>'
plant "$core" '  #  include "../run/rename_run.h"'
plant "$core" '#include <unistd.h>'
plant "$core" '#include <windows.h>'
plant "$core" '#include <sys/stat.h>'
plant "$core" '#include <fcntl.h>'
plant "$core" '#include <termios.h>'
plant "$core" '#include <dirent.h>'
plant "$core" '#include <emscripten.h>'
plant "$core" '#include <signal.h>'
plant "$core" '#include <setjmp.h>'
plant "$core" '#include <csignal>'
plant "$core" '#include <filesystem>'
plant "$core" '#include "unistd.h"'
plant "$core" '#include_next <fcntl.h>'
plant "$core" '#include \' '<termios.h>'
plant "$core" '#if __has_include(<emscripten.h>)' '#endif'
plant "$core" '#define PLATFORM_HEADER "platform.h"' '#include PLATFORM_HEADER'
plant "$scan" '#include "file_report.h"'
plant "$scan" '#include "../core/paths.h"'
plant "$scan" '#include "../platform/platform_win32_calls.h"'
plant "$scan" '#include <immintrin.h>' '#include <windows.h>'
plant "$core" '#ifdef _WIN32' '#endif'
plant "$scan" '#if defined(__x86_64__)' '#endif'
# The scan's vector headers are allowed in the scan alone.
plant "$core" '#include <immintrin.h>'

if [ "$failures" -ne 0 ]; then
    echo "$failures planted includes got through"
    exit 1
fi
echo "every planted include was refused"
