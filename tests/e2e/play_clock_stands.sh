#!/usr/bin/env bash
# The round clock while the game stands, on a real X display (Xvfb) under a window manager
# (openbox), the game in a window, a round of normal mode for one player: another window
# made active for 12 s, then the game minimized for 12 s. Either way the game stands (its
# message pump holds the main thread, nothing on the field moves), and so must its clock:
# from one look at the clock to the next it loses the seconds the game played, give or
# take 3 (a second in which play ran at all counts whole), and nothing for the seconds it
# stood. After the stands it goes on, a second for a second.
# The clock is read off the HUD: the hi score 123456789 in HiScore.dat puts the digits 1-9
# on its first line and player 1's score the 0 on its third, and the clock's digits are
# matched against them (play_round.cpp, check "clock"). A look after a stand waits for
# the clock to show another number than before it: the window may still show the frame
# from before the stand, or nothing, until the game draws again.
# Screenshots go to the directory KR_E2E_KEEP names, if any.
#   play_clock_stands.sh <game executable> <play_round_check executable> <assets directory>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xwininfo openbox xlogo iconv
e2e_workdir clockstands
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
e2e_window_manager openbox || exit 1
# Hi score 123456789, reach 1, music off, effects on: 16 bytes, little-endian.
printf '\x15\xcd\x5b\x07\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00' > HiScore.dat
export KR_MESSAGEBOX_ANSWER=no
"$game" > game.out 2>&1 &
pid=$!
other=
fail() {
  echo "FAIL $*"; cat game.out
  [ -n "$other" ] && kill "$other" 2>/dev/null
  kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1
}
now() { date +%s.%N; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/clock-$1.png" || echo -; }
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }

e2e_window "$pid" > why.out || fail "$(cat why.out)"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
game_win=$win
# Where the client area lies on the screen, inside the window manager's frame: the window
# manager may still move it after it first shows, so it is looked up until the title
# shows there. (xdotool's geometry counts the frame's offset twice.)
for _ in $(seq 1 60); do
  read -r wx wy _ < <(e2e_window_area "$game_win")
  [ -n "$wx" ] && screen - 1 "${e2e_title[@]}" 68 > look.out 2>&1 && break
done
e2e_until_seen "the title at ($wx, $wy)" 1 "${e2e_title[@]}" 68
e2e_to_the_field

# look <name> [other than <n>]: the clock off the HUD into shown, at the moment seen.
look() {
  local name=$1
  shift
  screen "$(keep "$name")" 20 clock "$@" > look.out 2>&1 || { cat look.out; fail "the clock cannot be read ($name)"; }
  seen=$(now)
  shown=$(sed -n 's/.*the clock shows \([0-9]*\).*/\1/p' look.out)
  echo "$name: the clock shows $shown"
}
# judge <what> <clock before> <clock after> <seconds played> <seconds stood>: the clock
# lost the seconds played, give or take 3.
judge() {
  awk -v what="$1" -v a="$2" -v b="$3" -v p="$4" -v s="$5" 'BEGIN {
    lost = a - b; extra = lost - p
    ok = extra >= -3 && extra <= 3
    printf "%s %s: the clock went from %d to %d, %d s lost over %.1f s of play and %.1f s standing\n",
      ok ? "ok  " : "FAIL", what, a, b, lost, p, s
    exit !ok
  }' || fail "the clock did not keep to the play"
}
# stand <what> <command...>: looks at the clock, runs the command (which takes the game's
# window away and says so by its status), waits 12 s, gives the game its window back and
# looks again.
stand() {
  local what=$1 before start away back
  shift
  look "before $what"
  before=$shown start=$seen
  "$@" || fail "$what did not happen"
  away=$(now)
  sleep 12
  timeout 10 xdotool windowactivate --sync "$game_win" 2>/dev/null || fail "the game's window did not come back after $what"
  back=$(now)
  look "after $what" other than "$before"
  judge "$what" "$before" "$shown" "$(awk -v a="$start" -v b="$away" -v c="$back" -v d="$seen" 'BEGIN { print b - a + d - c }')" \
    "$(awk -v b="$away" -v c="$back" 'BEGIN { print c - b }')"
}

# Another window, made active: xlogo.
away_to_other() {
  xlogo > /dev/null 2>&1 &
  other=$!
  local w=
  for _ in $(seq 1 100); do
    w=$(xdotool search --onlyvisible --name '^xlogo$' 2>/dev/null | tail -n 1)
    [ -n "$w" ] && timeout 10 xdotool windowactivate --sync "$w" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
minimize() { timeout 10 xdotool windowminimize --sync "$game_win" 2>/dev/null; }

stand "another window active" away_to_other
stand "the game minimized" minimize
# The clock goes on.
look "play"
before=$shown start=$seen
sleep 4
look "play on"
judge "play" "$before" "$shown" "$(awk -v a="$start" -v b="$seen" 'BEGIN { print b - a }')" 0

kill "$other" 2>/dev/null
e2e_escape_ends_clean "$pid" || exit 1
INNER
chmod +x inner.sh

start=$(date +%s.%N)
game=$game check=$check assets=$assets dir=$dir \
  e2e_on_display run.out 1024x768x24 "$dir/fb" ./inner.sh "$dir/run"
status=$?
cat run.out
echo "the run took $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit $status
