# Shell helpers for the sample folder that the demo and the package checks run the tool in.

here_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_lib/capsule.sh"

# sample_capsule FILE writes the sample capsule, which stores the name ABCDEFGH.CAP.
sample_capsule() {
    capsule 1024 64=guid 300=marker 445=text:ABCDEFGH.CAP >"$1"
}

# expected_sample_output prints what a run over the sample folder writes before the pause prompt.
expected_sample_output() {
    local rule star
    rule=$(printf '%079d' 0 | tr 0 -)
    star="*$(printf '%77s' '')*"
    printf '\n%s\n%s\n%s\n%s\n%s\n\n' "$rule" "$star" \
        "*                                  Corvantelis                                *" "$star" "$rule"
    printf 'downloaded.CAP ===> ABCDEFGH.CAP\n\n'
    printf 'This file has been renamed to ABCDEFGH.CAP. To use USB BIOS Quillmere, copy ABCDEFGH.CAP to the root of your USB flash drive.\n\n\n'
}
