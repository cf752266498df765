#!/bin/sh
# Installs every Debian package that the build, the tests and the benchmarks need, when it is missing.
# Never prompts: CI runs without standard input.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
libgtest-dev
libgmock-dev
libbenchmark-dev
zlib1g-dev
libicu-dev
libidn2-dev
libharfbuzz-dev
libharfbuzz-bin
libraqm-dev
libfreetype-dev
libjpeg62-turbo-dev
libjpeg-turbo-progs
libgif-dev
libpixman-1-dev
libcairo2-dev
libpng-dev
fonts-noto-core
fonts-noto-mono
fonts-noto-cjk
fonts-freefont-ttf
fonts-liberation2
fonts-dejavu-core
fonts-dejavu-extra
pngcheck
libtiff-tools
python3-pil
libssl-dev
libxml2-dev
libxml2-utils
libexpat1-dev
clang
lld
libclang-rt-14-dev
python3
tzdata
qt6-base-dev
libqscintilla2-qt6-dev
libxcursor-dev
libxcb-xinput-dev
xvfb
xauth
xcompmgr
xdotool
wmctrl
xfwm4
openbox
metacity
fluxbox
icewm
mutter
kwin-x11
kwin-style-breeze
marco
mate-settings-daemon-common
muffin
cinnamon-settings-daemon
dbus-daemon
imagemagick
x11-xserver-utils
x11-apps
x11-utils
xterm
desktop-file-utils
xdg-utils
libglib2.0-bin
nginx-light
iproute2
libhttp-parser-dev
libcurl4-openssl-dev
tinyproxy
dante-server
microsocks
squid
"

missing=""
for package in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo -n"
fi

echo "Installing missing packages:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null
