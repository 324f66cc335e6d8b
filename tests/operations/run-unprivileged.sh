#!/bin/sh
# Runs a test program as the unprivileged user 65534 with a home, data,
# config, runtime and temporary folder of its own. Without root rights the
# program already runs unprivileged and is started as it is.
set -u
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
base=$(mktemp -d "${TMPDIR:-/tmp}/okt-unprivileged.XXXXXX") || exit 1
chmod 0755 "$base"
mkdir -p "$base/home" "$base/data" "$base/config" "$base/tmp" "$base/run"
chmod 0700 "$base/run"
chown -R 65534:65534 "$base/home" "$base/data" "$base/config" "$base/tmp" "$base/run"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
        XDG_RUNTIME_DIR="$base/run" TMPDIR="$base/tmp" OKT_TEST_UNPRIVILEGED=1 "$@"
status=$?
rm -rf "$base"
exit $status
