#!/usr/bin/env bash
# Renders a scene document's reel on a Slurm cluster: a job array whose
# tasks render disjoint parts of the frames into the reel's frame folder on
# shared storage, and one job that encodes the video once every task has
# succeeded.
#
#   scripts/slurm-reel.sh submit   DOC TASKS [reel options]
#   scripts/slurm-reel.sh resubmit DOC TASKS K[,K...] [reel options]
#   scripts/slurm-reel.sh status   DOC [TASKS] [reel options]
#
# DOC is the JSON scene document; TASKS the number of array tasks (task k
# renders part k of TASKS, `--frames k/TASKS`); reel options are those of
# `morvane --reel` (--fps n, --quality tier, --clay) and must be the same
# for every call about one reel. Run it from the folder the reel should be
# written under (frames in renders/NAME-frames, the video renders/NAME.mp4,
# task logs in renders/slurm/); it must be on storage every node sees.
#
# Frames already complete in the folder are kept and not rendered again, so
# `resubmit` re-runs only the named tasks of a failed array and renders
# only what they left missing, then encodes. `status` shows the queue and
# the frames in the folder; given TASKS it also names the tasks whose part
# is incomplete ("incomplete tasks: 2,5"), the list `resubmit` takes. To render a reel afresh after
# changing the document, remove its frame folder first.
#
# MORVANE names the program (default: morvane on PATH); extra sbatch
# options come from Slurm's own SBATCH_* variables (SBATCH_PARTITION, ...).
set -euo pipefail

usage() {
  sed -n '7,9p' "${BASH_SOURCE[0]}" | sed 's/^#   /usage: /' >&2
  exit 2
}

die() {
  echo "slurm-reel: $*" >&2
  exit 1
}

[ $# -ge 2 ] || usage
action=$1
doc=$2
shift 2

morvane=$(command -v "${MORVANE:-morvane}") || die "the program '${MORVANE:-morvane}' is not on PATH (set MORVANE)"
[ -f "$doc" ] || die "no document at $doc"
# The tasks run in this folder and get the document path as given, so the
# video gets the name a local run would give it.
workdir=$PWD
# Jobs are named after the folder the path names, as the video is.
tag=$(basename "$(dirname "$doc")")
case $tag in . | .. | /) tag=reel ;; esac
render_job="morvane-reel-$tag"
encode_job="morvane-encode-$tag"

positive() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }

# The array task: render this task's part, then confirm every frame of it
# is in the folder (a task that leaves a frame missing fails).
task_script() {
  local tasks=$1
  shift
  printf '#!/usr/bin/env bash\nset -u\n'
  printf 'part="${SLURM_ARRAY_TASK_ID}/%q"\n' "$tasks"
  printf '%q --reel %q' "$morvane" "$doc"
  printf ' %q' "$@"
  printf ' --frames "$part" || exit $?\n'
  printf 'exec %q --reel %q' "$morvane" "$doc"
  printf ' %q' "$@"
  printf ' --frames "$part" --check\n'
}

# The encode: refuses (and fails) unless every frame is there.
encode_script() {
  printf '#!/usr/bin/env bash\nset -u\n'
  printf 'exec %q --reel %q' "$morvane" "$doc"
  printf ' %q' "$@"
  printf ' --encode-only\n'
}

submit_sbatch() {
  sbatch --parsable --chdir="$workdir" "$@" | cut -d';' -f1
}

# Submits the tasks (an --array spec) and the encode after them; prints the
# two job ids.
submit_array() {
  local array=$1 tasks=$2
  shift 2
  mkdir -p renders/slurm
  local render encode
  render=$(task_script "$tasks" "$@" | submit_sbatch --job-name="$render_job" --array="$array" \
    --output="renders/slurm/$tag-%A_%a.out")
  [ -n "$render" ] || die "sbatch gave no job id for the tasks"
  encode=$(encode_script "$@" | submit_sbatch --job-name="$encode_job" --dependency="afterok:$render" \
    --kill-on-invalid-dep=yes --output="renders/slurm/$tag-encode-%j.out")
  [ -n "$encode" ] || die "sbatch gave no job id for the encode"
  echo "tasks $render (array $array of $tasks parts), encode $encode"
  echo "progress: $0 status $doc $*"
}

case $action in
  submit)
    [ $# -ge 1 ] && positive "$1" || die "submit: TASKS must be a whole number above 0"
    tasks=$1
    shift
    submit_array "0-$((tasks - 1))" "$tasks" "$@"
    ;;
  resubmit)
    [ $# -ge 2 ] && positive "$1" || die "resubmit: TASKS must be a whole number above 0"
    tasks=$1
    list=$2
    shift 2
    [[ $list =~ ^[0-9]+(,[0-9]+)*$ ]] || die "resubmit: tasks to run again are numbers separated by commas, not '$list'"
    for k in ${list//,/ }; do
      [ "$k" -lt "$tasks" ] || die "resubmit: task $k does not exist (tasks count from 0 to $((tasks - 1)))"
    done
    # An encode still waiting on the failed array would never run.
    stale=$(squeue -h --name="$encode_job" --states=PENDING -o '%i' || true)
    if [ -n "$stale" ]; then
      scancel $stale
      echo "cancelled the waiting encode $stale"
    fi
    submit_array "$list" "$tasks" "$@"
    ;;
  status)
    tasks=
    if [ $# -ge 1 ] && positive "$1"; then
      tasks=$1
      shift
    fi
    squeue --name="$render_job,$encode_job" -o '%.18i %.20j %.10T %.10M %R' || true
    # The frame folder is the one place every task writes to.
    complete=0
    "$morvane" --reel "$doc" "$@" --check || complete=$?
    if [ -n "$tasks" ] && [ "$complete" -ne 0 ]; then
      incomplete=
      for ((k = 0; k < tasks; k++)); do
        "$morvane" --reel "$doc" "$@" --frames "$k/$tasks" --check >/dev/null 2>&1 || incomplete+="${incomplete:+,}$k"
      done
      echo "incomplete tasks: ${incomplete:-none (frames past the end?)}"
    fi
    exit "$complete"
    ;;
  *)
    usage
    ;;
esac
