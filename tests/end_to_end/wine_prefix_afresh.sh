#!/bin/sh
# Checks that the Wine session makes afresh a prefix of the wrong kind, a 32-bit one (made where Wine's 64-bit
# loader was missing) or one without syswow64 (made before Wine's 32-bit loader was installed), and keeps every
# other prefix as it is. Stand-ins for wine, wineserver and wineboot write down
# what was asked of them; no Wine runs.
# Usage: wine_prefix_afresh.sh SOURCE-FOLDER
set -eu
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/corvantelis-wine-prefix.XXXXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for program in wine wineserver wineboot; do
    printf '#!/bin/sh\necho "%s $*" >>"$WINEPREFIX.seen"\n' "$program" >"$work/bin/$program"
    chmod +x "$work/bin/$program"
done
export PATH="$work/bin:$PATH"

failed=0
# check NAME FOLDERS ARCH KEPT: a prefix holding FOLDERS (each under the prefix, none for no prefix at all), a file
# of its own and a registry that Wine marked as made for ARCH (- for none), after the session starts on it, still
# holds that file (KEPT yes) or was made afresh (KEPT no).
check() {
    name=$1 folders=$2 arch=$3 kept=$4
    prefix=$work/$name
    if [ -n "$folders" ]; then
        for folder in $folders; do mkdir -p "$prefix/$folder"; done
        echo mine >"$prefix/user.reg"
        [ "$arch" = - ] || printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=%s\n' \
            "$arch" >"$prefix/system.reg"
    fi
    "$source/scripts/wine-session" start "$prefix" >/dev/null
    if [ -e "$prefix/user.reg" ]; then now=yes; else now=no; fi
    if [ "$now" != "$kept" ] || [ ! -d "$prefix" ] || ! grep -q '^wineboot' "$prefix.seen"; then
        echo "$name: kept $now, expected $kept; asked of Wine: $(tr '\n' ';' <"$prefix.seen")" >&2
        failed=1
    else
        echo "$name: kept $now, and booted"
    fi
}
check made-before-the-32-bit-loader drive_c/windows/system32 win64 no
check made-without-the-64-bit-loader drive_c/windows/system32 win32 no
check made-with-both-loaders "drive_c/windows/system32 drive_c/windows/syswow64" win64 yes
check 32-bit-with-a-syswow64-folder "drive_c/windows/system32 drive_c/windows/syswow64" win32 no
check without-its-registry "drive_c/windows/system32 drive_c/windows/syswow64" - no
check being-made-or-empty . - yes
check none "" - no
exit $failed
