#!/bin/sh
# Runs a Windows program under Wine, in the given prefix, with the quiet settings the test suite relies on.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
WINEPREFIX=$1
shift
. "$(dirname "$0")/wine-env.sh"
exec wine "$@"
