#!/usr/bin/env bash
# .ci/run run through sudo builds as root in the user's clone; at its end
# .ci/hand-back-to-sudo-user gives the user back what root made there. Here
# with a real unprivileged user (uid and gid 65534, through setpriv) and a
# real CMake build: the user's clone is built by root as under sudo; the
# user's own rebuild then fails (the build log and outputs are root's); after
# the hand-back it works, nothing in the clone is another's (root's, apt's
# _apt's) and the user can remove the build. Run by root itself (no
# SUDO_UID), the hand-back leaves root's files alone.
#   ci_sudo_run_hands_back_the_tree_test.sh HAND_BACK CMAKE GENERATOR
set -euo pipefail
hand_back=$1
cmake=$2
generator=$3
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root, to build as root and hand the tree to another user"
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "SKIP: setpriv is not installed (Debian package util-linux)"
  exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }
user=65534
# Under /tmp: the build folder's own parents may be closed to other users.
work=$(mktemp -d /tmp/synthloader-hand-back.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
clone=$work/clone
as_user() { setpriv --reuid=$user --regid=$user --clear-groups env HOME=/nonexistent "$@"; }

mkdir "$clone"
cat >"$clone/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(hand_back LANGUAGES NONE)
add_custom_command(OUTPUT copy.txt COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/input.txt copy.txt
                   DEPENDS ${CMAKE_SOURCE_DIR}/input.txt)
add_custom_target(copy ALL DEPENDS copy.txt)
END
echo 1 >"$clone/input.txt"
chown -R $user:$user "$clone"

# What sudo leaves in the environment of the command it runs as root.
SUDO_UID=$user SUDO_GID=$user "$cmake" -S "$clone" -B "$clone/build" -G "$generator" >"$work/root.out" 2>&1 ||
  fail "the build as root: $(cat "$work/root.out")"
SUDO_UID=$user SUDO_GID=$user "$cmake" --build "$clone/build" >>"$work/root.out" 2>&1 ||
  fail "the build as root: $(cat "$work/root.out")"
# apt, run by a test on lists of its own, gives their partial folder to its
# own user _apt, closed to others: the user could not remove the build.
apt_user=$(id -u _apt 2>/dev/null || true)
if [ -n "$apt_user" ]; then
  mkdir -p "$clone/build/lists"
  mkdir -m 0700 "$clone/build/lists/partial"
  touch "$clone/build/lists/partial/left"
  chown -R _apt:root "$clone/build/lists/partial"
fi
echo 2 >"$clone/input.txt"
if as_user "$cmake" --build "$clone/build" >"$work/before.out" 2>&1; then
  fail "the user rebuilt a tree root had built: nothing to hand back, the check shows nothing"
fi

# Root itself: nothing changes hands.
env -u SUDO_UID -u SUDO_GID "$hand_back" "$clone"
[ -n "$(find "$clone" -user 0 -print -quit)" ] || fail "run by root itself, the hand-back gave root's files away"

SUDO_UID=$user SUDO_GID=$user "$hand_back" "$clone"
left=$(find "$clone" ! -user $user)
[ -z "$left" ] || fail "not the user's after the hand-back: $left"
[ -z "$(find "$clone" ! -group $user)" ] || fail "not in the user's group after the hand-back: $(find "$clone" ! -group $user)"
as_user "$cmake" --build "$clone/build" >"$work/after.out" 2>&1 ||
  fail "the user's rebuild after the hand-back: $(cat "$work/after.out")"
[ "$(cat "$clone/build/copy.txt")" = 2 ] || fail "the user's rebuild did not remake its output"
as_user rm -rf "$clone/build" 2>"$work/remove.err" || fail "the user cannot remove the build: $(cat "$work/remove.err")"
echo "the tree root built for the user through sudo is the user's again, and builds"
