#!/usr/bin/env bash
# The game in a folder whose name Shift-JIS cannot spell (French, an emoji), as a new
# user's Downloads folder may be named. With its files there, on a real X display (Xvfb):
# it plays, Escape ends it with status 0, and the Log.txt it keeps there holds its end
# lines and an empty leak report, in Shift-JIS (the letters it lacks written as '?'), and
# the terminal says nothing of the log. Without its files, on the headless back end, the
# terminal names the folder as it is spelt.
#   play_unspelt_folder.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv
e2e_workdir unspelt
export LC_ALL=C.UTF-8

e2e_start_inner

status=0
fail() { echo "FAIL $name: $*"; status=1; }
for name in "Téléchargements" "jeux 😀"; do
  # Played in <name>/kestr.
  cd "$dir" && e2e_run_folder "$dir/$name/kestr"
  if ! KR_MESSAGEBOX_ANSWER=no e2e_on_display run.out 1024x768x24 - "$dir/inner.sh" "$game" plays; then
    cat run.out game.out game.err 2>/dev/null
    fail "the game did not end with status 0 on Escape"
  fi
  cat game.out game.err 2>/dev/null | grep -F "Log" && fail "the terminal spoke of the log"
  if [ ! -f Log.txt ]; then
    fail "no Log.txt in $PWD"
  else
    log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "Log.txt is not Shift-JIS"
    grep -qF "ＣＯＭを終了... 完了" <<<"$log" || fail "Log.txt lacks its end lines"
    e2e_log_ends_clean . || fail "Log.txt's leak report is not empty"
  fi

  # Started in <name>/vide, which holds none of the game's files.
  mkdir -p "$dir/$name/vide" && cd "$dir/$name/vide" || exit 1
  env -u DISPLAY -u WAYLAND_DISPLAY KR_PLATFORM=headless KR_MESSAGEBOX_ANSWER=no timeout 60 "$game" \
    > game.out 2> game.err
  result=$?
  [ $result -eq 255 ] || fail "started without its files, it ended with status $result, not 255"
  folder=$(pwd -P)
  grep -qxF "None of the game's 20 files could be loaded from $folder, the folder it was started in." game.err ||
    { fail "the terminal does not name $folder as it is spelt:"; cat game.err; }
  log=$(iconv -f CP932 -t UTF-8 Log.txt) || fail "Log.txt is not Shift-JIS"
  grep -qF "ゲームのファイルを探したフォルダ：$(sed 's/é/?/g; s/😀/?/g' <<<"$folder")" <<<"$log" ||
    { fail "Log.txt does not name the folder with '?' for the letters Shift-JIS lacks"; e2e_log_tail .; }
  [ $status -eq 0 ] && echo "ok   $name"
done
exit $status
