#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the peer checks need.
# Quick when everything is already present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  zlib1g-dev libbz2-dev libjpeg62-turbo-dev libpng-dev libicu-dev
  libarchive-dev libgcab-dev libmspack-dev
  libisal-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-nanum xvfb xauth xdg-utils desktop-file-utils shared-mime-info
  zip unzip 7zip bzip2 lbzip2 python3 python3-cryptography
  lhasa jlha-utils ncompress arj arc nomarch sharutils uudeview unar mpack
  xorriso genisoimage libcdio-utils gcab cabextract libgcab-tests libarchive-tools liblzma-dev xdotool
  libssl-dev libxcb1-dev
  clang libclang-rt-dev
  tumbler dbus-daemon libglib2.0-bin gvfs
  openbox x11-utils imagemagick strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
