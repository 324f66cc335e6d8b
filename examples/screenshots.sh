#!/usr/bin/env bash
# Screenshots of the real wizard windows on an X server (Xvfb): the
# installer of the bundled example through every page, then its maintenance
# tool's package manager with the settings dialog, its updater and its
# uninstaller. A control script shows each page, has okt-screengrab save the
# screen a moment later and goes on; the pictures land in OUT_DIR, numbered
# in the order they were taken.
#   examples/screenshots.sh BUILD_DIR OUT_DIR      (run under xvfb-run)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$1"
OUT="$(mkdir -p "$2" && cd "$2" && pwd)"
WORK="$(mktemp -d)"
TARGET="$WORK/ExampleApplication"
TOOL="$TARGET/ExampleMaintenanceTool"
export TMPDIR="$WORK"
# The core package's desktop entry goes into the work folder (as root into
# the system's folder); the uninstaller at the end removes it.
export XDG_DATA_HOME="$WORK/data"
export QT_QPA_PLATFORM=xcb
CACHE=(--cache-path "$WORK/cache")

"$HERE/demo-writers.sh" "$BUILD" "$WORK" > "$WORK/writers.log" 2>&1
rm -f "$OUT"/*.png

# The walk: every page callback takes a picture and presses Next (or Finish)
# after it. In verbose mode the perform page waits for Next once the run has
# finished, so its picture shows the details of the whole run.
cat > "$WORK/walk.qs" <<'EOF'
var shots = installer.value('Shots');
var grabber = installer.value('Grabber');
var prefix = installer.value('ShotPrefix');
var count = 0;

function shoot(name) {
    ++count;
    var file = shots + '/' + prefix + '-' + (count < 10 ? '0' : '') + count + '-' + name + '.png';
    installer.executeDetached('sh', ['-c', 'sleep 0.8; exec "$0" "$1"', grabber, file]);
}
function pageShot(name, button) {
    shoot(name);
    gui.clickButton(button === undefined ? buttons.NextButton : button, 1600);
}

function Controller() {
    installer.installationFinished.connect(function() { pageShot('PerformInstallationPage'); });
    installer.uninstallationFinished.connect(function() { pageShot('PerformInstallationPage'); });
}
Controller.prototype.IntroductionPageCallback = function() {
    if (installer.value('Settings') !== 'yes') {
        pageShot('IntroductionPage');
        return;
    }
    // The settings dialog is modal: the detached shell takes its three tabs
    // (Ctrl+Tab goes to the next one) and closes it with Escape.
    shoot('IntroductionPage');
    gui.showSettingsButton(true);
    gui.clickButton(buttons.CustomButton1, 1200);
    var name = shots + '/' + prefix + '-00-SettingsDialog-';
    installer.executeDetached('sh', ['-c', 'sleep 2; "$0" "$1"; xdotool key ctrl+Tab; sleep 0.5; "$0" "$2";'
                                     + ' xdotool key ctrl+Tab; sleep 0.5; "$0" "$3"; xdotool key Escape',
                                     grabber, name + '1-Network.png', name + '2-Repositories.png',
                                     name + '3-LocalCache.png']);
    gui.clickButton(buttons.NextButton, 4500);
};
Controller.prototype.TargetDirectoryPageCallback = function() { pageShot('TargetDirectoryPage'); };
Controller.prototype.ComponentSelectionPageCallback = function() {
    var page = gui.currentPageWidget();
    if (installer.value('Select') !== '')
        page.selectComponent(installer.value('Select'));
    if (installer.value('Deselect') !== '')
        page.deselectComponent(installer.value('Deselect'));
    pageShot('ComponentSelectionPage');
};
Controller.prototype.LicenseAgreementPageCallback = function() {
    gui.currentPageWidget().AcceptLicenseCheckBox.checked = true;
    pageShot('LicenseAgreementPage');
};
Controller.prototype.ReadyForInstallationPageCallback = function() { pageShot('ReadyForInstallationPage'); };
// The perform page's picture is taken once its run has finished (above).
Controller.prototype.PerformInstallationPageCallback = function() { };
Controller.prototype.FinishedPageCallback = function() { pageShot('FinishedPage', buttons.FinishButton); };
EOF

walk() {
    local prefix="$1"
    shift
    "$@" -d --script "$WORK/walk.qs" "${CACHE[@]}" Shots="$OUT" Grabber="$BUILD/tools/okt-screengrab" \
        ShotPrefix="$prefix" > "$WORK/$prefix.log" 2>&1 || {
        echo "FAILED: $prefix (see $WORK/$prefix.log)" >&2
        tail -n 20 "$WORK/$prefix.log" >&2
        exit 1
    }
    echo "$prefix: $(ls "$OUT" | grep -c "^$prefix-") pictures"
}

# A second repository version, in which the manual is newer.
mkdir -p "$WORK/packages-v2"
cp -r "$HERE/packages/." "$WORK/packages-v2/"
sed -i 's|<Version>1.0.0</Version>|<Version>1.1.0</Version>|' "$WORK/packages-v2/org.example.docs/meta/package.xml"
"$BUILD/tools/okt-pack" repository -p "$WORK/packages-v2" "$WORK/repository-v2" > "$WORK/repository-v2.log" 2>&1

# The maintenance tool keeps the values of earlier runs, so every walk
# gives all of its own.
walk 1-installer "$WORK/ExampleInstaller" TargetDir="$TARGET" Settings=no Select=org.example.samples Deselect=
walk 2-packagemanager "$TOOL" --start-package-manager --set-temp-repository "file://$WORK/repository" \
    Settings=yes Select= Deselect=org.example.samples
walk 3-updater "$TOOL" --start-updater --set-temp-repository "file://$WORK/repository-v2" \
    Settings=no Select= Deselect=
walk 4-uninstaller "$TOOL" --start-uninstaller Settings=no Select= Deselect=
[ ! -e "$TARGET" ] || { echo "FAILED: the uninstaller left $TARGET" >&2; exit 1; }
echo "Screenshots are in $OUT; logs in $WORK"
