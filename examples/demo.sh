#!/usr/bin/env bash
# The main job on the bundled example: build a repository and an offline
# installer from the sample packages, then show what was written. Steps that
# the program cannot do yet are named as such.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$1"
WORK="$(mktemp -d)"

echo "== The program"
"$BUILD/app/oktbase" --version
echo

"$HERE/demo-writers.sh" "$BUILD" "$WORK"

echo
echo "== Not there yet"
echo "- installing the installer headless into a temporary directory"
echo "- listing what was installed, uninstalling"
