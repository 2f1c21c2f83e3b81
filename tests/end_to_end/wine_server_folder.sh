#!/bin/sh
# Checks that the suite's Wine commands (cmake/wine-run.sh) and the Wine session (scripts/wine-session) look for the
# prefix's server in one folder whatever TMPDIR each caller has, since a second server on one prefix corrupts it.
# Stand-ins for wine, wineserver and wineboot write down the prefix and TMPDIR they were given; no Wine runs.
# Usage: wine_server_folder.sh SOURCE-FOLDER
set -eu
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/corvantelis-wine-folder.XXXXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/prefix"
for program in wine wineserver wineboot; do
    printf '#!/bin/sh\necho "%s $WINEPREFIX ${TMPDIR-unset}" >>"%s"\n' "$program" "$work/seen" >"$work/bin/$program"
    chmod +x "$work/bin/$program"
done
export PATH="$work/bin:$PATH"
TMPDIR=$work/session "$source/scripts/wine-session" start "$work/prefix"
TMPDIR=$work/suite "$source/cmake/wine-run.sh" "$work/prefix" program.exe
(unset TMPDIR; "$source/cmake/wine-run.sh" "$work/prefix" program.exe)
TMPDIR=$work/other "$source/scripts/wine-session" stop "$work/prefix"
cat "$work/seen"
[ "$(wc -l <"$work/seen")" -eq 5 ] || { echo "not every stand-in ran" >&2; exit 1; }
folders=$(awk '{ print $3 }' "$work/seen" | sort -u)
prefixes=$(awk '{ print $2 }' "$work/seen" | sort -u)
if [ "$folders" != /tmp ] || [ "$prefixes" != "$work/prefix" ]; then
    echo "the Wine commands would look for the server of one prefix in different folders: $folders" >&2
    exit 1
fi
echo "every Wine command looks for the server of $work/prefix under /tmp"
