#!/usr/bin/env bash
# Builds the Debian package, installs it as a user would (apt-get install ./….deb), runs the
# installed program's --version without any display, checks that the package installed the
# desktop entry, the icons, the metadata and the manual page, and removes the package again.
# Needs root or sudo. Exits non-zero on the first thing that is wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh)
package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
echo "Package: $deb ($(stat -c %s "$deb") bytes), $package $version"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq "$@"; }

installed=
remove_package() {
    if [ -n "$installed" ]; then
        apt_get remove --purge "$package" >/dev/null
        installed=
    fi
}
trap remove_package EXIT

fail() { echo "check-package.sh: $*" >&2; exit 1; }

apt_get install --reinstall --allow-downgrades "$deb" >/dev/null
installed=yes

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/myquelvovm --version) \
    || fail "/usr/bin/myquelvovm --version failed"
[ "$answer" = "My Quelvo VM $version" ] \
    || fail "/usr/bin/myquelvovm --version printed '$answer', not 'My Quelvo VM $version'"

# The program loads libcurl by its full path on the first request; the package must bring it.
dpkg-deb --field "$deb" Depends | grep -qE '(^|, )libcurl4( |,|$)' \
    || fail "the package does not depend on libcurl4"
curl_file=$(strings /usr/bin/myquelvovm | grep -xE '/.*/libcurl\.so\.4' | head -n 1)
[ -n "$curl_file" ] && [ -f "$curl_file" ] \
    || fail "the installed program's libcurl ('$curl_file') is not installed"

# Qt's Wayland plugin is found at run time only; on a Wayland desktop the program needs it.
dpkg-deb --field "$deb" Depends | grep -qE '(^|, )qt6-wayland( |,|$)' \
    || fail "the package does not depend on qt6-wayland"
dpkg -L qt6-wayland | grep -q '/platforms/libqwayland-generic\.so$' \
    || fail "Qt's Wayland platform plugin is not installed with the package"

# Full RELRO: the program's tables of addresses are read-only once every symbol is bound.
elf=$(readelf --wide --program-headers --dynamic /usr/bin/myquelvovm) \
    || fail "readelf cannot read /usr/bin/myquelvovm"
grep -qw GNU_RELRO <<<"$elf" || fail "/usr/bin/myquelvovm has no read-only relocations (GNU_RELRO)"
grep -qw BIND_NOW <<<"$elf" || fail "/usr/bin/myquelvovm does not bind its symbols at start (BIND_NOW)"

app_id=com.quelvovm.MyQuelvoVM
expected=(/usr/bin/myquelvovm
          /usr/libexec/myquelvovm/myquelvovm-headless
          /usr/libexec/myquelvovm/libmyquelvovm-metrics.so
          /usr/share/applications/$app_id.desktop
          /usr/share/icons/hicolor/scalable/apps/$app_id.svg
          /usr/share/metainfo/$app_id.metainfo.xml
          /usr/share/man/man1/myquelvovm.1.gz
          /usr/lib/systemd/user/myquelvovm-headless.service
          /usr/share/myquelvovm/prometheus/myquelvovm-alerts.yml
          /usr/share/myquelvovm/grafana/myquelvovm-dashboard.json)
for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
# The tray icon of each state, for trays that draw icons by name.
for state in online offline trouble unknown; do
    expected+=("/usr/share/icons/hicolor/scalable/status/$app_id-$state.svg")
done
listing=$(dpkg -L "$package")
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$listing" || fail "dpkg -L $package does not list $file"
    [ -f "$file" ] || fail "$file is listed but not installed"
done
if grep -q quelvo-panel-sim <<<"$listing"; then
    fail "the simulator is in the program's package"
fi

# The installed entry and metadata, as the desktop reads them.
complaints=$(desktop-file-validate "/usr/share/applications/$app_id.desktop" 2>&1) \
    && [ -z "$complaints" ] || fail "installed desktop entry: $complaints"
appstreamcli validate --no-net --no-color "/usr/share/metainfo/$app_id.metainfo.xml" \
    | grep -qE 'Validation was successful(\.|: pedantic: [0-9]+)$' \
    || fail "installed metadata does not validate"
if command -v man >/dev/null; then
    [ "$(man -w myquelvovm)" = /usr/share/man/man1/myquelvovm.1.gz ] \
        || fail "man does not find the manual page"
fi

# The installed program finds its headless part, and that part needs no windowing library.
env -i HOME=/nonexistent /usr/bin/myquelvovm --headless --help | grep -q -- '--headless' \
    || fail "/usr/bin/myquelvovm --headless --help does not answer without a display"
if readelf --dynamic /usr/libexec/myquelvovm/myquelvovm-headless | grep -qE 'NEEDED.*libQt6(Gui|Widgets|DBus)'; then
    fail "the headless program links a windowing or D-Bus library"
fi

# The installed headless program loads its installed metrics library and serves the page.
metrics_home=$(mktemp -d)
served=$(env -i HOME="$metrics_home" timeout 10 /usr/bin/myquelvovm --headless --metrics 127.0.0.1:0 2>&1 \
    | grep -m1 'Serving metrics at' || true)
rm -rf "$metrics_home"
[ -n "$served" ] || fail "the installed headless program does not serve metrics"
if readelf --dynamic /usr/bin/myquelvovm | grep -qE 'NEEDED.*lib(civetweb|myquelvovm-metrics)'; then
    fail "the desktop program links the metrics endpoint instead of loading it when asked"
fi

# The user unit as systemd reads it: its options, its program and its manual page.
if command -v systemd-analyze >/dev/null; then
    complaints=$(systemd-analyze verify --man=no /usr/lib/systemd/user/myquelvovm-headless.service 2>&1) \
        && [ -z "$complaints" ] || fail "installed user unit: $complaints"
fi

remove_package
[ ! -e /usr/bin/myquelvovm ] || fail "/usr/bin/myquelvovm is still there after the removal"
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
[ "$status" != "install ok installed" ] || fail "$package is still installed after the removal"
echo "Installed, checked and removed: $package $version"
