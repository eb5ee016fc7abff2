#!/usr/bin/env bash
# install-help.sh PREFIX — copies the editor's help topics (help/WEBMAIN-*.txt)
# into the system directory of the installation at PREFIX, where F1 finds
# them beside C:\WINNT\system32\WEBMAIN.HLP. Existing topics are replaced.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:?usage: install-help.sh PREFIX}
system=$prefix/drives/c/WINNT/system32
mkdir -p "$system"
install -m 644 "$here"/../help/WEBMAIN-*.txt "$system/"
