#!/usr/bin/env bash
# The display lost under the running program, three ways: its X server killed, its
# connection dropped by another client (xdotool windowkill, as a logout does), and its
# window destroyed by another client (xdotool windowclose where no window manager runs).
# Each time the program ends within 10 s with a failure status of its own (not a signal, so
# no abort from a thread left running), says in English on stderr which display it lost,
# and its Log.txt ends with a whole line written after the loss.
#   play_display_lost.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv ps
e2e_workdir lost
export KR_PLATFORM=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KR_XVFB_SCREEN=1024x768x24
export KR_MESSAGEBOX_ANSWER=no
unset DISPLAY WAYLAND_DISPLAY

# lose <how> <what stderr says>: one run in a folder of its own, its display lost the way
# named once the program plays.
lose() {
  local how=$1 said=$2 group display server status log last moded
  e2e_run_folder "$how"
  fail() {
    echo "$how: $1"; cat run.out; e2e_log_tail .
    kill -0 "$group" 2>/dev/null && kill -TERM -- -"$group" 2>/dev/null
    wait "$group" 2>/dev/null
    exit 1
  }
  e2e_start_display run.out "$game" || fail "the virtual display never came"
  e2e_window "$group" > why.out || fail "$(cat why.out)"
  # The game's own screen mode set (the engine's start sets one too, a step deeper in the
  # log): its round clock runs from here on, and a moment later it plays.
  moded=
  for _ in $(seq 1 300); do
    iconv -f CP932 -t UTF-8 Log.txt 2>/dev/null | grep -qE "^[0-9]+:画面モード変更処理は正常に終了しました" &&
      { moded=1; break; }
    kill -0 "$group" 2>/dev/null || fail "the program ended before it set its screen mode"
    sleep 0.1
  done
  [ -n "$moded" ] || fail "Log.txt does not say, 30 s after the window appeared, that the game set its screen mode"
  sleep 2
  kill -0 "$group" 2>/dev/null || fail "the program ended before its display was lost"
  e2e_display_server "$group" || fail "the virtual display's server is not the script's child"

  case $how in
    server) kill "$server" ;;
    windowkill | windowclose) xdotool search --name '^Kestr$' "$how" 2>/dev/null || fail "xdotool $how failed" ;;
  esac
  for _ in $(seq 1 100); do kill -0 "$group" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$group" 2>/dev/null && fail "still running 10 s after the loss"
  wait "$group"
  status=$?
  [ "$status" -ne 0 ] && [ "$status" -lt 128 ] || fail "the run ended with status $status"
  grep -qF "terminate called" run.out && fail "it ended through std::terminate"
  grep -qE "^The .*X display $display $said.*: the game ends\.$" run.out ||
    fail "stderr does not name the lost display"
  # The last line is whole (CR LF) and says why, after everything the start wrote.
  [ "$(tail -c 2 Log.txt | od -An -c | tr -d ' ')" = '\r\n' ] || fail "Log.txt ends in mid-line"
  log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "no readable Log.txt"
  last=$(tail -n 1 <<<"$log")
  [[ $last == *"ディスプレイかウインドウを失ったので終了します"*"X display $display"* ]] ||
    fail "Log.txt's last line is not the loss: $last"
  echo "$how: $(grep -F "X display" run.out)"
  cd ..
}

lose server "was lost"
lose windowkill "was lost"
lose windowclose "lost the program's window"
