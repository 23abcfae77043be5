#!/usr/bin/env bash
# A start on a machine too busy to run the game, on a real X display (Xvfb): the game is
# stopped and continued in a rhythm from its start for 15 s (SIGSTOP for 73.3 ms, SIGCONT
# for 10 ms: five of the display's frames a period), as four busy programs on its core
# would, which covers the frame time the engine measures while it sets the screen mode.
# Then the load ends, and the game must go at its own speed again: in a round of normal
# mode for one player, its window shows at least 50 frames a second, counted from outside
# by the X server's damage of the window over 5 s (busy_start.cpp).
# The rhythm keeps to the game's virtual display raster (60 Hz on the monotonic clock,
# the blank in the last 45 of every 525 lines): each 10 ms the game runs holds the start
# of a blank, so that every frame it measures in the rhythm is one of 83 ms, which a
# measurement that believed it would pace the whole run with (a quarter of the speed);
# a rhythm out of step with the raster mostly leaves it no blank to see, and it gives up.
#   play_busy_start.sh <game executable> <busy_start_check executable> <play_round_check
#                      executable> <assets directory>
set -u
game=$(realpath "$1")
busy=$(realpath "$2")
check=$(realpath "$3")
assets=$(realpath "$4")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv
e2e_workdir busystart
mkdir fb
# The stage of play_round.sh, whose enemies keep off the player's corner.
export KR_SEED=1

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run folder>: the run, on a display of its own.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$run"
export KR_MESSAGEBOX_ANSWER=no
# The game and its X server go ahead of the machine's other work (the other tests of a
# run) where that may be asked for (as root): the machine is made busy by the rhythm
# alone, the game runs when it is continued, and the frames counted are the game's own.
e2e_display_server "$PPID" || { echo "FAIL no X server under $PPID"; exit 1; }
renice -n -10 -p "$server" > /dev/null 2>&1 || echo "the X server could not go ahead of the machine's other work"
nice -n -10 "$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $*"; cat game.out; xdotool keyup Escape 2>/dev/null; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }

# From its start: each continue falls 9 ms before a blank begins (at 15.24 ms of each
# 16.67 ms frame), so that the game sees it begin however late the machine runs it.
"$busy" stops "$pid" 73.333 10 15 16.6666667 6.24 || fail "the game ended while it was stopped and continued"

e2e_window "$pid" > why.out || fail "$(cat why.out)"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
e2e_until_seen "the title" 60 "${e2e_title[@]}" 68
e2e_to_the_field

"$busy" frames "$win" 5 > frames.out || fail "$(cat frames.out)"
cat frames.out
rate=$(sed -n 's/.*: \([0-9.]*\) a second/\1/p' frames.out)
awk -v r="$rate" 'BEGIN { exit !(r >= 50) }' || fail "the round showed ${rate:-no} frames a second, fewer than 50"
e2e_escape_ends_clean "$pid" || exit 1
INNER
chmod +x inner.sh

game=$game busy=$busy check=$check assets=$assets dir=$dir \
  e2e_on_display run.out 1024x768x24 "$dir/fb" ./inner.sh "$dir/run"
status=$?
cat run.out
# What the engine measured while it was stopped and continued, and what it paces with.
iconv -f CP932 -t UTF-8 "$dir/run/Log.txt" 2>/dev/null | grep -E "フレーム|Tri[0-9]|計測" | sed 's/^[0-9]*:\s*/  /'
exit $status
