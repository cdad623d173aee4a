#!/usr/bin/env bash
# Installs everything morvane needs on Debian 12 (bookworm): the build
# toolchain and libraries, the Vulkan software driver from backports, the
# external programs, and the pinned npm packages. Safe to run again: it
# returns in seconds when everything is already present.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages of the build, the tests and the renderer.
debian_packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libglm-dev libspdlog-dev libfmt-dev
  libfreetype-dev libglu1-mesa-dev libpng-dev libglfw3-dev
  libvulkan1 ffmpeg curl xvfb xauth xdotool
  assimp-testmodels
  slurm-wlm munge
)
# Mesa 22.3 in bookworm lacks the descriptor indexing the WebGPU layer needs,
# so lavapipe comes from bookworm-backports (25.x).
backports_packages=(mesa-vulkan-drivers)
min_mesa_version=25

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

mesa_ok=false
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
if [ -n "$mesa_version" ] && dpkg --compare-versions "$mesa_version" ge "$min_mesa_version"; then
  mesa_ok=true
fi

debian_mirror() {
  # The mirror this machine already uses for bookworm, else Debian's default.
  local uri
  uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
        | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -n 1 | tr -d ' ' || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

if [ ${#missing[@]} -gt 0 ] || [ "$mesa_ok" = false ]; then
  export DEBIAN_FRONTEND=noninteractive
  list=/etc/apt/sources.list.d/morvane-backports.list
  if ! grep -qs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/* ; then
    echo "deb $(debian_mirror) bookworm-backports main" | as_root tee "$list" >/dev/null
  fi
  as_root apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if [ "$mesa_ok" = false ]; then
    as_root apt-get install -y -q --no-install-recommends -t bookworm-backports "${backports_packages[@]}"
  fi
fi

# npm packages, exact versions from the committed lockfile. The stamp makes a
# second run free when the lockfile has not changed.
# The files the build, the program and the tests take from the packages
# (the agent server's tests run the MCP SDK's client and the Inspector).
npm_files=(
  bun-webgpu-linux-x64/libwebgpu_wrapper.so
  @expo-google-fonts/cormorant/400Regular/Cormorant_400Regular.ttf
  @expo-google-fonts/ibm-plex-sans/400Regular/IBMPlexSans_400Regular.ttf
  @expo-google-fonts/ibm-plex-mono/400Regular/IBMPlexMono_400Regular.ttf
  gltf-validator/package.json
  @modelcontextprotocol/sdk/dist/cjs/client/stdio.js
  @modelcontextprotocol/inspector/clients/launcher/build/index.js
)
npm_complete=true
for f in "${npm_files[@]}"; do
  [ -f "$here/node_modules/$f" ] || npm_complete=false
done
stamp="$here/node_modules/.morvane-lock.sha256"
want=$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ "$npm_complete" = false ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
