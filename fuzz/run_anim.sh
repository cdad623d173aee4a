#!/bin/sh
# Fuzzes the motion compiler for a while, starting from the seed .anim
# files beside this script (FUZZ_JOBS processes, default 1).
#   fuzz/run_anim.sh [seconds = 600] [out dir = build-fuzz]
# Crashes are written to <out dir>/anim-crashes; replay one with
# <out dir>/anim_fuzz <file>.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-600}
out=${2:-$root/build-fuzz}
[ -x "$out/anim_fuzz" ] || "$here/build.sh" "$out"
mkdir -p "$out/anim-corpus" "$out/anim-crashes"
[ -n "$(ls -A "$out/anim-corpus")" ] || cp "$here"/anim_seeds/*.anim "$out/anim-corpus/"
jobs=${FUZZ_JOBS:-1}
parallel=""
[ "$jobs" -le 1 ] || parallel="-jobs=$jobs -workers=$jobs"
# A one-hour clip of IK chains is a legitimate input that takes seconds to
# bake; the timeout leaves room for it.
# shellcheck disable=SC2086
"$out/anim_fuzz" "$out/anim-corpus" -dict="$here/anim.dict" -max_total_time="$seconds" $parallel \
  -max_len="${FUZZ_MAX_LEN:-8192}" -rss_limit_mb=2560 -timeout=60 -artifact_prefix="$out/anim-crashes/" -print_final_stats=1
