#!/usr/bin/env bash
# The main job on the bundled example. Steps that the program cannot do yet
# are named as such.
set -euo pipefail
BUILD="$1"
BASE="$BUILD/app/oktbase"

echo "== The program"
"$BASE" --version

echo
echo "== Not there yet"
echo "- creating an installer from the sample packages in examples/"
echo "- installing it headless into a temporary directory"
echo "- listing what was installed, uninstalling"
