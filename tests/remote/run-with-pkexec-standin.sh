#!/bin/sh
# Runs the test program as user 65534 in a private mount namespace in which a
# stand-in lies over /usr/bin/pkexec (an overlay of /usr/bin); the host's
# /usr/bin is never changed.
#
# Usage: run-with-pkexec-standin.sh TEST_EXECUTABLE STANDIN_SCRIPT
set -u
test=$1
standin=$2
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root for a private mount namespace"
    exit 0
fi
base=$(mktemp -d "${TMPDIR:-/tmp}/okt-pkexec.XXXXXX") || exit 1
chmod 0755 "$base"
mkdir -p "$base/bin" "$base/home" "$base/tmp" "$base/run" "$base/state"
cp "$standin" "$base/bin/pkexec"
chmod 0755 "$base/bin/pkexec"
chown 65534:65534 "$base/home" "$base/tmp" "$base/run" "$base/state"
chmod 0700 "$base/run"

unshare -m sh -c '
    mount --make-rprivate / || exit 90
    mount -t overlay overlay -o lowerdir="$1/bin":/usr/bin /usr/bin || exit 90
    exec setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME="$1/home" XDG_RUNTIME_DIR="$1/run" TMPDIR="$1/tmp" \
            OKT_STANDIN_LOG="$1/state/log" OKT_STANDIN_FAIL="$1/state/fail" "$2"
' sh "$base" "$test"
status=$?
rm -rf "$base"
if [ $status = 90 ]; then
    echo "SKIP: no overlay mount in a private namespace on this machine"
    exit 0
fi
exit $status
