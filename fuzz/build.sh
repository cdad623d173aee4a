#!/bin/sh
# Builds the libFuzzer targets (the GLB reader, the motion compiler, the
# scene-file loader, the op JSON decoder, scene documents, the control
# socket's lines and the agent server's framing) and the seed maker, with clang (Debian packages clang and
# libclang-rt-14-dev), outside the CMake build.
#
#   fuzz/build.sh [out dir = build-fuzz]
#   fuzz/run.sh [seconds = 600] [out dir = build-fuzz]
#   fuzz/run_anim.sh [seconds = 600] [out dir = build-fuzz]
#   fuzz/run_text.sh scene|ops|document|socket|mcp [seconds = 600] [out dir = build-fuzz]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out"
src="$root/src"
# The installed spdlog and fmt are shared libraries built with these settings.
defs="-DFMT_SHARED -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL -DSPDLOG_SHARED_LIB"
json="$src/util/json_parse.cpp $src/util/json_utf8.cpp $src/util/json_value.cpp $src/util/json_write.cpp"
reader="$src/gltf/glb.cpp $src/gltf/import.cpp $src/gltf/import_accessor.cpp $src/gltf/import_gem.cpp \
  $src/gltf/import_node.cpp $src/gltf/import_primitive.cpp $src/gltf/rig_import.cpp $src/gltf/rig_info.cpp \
  $src/gltf/rig_pose.cpp $src/gltf/rotation.cpp $src/gpu/gem_mesh.cpp $json $src/util/log.cpp $src/util/text.cpp"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  $defs -I"$src" "$here/glb_reader_fuzz.cpp" $reader -lspdlog -lfmt -o "$out/glb_reader_fuzz"
# The motion compiler, checked against the rig writer's own clip rules.
motion="$src/anim/anim.cpp $src/anim/anim_ik.cpp $src/anim/ik.cpp $src/gltf/rig_export.cpp $src/util/files.cpp"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  $defs -I"$src" "$here/anim_fuzz.cpp" $reader $motion -lspdlog -lfmt -o "$out/anim_fuzz"
# The text readers. Each target gets the sources of what it reads and no more.
fuzz_target() {
  name=$1
  shift
  # shellcheck disable=SC2086
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $defs -I"$src" "$here/${name}_fuzz.cpp" "$@" -lspdlog -lfmt -lpthread -o "$out/${name}_fuzz"
}
util="$json $src/util/json_decode.cpp $src/util/env.cpp $src/util/files.cpp $src/util/log.cpp $src/util/text.cpp"
# shellcheck disable=SC2086
fuzz_target scene $src/scene/*.cpp $util
# shellcheck disable=SC2086
fuzz_target ops "$src/ops/op_json.cpp" $util
# shellcheck disable=SC2086
fuzz_target document "$src/document/document.cpp" "$src/ops/op_json.cpp" $util
# shellcheck disable=SC2086
fuzz_target socket "$src/view/socket.cpp" $util
# shellcheck disable=SC2086
fuzz_target mcp "$src/mcp/rpc.cpp"
clang++ -std=c++20 -O1 $defs -I"$src" -I"$root/tests" "$here/make_seeds.cpp" \
  "$src/gltf/glb.cpp" $util -lspdlog -lfmt -o "$out/make_seeds"
echo "built the fuzz targets in $out"
