#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libsqlite3-dev sqlite3 tcl-dev libfinal-dev libgpm-dev
          libcrypt-dev googletest libgtest-dev libgmock-dev libbenchmark-dev tmux
          clang libclang-rt-dev attr libmicrohttpd-dev libgnutls28-dev nettle-dev libsystemd-dev
          curl help2man strace libpq-dev postgresql-15
          gnutls-bin systemd)  # certtool for test certificates, systemd-socket-activate
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
