#!/usr/bin/env bash
# The program with DISPLAY naming an X display that answers and refuses it (it lets in
# only a client with its key, as a desktop refuses a program started after su), alone and
# with a Wayland display named that cannot be used: each ends within 60 s with its failed
# start's status (255), and the terminal shows one line, the program's own, that names
# each display and what it did (refused it and why, does not answer, cannot be reached and
# why); nothing a library has to say. Log.txt has the line too.
#   play_refused_display.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need iconv xdpyinfo
e2e_workdir refused
cp "$assets"/* .
e2e_refusing_display || exit 1
# The display answers, and lets in a client with its key.
XAUTHORITY=$refusing_key xdpyinfo -display "$refusing" > /dev/null 2>&1 ||
  { echo "FAIL the display $refusing does not let its key's client in"; exit 1; }
: > wrong.key
xauth -q -f wrong.key add "$refusing" . "$(mcookie)"

x="the X display $refusing \\(DISPLAY\\) refused the program \\([^)]+\\)"
nowhere="the Wayland display kr-none \\(WAYLAND_DISPLAY\\)"
unreached="cannot be reached \\(XDG_RUNTIME_DIR is invalid or not set in the environment\\)"
# case|environment (env's arguments)|the line after "No display could be opened: "
cases=(
  "no key|DISPLAY=$refusing XAUTHORITY=$dir/no-such-key|$x\\. Run the game as the user of that desktop"
  "a key it does not hold|DISPLAY=$refusing XAUTHORITY=$dir/wrong.key|$x\\. Run the game as the user of that desktop"
  "and a Wayland display not there|DISPLAY=$refusing XAUTHORITY=$dir/no-such-key WAYLAND_DISPLAY=kr-none XDG_RUNTIME_DIR=$dir/runtime|$x, and $nowhere does not answer\\. "
  "and a Wayland display without a runtime folder|DISPLAY=$refusing XAUTHORITY=$dir/no-such-key WAYLAND_DISPLAY=kr-none|$x, and $nowhere $unreached\\. "
  "a Wayland display alone without a runtime folder|WAYLAND_DISPLAY=kr-none|$nowhere $unreached\\. Run the game on an X or Wayland desktop"
)
status=0
for c in "${cases[@]}"; do
  IFS='|' read -r name variables want <<<"$c"
  rm -f Log.txt
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u XAUTHORITY -u SDL_VIDEODRIVER -u KR_MESSAGEBOX_ANSWER \
    $variables KR_PLATFORM=sdl ASAN_OPTIONS=detect_leaks=0 timeout 60 "$game" > game.out 2> game.err
  ended=$?
  lines=$(grep -v '^$' game.err)
  why=
  if [ $ended -eq 124 ]; then why="still running after 60 s"
  elif [ $ended -ne 255 ]; then why="ended with status $ended, not its failed start's 255"
  elif [ "$(wc -l <<<"$lines")" -ne 1 ]; then why="stderr holds $(wc -l <<<"$lines") lines"
  elif ! grep -qE "^No display could be opened: $want" <<<"$lines"; then why="the line does not say what each display did"
  elif ! iconv -f CP932 -t UTF-8 Log.txt | grep -qF "$lines"; then why="Log.txt does not have the line"
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name: $why"; echo "stderr:"; cat game.err; status=1
  else
    echo "ok   $name: $lines"
  fi
done
exit $status
