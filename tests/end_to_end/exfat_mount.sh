#!/bin/sh
# Mounts a small exFAT file system through exfat-fuse on a loop device for the end-to-end cases, and takes it away.
# Usage: exfat_mount.sh setup|cleanup FOLDER
# setup always succeeds, so that the other cases run whatever happens here: FOLDER/status then says "mounted", with
# the file system at FOLDER/mount, or why not. cleanup unmounts and detaches whatever setup left, also after a
# failed or interrupted run. Every command that could wait on the kernel or FUSE has a time limit.
set -u

folder=$2
image=$folder/exfat.img
mountPoint=$folder/mount
deviceFile=$folder/device
status=$folder/status

cleanup() {
    if mountpoint -q "$mountPoint" 2>/dev/null; then
        timeout 30 umount "$mountPoint" 2>/dev/null ||
            timeout 30 fusermount -u "$mountPoint" 2>/dev/null ||
            timeout 30 umount -l "$mountPoint" 2>/dev/null
    fi
    if [ -s "$deviceFile" ]; then
        device=$(cat "$deviceFile")
        # The FUSE daemon may hold the device for a moment after the unmount.
        for attempt in 1 2 3 4 5 6 7 8 9 10; do
            losetup "$device" >/dev/null 2>&1 || break
            timeout 10 losetup -d "$device" 2>/dev/null && break
            sleep 0.5
        done
    fi
    rm -f "$deviceFile" "$image"
}

unavailable() {
    echo "no exFAT file system through FUSE here: $1" >"$status"
    exit 0
}

case $1 in
setup)
    mkdir -p "$folder"
    cleanup
    rm -f "$status"
    mkdir -p "$mountPoint"
    [ "$(id -u)" = 0 ] || unavailable "needs root for loop devices and the mount"
    for command in mkfs.exfat mount.exfat-fuse losetup mountpoint; do
        command -v "$command" >/dev/null 2>&1 || unavailable "$command is not installed"
    done
    [ -c /dev/fuse ] || unavailable "/dev/fuse is missing"
    truncate -s 64M "$image" || unavailable "cannot make the image"
    timeout 60 mkfs.exfat "$image" >/dev/null 2>&1 || unavailable "mkfs.exfat failed"
    device=$(timeout 30 losetup -f --show "$image" 2>/dev/null) || unavailable "no free loop device"
    echo "$device" >"$deviceFile"
    # The FUSE daemon stays behind: it must not hold the test runner's output open.
    timeout 30 mount.exfat-fuse "$device" "$mountPoint" </dev/null >/dev/null 2>&1 || {
        cleanup
        unavailable "mount.exfat-fuse failed"
    }
    # A limit on a hang alone: the loop ends as soon as the mount shows, which a loaded machine may delay.
    for attempt in $(seq 600); do
        mountpoint -q "$mountPoint" && break
        sleep 0.1
    done
    mountpoint -q "$mountPoint" || { cleanup; unavailable "the mount did not appear"; }
    echo mounted >"$status"
    ;;
cleanup)
    cleanup
    rm -f "$status"
    ;;
*)
    echo "usage: $0 setup|cleanup FOLDER" >&2
    exit 2
    ;;
esac
