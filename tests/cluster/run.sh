#!/usr/bin/env bash
# The several-machines test on a real distributed file system: one GlusterFS
# brick with its server in a network namespace, the volume mounted twice
# through FUSE from two more namespaces (machines A and B, joined to the
# server by veth pairs). Real quib nodes vote, add answers and add
# questions from both mounts at once while quib-admin changes the files
# from B; the checker then reads the files. Each run is also made on a
# local directory, for the time per vote beside it. Then fast callers (no
# pause between keys) vote on 4+4 and 16+16 doors against a C program
# doing the same file work on the same share (quib_bench's
# BM_FastCallerVotes): the 99th percentile of a vote's time must be within
# twice the C program's. Then quib-admin share-check runs on both mounts
# with the settings proven here (it must say "safe"). Then the cut: callers
# vote on both machines while A's link is down for 60 seconds; A's callers
# must be told their files cannot be reached within the 20-second give-up
# and their doors end; B's callers go on; nothing stays locked (quib-admin
# takes both files from B) and every vote told as counted is stored. Last,
# share-check with GlusterFS's defaults (it must say "not safe").
#
#   tests/cluster/run.sh BUILD_DIR [--defaults]
#
# --defaults runs the node table on GlusterFS's defaults instead, to show
# what is lost there (it fails). Needs root, /dev/fuse and network
# namespaces; installs glusterfs-server and glusterfs-client with apt-get
# when they are missing; skips (status 0) with a message where it cannot run.
# Everything it starts is stopped by process id and every namespace and
# mount removed on the way out, also when a step fails.
set -uo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR [--defaults]}" && pwd)
settings=proven
[ "${2:-}" = "--defaults" ] && settings=defaults
here=$(cd "$(dirname "$0")" && pwd)
driver=$build/cluster_driver
checker=$build/cluster_check

skip() {
  echo "test-cluster: skipped: $*"
  exit 0
}

# The table of runs: name, nodes on A, nodes on B.
runs=(
  "4+4 4 4"
  "16+16 16 16"
)
share_check_updates=300
cut_seconds=60        # how long machine A's link is down
give_up_ms=20000      # the door's give-up: A's callers must be told within it

[ "$(id -u)" = 0 ] || skip "needs root (network namespaces, FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for tool in ip nsenter mountpoint umount; do
  command -v $tool >/dev/null || skip "no $tool"
done
[ -x "$driver" ] && [ -x "$checker" ] && [ -x "$build/quib" ] && [ -x "$build/quib-admin" ] &&
  [ -x "$build/quib_bench" ] ||
  { echo "test-cluster: build first (missing programs in $build)"; exit 1; }
if ! command -v glusterd >/dev/null || ! command -v glusterfs >/dev/null; then
  command -v apt-get >/dev/null || skip "GlusterFS is not installed and there is no apt-get"
  echo "test-cluster: installing glusterfs-server glusterfs-client"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q glusterfs-server glusterfs-client; } \
    >/dev/null 2>&1 || skip "GlusterFS could not be installed"
fi

work=$(mktemp -d /tmp/quib-cluster.XXXXXX)
id=$$
ns_server=quibs$id ns_a=quiba$id ns_b=quibb$id
server_ip=10.201.1.1
volume=quib
client_pids=()

# Tears everything down: the runs' drivers, the mounts, then every process
# in the server's namespace and the clients, by process id; the
# namespaces; the scratch.
teardown() {
  set +e
  local pids=()
  [ -f "$work/run.pids" ] && pids+=($(cat "$work/run.pids"))
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  for side in a b; do
    mountpoint -q "$work/mnt/$side" 2>/dev/null && { umount "$work/mnt/$side" 2>/dev/null || umount -l "$work/mnt/$side"; }
  done
  pids+=("${client_pids[@]}")
  [ -e /run/netns/$ns_server ] && pids+=($(ip netns pids $ns_server 2>/dev/null))
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  for _ in $(seq 20); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  [ ${#pids[@]} -gt 0 ] && kill -9 "${pids[@]}" 2>/dev/null
  for ns in $ns_server $ns_a $ns_b; do [ -e /run/netns/$ns ] && ip netns del $ns; done
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 1' INT TERM

fail() {
  echo "test-cluster: FAILED: $*"
  for log in "$work"/log/*.log; do [ -f "$log" ] && { echo "--- $log (last lines)"; tail -5 "$log"; }; done
  exit 1
}

# The network: the server joined to A and to B by a veth pair each.
mkdir -p "$work"/{lib,log,brick,mnt/a,mnt/b,local}
for ns in $ns_server $ns_a $ns_b; do ip netns add $ns || skip "cannot make network namespaces"; done
ip link add qs${id}a type veth peer name qa${id} || fail "cannot make veth pairs"
ip link add qs${id}b type veth peer name qb${id} || fail "cannot make veth pairs"
ip link set qs${id}a netns $ns_server && ip link set qs${id}b netns $ns_server &&
  ip link set qa${id} netns $ns_a && ip link set qb${id} netns $ns_b || fail "cannot move the veth ends"
ip -n $ns_server addr add $server_ip/24 dev qs${id}a
ip -n $ns_server addr add 10.201.2.1/24 dev qs${id}b
ip -n $ns_a addr add 10.201.1.2/24 dev qa${id}
ip -n $ns_b addr add 10.201.2.2/24 dev qb${id}
for ns in $ns_server $ns_a $ns_b; do ip -n $ns link set lo up; done
ip -n $ns_server link set qs${id}a up && ip -n $ns_server link set qs${id}b up &&
  ip -n $ns_a link set qa${id} up && ip -n $ns_b link set qb${id} up || fail "cannot bring the links up"
ip -n $ns_a route add default via $server_ip && ip -n $ns_b route add default via 10.201.2.1 || fail "no routes"

# The server, in its namespace with run, state and log directories of its
# own (ip netns exec gives it a mount namespace of its own).
sed "s|/var/lib/glusterd|$work/lib|" /etc/glusterfs/glusterd.vol > "$work/glusterd.vol"
ip netns exec $ns_server sh -c "
  mount -t tmpfs tmpfs /run && mkdir -p /run/gluster /var/log/glusterfs /var/lib/glusterd &&
  mount --bind '$work/log' /var/log/glusterfs && mount --bind '$work/lib' /var/lib/glusterd &&
  exec glusterd -N -f '$work/glusterd.vol' -l '$work/log/glusterd.log'" >"$work/log/glusterd.out" 2>&1 &
server_pid=$!
gluster() { nsenter -t $server_pid -n -m gluster --mode=script "$@"; }
for _ in $(seq 100); do gluster volume list >/dev/null 2>&1 && break; sleep 0.1; done
gluster volume create $volume $server_ip:$work/brick/$volume force >/dev/null || fail "cannot create the volume"
gluster volume start $volume >/dev/null || fail "cannot start the volume"

# The settings under test: GlusterFS's defaults, or these.
proven_options=(performance.stat-prefetch performance.quick-read performance.open-behind)
proven_mount=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)

# Mounts the volume on machine `side` (a or b) with the given options.
mount_side() {
  local side=$1 ns
  shift
  [ $side = a ] && ns=$ns_a || ns=$ns_b
  nsenter --net=/run/netns/$ns glusterfs -N --volfile-server=$server_ip --volfile-id=$volume "$@" \
    -l "$work/log/client-$side.log" "$work/mnt/$side" >/dev/null 2>&1 &
  client_pids+=($!)
  disown $!  # ended by process id, without the shell's word on it
  for _ in $(seq 100); do mountpoint -q "$work/mnt/$side" && return 0; sleep 0.1; done
  fail "the volume does not mount on $side"
}
unmount_both() {
  # A mount whose server went away may refuse a plain unmount: it is detached.
  for side in a b; do umount "$work/mnt/$side" 2>/dev/null || umount -l "$work/mnt/$side" || fail "cannot unmount $side"; done
  for pid in "${client_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  client_pids=()
}
use_settings() {
  if [ "$1" = proven ]; then
    for option in "${proven_options[@]}"; do gluster volume set $volume $option off >/dev/null || fail "cannot set $option"; done
    mount_side a "${proven_mount[@]}"
    mount_side b "${proven_mount[@]}"
  else
    for option in "${proven_options[@]}"; do gluster volume reset $volume $option >/dev/null || fail "cannot reset $option"; done
    mount_side a
    mount_side b
  fi
}
use_settings $settings
echo "test-cluster: GlusterFS volume up and mounted twice ($settings settings) in ${SECONDS}s"

# One run: nodes on A and B and the sysop on B, in dir_a and dir_b (one
# directory seen from the two sides); the checker's summary line.
run_once() {
  local label=$1 dir_a=$2 dir_b=$3 nodes_a=$4 nodes_b=$5 logs=$6
  mkdir -p "$dir_a" "$logs"
  "$driver" init "$dir_a" || fail "$label: cannot write the first files"
  "$driver" nodes "$build/quib" "$dir_a" A $nodes_a "$logs/a.log" &
  local pa=$!
  "$driver" nodes "$build/quib" "$dir_b" B $nodes_b "$logs/b.log" &
  local pb=$!
  "$driver" admin "$build/quib-admin" "$dir_b" "$logs/admin.log" "$logs/a.log" &
  local pc=$!
  echo $pa $pb $pc >> "$work/run.pids"
  wait $pa $pb $pc
  "$checker" "$dir_a" "$logs/a.log" "$logs/b.log" "$logs/admin.log" > "$logs/check.out"
  local status=$?
  sed -n '/^  - /p' "$logs/check.out" | head -20 | sed "s/^/  $label: /"
  tail -1 "$logs/check.out" | sed "s/^/$label: /"
  return $status
}

failed=0
table=()
n=0
for row in "${runs[@]}"; do
  read -r name nodes_a nodes_b <<<"$row"
  n=$((n + 1))
  for where in local share; do
    if [ $where = local ]; then
      dir_a=$work/local/run$n dir_b=$work/local/run$n
    else
      dir_a=$work/mnt/a/run$n dir_b=$work/mnt/b/run$n
    fi
    start=$SECONDS
    # In the background, so that a signal to this script is seen at once.
    run_once "$where $name" "$dir_a" "$dir_b" $nodes_a $nodes_b "$work/logs/$where$n" > "$work/run.out" &
    run_pid=$!
    echo $run_pid >> "$work/run.pids"
    wait $run_pid || failed=1
    grep -v '^[^ ]' "$work/run.out"  # the problems found, if any
    table+=("$(printf '%-12s %-8s %3ss  %s' "$where $name" "$([ $where = share ] && echo $settings || echo local)" \
      $((SECONDS - start)) "$(tail -1 "$work/run.out" | sed 's/^[^:]*: //')")")
  done
done

echo "test-cluster: votes cast against stored, and the time per vote (from the answer's Enter to the results):"
for row in "${table[@]}"; do echo "  $row"; done

# Fast callers against the C program on the share (and the benchmark's
# figures): the p99 ratio at 4+4 and 16+16 must be within 2.
fast_runs() {
  local dir=fast out=$work/log/fast.out
  mkdir -p "$work/mnt/a/$dir"
  QUIB_BENCH_SHARE="$work/mnt/a/$dir:$work/mnt/b/$dir" "$build/quib_bench" --benchmark_filter=BM_FastCallerVotes \
    > "$out" 2>&1 &
  local pid=$!
  echo $pid >> "$work/run.pids"
  wait $pid
  local rows
  rows=$(grep -a '^BM_FastCallerVotes' "$out")
  [ "$(echo "$rows" | grep -c per_side)" = 2 ] && ! echo "$rows" | grep -q ERROR || {
    cat "$out"
    failed=1
    return
  }
  echo "test-cluster: fast callers on the share, p99 per vote against the C program doing the same file work:"
  while read -r row; do
    local name p99 c99 ratio
    name=$(echo "$row" | sed -n 's/^BM_FastCallerVotes\/per_side:\([0-9]*\).*/\1+\1/p')
    p99=$(echo "$row" | sed -n 's/.* p99_ms=\([0-9.]*\).*/\1/p')
    c99=$(echo "$row" | sed -n 's/.*c_program_p99_ms=\([0-9.]*\).*/\1/p')
    ratio=$(echo "$row" | sed -n 's/.*x_c_program_p99=\([0-9.]*\).*/\1/p')
    echo "  fast $name: door p99 $p99 ms, C program p99 $c99 ms, ratio $ratio (goal: within 2)"
    awk -v r="$ratio" 'BEGIN { exit !(r > 0 && r <= 2) }' || failed=1
  done <<<"$rows"
}

# Runs a command in the background with its output in FILE and waits for it
# at most SECONDS: its status, or 124 when it is still running (a call on a
# mount whose server went away may never come back: the process is then
# left to the tear-down, which ends the mount's client and with it the
# process's wait).
bounded() {
  local seconds=$1 file=$2
  shift 2
  "$@" > "$file" 2>&1 &
  local pid=$!
  echo $pid >> "$work/run.pids"
  for _ in $(seq $((seconds * 10))); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $pid 2>/dev/null && return 124
  wait $pid
}

# The cut: callers on both machines (A's fast, without a pause,
# B's 300 ms) while A's link is down for $cut_seconds seconds.
cut_run() {
  local dir_a=$work/mnt/a/cut dir_b=$work/mnt/b/cut logs=$work/logs/cut
  mkdir -p "$dir_a" "$logs"
  "$driver" init-cut "$dir_a" || fail "cut: cannot write the first files"
  "$driver" cut-nodes "$build/quib" "$dir_a" A 4 0 "$logs/a.log" &
  local pa=$!
  "$driver" cut-nodes "$build/quib" "$dir_b" B 4 300 "$logs/b.log" &
  local pb=$!
  echo $pa $pb >> "$work/run.pids"
  for _ in $(seq 300); do
    grep -qs '^vote' "$logs/a.log" && grep -qs '^vote' "$logs/b.log" && break
    sleep 0.1
  done
  local cut_ms
  cut_ms=$(date +%s%3N)
  ip -n $ns_a link set qa$id down || fail "cannot cut A's link"
  echo "test-cluster: A's link cut for ${cut_seconds}s while its callers vote"
  sleep $cut_seconds
  ip -n $ns_a link set qa$id up || fail "cannot bring A's link back"
  wait $pa $pb
  bounded 120 "$logs/check.out" "$checker" --cut "$dir_b" "$cut_ms" $give_up_ms "$logs/a.log" "$logs/b.log"
  local status=$?
  sed -n '/^  - /p' "$logs/check.out" | head -20
  echo "test-cluster: $(tail -1 "$logs/check.out")"
  [ $status = 0 ] || failed=1
  # Nothing stays locked: quib-admin takes both files from B within its 20 seconds.
  bounded 60 "$logs/admin.out" "$build/quib-admin" -d "$dir_b" check || {
    echo "test-cluster: after the cut, quib-admin check on B: $(head -3 "$logs/admin.out")"
    failed=1
  }
  if bounded 10 "$logs/admin-a.out" "$build/quib-admin" -d "$dir_a" list || [ $? != 124 ]; then
    echo "test-cluster: after the cut, quib-admin on A's mount says: $(head -1 "$logs/admin-a.out")"
  else
    echo "test-cluster: after the cut, quib-admin on A's mount has no answer within 10 s (its mount still waits for the server)"
  fi
}

fast_runs

# share-check on both mounts at once: "safe" with the proven settings,
# "not safe" with GlusterFS's defaults.
share_check() {
  local want=$1 dir=share-$1
  mkdir -p "$work/mnt/a/$dir"
  "$build/quib-admin" -d "$work/mnt/a/$dir" share-check -n $share_check_updates > "$work/log/sc-a-$want.out" 2>&1 &
  local pa=$!
  "$build/quib-admin" -d "$work/mnt/b/$dir" share-check -n $share_check_updates > "$work/log/sc-b-$want.out" 2>&1 &
  local pb=$!
  echo $pa $pb >> "$work/run.pids"
  wait $pa
  local sa=$?
  wait $pb
  local sb=$?
  echo "test-cluster: share-check with the $want settings: A said \"$(tail -1 "$work/log/sc-a-$want.out")\" ($sa)," \
    "B said \"$(tail -1 "$work/log/sc-b-$want.out")\" ($sb)"
  local expected=0
  [ $want = defaults ] && expected=1
  [ $sa = $expected ] && [ $sb = $expected ] || {
    cat "$work/log/sc-a-$want.out" "$work/log/sc-b-$want.out"
    failed=1
  }
}
if [ $settings = proven ]; then
  share_check proven
  cut_run
  unmount_both
  use_settings defaults
  share_check defaults
fi

echo "test-cluster: done in ${SECONDS}s"
[ $failed = 0 ] || fail "see above"
echo "test-cluster: passed"
