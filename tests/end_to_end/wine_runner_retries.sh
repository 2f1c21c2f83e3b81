#!/bin/sh
# Checks that the Wine runner (cmake/wine-run-test.sh) starts a test program again where Wine dropped its start, and
# hands back the program's own status once it ran; and that a start dropped every time is said to be so, never
# taken for the program's result. A stand-in for wine drops the number of starts it is told, then runs the program
# as far as its marks go (started, finished) and ends with status 7; no Wine runs.
# Usage: wine_runner_retries.sh SOURCE-FOLDER
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/corvantelis-wine-retries.XXXXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/prefix"
cat >"$work/bin/wine" <<'STANDIN'
#!/bin/sh
# Wine shows the host's root as drive Z:, so the marks' host paths are the variables' own without it.
count=$(($(cat "$STANDIN_COUNT" 2>/dev/null || echo 0) + 1))
echo "$count" >"$STANDIN_COUNT"
[ "$count" -le "$STANDIN_DROPS" ] && exit 0
: >"${CORVANTELIS_STARTED_MARK#Z:}"
: >"${CORVANTELIS_FINISHED_MARK#Z:}"
exit 7
STANDIN
chmod +x "$work/bin/wine"
export PATH="$work/bin:$PATH"
failures=0
for drops in 0 1 4 5; do
    rm -f "$work/count"
    output=$(STANDIN_COUNT=$work/count STANDIN_DROPS=$drops "$source/cmake/wine-run-test.sh" "$work/prefix" \
        program.exe 2>&1)
    status=$?
    said=""
    echo "$output" | grep -q "Wine did not start program.exe in 5 tries" && said=", saying Wine did not start it"
    got="status $status after $(cat "$work/count") starts$said"
    expected="status 7 after $((drops + 1)) starts"
    [ "$drops" -eq 5 ] && expected="status 125 after 5 starts, saying Wine did not start it"
    if [ "$got" != "$expected" ]; then
        echo "with $drops starts dropped: $got, not $expected" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the runner starts a program again after each dropped start, and says so when every start was dropped"
