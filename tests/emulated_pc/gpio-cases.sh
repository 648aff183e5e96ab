# shellcheck shell=bash
# The emulated PC's GPIO chips, host side, sourced by run-emulated-pc.sh:
# the GPIO guest's steps, and what the kernel's trace of each run says
# about the lines (see guest-gpio.sh).

# The GPIO guest has no parallel port and no adapter. Its chip radio,
# labelled synth-header, has four lines named D0 to D3; a run expecting
# gpio=LABEL:O0,O1,O2,O3 loads through those lines of that chip: requested
# at 0, then the twin's bytes exactly, one value of each line a byte. The
# simulator's chips are numbered after the machine's own (machines.sh):
# radio first, hogged next.
gpio_cases() {
  local n
  local lines=gpio=synth-header:0,1,2,3
  local chip=gpiochip$MACHINE_GPIO_CHIPS hog_chip=gpiochip$((MACHINE_GPIO_CHIPS + 1))
  echo "# The kernel's GPIO simulator: a chip of four lines named D0 to D3."
  echo "do gpio_start && gpio_trace_on && gpio_chip radio synth-header D0 D1 D2 D3 && gpio_live radio"
  echo "do wait_for /dev/$chip"
  echo "# Without the setting the lines are never tried: no port, and the lines untouched."
  echo "run gpio_not_walked root refused=/dev/parport0,USB+bit-bang+adapter,0x378,-gpio chanset1 plain"
  echo "# The chip by its device name, the lines by offset: every loader, and synthset over several cycles."
  echo "do export SYNTHLOADER_PORT=gpio:$chip:0,1,2,3"
  for n in 1 2 3 4 5 6 7 8; do echo "run gpio_chanset$n root $lines chanset$n plain"; done
  echo "run gpio_synthset root $lines synthset plain $USB_LONG_ANSWERS"
  echo "# The chip by its label, the lines by name; and the lines in another order."
  echo "do export SYNTHLOADER_PORT=gpio:synth-header:D0,D1,D2,D3"
  echo "run gpio_by_names root $lines chanset3 plain"
  echo "do export SYNTHLOADER_PORT=gpio:synth-header:D3,2,D1,0"
  echo "run gpio_reversed root gpio=synth-header:3,2,1,0 synthset plain $ANSWERS"
  echo "# Closed standard streams: the console never reaches the lines."
  echo "do export SYNTHLOADER_PORT=gpio:$chip:0,1,2,3"
  echo "run gpio_closed_stdout_chanset1 root $lines chanset1 no-stdout"
  echo "run gpio_closed_stdin_synthset root $lines synthset no-stdin"
  echo "# Held for the run under the consumer synthloader; set-user-ID root, nothing of root kept."
  echo "do chmod 6755 /bin/synthset && while_waiting gpio_held_by synth-header synthloader 0 1 2 3"
  echo "run gpio_setuid_synthset user $lines synthset watch 0\\r433425\\r"
  echo "do chmod 0755 /bin/synthset"
  echo "# A user kept out by the node (root's alone, 0600), then in group gpio as the package's rule makes it."
  echo "do chown 0:0 /dev/$chip && chmod 0600 /dev/$chip"
  echo "run gpio_node_refused user refused=/dev/$chip,mode+0600,60-synthloader-gpio.rules,groupadd chanset1 plain"
  echo "# By its label: the first chip it cannot open is named (on a board, the board's own)."
  echo "do export SYNTHLOADER_PORT=gpio:synth-header:0,1,2,3"
  echo "run gpio_label_refused_user user refused=labelled+\"synth-header\",/dev/gpiochip0 chanset1 plain"
  echo "do export SYNTHLOADER_PORT=gpio:$chip:0,1,2,3"
  echo "do chown 0:990 /dev/$chip && chmod 0660 /dev/$chip"
  echo "run gpio_group_user user-gpio $lines chanset2 plain"
  echo "do chmod 0600 /dev/$chip"
  echo "# Another loader holds the lines: refused at once, naming it."
  echo "do hold_port && gpio_held_by synth-header synthloader 0 1 2 3"
  echo "run gpio_held_by_loader root refused=line+0+(\"D0\"),another+loader chanset1 at-once"
  echo "do release_port"
  echo "# A loader killed while it holds them gives them back: the next one loads."
  echo "do hold_port && kill -KILL \$holder; wait \$holder; exec 8>&-"
  echo "run gpio_after_kill root $lines chanset4 plain"
  echo "# A line exported through sysfs, and one a hog of the kernel's holds: each named by its consumer."
  echo "do gpio_export synth-header 2"
  echo "run gpio_held_by_sysfs root refused=line+2+(\"D2\"),for+D2+(latch),sysfs chanset1 plain"
  echo "do gpio_unexport synth-header 2"
  echo "do gpio_chip hogged hog-header D0 D1 D2 D3 && gpio_hog hogged 1 radio-hog && gpio_live hogged"
  echo "do export SYNTHLOADER_PORT=gpio:hog-header:D0,D1,D2,D3"
  echo "run gpio_held_by_hog root refused=line+1+(\"D1\"),held+by+\"radio-hog\" chanset1 plain"
  echo "# No such chip: the chips there, with labels and lines."
  echo "do export SYNTHLOADER_PORT=gpio:radio9:0,1,2,3"
  echo "run gpio_no_chip root refused=\"radio9\",$chip+(\"synth-header\",+4+lines),$hog_chip+(\"hog-header\" chanset1 plain"
  echo "# A chip with too few lines, by name and by offset."
  echo "do gpio_chip small small-header D0 D1 && gpio_live small"
  echo "do export SYNTHLOADER_PORT=gpio:small-header:D0,D1,D2,D3"
  echo "run gpio_too_few_names root refused=no+line+named+\"D2\"+for+D2+(latch),1+\"D1\" chanset1 plain"
  echo "do export SYNTHLOADER_PORT=gpio:small-header:0,1,2,3"
  echo "run gpio_too_few_offsets root refused=no+line+2,lines+are+0+to+1 synthset plain $ANSWERS"
  echo "# A line named twice, and a setting not of the form."
  echo "do export SYNTHLOADER_PORT=gpio:synth-header:D0,D1,0,D3"
  echo "run gpio_named_twice root refused=D0+(transmit+data)+and+D2+(latch)+both+name+line+0 chanset1 plain"
  echo "do export SYNTHLOADER_PORT=gpio:synth-header:D0,D1"
  echo "run gpio_malformed root refused=gpio:CHIP:D0,D1,D2,D3 chanset1 plain"
  echo "# Another device under a chip's name: never opened."
  echo "do mknod /dev/gpiochip7 c 1 3 && node_watch /dev/gpiochip7 && export SYNTHLOADER_PORT=gpio:gpiochip7:0,1,2,3"
  echo "run gpio_not_a_chip root refused=not+a+GPIO+chip,character+device+1:3 chanset1 plain"
  echo "do node_untouched && rm /dev/gpiochip7"
  echo "# The chip taken away while synthset waits: its next write fails, one line, status 1."
  echo "do export SYNTHLOADER_PORT=gpio:$chip:0,1,2,3 && while_waiting gpio_gone radio"
  echo "run gpio_gone_synthset root stopped=of+$chip+(\"synth-header\"):+write+failed,No+such+device synthset watch 0\\r433425\\r"
  echo "do unset SYNTHLOADER_PORT"
}

# --- Each run's lines, from the guest's report ----------------------------------
declare -A gpio_init gpio_frames gpio_bad
gpio_read_logs() {  # BOOT RESULTS
  local tag mark init frames bad
  while read -r tag mark init frames bad; do
    [ "$tag" = gpio ] || continue
    gpio_init[$1.$mark]=${init#init=}
    gpio_frames[$1.$mark]=${frames#frames=}
    gpio_bad[$1.$mark]=${bad#bad=}
  done < <(tr -d '\r' <"$2")
}

# Run MARK of BOOT set no line; with REQUESTED it may have requested them.
gpio_quiet_problems() {  # BOOT MARK [REQUESTED]
  local at=$1.$2
  [ -z "${gpio_frames[$at]-}${gpio_bad[$at]-}" ] ||
    problems+=("the GPIO lines were set: ${gpio_frames[$at]-}${gpio_bad[$at]:+ (${gpio_bad[$at]})}")
  [ -n "${3-}" ] || [ -z "${gpio_init[$at]-}" ] || problems+=("the GPIO lines were requested: ${gpio_init[$at]}")
}

# A load through the run's lines: requested at 0, then exactly the twin's
# bytes, each one value event of each line in the lines' order.
gpio_load_problems() {  # BOOT MARK TWIN_BYTES
  local at=$1.$2
  [ -n "${gpio_frames[$at]+set}" ] || { problems+=("the guest reported nothing of the GPIO lines"); return; }
  [ "${gpio_init[$at]}" = 0000 ] || problems+=("the lines were requested with ${gpio_init[$at]:-no value}, not 0000")
  [ "${gpio_frames[$at]}" = "$3" ] || problems+=("the GPIO lines got ${gpio_frames[$at]:-nothing}, the twin sent $3")
  [ -z "${gpio_bad[$at]}" ] || problems+=("the GPIO lines' events: ${gpio_bad[$at]}")
}
