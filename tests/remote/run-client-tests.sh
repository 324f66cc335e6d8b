#!/bin/sh
# Runs the client-side test program as user 65534 against an elevated server
# that runs as root in Debug mode, in a socket directory of the test user
# (mode 0700) with a random key. A second listener, run by another user,
# stands in for a server that must not get the key. Both are ended by PID.
#
# Usage: run-client-tests.sh SERVER_EXECUTABLE TEST_EXECUTABLE FAKE_SERVER_SCRIPT
set -u
server=$1
test=$2
fake=$3
testuser=$(dirname "$0")/testuser.sh
. "$testuser"
need_root "to run a root server for an unprivileged client"

make_test_user_base okt-client sock
mkdir -p "$base/rootonly" "$base/foreign"
chmod 0700 "$base/sock"
chmod 0755 "$base/rootonly"
chown 65533:65533 "$base/foreign"
chmod 0711 "$base/foreign"
key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

"$server" --start-server "DEBUG,$base/sock/server,$key" > "$base/server.log" 2>&1 &
server_pid=$!
setpriv --reuid=65533 --regid=65533 --clear-groups \
    /usr/bin/python3 "$fake" "$base/foreign/server" "$base/foreign/received" &
fake_pid=$!

tries=0
while [ ! -S "$base/sock/server" ] || [ ! -S "$base/foreign/server" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
        echo "FAIL: the servers did not come up"; cat "$base/server.log"
        kill "$server_pid" "$fake_pid" 2>/dev/null
        rm -rf "$base"; exit 1
    fi
    sleep 0.05
done

as_test_user OKT_TEST_SOCKET="$base/sock/server" OKT_TEST_KEY="$key" \
    OKT_TEST_ROOT_DIR="$base/rootonly" \
    OKT_TEST_FOREIGN_SOCKET="$base/foreign/server" OKT_TEST_FOREIGN_LOG="$base/foreign/received" \
    "$test"
status=$?

kill "$server_pid" "$fake_pid" 2>/dev/null
wait "$server_pid" "$fake_pid" 2>/dev/null
rm -rf "$base"
exit $status
