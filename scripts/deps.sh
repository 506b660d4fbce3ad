#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
lumivex_packages=(build-essential g++ cmake ninja-build pkg-config ccache clang lld
  qt6-base-dev qt6-qpa-plugins libgl-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev fonts-dejavu-core locales
  fonts-noto-cjk qt6-translations-l10n xvfb x11-apps xdotool clang-format)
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
# The settings tests write and read numbers under a comma-decimal locale;
# the Japanese user interface runs under the Japanese locale.
for lumivex_locale in de_DE ja_JP; do
  if ! locale -a 2>/dev/null | grep -qi "^${lumivex_locale}\.utf-\?8\$"; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if [ -f /etc/locale.gen ]; then
      $SUDO sed -i "s/^# *${lumivex_locale}.UTF-8 UTF-8/${lumivex_locale}.UTF-8 UTF-8/" /etc/locale.gen
      grep -q "^${lumivex_locale}.UTF-8 UTF-8" /etc/locale.gen ||
        echo "${lumivex_locale}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
      $SUDO locale-gen >/dev/null 2>&1 || true
    fi
  fi
done
