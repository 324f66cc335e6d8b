#!/bin/sh
# Runs the test program as user 65534 in a private mount namespace in which a
# stand-in lies over /usr/bin/pkexec (an overlay of /usr/bin); the host's
# /usr/bin is never changed.
#
# Usage: run-with-pkexec-standin.sh TEST_EXECUTABLE STANDIN_SCRIPT
set -u
test=$1
standin=$2
testuser=$(dirname "$0")/testuser.sh
. "$testuser"
need_root "for a private mount namespace"
make_test_user_base okt-pkexec state
mkdir -p "$base/bin"
cp "$standin" "$base/bin/pkexec"
chmod 0755 "$base/bin/pkexec"

as_test_user_over_usr_bin "$base/bin" \
    OKT_STANDIN_LOG="$base/state/log" OKT_STANDIN_FAIL="$base/state/fail" "$test"
status=$?
rm -rf "$base"
if [ $status = 90 ]; then
    echo "SKIP: no overlay mount in a private namespace on this machine"
    exit 0
fi
exit $status
