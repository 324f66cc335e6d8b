#!/bin/sh
# What the scripts share that run a test program as the unprivileged user
# 65534, with a home, a runtime and a temporary folder of its own below one
# base folder. Sourced, with testuser set to this file's path:
#     testuser=$(dirname "$0")/../remote/testuser.sh
#     . "$testuser"
# Run as "testuser.sh over-usr-bin BIN BASE COMMAND..." it is the step inside
# the private mount namespace of as_test_user_over_usr_bin.

# Ends the script, as passed, unless it runs as root; the words say what
# root is needed for.
need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: needs root $*"
        exit 0
    fi
}

# Makes $base (mode 0755) from the name prefix $1 in the temporary folder,
# with the user's folders home, tmp and run (0700) and the further ones
# named after the prefix.
make_test_user_base() {
    prefix=$1
    shift
    base=$(mktemp -d "${TMPDIR:-/tmp}/$prefix.XXXXXX") || exit 1
    chmod 0755 "$base"
    for folder in home tmp run "$@"; do
        mkdir -p "$base/$folder" && chown 65534:65534 "$base/$folder" || exit 1
    done
    chmod 0700 "$base/run"
}

# Runs the command as the user with its folders; NAME=value words before
# the program add to its environment.
as_test_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME="$base/home" XDG_RUNTIME_DIR="$base/run" TMPDIR="$base/tmp" "$@"
}

# as_test_user in a private mount namespace in which the programs of the
# folder $1 lie over /usr/bin (an overlay) and an empty folder over
# /usr/local/share; the host's folders are never changed. Ends with 90 where this machine has no overlay mount in a private
# namespace, with 91 where a setuid program of the folder lost its bit in
# the overlay.
as_test_user_over_usr_bin() {
    bin=$1
    shift
    unshare -m sh "$testuser" over-usr-bin "$bin" "$base" "$@"
}

if [ "${1:-}" = over-usr-bin ]; then
    bin=$2
    base=$3
    shift 3
    mount --make-rprivate / || exit 90
    mount -t overlay overlay -o lowerdir="$bin":/usr/bin /usr/bin || exit 90
    # What the elevated server writes as root into the system's shared data
    # (desktop entries, icons) stays in the namespace.
    if [ -d /usr/local/share ]; then
        mount -t tmpfs -o mode=0755 tmpfs /usr/local/share || exit 90
    fi
    for program in "$bin"/*; do
        if [ -u "$program" ] && [ ! -u "/usr/bin/${program##*/}" ]; then
            exit 91
        fi
    done
    as_test_user "$@"
    exit $?
fi
