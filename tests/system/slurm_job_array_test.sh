#!/usr/bin/env bash
# The Slurm job-array recipe on a real Slurm: a one-node cluster of
# its own (munged, slurmctld, slurmd from Debian's munge and slurm-wlm), on
# the loopback address only, with its configuration, key, state, logs and pid
# files in a scratch folder. The recipe (the script and the sbatch command,
# taken from docs/recipes.md as it stands) is submitted over nine run directories,
# the command's --array range and the script's --period window made theirs;
# each directory must then hold,
# byte for byte, what the same command run sequentially writes. Every daemon
# and job process is stopped by its pid at the end, whatever happens, and
# every wait is bounded. A machine that cannot start the cluster fails the
# test with the reason.
#
#   slurm_job_array_test.sh VETRA SOURCE_DIR
set -uo pipefail
vetra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$2
readme=$source_dir/docs/recipes.md
runs=9

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# A failure that ends the test (the cleanup runs on exit).
stop() {
  echo "FAIL: $*"
  exit 1
}

for tool in munged mungekey munge unmunge slurmctld slurmd sbatch sinfo squeue scancel scontrol \
  python3 ss timeout; do
  command -v "$tool" >/dev/null 2>&1 ||
    stop "$tool is not on the PATH (Debian packages munge, slurm-wlm, python3, iproute2," \
      "coreutils; tools/install-test-deps.sh installs them)"
done

# munged wants every directory above its socket open to all, and nothing it
# reads writable by others.
scratch=$(mktemp -d /tmp/vetra-slurm-XXXXXX)
chmod 755 "$scratch"
mkdir -m 755 "$scratch/munge"
mkdir -m 700 "$scratch/state" "$scratch/spool" "$scratch/log"
# Nothing of a Slurm job this test may itself run in.
# shellcheck disable=SC2046
unset $(compgen -v SLURM_)
export SLURM_CONF=$scratch/slurm.conf
# Every process of this cluster carries this in its environment: the daemons
# are given it, job steps inherit it from slurmd, job scripts from sbatch.
# The test's own shells do not have it.
marker=VETRA_TEST_CLUSTER=$scratch
socket=$scratch/munge/munge.socket
daemon_pids=()

# Processes of this cluster that are neither its daemons nor their children
# (slurmctld's slurmscriptd), which end with them: job steps, job scripts and
# the tools they run, found by the marker they carry.
job_processes() {
  local entry pid parent daemon
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    parent=$(awk '/^PPid:/ { print $2 }' "$entry/status" 2>/dev/null)
    for daemon in "${daemon_pids[@]}"; do
      [ "$pid" = "$daemon" ] || [ "$parent" = "$daemon" ] && continue 2
    done
    if { tr '\0' '\n' <"$entry/environ"; } 2>/dev/null | grep -qxF "$marker"; then
      echo "$pid"
    fi
  done
}

# Sends TERM to the pids, waits up to 10 s for them to end, then KILL.
end_processes() {
  local pid left i
  [ $# -gt 0 ] || return 0
  echo "[$SECONDS s] stopping $*"
  kill -TERM "$@" 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    left=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left=1; done
    [ "$left" = 0 ] && return 0
    sleep 0.1
  done
  echo "[$SECONDS s] killing $*"
  kill -KILL "$@" 2>/dev/null
}

# sbatch --wait runs in the background while the test waits for it, so that
# a signal to the test ends the wait at once and the cleanup runs.
waited_pid=

cleanup() {
  [ -n "$waited_pid" ] && end_processes "$waited_pid"
  # Jobs first, while the controller can still cancel them.
  if [ ${#daemon_pids[@]} -gt 0 ]; then
    timeout 10 scancel --quiet --user="$(id -un)" >/dev/null 2>&1
  fi
  # shellcheck disable=SC2046
  end_processes $(job_processes)
  # The daemons in the reverse order of their start.
  local i
  for ((i = ${#daemon_pids[@]} - 1; i >= 0; i--)); do end_processes "${daemon_pids[i]}"; done
  for pid in "${daemon_pids[@]}"; do wait "$pid" 2>/dev/null; done
  # shellcheck disable=SC2046
  end_processes $(job_processes)
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Shows a log when a start fails.
log_tail() {
  echo "--- $1:"
  tail -n 20 "$1" 2>/dev/null
}

# Waits up to $1 seconds for the command $2 (run by bash, exported functions
# included) to succeed, each try bounded too; fails early when a daemon has
# died.
wait_for() {
  local deadline=$((SECONDS + $1)) pid
  while [ "$SECONDS" -lt "$deadline" ]; do
    timeout 5 bash -c "$2" >/dev/null 2>&1 && return 0
    for pid in "${daemon_pids[@]}"; do kill -0 "$pid" 2>/dev/null || return 1; done
    sleep 0.1
  done
  return 1
}

# Two free TCP ports on the loopback address (above 10000: the ephemeral range).
read -r ctld_port slurmd_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in held])
')
[ "${ctld_port:-0}" -gt 10000 ] && [ "${slurmd_port:-0}" -gt 10000 ] ||
  stop "no two free ports above 10000 on 127.0.0.1 (got '$ctld_port' '$slurmd_port')"

host=$(hostname -s)
cpus=$(nproc)
cat >"$SLURM_CONF" <<EOF
ClusterName=vetra-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
NodeName=vetra-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=vetra Nodes=vetra-node Default=YES MaxTime=INFINITE State=UP
EOF

# munged, with a key of its own.
mungekey --create --keyfile="$scratch/munge/munge.key" >"$scratch/log/mungekey.log" 2>&1 ||
  stop "mungekey cannot make a key: $(cat "$scratch/log/mungekey.log")"
env "$marker" munged --foreground --socket="$socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/munged.seed" </dev/null >"$scratch/log/munged.out" 2>&1 &
daemon_pids+=($!)
echo "[$SECONDS s] munged: pid $!"
munge_works() { munge -n -S "$socket" | unmunge -S "$socket"; }
export -f munge_works
export socket
wait_for 10 munge_works || {
  log_tail "$scratch/log/munged.out"
  log_tail "$scratch/log/munged.log"
  stop "munged did not start"
}

env "$marker" slurmctld -D </dev/null >"$scratch/log/slurmctld.out" 2>&1 &
daemon_pids+=($!)
echo "[$SECONDS s] slurmctld: pid $!"
wait_for 30 "scontrol ping" || {
  log_tail "$scratch/log/slurmctld.out"
  log_tail "$scratch/log/slurmctld.log"
  stop "slurmctld did not start (port $ctld_port)"
}
env "$marker" slurmd -D -N vetra-node </dev/null >"$scratch/log/slurmd.out" 2>&1 &
daemon_pids+=($!)
echo "[$SECONDS s] slurmd: pid $!"
node_idle() { [ "$(sinfo -h -n vetra-node -o %t)" = idle ]; }
export -f node_idle
wait_for 30 node_idle || {
  log_tail "$scratch/log/slurmd.out"
  log_tail "$scratch/log/slurmd.log"
  log_tail "$scratch/log/slurmctld.log"
  stop "the node did not come up idle (slurmd port $slurmd_port): $(sinfo -h -n vetra-node -o '%t %E')"
}

echo "[$SECONDS s] the node is idle"
# The daemons listen on the loopback address and nowhere else.
for pid in "${daemon_pids[@]}"; do
  ss -Hltnp | grep "pid=$pid," | awk '{ print $4 }' | while read -r address; do
    case "$address" in
      127.0.0.1:*) ;;
      *) echo "FAIL: process $pid listens on $address" ;;
    esac
  done
done | grep . && fail "a daemon listens beyond the loopback address"

# The recipe: the one indented block of docs/recipes.md that starts with
# #!/bin/bash and holds an #SBATCH --array line.
mkdir -p "$scratch/cluster/runs" "$scratch/sequential/runs"
recipe=$scratch/cluster/vetra_array.sh
awk '
  /^    #!\/bin\/bash$/ { block = ""; inside = 1 }
  inside && /^    / { block = block substr($0, 5) "\n"; next }
  inside { inside = 0; if (block ~ /\n#SBATCH --array=/) { found++; recipe = block } }
  END {
    if (inside && block ~ /\n#SBATCH --array=/) { found++; recipe = block }
    if (found != 1) exit 1
    printf "%s", recipe
  }' "$readme" >"$recipe" || stop "docs/recipes.md does not hold exactly one job-array recipe"
grep -q '^vetra ' "$recipe" || stop "the recipe runs no vetra: $(cat "$recipe")"
# Its window of --period made one that every run directory below fills: its
# first three days.
grep -qE '^vetra .* --period [^ ]+' "$recipe" ||
  stop "the recipe gives no --period: $(cat "$recipe")"
sed -i -E 's|^(vetra .* --period )[^ ]+|\12011-07-01/2011-07-03|' "$recipe"
# The command that submits it: the one indented sbatch line of docs/recipes.md,
# which waits for the array and names its range, every option before the
# script (words after the script's name are the script's arguments).
submit=$(sed -n 's/^    \(sbatch .*\)$/\1/p' "$readme")
[ "$(grep -c . <<<"$submit")" = 1 ] ||
  stop "docs/recipes.md does not hold exactly one sbatch command: $submit"
read -r -a submit_words <<<"$submit"
[ "${submit_words[-1]}" = vetra_array.sh ] ||
  stop "the sbatch command does not end with the script: $submit"
submit_options=()
for word in "${submit_words[@]:1:${#submit_words[@]}-2}"; do
  case "$word" in
    --array=[0-9]*) submit_options+=(--array=1-$runs) ;;
    --*) submit_options+=("$word") ;;
    *) stop "the sbatch command has '$word', not an option, before the script: $submit" ;;
  esac
done
for option in --wait --array=1-$runs; do
  [[ " ${submit_options[*]} " == *" $option "* ]] ||
    stop "the sbatch command lacks ${option%%=*}: $submit"
done

# Run directories: the example run, and runs of their own stations,
# reservoirs, lengths and intervals.
write_run() {
  local dir=$1 k=$2
  mkdir -p "$dir"
  awk -v k="$k" -v dir="$dir" 'BEGIN {
    stations = 1 + k % 4; reservoirs = k % 3; points = 48 + 24 * k
    hyq = dir "/hyq.csv"; resin = dir "/resin.csv"
    printf "Date" > hyq
    for (i = 1; i <= stations; i++) printf ",Q%dobs,Q%dsim", i, i > hyq
    printf "\n" > hyq
    hourly = k % 2 == 1
    split("31 28 31 30 31 30 31 31 30 31 30 31", days)
    year = 2011; month = 7; day = 1
    for (j = 0; j < points; j++) {
      # Stamps from 2011-07-01, hourly (at most 11 days) or daily (at most
      # 240 days, to February 2012).
      if (hourly) {
        stamp = (20110701 + int(j / 24)) * 100 + j % 24
      } else {
        stamp = (year * 100 + month) * 100 + day
        if (++day > days[month]) { day = 1; if (++month > 12) { month = 1; year++ } }
      }
      printf "%d", stamp > hyq
      printf "%d", stamp > resin
      for (i = 1; i <= stations; i++) {
        obs = (j * 37 + i * 11 + k * 5) % 200
        printf ",%s,%.6f", (obs % 29 == 0 ? "-1.0" : sprintf("%.6f", obs / 10 + 0.5)),
               obs / 10 + 0.5 + ((j + i) % 7 - 3) * 0.125 > hyq
      }
      for (i = 1; i <= reservoirs; i++) {
        q = (j * 53 + i * 17 + k) % 300
        printf ",%.6f,%.6f", q / 10 - 1, q / 10 - 0.75 > resin
      }
      printf "\n" > hyq
      printf "\n" > resin
    }
    printf "%d\n%d\n%d\n1 30000\n", stations, reservoirs, hourly ? 2 : 1 > (dir "/vetra_config.txt")
  }'
}
for ((k = 1; k < runs; k++)); do write_run "$scratch/cluster/runs/$k" "$k"; done
cp -r "$source_dir/examples/hourly" "$scratch/cluster/runs/$runs"
cp -r "$scratch/cluster/runs/." "$scratch/sequential/runs"
cp "$recipe" "$scratch/sequential/"

export PATH=$(dirname "$vetra"):$PATH
export SOURCE_DATE_EPOCH=1331111103
# The array, over every run directory; sbatch --wait exits with the highest
# exit status of its tasks.
(cd "$scratch/cluster" && exec env "$marker" timeout 120 sbatch "${submit_options[@]}" vetra_array.sh) \
  >"$scratch/log/sbatch.out" 2>&1 &
waited_pid=$!
wait "$waited_pid"
status=$?
waited_pid=
if [ "$status" != 0 ]; then
  cat "$scratch/log/sbatch.out"
  squeue --all 2>&1
  log_tail "$scratch/log/slurmctld.log"
  log_tail "$scratch/log/slurmd.log"
  stop "sbatch --wait exits with $status"
fi
job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$scratch/log/sbatch.out")
[ -n "$job" ] || fail "sbatch said: $(cat "$scratch/log/sbatch.out")"
# Each task's standard error and output, in its slurm-JOB_TASK.out: nothing
# from a quiet run that ends well, no warning about its input.
for ((k = 1; k <= runs; k++)); do
  out=$scratch/cluster/slurm-${job}_$k.out
  [ -f "$out" ] && [ ! -s "$out" ] ||
    fail "task $k wrote '$(cat "$out" 2>&1)', not nothing"
done

# The same command, one directory after the other.
for ((k = 1; k <= runs; k++)); do
  (cd "$scratch/sequential" && SLURM_ARRAY_TASK_ID=$k bash vetra_array.sh) \
    2>"$scratch/log/sequential.err" || fail "the sequential run of $k fails: $(cat "$scratch/log/sequential.err")"
done
for ((k = 1; k <= runs; k++)); do
  names=$(ls "$scratch/cluster/runs/$k" | tr '\n' ' ')
  [ "$names" = "hyq.csv resin.csv vetra.txt vetra_config.txt vetra_info.txt vetra_means.csv vetra_stats.csv " ] ||
    fail "run $k holds $names"
done
diff -r "$scratch/cluster/runs" "$scratch/sequential/runs" >"$scratch/log/diff" ||
  fail "the array's files differ from the sequential run's: $(head -20 "$scratch/log/diff")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "Slurm: job $job, $runs array tasks of the recipe, each directory as a sequential run"
