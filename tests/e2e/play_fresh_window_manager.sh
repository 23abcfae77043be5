#!/usr/bin/env bash
# The game started together with a window manager that has just started, as a session's
# autostart starts them: fluxbox on a new user's first login (a new home of its own, where
# it writes its settings while it sets itself up), on a virtual display (Xvfb) of its own
# for each try. While it sets itself up it offers the game's window the focus and unmaps
# it, and the display refuses the focus the window takes (SDL's own request, not viewable
# any more): that refusal is said in the log and the game goes on. Each try reaches the
# title (its red lines on the display), and a held Escape ends it with status 0, Log.txt's
# end lines and an empty leak report, in a log of a start's length. fluxbox gives the
# focus to each window it adopts, and as it sets itself up it adopts the game's together
# with the complaint its wallpaper setter shows where it finds no program to set a
# wallpaper with (an xmessage), which takes the focus from the game's: the game asks for
# it back, and its start waits for it three seconds at most. Tries, each in a fresh folder:
#   <answer>-<when>  answer: yes or no from KR_MESSAGEBOX_ANSWER (full screen or a
#                    window), or key-yes / key-no typed into the start-up question
#                    (Return, or "n"); when: at-once (the game started right after
#                    fluxbox, which adopts its window) or managed (the game started as soon
#                    as fluxbox has taken the root window's substructure redirection)
#   play_fresh_window_manager.sh <game executable> <assets directory> [try...]
# (nine tries without one named: the window and full screen started at once twice)
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
shift 2
tries=("$@")
[ ${#tries[@]} -gt 0 ] || tries=(yes-at-once no-at-once key-yes-at-once key-no-at-once
  yes-managed no-managed key-no-managed no-at-once yes-at-once)
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo xwd xwdtopnm ppmhist iconv fluxbox
e2e_workdir freshwm

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <try> <folder>: one try of the game in the fresh folder.
set -u
try=$1
. "$E2E_LIB"
e2e_run_folder "$2"
answer=${try%-at-once}
answer=${answer%-managed}
case $answer in
  yes | no) export KR_MESSAGEBOX_ANSWER=$answer ;;
  *) unset KR_MESSAGEBOX_ANSWER; export KR_VIRTUAL_DISPLAY=0 ;;
esac
case $try in
  *-at-once) e2e_window_manager fluxbox started > why.out ;;
  *) e2e_window_manager fluxbox > why.out ;;
esac || { echo "FAIL $try: $(cat why.out)"; exit 1; }
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $try: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }

if [[ $answer == key-* ]]; then
  e2e_dialog スクリーン設定 600 || fail "the start-up question never appeared"
  # The keys go where the focus is: the box takes it, unless fluxbox still moves it on.
  for _ in $(seq 1 50); do
    [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$box" ] && break
    xdotool windowfocus "$box" 2>/dev/null
    sleep 0.1
  done
  if [ "$answer" = key-yes ]; then xdotool key Return; else xdotool key n; fi
fi

e2e_window "$pid" > why.out || fail "$(cat why.out)"
red=0
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its title showed"
  red=$(xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | e2e_red)
  [ "$red" -gt 1000 ] && break
  sleep 0.3
done
[ "$red" -gt 1000 ] || fail "no title on the display ($red red pixels)"
e2e_escape_ends "$pid" > why.out
status=$?
[ $status -eq 0 ] || fail "after Escape: status $status $(cat why.out)"
e2e_log_ends_clean . || fail "Log.txt's end"
# A start that fails to draw and goes on says so once, not at every frame.
lines=$(wc -l < Log.txt)
[ "$lines" -le 2000 ] || fail "Log.txt grew to $lines lines: $(iconv -f CP932 -t UTF-8 Log.txt | sed 's/^[0-9]*://' | sort | uniq -c | sort -rn | head -3 | tr -s ' \n' ' ')"
refused=$(iconv -f CP932 -t UTF-8 Log.txt | grep -c "refused a request")
echo "ok   $try: the title ($red red pixels), Escape ended it; $refused refusal(s) said in Log.txt"
INNER
chmod +x inner.sh

failed=0
n=0
for try in "${tries[@]}"; do
  n=$((n + 1))
  if game=$game assets=$assets dir=$dir e2e_on_display "$n.out" 1024x768x24 - ./inner.sh "$try" "$n-$try"; then
    grep "^ok " "$n.out"
  else
    failed=$((failed + 1))
    grep -q "^FAIL " "$n.out" || echo "FAIL $try:"
    grep -v "^Warning: Failed to open file\|^for translation" "$n.out"
  fi
done
echo "$((n - failed)) of $n tries reached the title and ended by Escape"
[ "$failed" -eq 0 ]
