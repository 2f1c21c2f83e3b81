#!/bin/sh
# Runs a test program under Wine as wine-run.sh does, and starts it again when Wine did not start it at all, which
# under heavy load it now and then fails to do: the test program marks its own start (tests/shared/started_mark.cpp), so
# a run without the mark never ran, while a run with it is the program's own result, whatever that is. A start that
# keeps failing is reported as such, never as a result of the program's.
# Usage: wine-run-test.sh PREFIX PROGRAM [ARGUMENT...]
here=$(dirname "$0")
prefix=$1
shift
mark=$(mktemp -u "${TMPDIR:-/tmp}/corvantelis-started.XXXXXXXXXX")
# Wine shows the host's root as drive Z:.
export CORVANTELIS_STARTED_MARK="Z:$mark"
attempt=1
while :; do
    "$here/wine-run.sh" "$prefix" "$@"
    status=$?
    if [ -e "$mark" ]; then
        rm -f "$mark"
        exit $status
    fi
    if [ $attempt -ge 5 ]; then
        echo "wine-run-test.sh: Wine did not start $1 in $attempt tries (last status $status)" >&2
        exit 125
    fi
    attempt=$((attempt + 1))
    sleep 0.2
done
