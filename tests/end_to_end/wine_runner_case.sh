#!/bin/sh
# Runs unfinished_program through the Wine runner (cmake/wine-run-test.sh), as ctest runs every test program, and
# checks the runner's status as well as what it says: a program that ended before it finished must fail, with the
# runner's word for it, and one that finished must pass without it.
# Usage: wine_runner_case.sh RUNNER PREFIX PROGRAM ENDING   (ENDING as unfinished_program takes it)
runner=$1
prefix=$2
program=$3
ending=$4
output=$("$runner" "$prefix" "$program" "$ending" 2>&1)
status=$?
printf '%s\n' "$output"
said=no
printf '%s\n' "$output" | grep -q "wine-run-test.sh: .* ended before it had finished" && said=yes
case $ending:$status:$said in
finish:0:no) echo "the runner passed a program that finished" ;;
finish:*) echo "the runner failed a program that finished (status $status, said it ended early: $said)" >&2; exit 1 ;;
*:0:* | *:*:no)
    echo "the runner gave status $status for a program that ended by $ending (said it ended early: $said)" >&2
    exit 1
    ;;
*) echo "the runner failed the program that ended by $ending, with status $status" ;;
esac
