# The environment that every Wine command of the suite runs in, sourced with WINEPREFIX set: by cmake/wine-run.sh,
# which starts the test programs and the tool, and by scripts/wine-session, which starts and stops the prefix's
# server. Not a program of its own.
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Every prefix of the suite is a 64-bit one, in which Wine's 64-bit loader starts the 64-bit build's programs and
# its 32-bit loader the 32-bit build's, as 64-bit Windows runs both. Unset, Wine makes a 32-bit prefix wherever its
# 64-bit loader is missing, and no 64-bit program can then start there; set, it refuses to make or to use any but
# a 64-bit one.
export WINEARCH=win64
# Wine spells Windows names as Unix ones in the locale's character set: without a UTF-8 locale it mangles every
# name outside ASCII before the program sees it. The C.UTF-8 locale also leaves the prefix on ANSI code page 1252.
unset LC_ALL LC_CTYPE
export LANG=C.UTF-8
# Wine looks for the prefix's server, and starts one where it finds none, in a folder under TMPDIR: a command run
# under another TMPDIR than the server's would start a second server on the same prefix, and the two corrupt it
# (the registry shrinks and the command interpreter's pause then prints nothing). So every Wine command here takes
# the folder that Wine takes where TMPDIR is unset, whatever TMPDIR the caller has; the suite's own temporary files
# still follow the caller's.
if [ ! -d /tmp ] || [ ! -w /tmp ]; then
    echo "Wine's server for $WINEPREFIX needs the writable folder /tmp for its socket, which this machine lacks" >&2
    exit 1
fi
export TMPDIR=/tmp
