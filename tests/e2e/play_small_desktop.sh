#!/usr/bin/env bash
# The program on a virtual display (Xvfb) whose desktop, 600 x 400, is smaller than its
# 640 x 480 window:
#   window       it ends within 30 s with its fatal exit's status 255, having said in one
#                English line on stderr which display it is, the desktop's size and the
#                window's, and that full screen fits; Log.txt has the Japanese line, then
#                the leak report of what the start had brought up, and its last line says
#                that the engine ended during its start
#   full screen  it shows, scaled onto the small desktop, and Escape ends it with status 0
#                and an empty leak report
#   play_small_desktop.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv
e2e_workdir small
unset DISPLAY WAYLAND_DISPLAY

e2e_start_inner

status=0
for answer in no yes; do
  (
    e2e_run_folder "$dir/$answer"
    fail() { echo "FAIL answer $answer: $*"; cat run.out game.err 2>/dev/null; e2e_log_tail .; exit 1; }
    run=plays
    [ "$answer" = no ] && run=refused
    KR_MESSAGEBOX_ANSWER=$answer e2e_on_display run.out 600x400x24 - "$dir/inner.sh" "$game" $run ||
      fail "the run failed"
    display=$(cat display.txt)
    if [ "$answer" = yes ]; then
      e2e_log_ends_clean . || fail "Log.txt does not end clean"
      echo "ok   full screen: shown on the 600 x 400 desktop, and Escape ended the program"
      exit 0
    fi
    read -r ended ms < ended.txt
    [ "$ended" -ne 124 ] || fail "still running after 30 s"
    [ "$ended" -eq 255 ] || fail "the program ended with status $ended, not its fatal exit's 255"
    said="The X display $display is 600 x 400, too small for the game's 640 x 480 window: the game ends."
    said+=" Full screen fits it: start the game full screen instead."
    lines=$(grep -v '^$' game.err)
    [ "$lines" = "$said" ] || fail "stderr is not the one line naming the display and both sizes"
    log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "no readable Log.txt"
    grep -qF "デスクトップ画面のサイズが足りません、ソフトを終了します" <<<"$log" || fail "Log.txt does not say why"
    # What the start had brought up is given back before the report: nothing is left.
    e2e_log_ends_clean . || fail "the leak report is missing or not empty"
    [[ $(grep -v $'^\r\?$' <<<"$log" | tail -n 1) == *"ＫＲライブラリは初期化の途中で終了しました"* ]] ||
      fail "Log.txt's last line does not say that the engine ended during its start"
    echo "ok   window: ended with status $ended after $ms ms, naming $display and both sizes"
  ) || status=1
done
exit $status
