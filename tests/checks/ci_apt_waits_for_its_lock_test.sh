#!/usr/bin/env bash
# .ci/apt-get-waiting against a real apt-get: while another process holds
# the package lists' lock (an fcntl lock, as apt and dpkg take theirs),
# apt-get update alone fails at once; through apt-get-waiting it waits and
# succeeds once the lock is let go, or gives up after its limit. The update
# runs offline on lists, cache and sources of its own in a scratch folder.
#   ci_apt_waits_for_its_lock_test.sh APT_GET_WAITING SCRATCH_DIR
set -euo pipefail
waiting=$1
work=$2/apt-lock
for tool in apt-get perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/sources.list.d"
fail() { echo "FAIL: $*"; exit 1; }
options=(-o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
         -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/sources.list.d")

holder=
let_go() {
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
  fi
  holder=
}
trap let_go EXIT
# Holds the lists' lock for $1 seconds, from the moment it returns.
hold_lock() {
  rm -f "$work/held"
  perl -MFcntl -e '
    open(my $f, ">>", $ARGV[0]) or die "open: $!";
    # struct flock on a 64-bit Linux: type, whence, start, length, pid
    fcntl($f, F_SETLKW, pack("ssx4qqix4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "lock: $!";
    open(my $h, ">", $ARGV[1]) and close($h);
    sleep $ARGV[2];' "$work/lists/lock" "$work/held" "$1" &
  holder=$!
  for _ in $(seq 100); do
    [ -e "$work/held" ] && return 0
    sleep 0.1
  done
  fail "the lock holder never held the lock"
}

apt-get "${options[@]}" update >"$work/free.out" 2>&1 || fail "apt-get update with the lock free: $(cat "$work/free.out")"

hold_lock 4
if apt-get "${options[@]}" update >"$work/plain.out" 2>&1; then
  fail "apt-get update succeeded while the lock was held: the lock holder does not hold apt's lock"
fi
grep -q 'Could not get lock' "$work/plain.out" || fail "apt-get update failed otherwise: $(cat "$work/plain.out")"
SYNTH_APT_LOCK_WAIT=60 "$waiting" "${options[@]}" update >"$work/waited.out" 2>&1 ||
  fail "apt-get-waiting did not wait for the lock: $(cat "$work/waited.out")"
grep -q "waiting for apt's lock" "$work/waited.out" || fail "no word of the wait: $(cat "$work/waited.out")"
let_go

hold_lock 30
if SYNTH_APT_LOCK_WAIT=1 "$waiting" "${options[@]}" update >"$work/limit.out" 2>&1; then
  fail "apt-get-waiting succeeded while the lock was held"
fi
grep -q "giving up" "$work/limit.out" || fail "no word of giving up: $(cat "$work/limit.out")"
let_go
echo "apt-get-waiting waited for a held lock and gave up at its limit"
