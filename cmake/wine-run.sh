#!/bin/sh
# Runs a Windows program under Wine, in the given prefix, with the quiet settings the test suite relies on.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine spells Windows names as Unix ones in the locale's character set: without a UTF-8 locale it mangles every
# name outside ASCII before the program sees it. The C.UTF-8 locale also leaves the prefix on ANSI code page 1252.
unset LC_ALL LC_CTYPE
export LANG=C.UTF-8
exec wine "$@"
