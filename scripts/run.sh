#!/usr/bin/env bash
# The run command: installs what is missing, builds the programs it runs
# (the distribution), installs Vantoria with SETUP.EXE into the prefix with
# the demonstration content when it has no installation, and starts the
# installed File Manager in the terminal with the Access Control Editor
# loaded, with the server running on loopback ports (HTTP, and HTTPS with a
# self-signed certificate for localhost) until the File Manager ends.
#
# A prefix other than the default one that holds no installation is asked
# about first (a mistyped VANTORIA_PREFIX would become a second
# installation; scripts/confirm-prefix.sh): --yes answers yes; without a
# terminal to ask on, and without --yes, nothing is installed there.
set -euo pipefail
cd "$(dirname "$0")/.."
yes=
for arg in "$@"; do
  case "$arg" in
    -y|--yes) yes=--yes ;;
    -h|--help)
      echo "usage: bash scripts/run.sh [--yes]"
      echo "Builds, installs the demonstration into VANTORIA_PREFIX (default"
      echo "~/.local/share/vantoria) when it has none, and starts the File Manager"
      echo "with the server. --yes: install into a prefix other than the default"
      echo "one without asking."
      exit 0 ;;
    *) echo "run.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done
bash scripts/setup-deps.sh
bash scripts/build.sh normal distribution
# The prefix as every program reads it (VANTORIA_PREFIX, else the default).
export VANTORIA_PREFIX=$(build-normal/bin/regtool prefix)
bash scripts/confirm-prefix.sh build-normal/bin $yes
bash scripts/make-demo.sh build-normal
sys=$VANTORIA_PREFIX/drives/c/WINNT/system32
# HTTPS for the demonstration: a self-signed certificate for localhost.
export VANTORIA_CERTIFICATE=$(bash scripts/demo-certificate.sh "$sys")
# The installed tools' manual pages and bash completion where man and bash
# find them, in the prefix; said at the end, once the File Manager has
# given the screen back.
share=$VANTORIA_PREFIX/share
mkdir -p "$share/man/man1"
cp -p "$sys"/MAN/*.1 "$share/man/man1/" 2>/dev/null || true
cp -p build-normal/completion/vantoria "$share/vantoria-completion.bash"
hints() {
  echo "The tools of this installation, their manual pages and Tab completion:"
  echo "  export PATH=\"$sys:\$PATH\" MANPATH=\"$share/man:\$(manpath 2>/dev/null)\""
  echo "  source $share/vantoria-completion.bash"
}
if [ -t 0 ] && [ -t 1 ]; then
  status=0
  bash scripts/with-server.sh "$sys" "$sys/winfile.exe" 'C:\www' || status=$?
  hints
  exit $status
fi
# Without a terminal there is nothing to show the File Manager on: show what
# it would open instead.
echo "No terminal: showing the installation instead of starting winfile." >&2
"$sys/regtool.exe" list HKEY_LOCAL_MACHINE
"$sys/aclinfo.exe" 'C:\www' 'C:\www\index.htm'
hints
