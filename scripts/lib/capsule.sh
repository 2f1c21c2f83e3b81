# Shell helper that writes capsule images byte by byte, for the demo and the fuzzing seeds.

# capsule SIZE [PIECE...] prints SIZE zero bytes with each PIECE written at its offset.
# A PIECE is OFFSET=guid, OFFSET=marker, OFFSET=marker8 (the marker without its closing dollar sign) or
# OFFSET=text:TEXT (TEXT as it stands, for a name field or anything else).
capsule() {
    local size=$1 image piece offset what
    shift
    image=$(mktemp)
    head -c "$size" /dev/zero >"$image"
    for piece in "$@"; do
        offset=${piece%%=*}
        what=${piece#*=}
        case $what in
        guid) printf '\x19\x4f\xc1\x4c\x26\xc6\xb6\x4a\x9d\xea\xca\x6c\x01\xfd\x10\xcd' ;;
        marker) printf '%s' '$BOOTEFI$' ;;
        marker8) printf '%s' '$BOOTEFI' ;;
        text:*) printf '%s' "${what#text:}" ;;
        *) echo "capsule: unknown piece $piece" >&2; rm -f "$image"; return 2 ;;
        esac | dd of="$image" bs=1 seek="$offset" conv=notrunc status=none
    done
    cat "$image"
    rm -f "$image"
}
