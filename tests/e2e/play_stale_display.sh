#!/usr/bin/env bash
# The program with DISPLAY naming a display where no server runs, and neither a Wayland
# display nor a runtime folder named (as over ssh, or as root): it ends within 60 s with a
# failure status (255, the failed start), and the terminal shows one line, its own, naming the display it tried;
# nothing another video driver or library has to say. Log.txt has the line too.
#   play_stale_display.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need iconv
e2e_workdir stale
cp "$assets"/* .

# A display number no server holds: neither its socket nor its lock file exists.
n=219
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u KR_MESSAGEBOX_ANSWER DISPLAY=":$n" \
  KR_PLATFORM=sdl ASAN_OPTIONS=detect_leaks=0 timeout 60 "$game" > game.out 2> game.err
status=$?
fail() { echo "FAIL $*"; echo "stderr:"; cat game.err; e2e_log_tail .; exit 1; }
[ $status -ne 124 ] || fail "still running after 60 s"
[ $status -eq 255 ] || fail "the program ended with status $status, not its failed start's 255"
lines=$(grep -v '^$' game.err)
[ "$(wc -l <<<"$lines")" -eq 1 ] || fail "stderr holds more than one line"
grep -qE "^No display could be opened: the X display :$n \(DISPLAY\) " <<<"$lines" ||
  fail "the line does not name the display :$n"
iconv -f CP932 -t UTF-8 Log.txt | grep -qF "$lines" || fail "Log.txt does not have the line"
echo "ok   ended with status $status, saying once that :$n does not answer"
