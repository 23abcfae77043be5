#!/usr/bin/env bash
# What task bars and window switchers see of the game on a real X display (Xvfb), under a
# window manager: its window, the start-up question and the in-game question are each of
# the game's class (WM_CLASS "Kestr", the name its window's title shows, not the
# program's file name) and show the game's own icon (_NET_WM_ICON, 32 x 32); the questions
# name the game's process (_NET_WM_PID) too. The questions' size is fixed and the window
# manager offers no maximize for them, and where it reads the Motif hints (xfwm4) no
# minimize either; where it minimizes one all the same (openbox), the question is shown
# again. Each run starts the game in a fresh folder on a display of its own, the
# start-up question put as on a display someone watches, answered No; X in the game's
# window asks the in-game question, which Escape answers; Escape then ends the game with
# status 0 and an empty leak report.
#   play_names_and_icons.sh <game executable> <assets directory> [window manager...]
# (openbox and xfwm4 without one named)
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
shift 2
managers=("$@")
[ ${#managers[@]} -gt 0 ] || managers=(openbox xfwm4)
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop xwininfo iconv
e2e_workdir names

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <window manager>: one run of the game in the fresh folder named after it.
set -u
manager=$1
. "$E2E_LIB"
e2e_run_folder "$manager"
e2e_window_manager "$manager" > why.out || { echo "FAIL $manager: $(cat why.out)"; exit 1; }
unset KR_MESSAGEBOX_ANSWER
export KR_VIRTUAL_DISPLAY=0
xdotool mousemove 0 0
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $manager: $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }

# named <window> <what>: of the game's class, with the game's icon.
named() {
  local props
  props=$(xprop -id "$1" WM_CLASS _NET_WM_ICON 2>&1)
  grep -qF 'WM_CLASS(STRING) = "Kestr", "Kestr"' <<<"$props" || fail "$2 is not of the game's class: $(head -n 3 <<<"$props")"
  grep -qF "Icon (32 x 32)" <<<"$props" || fail "$2 shows no icon of 32 x 32: $(head -n 3 <<<"$props")"
  echo "$2: of the class Kestr, with the game's icon"
}

# question <what>: the box ($box) is the game's: its class, icon and process; no maximize
# offered for it, and under xfwm4 no minimize either.
question() {
  local owner actions unwanted=MAXIMIZE
  named "$box" "$1"
  owner=$(xprop -id "$box" _NET_WM_PID)
  [ "$owner" = "_NET_WM_PID(CARDINAL) = $pid" ] || fail "$1 does not name the game's process $pid: $owner"
  [ "$manager" = xfwm4 ] && unwanted="MINIMIZE|MAXIMIZE"
  actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
  grep -qE "_NET_WM_ACTION_($unwanted)" <<<"$actions" && fail "$manager offers to $unwanted $1: $actions"
  echo "$1: the game's process, and $manager offers no ${unwanted//|/ or } for it"
}

e2e_asked スクリーン設定 > why.out || fail "$(cat why.out)"
question "the start-up question"
e2e_answer n > why.out || fail "$(cat why.out)"
e2e_window "$pid" > why.out || fail "$(cat why.out)"
named "$win" "the game's window"

e2e_focus "$pid" > why.out || fail "$(cat why.out)"
e2e_ask_reset 30 > why.out || fail "$(cat why.out)"
question "the in-game question"
# Minimized by the window manager (openbox offers it), the question comes back at once and
# takes the keyboard again: the game stands until it is answered.
xdotool windowminimize "$box"
sleep 1
e2e_asked リセットの確認 > why.out || fail "minimized by $manager: $(cat why.out)"
xwininfo -id "$box" | grep -q 'Map State: IsViewable' || fail "the in-game question stays minimized"
echo "the in-game question, minimized by $manager, is shown again"
e2e_answer Escape > why.out || fail "$(cat why.out)"
e2e_escape_ends_clean "$pid" "$manager" || exit 1
INNER
chmod +x inner.sh

status=0
for manager in "${managers[@]}"; do
  mkdir -p "$dir/$manager-wm"
  game=$game assets=$assets dir=$dir/$manager-wm e2e_on_display "$manager.out" 1024x768x24 - ./inner.sh "$manager" ||
    status=1
  cat "$manager.out"
done
exit $status
