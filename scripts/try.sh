#!/usr/bin/env bash
# Sets everything up, builds, and renders morvane's main job on a built-in
# default: the emerald recipe's starting scene, traced at 400 x 320 with 128
# samples per pixel (about half a minute on two cores).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
cd "$here"
"$build/src/cli/morvane" --scene-new emerald renders/try/emerald.scene
"$build/src/cli/morvane" --render-scene renders/try/emerald.scene renders/try/emerald.png 128 400 320
echo "The picture is $here/renders/try/emerald.png (its scene: renders/try/emerald.scene)."
