#!/bin/sh
# Runs the test program as user 65534 in a private mount namespace in which a
# setuid-root stand-in for pkexec, compiled here, lies over /usr/bin/pkexec
# (an overlay of /usr/bin). The host's /usr/bin is never changed and no
# setuid program is left outside the namespace's temporary folder, which is
# removed at the end. The program gets a folder only root may write
# (OKT_TEST_ROOT_DIR), the stand-in's control file (OKT_STANDIN_FAIL), its
# call log (OKT_STANDIN_LOG) and the file that asks for its elevated servers
# to be killed (OKT_KILL_REQUEST).
#
# Usage: run-with-setuid-pkexec.sh TEST_EXECUTABLE STANDIN_SOURCE [TEST ARGUMENTS...]
set -u
test=$1
source=$2
shift 2
testuser=$(dirname "$0")/../remote/testuser.sh
. "$testuser"
need_root "for a private mount namespace and a setuid stand-in"
compiler=$(command -v cc || command -v gcc || command -v clang)
if [ -z "$compiler" ]; then
    echo "FAIL: no C compiler for the pkexec stand-in"
    exit 1
fi

make_test_user_base okt-setuid state
mkdir -p "$base/bin" "$base/rootonly"
chmod 0755 "$base/rootonly"
if ! "$compiler" -O2 -Wall -o "$base/bin/pkexec" \
        -DCONTROL_FILE="\"$base/state/fail\"" -DCALL_LOG="\"$base/state/calls\"" "$source"; then
    echo "FAIL: the pkexec stand-in does not compile"
    rm -rf "$base"; exit 1
fi
chown 0:0 "$base/bin/pkexec"
chmod 4755 "$base/bin/pkexec"

# The server is root's, so the test cannot end it itself: while the test
# runs, a request file in the state folder makes this script kill the
# test's elevated servers (found by their socket below the folder), by id,
# and remove the request.
(
    while [ ! -e "$base/state/end" ]; do
        if [ -e "$base/state/kill" ]; then
            for pid in $(pgrep -f -- "--start-server PRODUCTION,$base/"); do
                kill -KILL "$pid"
            done
            rm -f "$base/state/kill"
        fi
        sleep 0.1
    done
) &
killer=$!

as_test_user_over_usr_bin "$base/bin" OKT_TEST_ROOT_DIR="$base/rootonly" \
    OKT_STANDIN_LOG="$base/state/calls" OKT_STANDIN_FAIL="$base/state/fail" \
    OKT_KILL_REQUEST="$base/state/kill" "$test" "$@"
status=$?
touch "$base/state/end"
wait "$killer"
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
