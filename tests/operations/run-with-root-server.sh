#!/bin/sh
# Runs the test program as user 65534 against an elevated server that runs
# as root in Debug mode, both in a private mount namespace with an empty
# tmpfs over /usr/local/share, so that what the server writes into the
# system's folders never reaches the host. The socket lies in a folder of
# the test user (mode 0700); the key is random. The server is ended by PID.
#
# Usage: run-with-root-server.sh SERVER_EXECUTABLE TEST_EXECUTABLE
set -u
server=$1
test=$2
testuser=$(dirname "$0")/../remote/testuser.sh
. "$testuser"
need_root "to run a root server for an unprivileged client"

if [ "${OKT_IN_ROOT_SERVER_NAMESPACE:-}" != 1 ]; then
    OKT_IN_ROOT_SERVER_NAMESPACE=1 unshare -m sh "$0" "$@"
    status=$?
    if [ $status = 90 ]; then
        echo "SKIP: no private mount namespace on this machine"
        exit 0
    fi
    exit $status
fi

mount --make-rprivate / || exit 90
mount -t tmpfs tmpfs /usr/local/share || exit 90
make_test_user_base okt-root-server sock
chmod 0700 "$base/sock"
key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

"$server" --start-server "DEBUG,$base/sock/server,$key" > "$base/server.log" 2>&1 &
server_pid=$!
tries=0
while [ ! -S "$base/sock/server" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
        echo "FAIL: the server did not come up"; cat "$base/server.log"
        kill "$server_pid" 2>/dev/null
        rm -rf "$base"; exit 1
    fi
    sleep 0.05
done

as_test_user OKT_TEST_SOCKET="$base/sock/server" OKT_TEST_KEY="$key" "$test"
status=$?

kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
rm -rf "$base"
exit $status
