#!/bin/sh
# Stands in for /usr/bin/pkexec inside a private mount namespace: records its
# arguments, then runs the program as the calling user, as pkexec does after
# a successful authentication (with PKEXEC_UID set). While the file named by
# OKT_STANDIN_FAIL exists, fails with the exit code it holds (127 when empty):
# 127 as a refused authentication, 126 as a dismissed one.
{
    for argument in "$@"; do printf '%s\n' "$argument"; done
    printf -- '--\n'
} >> "$OKT_STANDIN_LOG"
if [ -e "$OKT_STANDIN_FAIL" ]; then
    echo "Error executing command as another user: Not authorized"
    code=$(cat "$OKT_STANDIN_FAIL")
    exit "${code:-127}"
fi
PKEXEC_UID=$(id -u)
export PKEXEC_UID
exec "$@"
