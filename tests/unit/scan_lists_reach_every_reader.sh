#!/bin/bash
# Fails unless a scan file added to one CPU family's list reaches, with its instructions, that family's build, its
# macOS check and its static analysis, and none of another family's.
# Usage: scan_lists_reach_every_reader.sh ROOT CMAKE GENERATOR CXX_COMPILER
set -euo pipefail
root=$1
cmake=$2
generator=$3
compiler=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/corvantelis-scan-lists.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "$*" >&2
    failures=$((failures + 1))
}

# The readers, and the scan's own list file with a path planted into family's list; each of the scan's files is
# there, empty, since the readers look at names alone. "$work/$family/lists" is what each reader gives.
plant() {
    local family=$1 tree=$work/$1/tree
    mkdir -p "$tree/scripts" "$tree/source/scan"
    cp "$root/scripts/check-macos" "$root/scripts/static-analysis" "$tree/scripts/"
    cp "$root/source/scan/CMakeLists.txt" "$root/source/scan/scan_sources.cmake" \
        "$root/source/scan/print_scan_sources.cmake" "$tree/source/scan/"
    for file in "$root"/source/scan/*.cpp; do
        : >"$tree/source/scan/$(basename "$file")"
    done
    : >"$tree/source/scan/scan_path_planted.cpp"
    cat >>"$tree/source/scan/scan_sources.cmake" <<PLANTED
list(APPEND CORVANTELIS_SCAN_SOURCES_$family scan_path_planted.cpp)
set(CORVANTELIS_SCAN_INSTRUCTIONS_scan_path_planted.cpp -mplanted)
PLANTED
    # The build as the top CMakeLists.txt sets it up for that family, writing down what it would compile.
    cat >"$tree/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(planted LANGUAGES CXX)
set(CORVANTELIS_CPU_FAMILY $family)
add_subdirectory(source/scan)
get_target_property(sources corvantelis_scan SOURCES)
set(text "")
foreach(file \${sources})
  get_source_file_property(options \${file} TARGET_DIRECTORY corvantelis_scan COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  file(RELATIVE_PATH file \${CMAKE_SOURCE_DIR} \${file})
  string(JOIN " " line \${file} \${options})
  string(APPEND text "\${line}\n")
endforeach()
file(WRITE \${CMAKE_BINARY_DIR}/scan-sources "\${text}")
PROJECT
    "$cmake" -S "$tree" -B "$work/$family/build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
    mkdir -p "$work/$family/lists"
    cp "$work/$family/build/scan-sources" "$work/$family/lists/build"
    "$tree/scripts/check-macos" --list >"$work/$family/lists/check-macos"
    "$tree/scripts/static-analysis" --list >"$work/$family/lists/static-analysis"
}

# Whether reader's list in the tree planted for family names the planted file as want ("yes" or "no") under the
# label (a macOS target or a build), exactly as expected.
expect() {
    local family=$1 reader=$2 label=$3 want=$4 expected=$5 lines
    lines=$(grep -F "scan_path_planted.cpp" "$work/$family/lists/$reader" | sed -n "s|^$label ||p" || true)
    [ "$reader" = build ] && lines=$(grep -F "scan_path_planted.cpp" "$work/$family/lists/build" || true)
    if [ "$want" = yes ] && [ "$lines" != "$expected" ]; then
        fail "planted in $family: $reader ${label:+($label) }gives '${lines}', not '$expected'"
    elif [ "$want" = no ] && [ -n "$lines" ]; then
        fail "planted in $family: $reader ${label:+($label) }takes it too: '$lines'"
    fi
}

for family in x86 arm64; do
    plant "$family"
done
expect x86 build "" yes "source/scan/scan_path_planted.cpp -mplanted"
expect arm64 build "" yes "source/scan/scan_path_planted.cpp -mplanted"
expect x86 check-macos x86_64-macos yes "source/scan/scan_path_planted.cpp -mplanted"
expect x86 check-macos aarch64-macos no ""
expect arm64 check-macos aarch64-macos yes "source/scan/scan_path_planted.cpp -mplanted"
expect arm64 check-macos x86_64-macos no ""
expect x86 static-analysis native yes "source/scan/scan_path_planted.cpp"
expect x86 static-analysis arm64 no ""
expect arm64 static-analysis arm64 yes "source/scan/scan_path_planted.cpp"
expect arm64 static-analysis native no ""

# Beyond the planted file, each reader takes for a family exactly what the build takes for it.
for family in x86 arm64; do
    target=$([ "$family" = x86 ] && echo x86_64-macos || echo aarch64-macos)
    build=$([ "$family" = x86 ] && echo native || echo arm64)
    macos=$(sed -n "s|^$target \(source/scan/.*\)|\1|p" "$work/$family/lists/check-macos")
    [ "$macos" = "$(cat "$work/$family/lists/build")" ] ||
        fail "the macOS check for $target compiles the scan as"$'\n'"$macos"$'\n'"and the build as"$'\n'"$(cat "$work/$family/lists/build")"
    analysed=$(sed -n "s|^$build \(source/scan/.*\)|\1|p" "$work/$family/lists/static-analysis")
    [ "$analysed" = "$(cut -d' ' -f1 "$work/$family/lists/build")" ] ||
        fail "the static analysis of the $build build reads the scan as"$'\n'"$analysed"
done

[ "$failures" -eq 0 ] || exit 1
echo "a file listed for one CPU family reaches its build, its macOS check and its static analysis, and no other"
