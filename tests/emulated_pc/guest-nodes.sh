# shellcheck shell=dash
# The emulated PC's device-node and kernel cases, sourced by guest-init.sh
# in every guest; a guest uses them only through its steps.

# The modules as a kernel's own (/lib/modules/RELEASE/modules.dep), so that
# a refusal may suggest modprobe for them; without_modules takes them away,
# as on a kernel built without them, and with_modules puts them back.
modules_folder() {
  folder=/lib/modules/$(uname -r)
  mkdir -p "$folder"
  ln -s /modules "$folder/kernel"
  for ko in /modules/*.ko; do echo "kernel/${ko##*/}:"; done >"$folder/modules.dep"
}
without_modules() { mv /lib/modules /lib/modules.away; }
with_modules() { mv /lib/modules.away /lib/modules; }

# A watch on the node at PATH (node_tools watch) until node_untouched,
# which reports a step failure, with what was done to it, if anything was.
node_watch() {  # PATH
  rm -f /tmp/node.events
  /bin/node_tools watch "$1" /tmp/node.events &
  node_watcher=$!
  node_watched=$1
  wait_for /tmp/node.events
}
node_untouched() {
  kill "$node_watcher"
  wait "$node_watcher"
  [ ! -s /tmp/node.events ] && return 0
  echo "step-failed $node_watched, another driver's node, was touched: $(sort -u /tmp/node.events | tr '\n' ' ')" \
    >>/results
}

# PROGRAM run COUNT times as root while /dev/parport0 changes, as fast as
# the kernel lets it, between the driver's node and a symbolic link to a
# node of another driver (c 1 3): a check of the name that the open then
# does not hold to would open that other node. Each run must load or be
# refused, and the other node is never touched.
swap_race() {  # COUNT PROGRAM
  mknod /dev/victim c 1 3 && ln -s /dev/victim /dev/parport0.swap || return 1
  node_watch /dev/victim
  /bin/node_tools swap /dev/parport0 /dev/parport0.swap &
  swapper=$!
  loads=0 links=0 refusals=0 others=0 i=0
  while [ $i -lt "$1" ]; do
    "/bin/$2" </dev/null >/dev/null 2>/tmp/swap.err
    case $? in
      0) loads=$((loads + 1)) ;;
      1) if grep -q 'symbolic link' /tmp/swap.err; then links=$((links + 1)); else refusals=$((refusals + 1)); fi ;;
      *) others=$((others + 1)) ;;
    esac
    i=$((i + 1))
  done
  kill "$swapper"
  wait "$swapper"
  # The driver's node back under its name, the link gone.
  [ ! -L /dev/parport0 ] || mv -f /dev/parport0.swap /dev/parport0
  rm -f /dev/parport0.swap /dev/victim
  node_untouched
  echo "note swap race: $1 runs of $2: $loads loads, $links refused for the link, $refusals refused otherwise" \
    >>/results
  [ $others -eq 0 ] || echo "step-failed swap race: $others runs of $2 ended neither with 0 nor with 1" >>/results
  # Both names must have been met, or the race showed nothing.
  [ $links -gt 0 ] && [ $((loads + refusals)) -gt 0 ] ||
    echo "step-failed swap race: the runs never met both names ($links, $((loads + refusals)))" >>/results
}
