#!/usr/bin/env bash
# The game in a window whose size the window manager sets, on real X displays (Xvfb,
# 1280 x 1024), each under a window manager of its own:
#   matchbox  makes every window fill the screen below its title bar whatever size it
#             asks for, as tiling window managers do: the window ends up larger than
#             640 x 480, and the picture fills it scaled, its aspect kept and centred with
#             black around it; a cursor key then moves the title's cursor in the scaled
#             picture
#   xfwm4     offers a full-screen action for the window (wmctrl asks for it as its menu
#             does): the window then covers the screen with the picture scaled in it, and
#             back out of full screen it is 640 x 480 again, pixel for pixel
#   openbox   the same, where the window manager obeys the size hints that fix the
#             window's size: outside full screen they still say 640 x 480 at least and at
#             most, and openbox offers no resizing of the window
# A scaled picture is read off the window's picture taken back to 640 x 480 (the title's
# lines and cursor), where the picture in the window's top-left corner at its own size,
# and black elsewhere, reads as nothing. Escape then ends the program with an empty leak
# report. Screenshots go to the directory KR_E2E_KEEP names, if any.
#   play_window_manager_sized.sh <game executable> <play_round_check executable> <assets directory> [manager...]
# (all three without a manager named)
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
shift 3
managers=("$@")
[ ${#managers[@]} -gt 0 ] || managers=(matchbox-window-manager xfwm4 openbox)
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xwininfo xprop matchbox-window-manager xfwm4 openbox dbus-run-session wmctrl iconv
e2e_workdir wmsized

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run folder> <window manager>: the run, on a display of its own.
set -u
run=$1 manager=$2
. "$E2E_LIB"
e2e_run_folder "$run"
e2e_window_manager "$manager" || exit 1
export KR_MESSAGEBOX_ANSWER=no
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $manager: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/wmsized-$manager-$1.png" || echo -; }
screen() { "$check" scaled "$run/fb/Xvfb_screen0" "$wx" "$wy" "$ww" "$wh" "$assets" "$@"; }
# settle <test>: waits up to 10 s for the window's area (wx wy ww wh) to pass the test
# (an expression on ww and wh) and stay the same for a look; 1 when it never does.
settle() {
  local area last=
  for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name '^Kestr$' 2>/dev/null | tail -n 1)
    area=$(e2e_window_area "$win")
    read -r wx wy ww wh <<<"${area:-0 0 0 0}"
    (($1)) && [ "$area" = "$last" ] && return 0
    last=$area
    sleep 0.1
  done
  return 1
}
# title <what> <test>: the title in the window's picture, scaled to the window's area,
# which must pass the test (as settle's). The window manager may still move the window
# after it first showed at that size, so the area is looked up again until the title
# shows there.
title() {
  # The pointer, which the dump shows, away from the bars and from what the look reads:
  # low on the right of a scaled picture, or off a 640 x 480 window.
  xdotool mousemove 1200 900
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before the title showed $1"
    settle "$2" && screen - 1 "${e2e_title[@]}" 68 > look.out 2>&1 && break
  done
  settle "$2" || fail "the window is $ww x $wh at ($wx, $wy): $2 does not hold"
  screen "$(keep "$1")" 1 "${e2e_title[@]}" 68 > look.out 2>&1 || { cat look.out; fail "the title is not shown $1"; }
  cat look.out
  echo "seen: the title $1, the window $ww x $wh at ($wx, $wy)"
}

# fixed <when>: the window's size hints fix it at 640 x 480 and, under openbox, the window
# manager offers no resizing of it.
fixed() {
  local hints actions
  hints=$(xprop -id "$win" WM_NORMAL_HINTS)
  for want in "minimum size: 640 by 480" "maximum size: 640 by 480"; do
    grep -qF "$want" <<<"$hints" || fail "$1 the window's size hints lack \"$want\": $hints"
  done
  [ "$manager" = openbox ] || return 0
  actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
  grep -qE "_NET_WM_ACTION_(RESIZE|MAXIMIZE)" <<<"$actions" && fail "$1 openbox offers to resize the window: $actions"
  echo "the window's size is fixed $1"
}

e2e_window "$pid" > why.out || fail "$(cat why.out)"
case $manager in
  matchbox-window-manager)
    # It sizes the window once it manages it.
    title "scaled to the window" "ww > 640 && wh > 480"
    e2e_focus "$pid" > why.out || fail "$(cat why.out)"
    e2e_move Down "the title's second line, scaled" "${e2e_title[@]}" 118
    ;;
  xfwm4 | openbox)
    title "in the 640 x 480 window" "ww == 640 && wh == 480"
    fixed "at first"
    wmctrl -i -r "$win" -b add,fullscreen || fail "wmctrl could not ask for full screen"
    title "scaled to the full screen" "ww == 1280 && wh == 1024"
    wmctrl -i -r "$win" -b remove,fullscreen || fail "wmctrl could not ask to leave full screen"
    title "in the 640 x 480 window again" "ww == 640 && wh == 480"
    fixed "out of full screen"
    e2e_focus "$pid" > why.out || fail "$(cat why.out)"
    ;;
esac
e2e_escape_ends_clean "$pid" "$manager" || exit 1
INNER
chmod +x inner.sh

status=0
for manager in "${managers[@]}"; do
  mkdir -p "$dir/$manager/fb"
  game=$game check=$check assets=$assets dir=$dir/$manager \
    e2e_on_display "$dir/$manager.out" 1280x1024x24 "$dir/$manager/fb" ./inner.sh "$dir/$manager" "$manager" ||
    status=1
  cat "$dir/$manager.out"
done
exit $status
