#!/usr/bin/env bash
# The game's window while a question stands open, on a real X display (Xvfb): the game
# draws no frame and takes no key then, but its window goes on as under a modal box.
#   music  no window manager, heard through SDL's disk audio driver: on the title (music
#          on), X asks the reset question and it stays open for 75 s: the title's song
#          (about 30 s) plays on through it, from 35 s to 75 s after the question opened
#          at most 3 silent seconds. Then "n": the game goes on, and Escape ends it.
#   xfwm4  under xfwm4 (its session bus, no compositor), the game's window at the
#          display's top left, away from the box: X asks the reset question; a black
#          window mapped over the game's window and taken away, then the window manager's
#          close of the game's window (wmctrl -c), each leave the game's window showing
#          the title (its red first line) while the question stays; "n" answers it, and
#          the game runs on: its window shows the title and takes keys (Down moves the
#          cursor), and Escape ends it.
# Every run ends with status 0, Log.txt's end lines and an empty leak report.
#   play_question_serves.sh <game executable> <play_round_check executable> <assets directory> <run>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
run=$4
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo iconv
case $run in
  music) screen_size=1024x768x24 ;;
  xfwm4) e2e_need xfwm4 dbus-run-session wmctrl xlogo; screen_size=1600x1200x24 ;;
  *) echo "no run $run"; exit 2 ;;
esac
e2e_workdir questionserves
mkdir fb
[ "$run" = music ] && export SDL_AUDIODRIVER=disk

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run> <folder>: the run, in the fresh folder, on a display of its own.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$2"
export KR_MESSAGEBOX_ANSWER=no SDL_DISKAUDIOFILE=$PWD/audio.raw
if [ "$run" = xfwm4 ]; then e2e_window_manager xfwm4 > why.out || { echo "FAIL $(cat why.out)"; exit 1; }; fi
xdotool mousemove 0 0
"$game" > game.out 2>&1 &
pid=$!
fail() {
  echo "FAIL $run: $*"; cat game.out
  xdotool keyup Escape 2>/dev/null
  kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1
}
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/serves-$run-$1.png" || echo -; }
# Seconds of the disk file written so far: the audio's own clock.
heard() { awk -v b="$(stat -c %s audio.raw 2>/dev/null || echo 0)" 'BEGIN { printf "%.3f", b / 176400 }'; }
event() { echo "$1 $(heard)" >> events.txt; echo "event $1 at $(heard) s"; }
# shows <what>: the game's window shows the title, its cursor on the first line, within
# 5 s (the screen is read by the checker: the dump's colour map is the one the window
# manager installed last, which is not always the screen's).
shows() {
  screen "$(keep "$(tr ' ,' -- <<<"$1")")" 5 "${e2e_title[@]}" 68 > look.out 2>&1 ||
    { cat look.out; fail "the game's window does not show the title $1"; }
  echo "the title shows $1"
}
# asked: X in the game's window asks the reset question, which takes the keyboard; sets box.
asked() {
  xdotool keydown x; sleep 0.3; xdotool keyup x
  e2e_asked リセットの確認 > why.out || fail "$(cat why.out)"
}
# answer_no: "n" into the box, which closes.
answer_no() {
  timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null
  e2e_answer n > why.out || fail "$(cat why.out)"
  cat why.out
}
# runs_on <seconds>: the program is still running after the seconds.
runs_on() {
  sleep "$1"
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the program ended (status $?) after the answer No"; }
}

e2e_focus "$pid" > why.out || fail "$(cat why.out)"
game_win=$win
# settled: the client area's place once it has stayed there for a second (the game places
# its window after the window manager did); sets wx, wy.
settled() {
  local at= was
  for _ in $(seq 1 20); do
    was=$at
    at=$(e2e_window_area "$game_win" | cut -d' ' -f1,2)
    [ "$at" = "$was" ] && break
    sleep 1
  done
  read -r wx wy <<<"$at"
}
settled
if [ "$run" = xfwm4 ]; then
  # At the display's top left, where the box in its middle covers none of it.
  xdotool windowmove --sync "$game_win" 0 0 2>/dev/null || fail "the game's window could not be moved"
  settled
  [ "$wy" -lt 100 ] || fail "the game's window stayed at ($wx, $wy)"
fi
e2e_until_seen "the title at ($wx, $wy)" 60 "${e2e_title[@]}" 68

case $run in
  music)
    event title
    asked
    event asked
    # The song is about 30 s: from 35 s on it has had to start again.
    until awk -v h="$(heard)" -v a="$(sed -n 's/^asked //p' events.txt)" 'BEGIN { exit !(h >= a + 76) }'; do
      kill -0 "$pid" 2>/dev/null || fail "the program ended with the question open"
      xwininfo -id "$box" > /dev/null 2>&1 || fail "the question closed by itself"
      sleep 1
    done
    answer_no
    event answered
    runs_on 1
    ;;
  xfwm4)
    shows "before the question"
    asked
    # A window over the game's window, black, and away again: the game's window is exposed.
    xlogo -bg black -fg black -geometry 900x700+0+0 > /dev/null 2>&1 &
    cover=$!
    sleep 2
    kill "$cover"; wait "$cover" 2>/dev/null
    shows "after a window over it went away, the question open"
    wmctrl -i -c "$game_win" || fail "wmctrl could not ask for the close"
    sleep 2
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the close during the question ended the program (status $?)"; }
    xwininfo -id "$box" > /dev/null 2>&1 || fail "the close during the question closed the question"
    shows "after the window manager's close, the question open"
    answer_no
    runs_on 2
    shows "after the answer No"
    e2e_move Down "the title's cursor moved by a key after the answer" "${e2e_title[@]}" 118
    ;;
esac

e2e_escape_ends_clean "$pid" "$run" || exit 1
if [ "$run" = music ]; then "$check" audio audio.raw events.txt || exit 1; fi
INNER
chmod +x inner.sh

start=$(date +%s.%N)
game=$game check=$check assets=$assets dir=$dir \
  e2e_on_display run.out "$screen_size" "$dir/fb" ./inner.sh "$run" "$dir/$run"
status=$?
cat run.out
echo "the run took $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit $status
