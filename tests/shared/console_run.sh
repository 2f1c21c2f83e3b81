#!/bin/sh
# Runs a Windows program under Wine with a pseudo-terminal for its console window, as a double-click gives it a
# console, and answers its pause with one key once the prompt is on the screen; the terminal's whole transcript goes
# into OUT. Exits with the program's exit status, or 124 when it did not end within SECONDS, the limit on a hang.
# Usage: console_run.sh OUT FOLDER WINE-RUN PREFIX PROGRAM SECONDS
set -u
out=$1
limit=$6
cd "$2" || exit 125
export CONSOLE_WINE_RUN="$3" CONSOLE_PREFIX="$4" CONSOLE_PROGRAM="$5"

# Under heavy load Wine now and then fails to start a program at all: the transcript then stays empty, since the
# tool's banner is the first thing it writes, and only such a start is tried again, a few times.
trap '' PIPE
attempt=1
while :; do
    keys=$(mktemp -u "${TMPDIR:-/tmp}/corvantelis-keys.XXXXXXXX")
    mkfifo "$keys" || exit 125
    # A wide screen, so that no line of the tool is wrapped by the console.
    timeout "$limit" script -qfec 'stty cols 2000 rows 50; exec "$CONSOLE_WINE_RUN" "$CONSOLE_PREFIX" "$CONSOLE_PROGRAM"' \
        /dev/null <"$keys" >"$out" &
    run=$!
    exec 3>"$keys"
    # The key comes only once the prompt shows: typed earlier, the terminal would echo it before the console takes
    # over.
    waited=0
    until grep -q "Press any key" "$out" 2>/dev/null || ! kill -0 $run 2>/dev/null || [ $waited -ge $((limit * 20)) ]; do
        sleep 0.05
        waited=$((waited + 1))
    done
    # A program that has ended already reads no key: the write then fails, and must not end this script.
    printf k >&3 2>/dev/null
    wait $run
    status=$?
    exec 3>&-
    rm -f "$keys"
    if [ -s "$out" ] || [ $status -eq 124 ] || [ $attempt -ge 5 ]; then
        break
    fi
    attempt=$((attempt + 1))
    sleep 0.2
done
exit $status
