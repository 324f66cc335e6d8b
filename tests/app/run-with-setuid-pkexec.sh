#!/bin/sh
# Runs the test program as user 65534 in a private mount namespace in which a
# setuid-root stand-in for pkexec, compiled here, lies over /usr/bin/pkexec
# (an overlay of /usr/bin). The host's /usr/bin is never changed and no
# setuid program is left outside the namespace's temporary folder, which is
# removed at the end. The program gets a folder only root may write
# (OKT_TEST_ROOT_DIR), the stand-in's control file (OKT_STANDIN_FAIL) and
# its call log (OKT_STANDIN_LOG).
#
# Usage: run-with-setuid-pkexec.sh TEST_EXECUTABLE STANDIN_SOURCE [TEST ARGUMENTS...]
set -u
test=$1
source=$2
shift 2
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root for a private mount namespace and a setuid stand-in"
    exit 0
fi
compiler=$(command -v cc || command -v gcc || command -v clang)
if [ -z "$compiler" ]; then
    echo "FAIL: no C compiler for the pkexec stand-in"
    exit 1
fi

base=$(mktemp -d "${TMPDIR:-/tmp}/okt-setuid.XXXXXX") || exit 1
chmod 0755 "$base"
mkdir -p "$base/bin" "$base/home" "$base/tmp" "$base/run" "$base/state" "$base/rootonly"
chown 65534:65534 "$base/home" "$base/tmp" "$base/run" "$base/state"
chmod 0700 "$base/run"
chmod 0755 "$base/rootonly"
if ! "$compiler" -O2 -Wall -o "$base/bin/pkexec" \
        -DCONTROL_FILE="\"$base/state/fail\"" -DCALL_LOG="\"$base/state/calls\"" "$source"; then
    echo "FAIL: the pkexec stand-in does not compile"
    rm -rf "$base"; exit 1
fi
chown 0:0 "$base/bin/pkexec"
chmod 4755 "$base/bin/pkexec"

unshare -m sh -c '
    base=$1; test=$2; shift 2
    mount --make-rprivate / || exit 90
    mount -t overlay overlay -o lowerdir="$base/bin":/usr/bin /usr/bin || exit 90
    [ -u /usr/bin/pkexec ] || exit 91
    exec setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME="$base/home" XDG_RUNTIME_DIR="$base/run" TMPDIR="$base/tmp" \
            OKT_TEST_ROOT_DIR="$base/rootonly" \
            OKT_STANDIN_LOG="$base/state/calls" OKT_STANDIN_FAIL="$base/state/fail" "$test" "$@"
' sh "$base" "$test" "$@"
status=$?
# A root server that outlived its client would keep files open below the
# folder; it is named in the failure, then the folder goes anyway.
leftover=$(pgrep -f -- "--start-server PRODUCTION,$base/" || true)
if [ -n "$leftover" ] && [ $status = 0 ]; then
    echo "FAIL: an elevated server outlived the test: $leftover"
    status=1
fi
rm -rf "$base"
case $status in
90) echo "SKIP: no overlay mount in a private namespace on this machine"; exit 0 ;;
91) echo "FAIL: the stand-in lost its setuid bit in the overlay"; exit 1 ;;
esac
exit $status
