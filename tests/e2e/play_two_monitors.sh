#!/usr/bin/env bash
# The game on a display of two monitors side by side: Xorg's dummy driver with two heads
# (RandR outputs, which SDL counts as two displays; Xvfb has one head only), the primary,
# 1024 x 768, right of the other, 1280 x 1024, so that its corner is not the display's.
# The pointer rests on the other monitor. Each run is a fresh program in a fresh folder on
# a server of its own, the start-up question put as on a display someone watches:
#   bare     no window manager: the start-up question lies wholly on the primary; answered
#            No, the window is centred on the primary as on a desktop of that size alone
#            (its client area at 1280 + 187, 129); the question X asks on the title lies
#            wholly on the primary, which holds the window
#   i3       the same under i3, which opens a new window on the monitor the pointer is on
#            (the window wholly on the primary)
#   openbox  the same under openbox
#   full     no window manager, Yes at start-up: the full-screen window covers the primary
#            exactly, and the question X asks lies wholly on it
# Every run ends by Escape with status 0 and an empty leak report. The server runs as root
# with a configuration of the test's own; the test is skipped where it cannot.
#   play_two_monitors.sh <game executable> <assets directory> [run...]
# (all runs without a run named)
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
shift 2
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(bare i3 openbox full)
. "$(dirname "$0")/lib.sh"
e2e_need Xorg xrandr xdotool xprop xwininfo iconv
for run in "${runs[@]}"; do
  case $run in i3 | openbox) e2e_need "$run" ;; esac
done
[ "$(id -u)" -eq 0 ] || { echo "Xorg with a configuration of the test's own runs as root only: skipped"; exit 77; }
ls /usr/lib/xorg/modules/drivers/dummy_drv.so > /dev/null 2>&1 || { echo "no dummy video driver: skipped"; exit 77; }
e2e_workdir two_monitors
unset WAYLAND_DISPLAY

# The primary and the other monitor: x y width height on the display.
primary=(1280 0 1024 768)
other=(0 0 1280 1024)
mkdir xorg.conf.d
cat > xorg.conf <<'CONF'
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2304 1024
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
CONF

# two_heads <run>: a server of the run's own with the two monitors, as DISPLAY; sets
# server. Skips the test (77) where the server does not start; 1 when the heads cannot be
# set.
two_heads() {
  rm -f "$dir/$1.displayfd"
  Xorg -displayfd 3 -config "$dir/xorg.conf" -configdir "$dir/xorg.conf.d" -logfile "$dir/$1.xorg.log" \
    -noreset -nolisten tcp 3> "$dir/$1.displayfd" > "$dir/$1.xorg.out" 2>&1 &
  server=$!
  for _ in $(seq 1 300); do
    grep -q '^[0-9][0-9]*$' "$dir/$1.displayfd" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$dir/$1.displayfd" 2>/dev/null ||
    { tail -n 5 "$dir/$1.xorg.out"; echo "Xorg with the dummy driver did not start: skipped"; exit 77; }
  export DISPLAY=":$(head -n 1 "$dir/$1.displayfd")"
  xrandr --addmode DUMMY1 1280x1024 &&
    xrandr --output DUMMY1 --mode 1280x1024 --pos 0x0 --output DUMMY0 --mode 1024x768 --pos 1280x0 --primary ||
    { echo "the two heads could not be set"; return 1; }
  local want="DUMMY0 1024/*x768/*+1280+0 DUMMY1 1280/*x1024/*+0+0"
  # shellcheck disable=SC2053
  [[ $(xrandr --listmonitors | awk 'NR > 1 { printf "%s%s %s", sep, $4, $3; sep = " " }') == $want ]] ||
    { echo "the monitors are not $want:"; xrandr --listmonitors; return 1; }
}

stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}

# lies_on <what> <window> <x y width height>: the window's own area lies wholly in that
# rectangle of the display; 1 with a word when it does not.
lies_on() {
  local what=$1 x y w h
  read -r x y w h < <(e2e_window_area "$2")
  [ -n "${h:-}" ] || { echo "$what: gone"; return 1; }
  if [ "$x" -ge "$3" ] && [ "$y" -ge "$4" ] && [ $((x + w)) -le $(($3 + $5)) ] && [ $((y + h)) -le $(($4 + $6)) ]; then
    echo "$what: $w x $h at $x,$y, wholly on the primary"
    return 0
  fi
  echo "$what: $w x $h at $x,$y, not wholly on the primary (${5}x$6 at $3,$4)"
  return 1
}

status=0
for run in "${runs[@]}"; do
  (
    # The server stops as the run ends, after its window manager.
    trap stop_server EXIT
    two_heads "$run" > "$dir/$run.out" || { cat "$dir/$run.out"; echo "FAIL $run"; exit 1; }
    e2e_run_folder "$dir/$run"
    unset KR_MESSAGEBOX_ANSWER
    export KR_PLATFORM=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KR_VIRTUAL_DISPLAY=0
    pid=
    fail() { echo "FAIL $run: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
    case $run in i3 | openbox) e2e_window_manager "$run" > why.out || fail "$(cat why.out)" ;; esac
    xdotool mousemove $((other[0] + 100)) $((other[1] + 100))
    "$game" > game.out 2>&1 &
    pid=$!
    e2e_asked スクリーン設定 > why.out || fail "$(cat why.out)"
    # What lies off the primary is said at once and fails the run at its end.
    off=
    lies_on "the start-up question" "$box" "${primary[@]}" || off+=" the start-up question,"
    if [ "$run" = full ]; then
      e2e_answer Return > why.out || fail "$(cat why.out)"
      e2e_geometry "$pid" "X=1280 Y=0 WIDTH=1024 HEIGHT=768" > why.out || fail "$(cat why.out)"
      echo "full screen: the window covers the primary"
    else
      e2e_answer n > why.out || fail "$(cat why.out)"
      e2e_geometry "$pid" "WIDTH=640 HEIGHT=480" > why.out || fail "$(cat why.out)"
      # The window manager places the window first, and the game then moves it.
      sleep 1
      lies_on "the window" "$win" "${primary[@]}" || off+=" the window,"
      if [ "$run" = bare ]; then
        if [ "$(e2e_window_area "$win")" = "1467 129 640 480" ]; then
          echo "the window is centred on the primary"
        else
          echo "the window is not centred on the primary"
          off+=" the window's centre,"
        fi
      fi
    fi
    e2e_focus "$pid" > why.out || fail "$(cat why.out)"
    e2e_ask_reset 15 > why.out || fail "$(cat why.out)"
    lies_on "the question on the title" "$box" "${primary[@]}" || off+=" the question on the title,"
    e2e_answer n > why.out || fail "$(cat why.out)"
    e2e_escape_ends_clean "$pid" "$run" || exit 1
    [ -z "$off" ] || { echo "FAIL $run: off the primary:${off%,}"; exit 1; }
    echo "ok   $run"
  )
  case $? in
    0) ;;
    77) exit 77 ;;
    *) status=1 ;;
  esac
done
exit $status
