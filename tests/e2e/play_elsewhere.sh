#!/usr/bin/env bash
# The program started in a folder that is not its own, on the headless back end (no
# display needed): none of its files is there, and it ends at once with a failure status,
# the terminal saying in two lines which folder it looked in and that ./play.sh puts the
# files in run/. Log.txt still names each file and the folder.
#   play_elsewhere.sh <game executable>
set -u
game=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
e2e_need iconv
e2e_workdir elsewhere
mkdir somewhere && cd somewhere || exit 1
unset DISPLAY WAYLAND_DISPLAY

KR_PLATFORM=headless KR_MESSAGEBOX_ANSWER=no timeout 60 "$game" > game.out 2> game.err
status=$?
fail() { echo "FAIL $*"; echo "stderr:"; cat game.err; e2e_log_tail .; exit 1; }
[ $status -ne 124 ] || fail "still running after 60 s"
[ $status -eq 255 ] || fail "the program ended with status $status, not its failed start's 255"
folder=$(pwd -P)
want="None of the game's 20 files could be loaded from $folder, the folder it was started in.
The build makes them: ./play.sh puts them in the game's folder, run/, and starts the game there."
[ "$(grep -v '^$' game.err)" = "$want" ] || fail "stderr is not the two lines naming the folder and run/"
log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "no readable Log.txt"
[ "$(grep -c "がないか、読み込めません" <<<"$log")" -eq 20 ] || fail "Log.txt does not name each of the 20 files"
grep -qF "ゲームのファイルを探したフォルダ：$folder" <<<"$log" || fail "Log.txt does not name the folder"
e2e_log_ends_clean . || fail "Log.txt does not end clean"
echo "ok   ended with status $status, naming $folder once"
