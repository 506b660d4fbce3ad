#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
lumivex_packages=(build-essential g++ cmake ninja-build pkg-config ccache clang
  qt6-base-dev qt6-qpa-plugins libgl-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev fonts-dejavu-core)
lumivex_missing=()
for p in "${lumivex_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || lumivex_missing+=("$p")
done
if [ ${#lumivex_missing[@]} -gt 0 ]; then
  echo "Installing: ${lumivex_missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${lumivex_missing[@]}" >/dev/null
fi
