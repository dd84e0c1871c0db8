#!/usr/bin/env bash
# Installs the Debian 12 packages the station needs to build, test and run,
# only those that are missing (apt-get; sudo when not root). With the argument
# "fuzz" also clang and its runtimes (libFuzzer), for scripts/fuzz.sh; with
# "windows" also the MinGW-w64 compiler and Wine, for the Windows cross build
# and its tests (scripts/test.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config        # build
  qt6-base-dev qt6-serialport-dev         # window and serial port
  qt6-charts-dev                          # the trend's and the records page's charts
  libgtest-dev libgmock-dev               # tests
  xvfb xauth imagemagick                  # a screen and a screenshot when there is no desktop
  openbox wmctrl                          # a window manager for the window's maximize and restore test
  fonts-noto-cjk                          # the window's Chinese texts
  qt6-translations-l10n                   # Qt's own texts (file dialogs) in Chinese
  libqt6sql6-sqlite libqt6sql6-psql       # calibration records: the local file, a line's server
  postgresql                              # the records tests start a server of their own
  poppler-utils                           # the certificate tests read the PDF back
  dpkg-dev lintian                        # the package test builds the Debian package and checks it
  libqpdf-dev                             # the certificate PDF's text map put right
  qpdf                                    # the certificate tests check the PDF's structure
  universal-ctags                         # the check that no function grows past 60 lines
  libutfcpp-dev                           # UTF-8 decoded by a library in the Qt-free core
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)     # libFuzzer and the sanitizer runtimes for clang
fi

# Installed without their recommends, which would bring a desktop's libraries
# to a headless Wine.
lean=()
if [ "${1:-}" = windows ]; then
  lean+=(g++-mingw-w64-x86-64-posix googletest)   # the compiler; GoogleTest's sources to build with it
  lean+=(wine64)
fi

missing_of() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_lean < <(missing_of ${lean[@]+"${lean[@]}"})
if [ "${#missing[@]}" -eq 0 ] && [ "${#missing_lean[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]} ${missing_lean[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and there is no sudo; as root run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]} ${missing_lean[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
if [ "${#missing[@]}" -gt 0 ]; then
  "${as_root[@]}" apt-get install -y "${missing[@]}"
fi
if [ "${#missing_lean[@]}" -gt 0 ]; then
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing_lean[@]}"
fi
