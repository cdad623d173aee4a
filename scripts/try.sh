#!/usr/bin/env bash
# Sets everything up, builds the program (only the program: the tests are
# scripts/test.sh's), and renders morvane's main job on a built-in default:
# the emerald recipe's starting scene, traced at 400 x 320 with 128 samples
# per pixel. A scene file already at renders/try/emerald.scene is kept, so
# running this again after editing it renders the edit.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" morvane
cd "$here"
morvane="$build/src/cli/morvane"
scene=renders/try/emerald.scene
picture=renders/try/emerald.png
if [ -f "$scene" ]; then
  echo "Keeping your $scene (delete it for a fresh one)."
else
  "$morvane" --scene-new emerald "$scene"
fi
"$morvane" --render-scene "$scene" "$picture" 128 400 320
echo "The picture is $here/$picture (its scene: $scene)."
echo "After editing the scene, render it again with:"
echo "  $morvane --render-scene $here/$scene $here/$picture 128 400 320"
