#!/usr/bin/env bash
# A reel rendered by a Slurm job array on a one-node cluster started here:
# munged, slurmctld and slurmd run from a private temporary folder (key,
# config, state, logs, sockets) on ports of their own and are stopped by
# their pid files. The array's frames must equal a local run's byte for
# byte, and the video must hold every frame. One task is killed halfway
# through its part: the encode must not run, and resubmitting that task
# alone must complete the reel, rendering only the frame it left missing.
#
# usage: slurm_reel_test.sh MORVANE SOURCE_DIR
# Exit 77 (skipped) with the reason when Slurm cannot start here.
set -euo pipefail

morvane=$(realpath "$1")
source_dir=$(realpath "$2")
submit="$source_dir/scripts/slurm-reel.sh"
wait_limit=150  # seconds for any one wait on the cluster

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "starting slurmctld and slurmd needs root (running as uid $(id -u))"
for p in munged slurmctld slurmd sbatch squeue scancel ffprobe; do
  command -v "$p" >/dev/null || skip "$p is not installed (scripts/setup.sh installs slurm-wlm, munge and ffmpeg)"
done

tmp=$(mktemp -d /tmp/morvane-slurm.XXXXXX)
chmod 700 "$tmp"
stop_daemons() {
  for pidfile in "$tmp/slurmd.pid" "$tmp/slurmctld.pid" "$tmp/munged.pid"; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
on_exit() {
  status=$?
  stop_daemons
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$tmp"/slurmctld.log "$tmp"/slurmd.log "$tmp"/munged.log "$tmp"/cluster/renders/slurm/*.out; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 25 "$log"; }
    done
  fi
  rm -rf "$tmp"
}
trap on_exit EXIT

# --- the cluster --------------------------------------------------------
mkdir -p "$tmp/munge" "$tmp/state" "$tmp/spool"
head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
socket="$tmp/munge/munge.socket"
munged --force --key-file="$tmp/munge/munge.key" --socket="$socket" --pid-file="$tmp/munged.pid" \
  --log-file="$tmp/munged.log" --seed-file="$tmp/munge/seed" ||
  skip "munged would not start: $(tail -n 3 "$tmp/munged.log" 2>/dev/null)"

host=$(hostname -s)
mem_mb=$(awk '/MemTotal/ {print int($2 / 1024 * 0.8)}' /proc/meminfo)
# Ports of this run's own, so a cluster already on this machine is left be.
port=$((20000 + RANDOM % 20000))
export SLURM_CONF="$tmp/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=morvanetest
SlurmctldHost=$host
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
SchedulerType=sched/builtin
NodeName=$host CPUs=$(nproc) RealMemory=$mem_mb State=UNKNOWN
PartitionName=reels Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$SLURM_CONF" || skip "slurmctld would not start: $(tail -n 3 "$tmp/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" || skip "slurmd would not start: $(tail -n 3 "$tmp/slurmd.log" 2>/dev/null)"

# Waits until the command succeeds; fails the test after the limit.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + wait_limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "waited ${wait_limit}s for $what"
    sleep 0.5
  done
}
node_idle() { [ "$(sinfo -h -n "$host" -o '%T')" = idle ]; }
wait_for "the node to come up" node_idle

# --- the reel -----------------------------------------------------------
# Two shots at 8 fps: 4 + 4 frames of 16 x 540 (format 1:64, draft tier).
shot() {
  echo "{\"id\":\"$1\",\"dur\":0.5,\"camera\":{\"keys\":[{\"t\":0,\"yaw\":$2,\"distance\":5},{\"t\":1,\"yaw\":$3,\"distance\":5}]}}"
}
write_doc() {
  mkdir -p "$1/scenes/demo"
  echo "{\"meta\":{\"name\":\"demo\"},\"model\":{\"builtin\":\"blank\"},\"format_inline\":{\"aspect\":\"1:64\"},\"shots\":[$(shot a 0.6 1.1),$(shot b 1.1 2.0)]}" \
    >"$1/scenes/demo/scene.json"
}
reel_options=(--fps 8 --clay)
frames=8
tasks=4
killed_task=2  # frames 4 and 5

write_doc "$tmp/local"
local_start=$SECONDS
(cd "$tmp/local" && "$morvane" --reel scenes/demo/scene.json "${reel_options[@]}" 2>"$tmp/local.log") ||
  fail "the local reel failed: $(tail -n 5 "$tmp/local.log")"
local_seconds=$((SECONDS - local_start))

# The killed task runs the program in the background and kills it with
# SIGKILL once its first frame is in: its second frame stays missing. A
# frame of this size takes milliseconds, so the killed run dispatches one
# sample at a time (the same pixels, some 64 dispatches a frame) and the
# watch looks every 10 ms: the kill lands well before the second frame.
cat >"$tmp/morvane-wrapper" <<EOF
#!/usr/bin/env bash
if [ "\${SLURM_ARRAY_TASK_ID:-}" = "$killed_task" ] && [ -e "$tmp/kill-task" ] && [[ " \$* " != *" --check "* ]]; then
  MORVANE_BATCH=1 "$morvane" "\$@" &
  child=\$!
  until [ -e "$tmp/cluster/renders/demo-frames/frame_0004.png" ] || ! kill -0 \$child 2>/dev/null; do sleep 0.01; done
  kill -9 \$child
  wait \$child
  exit \$?
fi
exec "$morvane" "\$@"
EOF
chmod +x "$tmp/morvane-wrapper"
touch "$tmp/kill-task"

write_doc "$tmp/cluster"
cd "$tmp/cluster"
export MORVANE="$tmp/morvane-wrapper"
array_start=$SECONDS
submitted=$("$submit" submit scenes/demo/scene.json "$tasks" "${reel_options[@]}") || fail "submit failed"
echo "$submitted"
render_id=$(echo "$submitted" | sed -n 's/^tasks \([0-9]*\) .*/\1/p')
encode_id=$(echo "$submitted" | sed -n 's/.*encode \([0-9]*\)$/\1/p')
[ -n "$render_id" ] && [ -n "$encode_id" ] || fail "no job ids in: $submitted"

gone() { ! squeue -h -j "$1" -o '%i' 2>/dev/null | grep -q .; }
wait_for "the array and its encode to leave the queue" gone "$render_id,$encode_id"

# The killed task left frame 5 out; the encode refused to run (cancelled
# with its failed dependency) and wrote no video.
[ ! -e renders/demo.mp4 ] || fail "the encode ran although a task was killed"
status=$("$submit" status scenes/demo/scene.json "$tasks" "${reel_options[@]}" 2>/dev/null || true)
echo "$status"
echo "$status" | grep -qx "reel demo: 7 of 8 frames in renders/demo-frames; missing: 5" ||
  fail "status does not name the killed task's missing frame: $status"
echo "$status" | grep -qx "incomplete tasks: $killed_task" || fail "status does not name the killed task: $status"

rm "$tmp/kill-task"
resubmitted=$("$submit" resubmit scenes/demo/scene.json "$tasks" "$killed_task" "${reel_options[@]}") ||
  fail "resubmit failed"
echo "$resubmitted"
render_id=$(echo "$resubmitted" | sed -n 's/^tasks \([0-9]*\) .*/\1/p')
encode_id=$(echo "$resubmitted" | sed -n 's/.*encode \([0-9]*\)$/\1/p')
wait_for "the resubmitted task and the encode to leave the queue" gone "$render_id,$encode_id"
array_seconds=$((SECONDS - array_start))

[ -s renders/demo.mp4 ] || fail "no video after the resubmitted task: $(cat renders/slurm/*encode*.out 2>/dev/null)"
grep -q "frames 4:6 done: 1 rendered, 1 already there" renders/slurm/demo-"${render_id}"_"$killed_task".out ||
  fail "the resubmitted task did not render only the missing frame: $(cat renders/slurm/demo-"${render_id}"_*.out)"

# --- the result ---------------------------------------------------------
for i in $(seq 0 $((frames - 1))); do
  name=$(printf 'frame_%04d.png' "$i")
  cmp -s "renders/demo-frames/$name" "$tmp/local/renders/demo-frames/$name" || fail "$name differs from the local run"
done
extra=$(find renders/demo-frames -name 'frame_*.png' | wc -l)
[ "$extra" -eq "$frames" ] || fail "the folder holds $extra frames, not $frames"
probed=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames \
  -of csv=p=0 renders/demo.mp4)
[ "$probed" = "16,540,$frames" ] || fail "ffprobe reads '$probed', not 16,540,$frames"

# Every task run that finished left its telemetry line: three whole
# tasks (6 frames) and the resubmitted one (1 frame); the killed run wrote
# none.
report=$("$morvane" --session-report)
echo "$report"
echo "$report" | grep -q "^session-report (4 renders," || fail "the session report does not count the four task runs"
echo "$report" | grep -q "^  7 frames," || fail "the session report does not count the 7 frames rendered"

echo "local run ${local_seconds}s; array of $tasks tasks with one killed and resubmitted ${array_seconds}s"
echo PASSED
