#!/usr/bin/env bash
# Sets everything up, builds, and runs morvane's main job on its built-in
# default.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
"$build/src/cli/morvane" --help
