#!/usr/bin/env bash
# The main job on the bundled example, headless: build a repository and an
# offline installer, install into a temporary directory, list what the
# maintenance tool there knows, check for updates against a newer repository,
# update, remove one component and purge. Each step prints one line; the full
# output of every step is kept in the work folder.
#   examples/demo.sh BUILD_DIR
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$1"
WORK="$(mktemp -d)"
PACK="$BUILD/tools/okt-pack"
TARGET="$WORK/ExampleApplication"
TOOL="$TARGET/ExampleMaintenanceTool"
# The second repository version, with a newer manual.
REPOSITORY_V2="$WORK/repository-v2"
# The run-once lock and the metadata cache stay in the work folder, and so
# does the desktop entry that the core package writes, unless the demo runs
# as root: then it goes into the system's applications folder, under a name
# of this run's own (the control script takes it from ExampleDesktopEntry),
# so an installation of the example on this machine keeps its entry.
export TMPDIR="$WORK"
export XDG_DATA_HOME="$WORK/data"
ENTRY_NAME="org.example.tool-demo-$$.desktop"
if [ "$(id -u)" -eq 0 ]; then
    ENTRY="/usr/local/share/applications/$ENTRY_NAME"
else
    ENTRY="$XDG_DATA_HOME/applications/$ENTRY_NAME"
fi
CACHE=(--cache-path "$WORK/cache")
# The entry is this run's own: it goes however the demo ends.
trap 'rm -f "$ENTRY"' EXIT

fail() {
    echo "FAILED: $1 (see $2)" >&2
    exit 1
}

# Runs one step with its output in $WORK/<name>.log; a failure shows the log's end.
step() {
    local name="$1"
    shift
    if ! "$@" > "$WORK/$name.log" 2>&1; then
        tail -n 20 "$WORK/$name.log" >&2
        fail "$name" "$WORK/$name.log"
    fi
}

# "name version" of each package of a "list" listing, and of each update of
# a "check-updates" listing (its id is the name), joined with ", ".
joined() {
    local text
    text="$(paste -sd, - | sed 's/,/, /g')"
    echo "${text:-none}"
}
packages() {
    grep -o '<package [^>]*>' "$1" | sed -E 's/.* name="([^"]*)".* version="([^"]*)".*/\1 \2/' | joined
}
updates() {
    grep -o '<update [^>]*>' "$1" | sed -E 's/.* version="([^"]*)".* id="([^"]*)".*/\2 \1/' | joined
}

# The first line of the version text. Taken from the whole output, not
# through a pipe into head: head would leave early and end oktbase with a
# broken pipe, which pipefail turns into a failed demo.
version="$("$BUILD/app/oktbase" --version)" || { echo "FAILED: $BUILD/app/oktbase --version" >&2; exit 1; }
echo "${version%%$'\n'*}"

step writers "$HERE/demo-writers.sh" "$BUILD" "$WORK"
echo "1. Built a repository and the offline installer $WORK/ExampleInstaller from examples/"

mkdir -p "$WORK/packages-v2"
cp -r "$HERE/packages/." "$WORK/packages-v2/"
sed -i 's|<Version>1.0.0</Version>|<Version>1.1.0</Version>|' "$WORK/packages-v2/org.example.docs/meta/package.xml"
step repository-v2 "$PACK" repository --application "Example Application" -p "$WORK/packages-v2" "$REPOSITORY_V2"
echo "2. Built a second repository version, for Example Application only, in which org.example.docs is 1.1.0"

step install "$WORK/ExampleInstaller" --root "$TARGET" --accept-licenses --confirm-command "${CACHE[@]}" \
    install org.example.core org.example.docs org.example.samples "ExampleDesktopEntry=$ENTRY_NAME"
[ -x "$TOOL" ] || fail "install left no maintenance tool" "$WORK/install.log"
grep -q '^Comment=The example tool of Ostrakit$' "$ENTRY" || fail "install wrote no desktop entry $ENTRY" "$WORK/install.log"
[ -f "$TARGET/registered.txt" ] || fail "the Execute operation did not run" "$WORK/install.log"
echo "3. Installed headless into $TARGET: $(find "$TARGET" -type f | wc -l) files, with the maintenance tool $(basename "$TOOL"),"
echo "   the desktop entry $ENTRY and the tool registered by its Execute operation"

step list "$TOOL" "${CACHE[@]}" list
echo "4. The maintenance tool lists the installed components: $(packages "$WORK/list.log")"

step check-updates "$TOOL" "${CACHE[@]}" --set-temp-repository "file://$REPOSITORY_V2" check-updates
echo "5. Updates in the second repository: $(updates "$WORK/check-updates.log")"

step update "$TOOL" "${CACHE[@]}" --set-temp-repository "file://$REPOSITORY_V2" --accept-licenses \
    --confirm-command update
step list-after-update "$TOOL" "${CACHE[@]}" list
echo "6. Updated; installed now: $(packages "$WORK/list-after-update.log")"

step remove "$TOOL" "${CACHE[@]}" --confirm-command remove org.example.samples
step list-after-remove "$TOOL" "${CACHE[@]}" list
[ ! -e "$TARGET/sample.txt" ] || fail "remove left sample.txt" "$WORK/remove.log"
echo "7. Removed org.example.samples and its files; installed now: $(packages "$WORK/list-after-remove.log")"

step purge "$TOOL" "${CACHE[@]}" --confirm-command purge
[ ! -e "$TARGET" ] || fail "purge left $TARGET" "$WORK/purge.log"
[ ! -e "$ENTRY" ] || fail "purge left the desktop entry $ENTRY" "$WORK/purge.log"
echo "8. Purged: everything is removed, the desktop entry too, and $TARGET is gone"

echo "Logs of every step are in $WORK"
