# shellcheck shell=bash
# Direct I/O in the emulated PC, host side, sourced by run-emulated-pc.sh:
# the directio guest's steps, and the check of loaders started together.

# One loader at a time at the port, and never on an address that is not
# shown free, also when that changes during a run. The guest has a port
# and two CPUs, so that loaders started together really run at once.
directio_cases() {
  echo "# No driver: three loaders at once, again and again; one at a time reaches the port."
  echo "together loaders_at_once 150 another+loader chanset1 chanset2 chanset3"
  echo "# A waiting synthset has the port: a second loader is refused at once."
  echo "do hold_port"
  echo "run second_loader root refused=another+loader,synthset,user+root chanset1 plain"
  echo "# ... and a user's set-user-ID loader is not told to end root's."
  echo "do chmod 4755 /bin/chanset2"
  echo "run second_loader_setuid user refused=another+loader,user+root,ask+root chanset2 plain"
  echo "do release_port"
  echo "# A user's set-user-ID synthset holds it: named by its user."
  echo "do chmod 4755 /bin/synthset && hold_port /bin/run_as_user 1000"
  echo "run second_loader_users root refused=another+loader,synthset,user+1000 chanset1 plain"
  echo "do release_port && chmod 0755 /bin/chanset2 /bin/synthset"
  echo "# A user on the old lock's name, and on the lock file: neither keeps root's loaders off the port."
  echo "do squat_locks"
  echo "run squatted_root_loads root direct chanset1 plain"
  echo "do end_squat"
  echo "# /proc/ioports opened, but no descriptor left for the lock: refused, not run without it."
  echo "run lock_nofile root refused=cannot+take+the+lock chanset1 nofile=4"
  echo "# The driver takes the address while synthset waits: its frame stops before the first byte."
  echo "do while_waiting driver_arrives"
  echo "run driver_arrives root stopped=parport0 synthset watch $ANSWERS"
  echo "# The driver holds the address, no ppdev, and /proc/ioports cannot be read: no proof, no direct I/O."
  echo "run ioports_nofile root refused=open+files chanset1 nofile=3"
  echo "do chmod 4755 /bin/chanset2"
  echo "run ioports_nofile_setuid user refused=open+files chanset2 nofile=3"
  echo "do chmod 0755 /bin/chanset2"
  echo "do umount /proc"
  echo "run ioports_no_proc root refused=mount+-t+proc chanset1 plain"
  echo "run ioports_no_proc_synthset root refused=mount+-t+proc synthset plain $ANSWERS"
  echo "do mount -t proc proc /proc"
  echo "# A list put over the kernel's (an empty file bound onto /proc/ioports): no proof either."
  echo "do : >/tmp/ioports && mount -o bind /tmp/ioports /proc/ioports"
  echo "run ioports_not_proc root refused=not+the+kernel's chanset1 plain"
  echo "do umount /proc/ioports"
  echo "# No driver again; then the driver with ppdev, and another program claims the port while synthset waits."
  echo "do rmmod parport_pc && rmmod parport"
  echo "do while_waiting driver_claims"
  echo "run driver_claims root stopped=parport0 synthset watch $ANSWERS"
  echo "do release_port"
  echo "# Direct I/O named while the driver serves the port through its node: the setting that uses it is named."
  echo "do export SYNTHLOADER_PORT=0x378"
  echo "run setting_direct_beside_driver root refused=SYNTHLOADER_PORT=parport0,-missing,-mknod chanset1 plain"
  echo "do unset SYNTHLOADER_PORT"
}

# --- Loaders started together ----------------------------------------------------
# A together step: "together ID ROUNDS WORD PROGRAM...", read as the
# fields of a run line. Registers it and puts its programs into ROOT.
declare -a together_ids=()
declare -A together_rounds together_word together_programs together_boot
together_register() {  # BOOT ROOT ID ROUNDS WORD PROGRAM...
  local boot=$1 root=$2 id=$3 program
  together_ids+=("$id")
  together_boot[$id]=$boot together_rounds[$id]=$4 together_word[$id]=$5
  shift 5
  together_programs[$id]="$*"
  for program in "$@"; do install_program "$root" "$program"; done
}

# What each program of a together step does alone, on its twin.
declare -A alone_err alone_port
together_twins() {
  local id program base
  for id in "${together_ids[@]}"; do
    for program in ${together_programs[$id]}; do
      [ -z "${alone_port[$program]-}" ] || continue
      base=$work/$program.alone
      run_twin "$sim_dir/$program" </dev/null >"$base.out" 2>"$base.err" 3>"$base.port" || true
      alone_err[$program]=$(hex_of "$base.err")
      alone_port[$program]=$(hex_of "$base.port")
    done
  done
}

# A round's data writes, cut after each latch pulse (04 00): every piece is
# the whole frame of a program that exited 0, each such program's frame is
# there once, nothing is left after the last piece; every other program
# was refused at once (status 1, one line holding WORD, nothing on stdout).
# Adds to together_loads and together_refused.
check_round() {  # BOOT MARK ROUND WORD PROGRAM:STATUS:OUT:ERR...
  local boot=$1 mark=$2 round=$3 word=$4 rest piece i entry program status out err problem
  shift 4
  local -a pieces=() problems=() loaded=()
  rest=${seg_data[$boot:$mark:$round]-}
  while [ -n "$rest" ]; do
    piece=""
    for ((i = 0; i < ${#rest}; i += 2)); do
      if [ "${rest:i:4}" = 0400 ]; then piece=${rest:0:i+4}; break; fi
    done
    [ -n "$piece" ] || { problems+=("bytes after the last latch: $rest"); break; }
    pieces+=("$piece")
    rest=${rest:${#piece}}
  done
  for entry in "$@"; do
    IFS=: read -r program status out err <<<"$entry"
    case $status in
      0)
        loaded+=("${alone_port[$program]}")
        [ "$out" = + ] || problems+=("$program loaded, but wrote nothing on stdout")
        [ "$err" = "${alone_err[$program]}" ] || problems+=("$program: stderr $err, alone ${alone_err[$program]}")
        ;;
      1)
        [ "$out" = - ] || problems+=("$program refused, but wrote on stdout")
        problem=$(one_line_saying "$err" "$word")
        [ -z "$problem" ] || problems+=("$program refused: $problem")
        together_refused=$((together_refused + 1))
        ;;
      *) problems+=("$program: exit status $status") ;;
    esac
  done
  for piece in "${pieces[@]}"; do
    for i in "${!loaded[@]}"; do
      if [ "${loaded[$i]}" = "$piece" ]; then unset "loaded[$i]"; piece=""; break; fi
    done
    [ -z "$piece" ] || problems+=("a latch-ended piece that is no loaded program's whole frame: $piece")
  done
  for piece in "${loaded[@]}"; do problems+=("a frame that exited 0 is not there whole: $piece"); done
  together_loads=$((together_loads + ${#pieces[@]}))
  for problem in "${problems[@]}"; do fail "$boot round $round: $problem"; done
}

together_check() {
  local id boot rounds tag mark step round entries
  for id in "${together_ids[@]}"; do
    boot=${together_boot[$id]}
    rounds=0 together_loads=0 together_refused=0
    while read -r tag mark step round entries; do
      [ "$tag" = round ] && [ "$step" = "$id" ] || continue
      rounds=$((rounds + 1))
      [ $rounds -gt 1 ] || [ "${seg_closed[$boot:$mark]-}" = 1 ] || fail "$id: its marks are missing from the trace"
      [ "$round" = $rounds ] || fail "$id: round $round reported as round $rounds"
      # shellcheck disable=SC2086  # one field per program
      check_round "$boot" "$mark" "$round" "${together_word[$id]}" $entries
    done < <(tr -d '\r' <"$work/$boot.results")
    [ $rounds = "${together_rounds[$id]}" ] || fail "$id: $rounds rounds reported, not ${together_rounds[$id]}"
    echo "$id: $rounds rounds of ${together_programs[$id]}: $together_loads whole frames, $together_refused refused"
  done
}
