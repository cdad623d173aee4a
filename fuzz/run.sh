#!/bin/sh
# Seeds a corpus and fuzzes the GLB reader for a while (FUZZ_JOBS processes,
# default 1; FUZZ_MAX_LEN caps input size, default 65536).
# Crashes are written to <out dir>/crashes as crash-<hash> files; replay one
# with: <out dir>/glb_reader_fuzz <file>.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-600}
out=${2:-$root/build-fuzz}
[ -x "$out/glb_reader_fuzz" ] || "$here/build.sh" "$out"
mkdir -p "$out/corpus" "$out/crashes"
[ -n "$(ls -A "$out/corpus")" ] || "$out/make_seeds" "$root" "$out/corpus"
# rss_limit_mb: the reader's decoding budget lets a small file build a few
# hundred MiB of geometry; more than that would be a bug worth a report.
jobs=${FUZZ_JOBS:-1}
parallel=""
[ "$jobs" -le 1 ] || parallel="-jobs=$jobs -workers=$jobs"
# shellcheck disable=SC2086
"$out/glb_reader_fuzz" "$out/corpus" -dict="$here/glb.dict" -max_total_time="$seconds" $parallel \
  -max_len="${FUZZ_MAX_LEN:-65536}" -rss_limit_mb=2560 -timeout=20 -artifact_prefix="$out/crashes/" -print_final_stats=1
