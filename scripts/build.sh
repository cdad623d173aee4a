#!/usr/bin/env bash
# Configures and builds morvane into build/ (Release with debug info).
# With arguments, builds only those targets (scripts/try.sh builds just the
# program); without, everything: tests, benchmarks and the sanitized tables.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MORVANE_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
