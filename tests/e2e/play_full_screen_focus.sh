#!/usr/bin/env bash
# The game started full screen (Yes to the start-up question) on a real X display (Xvfb,
# 1024 x 768), and its window losing the keyboard focus:
#   bare     no window manager
#   openbox  under openbox, which makes the window full screen itself
# In each: the title shows over the whole display, and the pointer over it shows nothing
# (XFixes' cursor image there is empty). X asks the reset question: while it is open the
# game's window still shows the title (not a white sheet). "n" answers it, and the game
# goes on (Down moves the title's cursor). Another program's window (an xmessage) then
# takes the focus: the game's window still shows the title as it was. The game's window back in front with the focus, Escape
# ends it with status 0, Log.txt's end lines and an empty leak report.
#   play_full_screen_focus.sh <game executable> <play_round_check executable>
#                             <pointer_check executable> <assets directory> <run>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
pointer=$(realpath "$3")
assets=$(realpath "$4")
run=$5
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo xmessage iconv
case $run in
  bare) ;;
  openbox) e2e_need openbox ;;
  *) echo "no run $run"; exit 2 ;;
esac
e2e_workdir fullscreenfocus
mkdir fb

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run> <folder>: the run, in the fresh folder, on a display of its own.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$2"
export KR_MESSAGEBOX_ANSWER=yes
if [ "$run" = openbox ]; then e2e_window_manager openbox > why.out || { echo "FAIL $(cat why.out)"; exit 1; }; fi
"$game" > game.out 2>&1 &
pid=$!
other=
# A check that fails says so and the run goes on to the next; the run fails at its end.
failed=0
miss() { echo "FAIL $run: $*"; failed=1; }
fail() {
  echo "FAIL $run: $*"; cat game.out
  [ -n "$other" ] && kill "$other" 2>/dev/null
  xdotool keyup Escape 2>/dev/null
  kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1
}
screen() { "$check" scaled "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$ww" "$wh" "$assets" "$@"; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/fullscreen-$run-$1.png" || echo -; }
# shows <what> <cursor y>: the game's window shows the title, its cursor on the line at
# that y, at a look that comes once the change the caller waited for has reached the
# window (a second of looks, the window as it stands then, not a picture that comes later).
shows() {
  if screen "$(keep "$(tr ' ,' -- <<<"$1")")" 1 "${e2e_title[@]}" "$2" > look.out 2>&1; then
    echo "the title shows $1"
  else
    cat look.out; miss "the game's window does not show the title $1"
  fi
}
# away <what>: the game's window no longer has the focus (the X focus elsewhere), then a
# second for the game to hear of it.
away() {
  for _ in $(seq 1 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" != "$win" ] && { sleep 1; return 0; }
    sleep 0.1
  done
  fail "the game's window kept the focus $1"
}

e2e_focus "$pid" > why.out || fail "$(cat why.out)"
# The window over the whole display, once it has stayed so for a second.
area=
for _ in $(seq 1 20); do
  was=$area
  win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
  area=$(e2e_window_area "$win")
  [ -n "$area" ] && [ "$area" = "$was" ] && break
  sleep 1
done
read -r wx wy ww wh <<<"$area"
[ "$ww" = 1024 ] && [ "$wh" = 768 ] || fail "the game's window is not over the whole display: $area"
e2e_until_seen "the title over the whole display" 60 "${e2e_title[@]}" 68

# The pointer over the game's window, where the question box will not come.
xdotool mousemove 300 150
if "$pointer" hidden "$win" 10 > look.out 2>&1; then
  echo "hidden over the game, $(cat look.out)"
else
  cat look.out; miss "the pointer shows over the full-screen game"
fi

xdotool keydown x; sleep 0.3; xdotool keyup x
e2e_asked リセットの確認 > why.out || fail "$(cat why.out)"
away "to the question"
shows "while the question is open" 68
timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null
e2e_answer n > why.out || fail "$(cat why.out)"
cat why.out
# The game goes on: a key moves the title's cursor, in a frame drawn after the answer (the
# window showed the last frame until then).
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
e2e_move Down "the title's cursor moved by a key after the answer No" "${e2e_title[@]}" 118

# Another program's window, low on the display where the title has no line, takes the
# focus (activated as a desktop's task bar does, where a window manager runs).
xmessage -geometry +0+690 "another program" > /dev/null 2>&1 &
other=$!
message=
for _ in $(seq 1 100); do
  message=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1)
  [ -n "$message" ] && break
  sleep 0.1
done
[ -n "$message" ] || fail "the xmessage never appeared"
if [ "$run" = bare ]; then
  timeout 5 xdotool windowfocus --sync "$message" 2>/dev/null
else
  timeout 5 xdotool windowactivate --sync "$message" 2>/dev/null
fi
away "to the xmessage"
shows "while another window has the focus" 118
kill "$other"; wait "$other" 2>/dev/null
other=

e2e_escape_ends_clean "$pid" "$run" || exit 1
exit $failed
INNER
chmod +x inner.sh

start=$(date +%s.%N)
game=$game check=$check pointer=$pointer assets=$assets dir=$dir \
  e2e_on_display run.out 1024x768x24 "$dir/fb" ./inner.sh "$run" "$dir/$run"
status=$?
cat run.out
echo "the run took $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit $status
