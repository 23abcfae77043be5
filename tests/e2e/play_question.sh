#!/usr/bin/env bash
# The game's questions on a real X display (Xvfb) without a window manager, answered from
# the keyboard with the pointer away from the box: the box takes the keyboard focus when it
# opens and gives it back to the game's window when it closes; Return takes the highlighted
# button (Yes at first), Right or Tab then Return takes No, "n" answers No and "y" Yes, and
# the mouse still presses a button. A stop ends the program with a question open. Each run
# is a fresh program in a fresh folder, one after another on one display, the start-up
# question put as on a display someone watches (KR_VIRTUAL_DISPLAY=0, no answer set):
#   yes    Return at start-up: full screen; the reset question answered "n" is not asked
#          again (the X that asked it was let go in the box); TERM ends it
#   right  Right Return at start-up: a window. In the title, the cursor on its second line,
#          the reset question answered "n", Right Return and Tab Return (No: the cursor
#          moves on from where it was), then Return (Yes: the cursor back on the first
#          line); asked once more, TERM ends the program with the question open
#   tab    Tab Return at start-up: a window; "y" answers the reset question Yes; asked once
#          more, Escape typed into the game's window ends the program
#   n      "n" at start-up: a window; a click on the reset question's second button, No
# Every run ends with status 0, Log.txt's end lines and an empty leak report.
#   play_question.sh <game executable> <play_round_check executable> <assets directory>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo iconv
e2e_workdir question
mkdir fb

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run>: one run of the game in the fresh folder <run>.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$run"
unset KR_MESSAGEBOX_ANSWER
export KR_VIRTUAL_DISPLAY=0
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $run: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
# Far from the middle of the display, where the boxes show.
xdotool mousemove 0 0

# asked <caption>: the question shown, with the keyboard focus; sets box.
asked() {
  e2e_dialog "$1" 300 || fail "the question \"$1\" never appeared"
  for _ in $(seq 1 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && return 0
    sleep 0.1
  done
  fail "the question \"$1\" did not take the keyboard focus"
}
# answer [keys...]: typed wherever the focus is; the box closes.
answer() {
  [ $# -eq 0 ] || xdotool key --delay 100 "$@"
  for _ in $(seq 1 100); do
    xwininfo -id "$box" > /dev/null 2>&1 || { echo "answered${*:+: $*}"; return 0; }
    sleep 0.1
  done
  fail "the box is still open after: $*"
}
# ends_within <seconds> <what>: the program ends with status 0 within the seconds.
ends_within() {
  local start status
  start=$(date +%s.%N)
  ( sleep "$1"; kill -KILL "$pid" 2>/dev/null ) &
  local watchdog=$!
  wait "$pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  [ $status -eq 0 ] || { echo "FAIL $run: $2: the program ended with status $status"; cat game.out; exit 1; }
  echo "$2: ended $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s later"
}

asked スクリーン設定
case $run in
  yes) answer Return; want="X=0 Y=0 WIDTH=1024 HEIGHT=768" ;;
  right) answer Right Return; want="WIDTH=640 HEIGHT=480" ;;
  tab) answer Tab Return; want="WIDTH=640 HEIGHT=480" ;;
  n) answer n; want="WIDTH=640 HEIGHT=480" ;;
esac
e2e_geometry "$pid" "$want" > why.out || fail "after the start-up answer: $(cat why.out)"
echo "the start-up answer gave $want"

e2e_focus "$pid" > why.out || fail "$(cat why.out)"
key() { xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; }
# question: X in the game's window asks the reset question.
question() {
  key x
  asked リセットの確認
}

if [ "$run" = yes ]; then
  # The X that asked was let go in the box: the game does not take it for a new press.
  question
  answer n
  sleep 1
  e2e_dialog リセットの確認 1 && fail "the question was asked again"
  kill -TERM "$pid"
  ends_within 30 "TERM"
  exit 0
fi

eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }
title=(lines 18,68,118,168 218)
# on_second_line <what>: the answer left the cursor on the title's second line, and the
# game's window has the keys again: Down moves the cursor on from there.
on_second_line() {
  e2e_move Down "$1: the cursor moves on from the second line" "${title[@]}" 168
  e2e_move Up "the second line again" "${title[@]}" 118
}

e2e_until_seen "the title" 60 "${title[@]}" 68
e2e_move Down "the title's second line" "${title[@]}" 118
case $run in
  right)
    for keys in n "Right Return" "Tab Return"; do
      question
      # shellcheck disable=SC2086
      answer $keys
      on_second_line "No to $keys"
    done
    question
    answer Return
    e2e_until_seen "Yes to Return: the cursor back on the first line" 20 "${title[@]}" 68
    question
    kill -TERM "$pid"
    ends_within 10 "TERM with the question open"
    ;;
  tab)
    question
    answer y
    e2e_until_seen "Yes to y: the cursor back on the first line" 20 "${title[@]}" 68
    question
    e2e_focus "$pid" key Escape > why.out || fail "$(cat why.out)"
    ends_within 10 "Escape in the game's window with the question open"
    ;;
  n)
    question
    # The buttons are the box's child windows; the second lies to the right of the first.
    read -r bx by < <(xwininfo -children -id "$box" |
      awk '/^ +0x/ { split($NF, at, "+"); split($(NF - 1), size, "[x+]"); print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2) }' |
      sort -n | tail -n 1)
    [ -n "${by:-}" ] || fail "the box has no buttons of its own"
    xdotool mousemove "$bx" "$by" click 1
    answer
    on_second_line "No clicked"
    kill -TERM "$pid"
    ends_within 30 "TERM"
    ;;
esac
INNER
chmod +x inner.sh

status=0
for run in yes right tab n; do
  game=$game check=$check assets=$assets dir=$dir e2e_on_display "$run.out" 1024x768x24 "$dir/fb" ./inner.sh "$run"
  s=$?
  cat "$run.out"
  [ $s -eq 0 ] || { echo "FAIL the $run run"; status=1; continue; }
  log=$(iconv -f CP932 -t UTF-8 "$run/Log.txt") || { echo "FAIL $run: no readable Log.txt"; status=1; continue; }
  for want in "ウインドウを閉じようとしています" "ＣＯＭを終了... 完了" "Alloc memory dump"; do
    grep -qF "$want" <<<"$log" || { echo "FAIL $run: Log.txt lacks: $want"; status=1; }
  done
  e2e_log_ends_clean "$run" || status=1
done
exit $status
