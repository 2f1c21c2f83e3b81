#!/bin/sh
# Runs a test program under Wine as wine-run.sh does, and starts it again when Wine did not start it at all, which
# under heavy load it now and then fails to do: the test program marks its own start (tests/shared/started_mark.cpp), so
# a run without the mark never ran, while a run with it is the program's own result. A start that keeps failing is
# reported as such, never as a result of the program's. The program also marks that it finished, as it ends of its
# own accord: a run that started but left no such mark died on the way (a fault no handler took), and fails whatever
# status Wine handed back, which after such a crash has been 0.
# Usage: wine-run-test.sh PREFIX PROGRAM [ARGUMENT...]
here=$(dirname "$0")
prefix=$1
shift
mark=$(mktemp -u "${TMPDIR:-/tmp}/corvantelis-started.XXXXXXXXXX")
finished=$mark.finished
# Wine shows the host's root as drive Z:.
export CORVANTELIS_STARTED_MARK="Z:$mark"
export CORVANTELIS_FINISHED_MARK="Z:$finished"
attempt=1
while :; do
    rm -f "$mark" "$finished"
    "$here/wine-run.sh" "$prefix" "$@"
    status=$?
    if [ -e "$mark" ]; then
        rm -f "$mark"
        if [ -e "$finished" ]; then
            rm -f "$finished"
            exit $status
        fi
        echo "wine-run-test.sh: $1 ended before it had finished (status $status), as a crash ends it" >&2
        [ $status -ne 0 ] && exit $status
        exit 1
    fi
    if [ $attempt -ge 5 ]; then
        echo "wine-run-test.sh: Wine did not start $1 in $attempt tries (last status $status)" >&2
        exit 125
    fi
    attempt=$((attempt + 1))
    sleep 0.2
done
