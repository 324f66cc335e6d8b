#!/usr/bin/env bash
# Builds a repository and an offline installer from the sample packages and
# configuration in this folder, and shows what was written.
#   examples/demo-writers.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$1"
WORK="${2:-$(mktemp -d)}"
PACK="$BUILD/tools/okt-pack"
BASE="$BUILD/app/oktbase"

echo "== Repository from examples/packages"
"$PACK" repository -p "$HERE/packages" "$WORK/repository"
(cd "$WORK/repository" && find . -type f | sort)
echo "-- Updates.xml"
cat "$WORK/repository/Updates.xml"

echo
echo "== The same repository with one meta archive"
"$PACK" repository --unified --repository "$WORK/repository" "$WORK/unified"
ls "$WORK/unified"

echo
echo "== Offline installer from examples/packages and examples/config"
"$PACK" installer --config "$HERE/config/config.xml" --template "$BASE" \
    --packages "$HERE/packages" "$WORK/ExampleInstaller"
"$PACK" inspect "$WORK/ExampleInstaller"
"$WORK/ExampleInstaller" --version

echo
echo "Written into $WORK"
