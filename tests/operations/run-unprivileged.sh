#!/bin/sh
# Runs a test program as the unprivileged user 65534 with a home, data,
# config, runtime and temporary folder of its own. Without root rights the
# program already runs unprivileged and is started as it is.
set -u
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
testuser=$(dirname "$0")/../remote/testuser.sh
. "$testuser"
make_test_user_base okt-unprivileged data config
as_test_user XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" OKT_TEST_UNPRIVILEGED=1 "$@"
status=$?
rm -rf "$base"
exit $status
