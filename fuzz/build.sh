#!/bin/sh
# Builds the GLB reader's libFuzzer target and the seed maker with clang
# (Debian packages clang and libclang-rt-14-dev), outside the CMake build.
#
#   fuzz/build.sh [out dir = build-fuzz]
#   fuzz/run.sh [seconds = 600] [out dir = build-fuzz]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out"
src="$root/src"
# clang with libstdc++ refuses util/json.h's defaulted container arguments
# inside the class that completes their element type; g++ accepts them. A
# copy with the defaults spelled as overloads shadows the header for this
# build only (its definitions in json.cpp are unchanged).
shadow="$out/shadow/util"
mkdir -p "$shadow"
sed -e 's/static Value array(std::vector<Value> items = {});/static Value array(std::vector<Value> items); static Value array();/' \
    -e 's/static Value object(std::vector<Member> members = {});/static Value object(std::vector<Member> members); static Value object();/' \
    "$src/util/json.h" > "$shadow/json.h"
if ! echo '#include "util/json.h"' | clang++ -std=c++20 -fsyntax-only -I"$out/shadow" -I"$src" -x c++ - 2>/dev/null; then
  echo "fuzz/build.sh: util/json.h does not compile with clang even with the shadow copy" >&2
  exit 1
fi
# The installed spdlog and fmt are shared libraries built with these settings.
defs="-DFMT_SHARED -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL -DSPDLOG_SHARED_LIB"
reader="$src/gltf/glb.cpp $src/gltf/import.cpp $src/gltf/import_accessor.cpp $src/gltf/import_gem.cpp \
  $src/gltf/import_node.cpp $src/gltf/import_primitive.cpp $src/gltf/rig_import.cpp $src/gltf/rig_info.cpp \
  $src/gltf/rig_pose.cpp $src/gpu/gem_mesh.cpp $src/util/json.cpp $src/util/log.cpp $src/util/text.cpp"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  $defs -I"$out/shadow" -I"$src" "$here/glb_reader_fuzz.cpp" "$here/json_object.cpp" $reader -lspdlog -lfmt -o "$out/glb_reader_fuzz"
clang++ -std=c++20 -O1 $defs -I"$out/shadow" -I"$src" -I"$root/tests" "$here/make_seeds.cpp" "$here/json_object.cpp" \
  "$src/gltf/glb.cpp" "$src/util/json.cpp" "$src/util/text.cpp" -lspdlog -lfmt -o "$out/make_seeds"
echo "built $out/glb_reader_fuzz"
