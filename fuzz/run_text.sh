#!/bin/sh
# Fuzzes one of the text readers for a while, starting from the seeds beside
# this script (FUZZ_JOBS processes, default 1; FUZZ_MAX_LEN caps the input
# size, default 65536).
#   fuzz/run_text.sh scene|ops|document|socket|mcp [seconds = 600] [out dir = build-fuzz]
# Crashes are written to <out dir>/<name>-crashes; replay one with
# <out dir>/<name>_fuzz <file>.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
name=${1:?which reader: scene, ops, document, socket or mcp}
seconds=${2:-600}
out=${3:-$root/build-fuzz}
[ -d "$here/${name}_seeds" ] || { echo "no reader named $name" >&2; exit 2; }
[ -x "$out/${name}_fuzz" ] || "$here/build.sh" "$out"
mkdir -p "$out/$name-corpus" "$out/$name-crashes"
[ -n "$(ls -A "$out/$name-corpus")" ] || cp "$here/${name}_seeds"/* "$out/$name-corpus/"
jobs=${FUZZ_JOBS:-1}
parallel=""
[ "$jobs" -le 1 ] || parallel="-jobs=$jobs -workers=$jobs"
# shellcheck disable=SC2086
"$out/${name}_fuzz" "$out/$name-corpus" -dict="$here/json.dict" -max_total_time="$seconds" $parallel \
  -max_len="${FUZZ_MAX_LEN:-65536}" -rss_limit_mb=2560 -timeout=30 -artifact_prefix="$out/$name-crashes/" \
  -print_final_stats=1
