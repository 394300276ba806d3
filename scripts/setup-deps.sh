#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need; skips what is there.
set -euo pipefail
packages=(cmake g++ make ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev qt6-svg-dev
          libcurl4-openssl-dev libssl-dev libsodium-dev libsqlite3-dev libpng-dev libqt6sql6-sqlite openssl ca-certificates
          xvfb xdotool x11-utils imagemagick fonts-dejavu-core libgl-dev libx11-dev libxcb1-dev
          dbus trayer haskell-gtk-sni-tray-utils at-spi2-core python3-pyatspi
          qt6-wayland sway waybar grim libwayland-dev wayland-protocols libwayland-bin
          clang libclang-rt-14-dev
          qt6-qpa-plugins librsvg2-bin gzip dpkg-dev file binutils desktop-file-utils appstream groff-base
          libglib2.0-bin prometheus libcivetweb-dev)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
# An install that was cut off (a machine stopped halfway) leaves dpkg refusing every later
# install, the package check's among them; finish it first.
if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
    echo "Finishing an interrupted package install (dpkg --configure -a)"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" dpkg --configure -a
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
