#!/usr/bin/env bash
# The game in a window whose size the window manager sets, on a real X display (Xvfb,
# 1280 x 1024) under matchbox, which makes every window fill the screen below its title
# bar whatever size it asks for, as tiling window managers do. The window ends up larger
# than 640 x 480, and the picture fills it scaled, its aspect kept and centred with black
# around it: the title is read off the window's picture taken back to 640 x 480, where the
# picture in the window's top-left corner at its own size, and black elsewhere, reads as
# nothing. A cursor key then moves the title's cursor in the scaled picture, and Escape
# ends the program with an empty leak report.
# Screenshots go to the directory KR_E2E_KEEP names, if any.
#   play_window_manager_sized.sh <game executable> <play_round_check executable> <assets directory>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xwininfo matchbox-window-manager iconv
e2e_workdir wmsized
mkdir fb

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run folder>: the run, on a display of its own.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$run"
e2e_window_manager matchbox-window-manager || exit 1
export KR_MESSAGEBOX_ANSWER=no
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/wmsized-$1.png" || echo -; }
screen() { "$check" scaled "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$ww" "$wh" "$assets" "$@"; }

e2e_window "$pid" > why.out || fail "$(cat why.out)"
# The window manager sizes the window once it manages it: its area is looked up until it
# is larger than the game's 640 x 480 (and the same twice running, once it has settled).
area= last=
for _ in $(seq 1 100); do
  win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
  area=$(e2e_window_area "$win")
  read -r wx wy ww wh <<<"${area:-0 0 0 0}"
  [ "$ww" -gt 640 ] && [ "$wh" -gt 480 ] && [ "$area" = "$last" ] && break
  last=$area
  sleep 0.1
done
[ "$ww" -gt 640 ] && [ "$wh" -gt 480 ] || fail "the window manager left the window at $ww x $wh"
echo "the window manager sized the window to $ww x $wh at ($wx, $wy)"
# The pointer off the window, whose picture the dump would show it on.
xdotool mousemove $((wx + ww + 1)) $((wy + wh + 1))
screen "$(keep title)" 30 "${e2e_title[@]}" 68 > look.out 2>&1 || { cat look.out; fail "the title is not shown scaled to the window"; }
cat look.out
echo "seen: the title scaled to the window"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
e2e_move Down "the title's second line, scaled" "${e2e_title[@]}" 118
e2e_escape_ends "$pid" > why.out
status=$?
[ $status -eq 0 ] || { cat why.out game.out; echo "FAIL the program ended with status $status"; exit 1; }
e2e_log_ends_clean . || exit 1
INNER
chmod +x inner.sh

game=$game check=$check assets=$assets dir=$dir \
  e2e_on_display run.out 1280x1024x24 "$dir/fb" ./inner.sh "$dir/run"
status=$?
cat run.out
exit $status
