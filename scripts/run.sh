#!/usr/bin/env bash
# The run command: installs what is missing, builds, creates the demonstration
# installation in the default prefix when there is none, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh normal
bash scripts/make-demo.sh build-normal
exec build-normal/bin/regtool list HKEY_LOCAL_MACHINE
