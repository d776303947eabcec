#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
  libsodium-dev libcurl4-openssl-dev libzip-dev zip unzip python3-pyftpdlib
  libudev-dev
  doxygen ccache
  libmodbus-dev python3 python3-pymodbus python3-serial python3-serial-asyncio mbpoll socat
  xvfb xauth xdotool x11-utils imagemagick trayer
  fonts-dejavu-core
  systemd desktop-file-utils
  help2man lintian man-db
  libmosquitto-dev mosquitto mosquitto-clients libmicrohttpd-dev prometheus
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
