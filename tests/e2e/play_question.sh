#!/usr/bin/env bash
# The game's questions on a real X display (Xvfb), answered from the keyboard with the
# pointer away from the box, without a window manager unless the run names one: the box
# takes the keyboard focus when it opens and gives it back to the game's window when it
# closes; Return takes the highlighted button (Yes at first), Right or Tab then Return
# takes No, "n" answers No and "y" Yes, Escape and the window manager's close answer No,
# and the mouse still presses a button. A stop ends the program with a question open. Each
# run is a fresh program in a fresh folder, one after another, each on a display of its
# own, the start-up question put as on a display someone watches (KR_VIRTUAL_DISPLAY=0,
# no answer set):
#   yes    Return at start-up: full screen; the reset question answered "n" is not asked
#          again (the X that asked it was let go in the box); TERM ends it
#   small  the same on a 600 x 400 display, narrower than the reset question's sentence
#          on one line: the question lies wholly on the display
#   right  Right Return at start-up: a window. In the title, the cursor on its second line,
#          the reset question answered "n", Right Return and Tab Return (No: the cursor
#          moves on from where it was), then Return (Yes: the cursor back on the first
#          line); asked once more, TERM ends the program with the question open
#   tab    Tab Return at start-up: a window; "y" answers the reset question Yes; asked once
#          more, Escape typed into the game's window ends the program
#   n      "n" at start-up: a window; a click on the reset question's second button, No
#   escape Escape at start-up: a window; Escape answers the reset question No
#   openbox under openbox (focus on a click): Alt+F4 at start-up: a window; the reset
#          question's size is fixed (its size hints' least and most are its size, and a
#          double click on its title, which maximizes a window, leaves it so); Escape,
#          Alt+F4 and the close button of its title each answer it No
#   twm    under twm (the focus follows the pointer), the pointer at the middle of the
#          display, where the boxes show, over the game's window, and never on the game's
#          window by a click or a focus request: "n" at start-up: a window; three times the
#          reset question answered "n", and the game's window has the keys again: the
#          twm that focused the box under the pointer leaves the focus at PointerRoot once
#          it has gone, now and then after the box gave it back; once more with the
#          pointer moved off the box and back before the answer, which leaves it there
#          every time; the pointer moved off the window and back: the keys again; Escape
#          ends the program
# Every run ends with status 0, Log.txt's end lines and an empty leak report.
#   play_question.sh <game executable> <play_round_check executable> <assets directory> [run...]
# (all runs without a run named)
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
shift 3
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(yes small right tab n escape openbox twm)
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo iconv
for run in "${runs[@]}"; do
  case $run in openbox | twm) e2e_need "$run" ;; esac
done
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
case $run in
  openbox | twm) e2e_window_manager "$run" > why.out || { echo "FAIL $run: $(cat why.out)"; exit 1; } ;;
esac
# Far from the middle of the display, where the boxes show; under twm right there.
if [ "$run" = twm ]; then xdotool mousemove 512 384; else xdotool mousemove 0 0; fi
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $run: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }

# asked <caption>: the question shown, with the keyboard; sets box.
asked() { e2e_asked "$1" > why.out || fail "$(cat why.out)"; }
# answer [keys...]: typed wherever the focus is; the box closes.
answer() {
  e2e_answer "$@" > why.out || fail "$(cat why.out)"
  cat why.out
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
  small) answer Return; want="X=0 Y=0 WIDTH=600 HEIGHT=400" ;;
  right) answer Right Return; want="WIDTH=640 HEIGHT=480" ;;
  tab) answer Tab Return; want="WIDTH=640 HEIGHT=480" ;;
  n | twm) answer n; want="WIDTH=640 HEIGHT=480" ;;
  escape) answer Escape; want="WIDTH=640 HEIGHT=480" ;;
  openbox) answer alt+F4; want="WIDTH=640 HEIGHT=480" ;;
esac
e2e_geometry "$pid" "$want" > why.out || fail "after the start-up answer: $(cat why.out)"
echo "the start-up answer gave $want"

# Under twm the window has to get the keys as the pointer gives them.
if [ "$run" != twm ]; then e2e_focus "$pid" > why.out || fail "$(cat why.out)"; fi
key() { xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; }
# question: X in the game's window asks the reset question.
question() {
  key x
  asked リセットの確認
}

if [ "$run" = yes ] || [ "$run" = small ]; then
  # Full screen, the title is not read off the screen: X is pressed until the game, once
  # its title takes keys, asks (a press while it still loads is not a question).
  for _ in $(seq 1 15); do
    key x
    e2e_dialog リセットの確認 20 && break
  done
  asked リセットの確認
  if [ "$run" = small ]; then
    read -r bx by bw bh < <(e2e_window_area "$box")
    [ "$bx" -ge 0 ] && [ "$by" -ge 0 ] && [ $((bx + bw)) -le 600 ] && [ $((by + bh)) -le 400 ] ||
      fail "the question, $bw x $bh at $bx,$by, runs off the 600 x 400 display"
    echo "the question, $bw x $bh at $bx,$by, lies wholly on the 600 x 400 display"
  fi
  # The X that asked was let go in the box: the game does not take it for a new press.
  answer n
  sleep 1
  e2e_dialog リセットの確認 1 && fail "the question was asked again"
  kill -TERM "$pid"
  ends_within 30 "TERM"
  exit 0
fi

# Where the window's client area is on the display, once it has stayed there for a second:
# a window manager places the window first, and the game then moves it where it wants it.
at=
for _ in $(seq 1 20); do
  was=$at
  at=$(e2e_window_area "$win" | cut -d' ' -f1,2)
  [ "$at" = "$was" ] && break
  sleep 1
done
read -r wx wy <<<"$at"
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
  escape)
    question
    answer Escape
    on_second_line "No to Escape"
    kill -TERM "$pid"
    ends_within 30 "TERM"
    ;;
  openbox)
    question
    read -r bxs bys bw bh < <(e2e_window_area "$box")
    hints=$(xprop -id "$box" WM_NORMAL_HINTS)
    for want in "minimum size: $bw by $bh" "maximum size: $bw by $bh"; do
      grep -qF "$want" <<<"$hints" || fail "the box of $bw x $bh has no size hint \"$want\": $hints"
    done
    # The frame's extents: left, right, top, bottom.
    IFS=', ' read -r _ fr ft _ < <(xprop -id "$box" _NET_FRAME_EXTENTS | sed 's/.*= //')
    xdotool mousemove $((bxs + bw / 2)) $((bys - ft / 2)) click --repeat 2 --delay 100 1
    sleep 1
    size=$(e2e_window_area "$box" | awk '{ print $3 "x" $4 }')
    [ "$size" = "${bw}x$bh" ] || fail "a double click on the box's title made it $size from ${bw}x$bh"
    echo "the box keeps its size, ${bw}x$bh, its least and most"
    answer Escape
    on_second_line "No to Escape"
    question
    answer alt+F4
    on_second_line "No to Alt+F4"
    question
    # The close button ends the title on the right, its middle 10 pixels inside the frame.
    read -r bxs bys _ < <(e2e_window_area "$box")
    xdotool mousemove $((bxs + bw + fr - 11)) $((bys - ft / 2)) click 1
    answer
    on_second_line "No to the close button"
    kill -TERM "$pid"
    ends_within 30 "TERM"
    ;;
  twm)
    for round in 1 2 3; do
      question
      answer n
      on_second_line "No to n ($round)"
    done
    # The pointer off the box and back while it is open: twm leaves the focus at
    # PointerRoot, where the box has it no more to give back.
    question
    xdotool mousemove 0 0
    sleep 0.5
    xdotool mousemove 512 384
    sleep 0.5
    answer n
    on_second_line "No to n, the pointer off the box and back first"
    xdotool mousemove 0 0
    sleep 1
    xdotool mousemove 512 384
    on_second_line "the pointer off the window and back"
    key Escape
    ends_within 30 "Escape in the game's window"
    ;;
esac
INNER
chmod +x inner.sh

status=0
for run in "${runs[@]}"; do
  screen=1024x768x24
  [ "$run" = small ] && screen=600x400x24
  game=$game check=$check assets=$assets dir=$dir e2e_on_display "$run.out" "$screen" "$dir/fb" ./inner.sh "$run"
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
