#!/usr/bin/env bash
# The game on a Wayland desktop (weston, in a window of a virtual X display, with Xwayland
# for X programs; a machine without a graphics processor), each way it can take there:
#   on Wayland itself (only WAYLAND_DISPLAY names a display, as on a desktop without
#     Xwayland): it reaches its title, in a frame with a title bar (libdecor's plugin
#     draws it), and the terminal shows nothing; a second copy given the desktop's Xwayland
#     display (and its Wayland display, as the desktop names both) is refused; Escape ends
#     it with status 0 and an empty leak report;
#   on the desktop's Xwayland (both named): it reaches its title, and a second copy on
#     Wayland itself is refused;
#   with DISPLAY naming an X display that refuses it (no key of that display's, as after su
#     on a desktop) and the Wayland display named too: it plays on Wayland, says so in one
#     line on the terminal, and Escape ends it with status 0 and an empty leak report.
#   play_wayland.sh <game executable> <assets directory>
set -u
game=$(realpath "$1")
assets=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb weston Xwayland xdotool xauth iconv xwdtopnm pnmcut pnmtoplainpnm ppmhist
e2e_workdir wayland
mkdir fb
export assets

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
set -u
game=$1
. "$E2E_LIB"
dir=$PWD
fail() { echo "FAIL $*"; for f in game.err second.out; do [ -s "$f" ] && { echo "$f:"; cat "$f"; }; done; e2e_log_tail .; exit 1; }
e2e_weston kr-wayland || exit 1
e2e_refusing_display || exit 1
# The runs below choose their road themselves: SDL's driver is not named, and SDL's
# framebuffer is SDL's own choice (the ThreadSanitizer runs ask for X's own, which Wayland lacks).
unset SDL_VIDEODRIVER SDL_FRAMEBUFFER_ACCELERATION
export KR_MESSAGEBOX_ANSWER=no

# The red pixels (the title's lines) on the desktop.
red() { xwdtopnm "$dir/fb/Xvfb_screen0" 2>/dev/null | pnmcut -left 0 -top 0 -width 1024 -height 768 | e2e_red; }
# title_seen <pid> <road>: the game's title on the desktop within 60 s, while it runs.
title_seen() {
  local n=0
  for _ in $(seq 1 600); do
    n=$(red)
    [ "$n" -ge 500 ] && { echo "seen: the title, on $2 ($n red pixels)"; return 0; }
    kill -0 "$1" 2>/dev/null || { wait "$1"; fail "on $2 the program ended with status $? before its title showed"; }
    sleep 0.1
  done
  kill "$1"
  fail "on $2 no title on the desktop in 60 s ($n red pixels)"
}
# desktop_clear <what>: no title on the desktop within 30 s (weston shows red until its
# shell has drawn the desktop, and a window that has gone until its next picture), so that
# the next run's title is its own; what says what is awaited.
desktop_clear() {
  for _ in $(seq 1 300); do [ "$(red)" -lt 50 ] && return 0; sleep 0.1; done
  fail "still red pixels on the desktop after 30 s: $1"
}
# "rows left top": the game's picture's top-left corner on the desktop (its top is the
# topmost row with a run of 600 black pixels, where the run starts its left edge), and
# the rows right above it that are one colour across the picture's width but for a fifth
# of it at most: a title bar, with the title and the buttons on it. The desktop's picture
# around a window without one varies from pixel to pixel.
title_bar() {
  xwdtopnm "$dir/fb/Xvfb_screen0" 2>/dev/null | pnmcut -left 0 -top 0 -width 1024 -height 768 | pnmtoplainpnm |
    awk 'BEGIN { RS = "[ \t\r\n]+" }
      NR == 1 || NR == 4 { next }
      NR == 2 { w = $0 + 0; next }
      NR == 3 { next }
      {
        c[k++] = $0
        if (k < 3) next
        k = 0
        pixel = c[0] "," c[1] "," c[2]
        row[x] = pixel
        if (pixel == "0,0,0") { if (run++ == 0) start = x } else run = 0
        if (run == 600 && !found) { found = 1; top = y; left = start }
        if (++x < w) next
        for (i = 0; i < w; i++) kept[y, i] = row[i]
        x = 0; run = 0; y++
        if (found) exit
      }
      END {
        rows = 0
        for (r = top - 1; found && r >= 0 && r >= top - 60; r--) {
          delete count; best = 0
          for (i = left; i < left + 640 && i < w; i++) if (++count[kept[r, i]] > best) { best = count[kept[r, i]]; colour = kept[r, i] }
          if (best < 512 || colour == "0,0,0") break
          rows++
        }
        print rows, left + 0, top + 0
      }'
}
# escape_ends <pid> <road>: a held Escape typed into the desktop (which gives it to the
# game's window, the one it showed last) ends the program with status 0 within 60 s, and
# its Log.txt ends with an empty leak report.
escape_ends() {
  local status
  e2e_weston_keys keydown Escape || { kill "$1"; fail "on $2 no window took the Escape"; }
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  xdotool keyup Escape 2>/dev/null
  if kill -0 "$1" 2>/dev/null; then kill "$1"; wait "$1"; fail "on $2 Escape did not end the program"; fi
  wait "$1"
  status=$?
  [ $status -eq 0 ] || fail "on $2 the program ended with status $status"
  e2e_log_ends_clean . || fail "on $2 the leak report is not empty"
  echo "ok   on $2 Escape ended the program with status 0 and an empty leak report"
}
# second_refused <folder> <road> [variables...]: a second copy started with the variables
# (env's) in a folder of its own ends, saying that a copy runs.
second_refused() {
  local folder=$1 road=$2
  shift 2
  (e2e_run_folder "$dir/$folder" && env "$@" ASAN_OPTIONS=detect_leaks=0 timeout 60 "$game" > "$dir/second.out" 2>&1)
  local status=$?
  [ $status -ne 0 ] && [ $status -ne 124 ] || fail "a second copy on $road was not refused (status $status)"
  grep -qF "A copy of this program is already running" second.out || fail "the second copy on $road did not say why"
  echo "ok   a second copy on $road is refused"
}

desktop_clear "weston's desktop"
# The desktop has the keyboard from the start, as a desktop session's compositor has.
e2e_weston_keys || exit 1

# On Wayland itself.
e2e_run_folder "$dir/on-wayland"
env -u DISPLAY WAYLAND_DISPLAY=kr-wayland "$game" > game.out 2> game.err &
pid=$!
title_seen $pid "Wayland itself"
cd "$dir" || exit 1
read -r rows _ < <(title_bar)
[ "$rows" -ge 15 ] || fail "the window on Wayland has no title bar ($rows rows of one colour above its picture)"
echo "ok   the window on Wayland has a title bar ($rows rows)"
second_refused second-x "the desktop's Xwayland" SDL_VIDEODRIVER=x11 DISPLAY="$xwayland" WAYLAND_DISPLAY=kr-wayland
cd on-wayland || exit 1
[ -s game.err ] && fail "the terminal shows what the program or a library said, on Wayland itself"
escape_ends $pid "Wayland itself"
desktop_clear "the window on Wayland itself gone"

# On the desktop's Xwayland.
e2e_run_folder "$dir/on-xwayland"
DISPLAY=$xwayland WAYLAND_DISPLAY=kr-wayland "$game" > game.out 2> game.err &
pid=$!
title_seen $pid "the desktop's Xwayland"
cd "$dir" || exit 1
second_refused second-wayland "Wayland itself" -u DISPLAY WAYLAND_DISPLAY=kr-wayland
kill -TERM $pid
wait $pid
echo "ok   a TERM ended the copy on Xwayland"
desktop_clear "the window on the desktop's Xwayland gone"

# With an X display that refuses it.
e2e_run_folder "$dir/refused-x"
DISPLAY=$refusing XAUTHORITY=$dir/no-such-key WAYLAND_DISPLAY=kr-wayland "$game" > game.out 2> game.err &
pid=$!
title_seen $pid "Wayland, after the X display $refusing refused it"
lines=$(grep -v '^$' game.err)
[ "$(wc -l <<<"$lines")" -eq 1 ] || fail "the terminal does not hold one line after the X display refused the program"
grep -qE "^The X display $refusing \(DISPLAY\) refused the program \(.+\): its window shows on the Wayland display kr-wayland \(WAYLAND_DISPLAY\) instead\.$" <<<"$lines" ||
  fail "the line does not say that $refusing refused the program and where it shows instead"
echo "ok   said in one line: $lines"
escape_ends $pid "Wayland, after the X display $refusing refused it"
INNER
chmod +x inner.sh

if ! e2e_on_display run.out 1024x768x24 "$dir/fb" ./inner.sh "$game"; then
  cat run.out
  exit 1
fi
grep -E '^(ok|seen)' run.out
