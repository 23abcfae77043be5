# The steps the end-to-end scripts share, sourced by them (and by the inner scripts they
# run on a virtual display, through E2E_LIB):
#   . "$(dirname "$0")/lib.sh"
# Sets root (the source tree) and E2E_LIB, and exports the leak check's settings.

root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
export E2E_LIB=$root/tests/e2e/lib.sh

# Leaks are checked at exit like everywhere else; only the system libraries' own, listed in
# scripts/lsan.supp, are let go. (The sanitized programs carry a runtime default of their
# own, cmake/sanitizeroptions.cpp, without which the check now and then crashed at exit.)
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

# e2e_need <tool...>: skips the test (77) where one is missing.
e2e_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
  done
}

# e2e_workdir <name>: a fresh directory, removed at exit, as the working directory, with a
# runtime directory of its own (a copy of the game the user runs elsewhere keeps its class
# locks out of the test's way). Sets dir.
e2e_workdir() {
  dir=$(mktemp -d "/tmp/kr_$1_XXXXXX")
  trap 'rm -rf "$dir"' EXIT
  cd "$dir" || exit 1
  mkdir -m 700 runtime
  export XDG_RUNTIME_DIR="$dir/runtime"
}

# e2e_run_folder <folder>: the folder, made with a copy of the game's files ($assets), as
# the working directory of one run of the game.
e2e_run_folder() {
  mkdir -p "$1" && cp "$assets"/* "$1"/ && cd "$1" || exit 1
}

# e2e_on_display <output> <screen WxHxD> <fb directory or -> <program> [arguments...]: runs
# the program on a virtual display of its own (scripts/onvirtualdisplay.sh) on the SDL back
# ends with SDL's dummy audio (unless SDL_AUDIODRIVER says otherwise), its output into the
# file; with a directory, the screen is kept there as an X window dump (Xvfb_screen0).
# Returns the program's status; skips the test (77) where no X server could start.
e2e_on_display() {
  local out=$1 screen=$2 fb=$3 status
  shift 3
  local args=
  [ "$fb" != - ] && args="-fbdir $fb"
  KR_PLATFORM=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} KR_XVFB_SCREEN=$screen \
    KR_XVFB_ARGS="$args" "$root/scripts/onvirtualdisplay.sh" "$@" > "$out" 2>&1
  status=$?
  # The script says which display it runs the program on once the server is up.
  if ! grep -q "running on the virtual display" "$out"; then
    cat "$out"; echo "no X server could start: skipped"; exit 77
  fi
  return $status
}

# e2e_start_display <output> <program> [arguments...]: starts the program on a virtual
# display of its own (scripts/onvirtualdisplay.sh, with the settings the caller exported),
# its output into the file, in the background in a process group of its own, as a shell
# gives a command it starts from a terminal: the group can be signalled whole, and a
# failure can end what is left of the run. Sets group (the script's process id, the group's
# too) and, once the script says which display it runs the program on, display, exported as
# DISPLAY. Skips the test (77) where the run ended before; 1 when no display came in 30 s.
e2e_start_display() {
  local out=$1
  shift
  set -m
  "$root/scripts/onvirtualdisplay.sh" "$@" > "$out" 2>&1 &
  group=$!
  set +m
  display=
  for _ in $(seq 1 300); do
    display=$(sed -n 's/.*on the virtual display \(:[0-9]*\).*/\1/p' "$out")
    [ -n "$display" ] && { export DISPLAY=$display; return 0; }
    kill -0 "$group" 2>/dev/null || { wait "$group"; echo "no virtual display (exit $?): skipped"; cat "$out"; exit 77; }
    sleep 0.1
  done
  return 1
}

# e2e_window_manager <openbox|twm|xfwm4|fluxbox|matchbox-window-manager|i3> [started]:
# starts that window manager on $DISPLAY, its output into wm.out in the test's directory
# ($dir), waits up to 30 s until it manages the windows (it has taken the root window's
# substructure redirection), or with "started" not at all, and ends it when the calling
# shell exits. openbox focuses a window on a click and runs on its default settings, not
# the user's (Alt+F4 closes, a double click on a title maximizes); twm's focus follows the
# pointer (PointerRoot while the pointer is on no window it focused), and its rc file,
# written into $dir, places a new window where the program asks, or anywhere, not by hand;
# xfwm4 runs as a desktop starts it, under a session bus of its own (dbus-run-session,
# which ends the bus when xfwm4 ends), without its compositor, in a home of its own in
# $dir (its default settings), without the accessibility bus its toolkit would start on
# that bus and leave behind, and offers a full-screen action for every window; fluxbox
# starts as on a new user's first login, with a new home of its own (in $dir) where it
# writes its settings while it sets itself up; matchbox makes every window fill the screen
# below its title bar, whatever size the window asks for, as tiling window managers do;
# i3 tiles a window but floats a dialog and one of a fixed size, opens a new window on
# the monitor the pointer is on (its focus follows the pointer), and runs without a bar.
# Sets wm (its process id). Skips the test (77) where it is missing; 1 with a word when it
# ends or never manages the windows.
# A window manager that ends at its start while the display answers is started again, up to
# three times in all: now and then, on a machine running many virtual displays at once, the
# first client of a display that has just started is refused (openbox and matchbox have each
# said once that they could not open it), while the display answers everyone after.
e2e_window_manager() {
  local previous try
  e2e_need "$1" xwininfo xdpyinfo
  previous=$(trap -p EXIT)
  previous=${previous#trap -- }
  previous=${previous% EXIT}
  for try in 1 2 3; do
    e2e_window_manager_start "$1" || return 1
    # shellcheck disable=SC2064
    trap "e2e_window_manager_stop $wm; eval ${previous:-:}" EXIT
    [ "${2:-}" = started ] && return 0
    for _ in $(seq 1 300); do
      xwininfo -root -events 2>/dev/null | grep -qw SubstructureRedirect && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$wm" 2>/dev/null && { echo "$1 never managed the windows"; return 1; }
    wait "$wm"
    echo "$1 ended at its start:"
    tail -n 5 "$dir/wm.out"
    xdpyinfo > /dev/null 2>&1 || { echo "and the display $DISPLAY does not answer"; return 1; }
    [ "$try" -lt 3 ] && echo "the display $DISPLAY answers: $1 is started again"
  done
  return 1
}

# e2e_window_manager_start <window manager>: e2e_window_manager's start of it, in the
# background; sets wm.
e2e_window_manager_start() {
  case $1 in
    openbox)
      mkdir -p "$dir/wm-config"
      XDG_CONFIG_HOME=$dir/wm-config openbox > "$dir/wm.out" 2>&1 &
      ;;
    twm)
      printf '%s\n' RandomPlacement 'UsePPosition "on"' > "$dir/twmrc"
      twm -f "$dir/twmrc" > "$dir/wm.out" 2>&1 &
      ;;
    xfwm4)
      e2e_need dbus-run-session
      mkdir -p "$dir/wm-home"
      HOME=$dir/wm-home XDG_CONFIG_HOME=$dir/wm-home/.config XDG_CACHE_HOME=$dir/wm-home/.cache NO_AT_BRIDGE=1 \
        dbus-run-session -- xfwm4 --compositor=off > "$dir/wm.out" 2>&1 &
      ;;
    fluxbox)
      HOME=$(mktemp -d "$dir/wm-home-XXXXXX") fluxbox > "$dir/wm.out" 2>&1 &
      ;;
    matchbox-window-manager) matchbox-window-manager > "$dir/wm.out" 2>&1 & ;;
    i3)
      printf '%s\n' '# i3 config file (v4)' 'font pango:monospace 8' > "$dir/i3config"
      i3 -c "$dir/i3config" > "$dir/wm.out" 2>&1 &
      ;;
    *) echo "no window manager $1 here"; return 1 ;;
  esac
  wm=$!
}

# e2e_window_manager_stop <pid>: ends the window manager e2e_window_manager started, and
# waits for it. Under a session bus's run, the window manager itself: the run then ends its
# bus and itself. One still there after 5 s is killed: fluxbox, stopped while it sets
# itself up, now and then hangs in its own handler of the stop.
e2e_window_manager_stop() {
  local child
  child=$(ps -o pid= -o comm= --ppid "$1" 2>/dev/null | awk '$2 == "xfwm4" { print $1 }')
  kill "${child:-$1}" 2>/dev/null
  for _ in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && kill -KILL ${child:+"$child"} "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# e2e_window_area <window>: "x y width height" of the X window's own area on the display
# (inside any frame a window manager put round it); nothing when the window is gone.
e2e_window_area() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^  Width/ { w = $2 } /^  Height/ { h = $2 } END { if (w != "") print x, y, w, h }'
}

# e2e_display_server <group>: sets server to the process id of the X server of the run
# e2e_start_display started, known by its process (the script's child), not its display
# number: another run may take that number as soon as this one's display has gone. 1 when
# the script has no such child.
e2e_display_server() {
  server=$(ps -o pid= -o comm= --ppid "$1" | awk '$2 == "Xvfb" { print $1 }')
  [ -n "$server" ]
}

# e2e_window <pid>: waits up to 30 s for the program's window (title Kestr) while the
# program runs, and sets win. 1 with a word when the program ended first or no window came.
e2e_window() {
  win=
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
    [ -n "$win" ] && return 0
    kill -0 "$1" 2>/dev/null || { echo "the program ended before its window appeared"; return 1; }
    sleep 0.1
  done
  echo "the window never appeared"
  return 1
}

# e2e_dialog <caption> <tries>: waits up to tries x 0.1 s for a shown window whose title
# is the caption, and sets box; 1 when none came. xdotool matches no UTF-8 title, so the
# title is read with xprop.
e2e_dialog() {
  local w
  box=
  for _ in $(seq 1 "$2"); do
    for w in $(xdotool search --onlyvisible --class '' 2>/dev/null); do
      LC_ALL=C.UTF-8 xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qF "\"$1\"" && box=$w
    done
    [ -n "$box" ] && return 0
    sleep 0.1
  done
  return 1
}

# e2e_focus <pid> [xdotool command...]: gives the window the focus, then runs the command
# on it (e.g. keydown Escape). The window found first can be gone by now (SDL may replace
# its X window while it sets the window up): it is looked up again for each try, and no
# try waits on the focus for long. Sets win; 1 with a word when it never took the focus.
e2e_focus() {
  local pid=$1
  shift
  for _ in $(seq 1 50); do
    win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
    [ -n "$win" ] && timeout 5 xdotool windowfocus --sync "$win" "$@" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the window could not take the focus"
  return 1
}

# e2e_escape_ends <pid>: a held Escape typed into the window, let go once the program has
# ended (it samples keys once per frame, and a sanitized build on a loaded machine may
# still be loading its files). 1 with a word when the program is still running after
# 60 s; else the program's status.
e2e_escape_ends() {
  local pid=$1
  e2e_focus "$pid" keydown Escape || return 1
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  xdotool keyup Escape 2>/dev/null
  if kill -0 "$pid" 2>/dev/null; then echo "Escape did not end the program"; kill "$pid"; wait "$pid"; return 1; fi
  wait "$pid"
}

# e2e_asked <caption>: waits up to 30 s for the question of that caption, then up to 5 s
# for it to hold the keyboard: the focus on it, or at PointerRoot (1) with the pointer over
# it, where twm leaves the focus now and then. Sets box; 1 with a word when it never does.
e2e_asked() {
  local focus
  e2e_dialog "$1" 300 || { echo "the question \"$1\" never appeared"; return 1; }
  for _ in $(seq 1 50); do
    focus=$(xdotool getwindowfocus -f 2>/dev/null)
    [ "$focus" = "$box" ] && return 0
    [ "$focus" = 1 ] && [ "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')" = "$box" ] && return 0
    sleep 0.1
  done
  echo "the question \"$1\" did not take the keyboard focus"
  return 1
}

# e2e_answer [keys...]: the keys typed wherever the focus is, and the box ($box) closes
# within 10 s: "answered" with the keys; 1 with a word when it stays open.
e2e_answer() {
  [ $# -eq 0 ] || xdotool key --delay 100 "$@"
  for _ in $(seq 1 100); do
    xwininfo -id "$box" > /dev/null 2>&1 || { echo "answered${*:+: $*}"; return 0; }
    sleep 0.1
  done
  echo "the box is still open after: $*"
  return 1
}

# e2e_start_inner: writes inner.sh into the test's directory ($dir): one run of the game in
# the working folder, on the display it is given (e2e_on_display), its output in game.out
# and game.err and the display's name in display.txt:
#   inner.sh <game> refused   the start is to end it: it runs to its end (at most 30 s,
#                             without the leak check, as a failed start leaves SDL's and the
#                             X libraries' allocations to the exit), "status milliseconds"
#                             into ended.txt
#   inner.sh <game> plays     its window shows and Escape ends it with status 0; else 1,
#                             with why, its stderr and the log's end
e2e_start_inner() {
  cat > "$dir/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -u
game=$1
. "$E2E_LIB"
echo "$DISPLAY" > display.txt
if [ "$2" = refused ]; then
  start=$(date +%s%N)
  ASAN_OPTIONS=detect_leaks=0 timeout 30 "$game" > game.out 2> game.err
  status=$?
  echo "$status $((($(date +%s%N) - start) / 1000000))" > ended.txt
  exit 0
fi
"$game" > game.out 2> game.err &
pid=$!
e2e_window "$pid" || { wait "$pid"; echo "exit $?:"; cat game.err; e2e_log_tail .; exit 1; }
e2e_escape_ends "$pid" || { echo "the program ended with status $?"; cat game.err; e2e_log_tail .; exit 1; }
INNER
  chmod +x "$dir/inner.sh"
}

# e2e_geometry <pid> <want>: waits up to 5 s for the program's window (title Kestr) to
# have the geometry `xdotool getwindowgeometry --shell` gives as one line containing want
# (e.g. "WIDTH=640 HEIGHT=480"), and sets win and geometry; 1 when it never had it. The
# window found first can be gone by now (SDL may replace its X window while it sets the
# window up): it is looked up again for each try.
e2e_geometry() {
  local pid=$1 want=$2
  e2e_window "$pid" || return 1
  geometry=
  for _ in $(seq 1 50); do
    win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
    geometry=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null | tr '\n' ' ')
    [[ $geometry == *"$want"* ]] && return 0
    sleep 0.1
  done
  echo "the window is not $want: $geometry"
  return 1
}

# e2e_until_seen <what> <seconds> <check...>: looks with the caller's screen function (as
# e2e_move does) until the check holds, and says so; calls the caller's fail with a word
# when it never does.
e2e_until_seen() {
  local what=$1 seconds=$2
  shift 2
  screen - "$seconds" "$@" > look.out 2>&1 && { echo "seen: $what"; return 0; }
  cat look.out
  fail "never seen: $what"
}

# e2e_move <key> <what> <check...>: a menu's cursor key, held until the caller's screen
# function (screen - <seconds> <check...>, as tests/e2e/play_round.cpp looks) sees where the
# cursor went, then let go for as long again (at least 0.15 s): however slow a loaded
# machine's frames, a pad read sees the key down and a later one sees it up, so that the
# next press of the same key counts as a press of its own (two short presses within one
# slow frame were one). Calls the caller's fail with a word when the cursor never showed.
e2e_move() {
  local k=$1 what=$2 start
  shift 2
  start=$(date +%s.%N)
  xdotool keydown "$k"
  sleep 0.1
  if ! screen - 20 "$@" > look.out 2>&1; then
    xdotool keyup "$k"
    cat look.out
    fail "never seen: $what"
  fi
  xdotool keyup "$k"
  echo "seen: $what"
  sleep "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { d = b - a; print d < 0.15 ? 0.15 : d }')"
}

# e2e_to_the_field: from the title (seen), Z, the stage select's second mode and Z again
# into a round, each step seen with the caller's screen function as e2e_until_seen looks.
e2e_to_the_field() {
  e2e_key z
  e2e_until_seen "the stage select" 20 lines 18,68,118,168,218,268 318 118
  e2e_move Down "the stage select's second mode" lines 18,68,118,168,218,268 318 168
  e2e_key z
  e2e_until_seen "the field" 30 field
}

# e2e_ask_reset <tries>: X pressed in the game's window until its reset question shows
# (a press while the game still loads asks nothing), at most the tries; then as
# e2e_asked: sets box, 1 with a word when it never holds the keyboard.
e2e_ask_reset() {
  local _
  for _ in $(seq 1 "$1"); do
    xdotool keydown x
    sleep 0.3
    xdotool keyup x
    e2e_dialog リセットの確認 20 && break
  done
  e2e_asked リセットの確認
}

# e2e_key <key>: a press held long enough for a frame of a sanitized build on a loaded
# machine to see it (the menus act on a press once, however long it is held), then let go
# as long.
e2e_key() { xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; sleep 0.3; }

# e2e_red: the number of red pixels (the menus' first lines) in the picture on stdin.
e2e_red() { ppmhist -noheader 2>/dev/null | awk '$1 >= 240 && $2 <= 8 && $3 <= 8 { n += $5 } END { print n + 0 }'; }

# e2e_cut <x> <y> <width> <height>: that part of the caller's window, at wx, wy in the X
# window dump $dir/fb/Xvfb_screen0 (where its screen function looks), as a picture.
e2e_cut() {
  xwdtopnm "$dir/fb/Xvfb_screen0" 2>/dev/null |
    pnmcut -left $((wx + $1)) -top $((wy + $2)) -width "$3" -height "$4"
}

# e2e_keep <name>: the dump $dir/fb/Xvfb_screen0 kept as <name>.png in the directory
# KR_E2E_KEEP names, if any.
e2e_keep() {
  [ -z "${KR_E2E_KEEP:-}" ] || xwdtopnm "$dir/fb/Xvfb_screen0" 2>/dev/null | pnmtopng > "$KR_E2E_KEEP/$1.png" 2>/dev/null
}

# The title's and the options' lines, for the caller's screen function; the cursor's line
# follows them.
e2e_title=(lines 18,68,118,168 218)
e2e_options=(lines 18,68,118,168,218 268)

# e2e_to_options <what>: from the title's first line into the options, which the output
# names what. Looks and fails through the caller's screen and fail, as e2e_move does.
e2e_to_options() {
  e2e_move Down "the title's second line" "${e2e_title[@]}" 118
  e2e_move Down "the title's third line" "${e2e_title[@]}" 168
  e2e_key z
  e2e_until_seen "$1" 20 "${e2e_options[@]}" 68
}

# e2e_save_walk <name>: from the title's first line into the options, down to their save
# line and into the save screen, kept as e2e_keep <name> keeps it, then back to the options.
# Looks and fails through the caller's screen and fail, as e2e_move does. Sets save_said to
# failed where the save screen's first line runs on past the end of "設定を保存しました"
# (x 344), as "設定を保存できませんでした" does (to x 408), else to saved.
e2e_save_walk() {
  local red
  e2e_to_options "the options"
  e2e_move Down "the options' music line" "${e2e_options[@]}" 118
  e2e_move Down "the options' third line" "${e2e_options[@]}" 168
  e2e_move Down "the options' save line" "${e2e_options[@]}" 218
  e2e_key z
  e2e_until_seen "the save screen" 20 lines 18,118,168,218 68,268 218
  e2e_keep "$1"
  red=$(e2e_cut 360 18 60 16 | e2e_red)
  if [ "$red" -gt 40 ]; then save_said=failed; else save_said=saved; fi
  echo "the save screen's first line: $save_said ($red red pixels from x 360)"
  e2e_key z
  e2e_until_seen "the options after the save" 20 "${e2e_options[@]}" 218
}

# e2e_log_tail <folder>: the end of its Log.txt, for a failure's output (the log says where
# a start stopped, which the terminal does not).
e2e_log_tail() {
  [ -f "$1/Log.txt" ] || { echo "no Log.txt in $1"; return 0; }
  echo "the end of Log.txt:"
  iconv -f CP932 -t UTF-8 "$1/Log.txt" 2>/dev/null | tail -n 15
}

# e2e_escape_ends_clean <pid> [what]: Escape ends the program (e2e_escape_ends) with status
# 0, and Log.txt in the working directory ends with an empty leak report; 1 with a word
# (after the program's output, game.out, and what the run was, if given) when either fails.
e2e_escape_ends_clean() {
  local status
  e2e_escape_ends "$1" > why.out
  status=$?
  [ $status -eq 0 ] || { cat why.out game.out; echo "FAIL ${2:+$2: }the program ended with status $status"; return 1; }
  e2e_log_ends_clean .
}

# e2e_log_ends_clean <folder>: its Log.txt's leak report is empty.
e2e_log_ends_clean() {
  local log
  log=$(iconv -f CP932 -t UTF-8 "$1/Log.txt") || { echo "$1: no readable Log.txt"; return 1; }
  grep -qF "Total size:0(0.000kb)  Alloc num:0" <<<"$log" && return 0
  echo "$1: the leak report is not empty:"; printf '%s\n' "$log" | tail -n 20
  return 1
}

# e2e_input_method <engine> [<schema> <key> <value>]...: an input method of the test's own
# on $DISPLAY, as a Japanese desktop runs one: a session bus and ibus with its XIM server,
# their settings in $dir/im-home (none of the user's, with the settings given, e.g. the
# engine's mode: org.freedesktop.ibus.engine.anthy.common input-mode 0 is hiragana), the
# engine (e.g. anthy) switched on for every window; both end when the calling shell exits.
# Exports what a program started after it needs to use it (DBUS_SESSION_BUS_ADDRESS,
# GTK_IM_MODULE, QT_IM_MODULE, XMODIFIERS), and HOME and the XDG folders in $dir/im-home. Skips the test (77) where ibus or the engine is
# missing; 1 with a word when it does not start.
e2e_input_method() {
  local engine=$1 previous bus_pid im_pid
  e2e_need dbus-daemon ibus-daemon ibus xprop
  grep -qsi "$engine" /usr/share/ibus/component/*.xml ||
    { echo "no ibus engine $engine: skipped"; exit 77; }
  mkdir -p "$dir/im-home/config" "$dir/im-home/cache"
  export HOME=$dir/im-home XDG_CONFIG_HOME=$dir/im-home/config XDG_CACHE_HOME=$dir/im-home/cache
  export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
  shift
  while [ $# -ge 3 ]; do
    gsettings set "$1" "$2" "$3" || { echo "could not set $1 $2 to $3"; return 1; }
    shift 3
  done
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  [ -n "${bus_pid:-}" ] || { echo "no session bus started"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS
  # Engines written in Python (anthy) need the system's Python, with its bindings, ahead of
  # any other on PATH (a pyenv shim).
  PATH=/usr/bin:$PATH ibus-daemon --replace --xim --panel=disable --emoji-extension=disable > "$dir/ibus.out" 2>&1 &
  im_pid=$!
  previous=$(trap -p EXIT)
  previous=${previous#trap -- }
  previous=${previous% EXIT}
  # shellcheck disable=SC2064
  trap "kill $im_pid 2>/dev/null; wait $im_pid 2>/dev/null; kill $bus_pid 2>/dev/null; eval ${previous:-:}" EXIT
  export GTK_IM_MODULE=ibus QT_IM_MODULE=ibus XMODIFIERS=@im=ibus
  for _ in $(seq 1 300); do
    ibus engine "$engine" 2>/dev/null && [ "$(ibus engine 2>/dev/null)" = "$engine" ] && break
    kill -0 "$im_pid" 2>/dev/null || { echo "ibus ended at its start:"; tail -n 5 "$dir/ibus.out"; return 1; }
    sleep 0.1
  done
  [ "$(ibus engine 2>/dev/null)" = "$engine" ] || { echo "ibus never took the engine $engine"; tail -n 5 "$dir/ibus.out"; return 1; }
  # Its XIM server answers once it has put its name on the root window.
  for _ in $(seq 1 300); do
    xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=ibus' && return 0
    sleep 0.1
  done
  echo "ibus's XIM server never started"
  return 1
}

# e2e_sound_server <pulseaudio|pipewire>: a sound server of the test's own, as a desktop
# runs one, in the test's runtime folder ($XDG_RUNTIME_DIR, e2e_workdir's) where the
# programs started after it find it: PulseAudio with one null sink; or PipeWire with its
# PulseAudio service and its session manager (wireplumber), under a session bus of its
# own, with one null sink loaded through that service. The sink is named null and is the
# default one. Its files and output go to $dir/sound; clients start no server of their
# own and need no cookie. It ends when the calling shell exits; e2e_sound_stop and
# e2e_sound_start stop and start it again in between, e2e_sound_signal signals it, from
# any shell of the test. Exports sound (its kind). Skips the test (77) where it is
# missing; 1 with a word when it does not answer within 30 s.
e2e_sound_server() {
  local previous bus_pid
  export sound=$1
  case $sound in
    pulseaudio) e2e_need pulseaudio pactl parec ;;
    pipewire) e2e_need pipewire pipewire-pulse wireplumber dbus-daemon pactl parec ;;
    *) echo "no sound server $sound here"; return 1 ;;
  esac
  mkdir -p "$dir/sound/home"
  : > "$dir/sound/pids"
  printf 'autospawn = no\n' > "$dir/sound/client.conf"
  export PULSE_CLIENTCONFIG=$dir/sound/client.conf
  if [ "$sound" = pipewire ]; then
    { read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    [ -n "${bus_pid:-}" ] || { echo "no session bus started"; return 1; }
    export DBUS_SESSION_BUS_ADDRESS
    echo "$bus_pid" > "$dir/sound/bus"
  fi
  previous=$(trap -p EXIT)
  previous=${previous#trap -- }
  previous=${previous% EXIT}
  # shellcheck disable=SC2064
  trap "e2e_sound_signal KILL; kill \$(cat '$dir/sound/bus' 2>/dev/null) 2>/dev/null; eval ${previous:-:}" EXIT
  e2e_sound_start
}

# e2e_sound_start: starts the test's sound server (e2e_sound_server) again, and waits up
# to 30 s until its null sink is the default one; 1 with a word when it never is.
e2e_sound_start() {
  local out=$dir/sound
  if [ "$sound" = pulseaudio ]; then
    HOME=$out/home pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
      --load="module-native-protocol-unix auth-anonymous=1" --load="module-null-sink sink_name=null" \
      >> "$out/server.out" 2>&1 &
    echo $! >> "$out/pids"
  else
    HOME=$out/home pipewire >> "$out/server.out" 2>&1 &
    echo $! >> "$out/pids"
    for _ in $(seq 1 300); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
    HOME=$out/home wireplumber >> "$out/manager.out" 2>&1 &
    echo $! >> "$out/pids"
    HOME=$out/home pipewire-pulse >> "$out/service.out" 2>&1 &
    echo $! >> "$out/pids"
  fi
  for _ in $(seq 1 300); do
    if [ "$sound" = pipewire ] && pactl info > /dev/null 2>&1 && ! pactl list short sinks 2>/dev/null | grep -qw null; then
      pactl load-module module-null-sink sink_name=null > /dev/null 2>&1
    fi
    [ "$(pactl get-default-sink 2>/dev/null)" = null ] && return 0
    sleep 0.1
  done
  echo "the $sound server did not answer within 30 s:"
  tail -n 5 "$out"/*.out
  return 1
}

# e2e_sound_signal <signal>: sends the signal to every process of the test's sound server.
e2e_sound_signal() {
  local pids
  pids=$(cat "$dir/sound/pids" 2>/dev/null)
  # shellcheck disable=SC2086  # one word for each process
  [ -z "$pids" ] || kill -"$1" $pids 2>/dev/null
}

# e2e_sound_stop [signal]: ends the test's sound server with the signal (TERM) and waits
# up to 10 s for every process of it to end, then kills what is left.
e2e_sound_stop() {
  local pid
  e2e_sound_signal "${1:-TERM}"
  for pid in $(cat "$dir/sound/pids"); do
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  e2e_sound_signal KILL
  : > "$dir/sound/pids"
}

# e2e_sound_stream <pid> <seconds>: waits up to the seconds until the server plays a
# stream of that process (its own process id, or its client's: PipeWire's own streams
# carry it only on their client), and sets stream to what pactl says of it; 1 when none
# came.
e2e_sound_stream() {
  local i clients
  for i in $(seq 1 $(($2 * 10))); do
    clients=$(pactl list clients 2>/dev/null | awk -v pid="$1" '/^Client #/ { id = substr($2, 2) }
      index($0, "application.process.id = \"" pid "\"") { printf " %s ", id }')
    stream=$(pactl list sink-inputs 2>/dev/null |
      awk -v pid="$1" -v clients="$clients" '/^Sink Input #/ { if (found) exit; block = "" } { block = block $0 "\n" }
        index($0, "application.process.id = \"" pid "\"") { found = 1 }
        $1 == "Client:" && index(clients, " " $2 " ") { found = 1 } END { if (found) printf "%s", block }')
    [ -n "$stream" ] && return 0
    [ "$i" -lt $(($2 * 10)) ] && sleep 0.1
  done
  return 1
}

# e2e_sound_record <file>: records what the null sink plays (its monitor), 16-bit stereo
# at 44100 Hz, into the file, from now until e2e_sound_recorded; sets recorder.
e2e_sound_record() {
  parec -d null.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 > "$1" 2> "$1.err" &
  recorder=$!
}

# e2e_sound_seconds <file>: the seconds of sound recorded into the file so far.
e2e_sound_seconds() { awk -v b="$(stat -c %s "$1" 2>/dev/null || echo 0)" 'BEGIN { printf "%.3f", b / 176400 }'; }

# e2e_sound_recorded: ends the recording e2e_sound_record started.
e2e_sound_recorded() { kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; }

# e2e_weston <socket>: weston, a Wayland desktop, in a window of $DISPLAY (its X back end,
# 1024 x 768 at the display's top-left corner), as the desktop of a new user: its shell
# with a panel, and Xwayland for the X programs, started on the first one; its Wayland
# display is <socket> in $XDG_RUNTIME_DIR, which must be the user's own (mode 0700). Its
# output goes into weston.out in the test's directory ($dir); it ends when the calling
# shell exits. Sets weston (its process id) and xwayland (the X display of its Xwayland,
# e.g. ":5"). Skips the test (77) where weston, its X back end or Xwayland is missing; 1
# with a word when it does not start within 30 s.
e2e_weston() {
  local previous
  e2e_need weston Xwayland
  weston --backend=x11-backend.so --socket="$1" --idle-time=0 --width=1024 --height=768 --xwayland \
    > "$dir/weston.out" 2>&1 &
  weston=$!
  previous=$(trap -p EXIT)
  previous=${previous#trap -- }
  previous=${previous% EXIT}
  # shellcheck disable=SC2064
  trap "kill $weston 2>/dev/null; wait $weston 2>/dev/null; eval ${previous:-:}" EXIT
  xwayland=
  for _ in $(seq 1 300); do
    xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.out" 2>/dev/null)
    [ -S "$XDG_RUNTIME_DIR/$1" ] && [ -n "$xwayland" ] && return 0
    if ! kill -0 "$weston" 2>/dev/null; then
      grep -q "Failed to load module" "$dir/weston.out" && { tail -n 5 "$dir/weston.out"; echo "skipped"; exit 77; }
      echo "weston ended at its start:"; tail -n 5 "$dir/weston.out"; return 1
    fi
    sleep 0.1
  done
  echo "weston did not start in 30 s:"; tail -n 5 "$dir/weston.out"
  return 1
}

# e2e_weston_keys [xdotool command...]: the command (e.g. keydown Escape) typed into
# weston's window on $DISPLAY, which passes it on to the window it gave the keyboard
# (the one it showed last); without one, that window is given the X focus alone. The X
# focus is given to weston's window only where it is not there already: weston takes a
# focus given again for a loss, and the window it gave the keyboard loses it. 1 when
# there is no such window.
e2e_weston_keys() {
  local w
  w=$(xdotool search --class '^Weston Compositor$' 2>/dev/null | head -n 1)
  [ -n "$w" ] || { echo "no weston window on $DISPLAY"; return 1; }
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ] || timeout 5 xdotool windowfocus --sync "$w" || return 1
  [ $# -eq 0 ] || xdotool "$@"
}

# e2e_refusing_display: a virtual X display of its own that lets in only a client with its
# key (Xvfb -auth), as a desktop refuses a program another user starts (after su); it ends
# when the calling shell exits. Sets refusing (e.g. ":7") and refusing_key (an authority
# file holding its key, for XAUTHORITY). Skips the test (77) where Xvfb or xauth is
# missing; 1 with a word when it does not start within 30 s.
e2e_refusing_display() {
  local cookie server previous
  e2e_need Xvfb xauth mcookie
  cookie=$(mcookie)
  : > "$dir/refusing.server"
  : > "$dir/refusing.key"
  xauth -q -f "$dir/refusing.server" add :0 . "$cookie"
  Xvfb -displayfd 3 -auth "$dir/refusing.server" -nolisten tcp -screen 0 1024x768x24 \
    3>"$dir/refusing.number" > "$dir/refusing.out" 2>&1 &
  server=$!
  previous=$(trap -p EXIT)
  previous=${previous#trap -- }
  previous=${previous% EXIT}
  # shellcheck disable=SC2064
  trap "kill $server 2>/dev/null; wait $server 2>/dev/null; eval ${previous:-:}" EXIT
  for _ in $(seq 1 300); do
    if grep -q '^[0-9][0-9]*$' "$dir/refusing.number" 2>/dev/null; then
      refusing=":$(head -n 1 "$dir/refusing.number")"
      refusing_key=$dir/refusing.key
      xauth -q -f "$refusing_key" add "$refusing" . "$cookie"
      return 0
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "the refusing display did not start:"; cat "$dir/refusing.out"
  return 1
}
