#!/usr/bin/env bash
# The program on displays of two colour depths, each a virtual display (Xvfb) of its own:
#   8 bits   a display it cannot show its window on: it ends within 30 s with a failure
#            status of its own, having said in one English line on stderr which display
#            it is, its depth and the depths that work; Log.txt has that line, and its
#            last line is the start's undoing (COM ended)
#   16 bits  its window shows, and Escape ends it with status 0 and an empty leak report
#   play_display_depth.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv
e2e_workdir depth
export KR_MESSAGEBOX_ANSWER=no
unset DISPLAY WAYLAND_DISPLAY

e2e_start_inner

status=0
for depth in 8 16; do
  (
    e2e_run_folder "$dir/$depth"
    fail() { echo "FAIL $depth bits: $*"; cat run.out game.err 2>/dev/null; e2e_log_tail .; exit 1; }
    run=plays
    [ "$depth" = 8 ] && run=refused
    e2e_on_display run.out "1024x768x$depth" - "$dir/inner.sh" "$game" $run || fail "the run failed"
    display=$(cat display.txt)
    if [ "$depth" = 16 ]; then
      e2e_log_ends_clean . || fail "Log.txt does not end clean"
      echo "ok   16 bits: the window showed and Escape ended the program"
      exit 0
    fi
    read -r ended ms < ended.txt
    [ "$ended" -ne 124 ] || fail "still running after 30 s"
    [ "$ended" -eq 255 ] || fail "the program ended with status $ended, not its failed start's 255"
    said="The X display $display has 8-bit colour, which the game cannot show: it needs a display of 15, 16, 24 or 32 bits."
    lines=$(grep -v '^$' game.err)
    [ "$lines" = "$said" ] || fail "stderr is not the one line naming the display and its depth"
    log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "no readable Log.txt"
    grep -qF "$said" <<<"$log" || fail "Log.txt does not name the display and its depth"
    [[ $(tail -n 1 <<<"$log") == *"ＣＯＭを終了... 完了"* ]] || fail "Log.txt does not end with the start's undoing"
    echo "ok   8 bits: ended with status $ended after $ms ms, naming $display and its depth"
  ) || status=1
done
exit $status
