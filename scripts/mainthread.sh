#!/usr/bin/env bash
# How much of a core the game's main thread takes in a two-player battle on a virtual X
# display (Xvfb), on the default road and on the 2D road (KR_D3D=0): the optimised game
# starts in a window with KR_SEED=1, the menus are walked with keys typed through the X
# server (title, battle mode, two players) until the field shows, then the main thread's
# user and system time are read from /proc over the seconds asked for. Prints one line
# a road: the main thread's share of a core and the whole process's.
#   scripts/mainthread.sh [seconds]                   (default 10)
# KR_MAINTHREAD_BUILD names the build directory (default build/release, the optimised
# build of KR_TEST_RELEASE=1 ./test.sh), where the game and its assets are built first;
# the screen checker of the end-to-end tests is built beside the run. KR_MAINTHREAD_ROADS picks the roads ("default
# 2d"). KR_MAINTHREAD_PERF=<folder> also records the main thread with perf over the same
# seconds, into <folder>/<road>.perf (perf report -i ... --no-children).
set -u
root=$(realpath "$(dirname "$0")/..")
seconds=${1:-10}
build=${KR_MAINTHREAD_BUILD:-$root/build/release}
roads=${KR_MAINTHREAD_ROADS:-default 2d}
perfdir=${KR_MAINTHREAD_PERF:-}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "mainthread.sh: $tool is missing" >&2; exit 1; }
done
[ -n "$perfdir" ] && { mkdir -p "$perfdir" && perfdir=$(realpath "$perfdir"); }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKR_SANITIZE=OFF -DKR_TESTS=ON -DKR_BENCH=ON \
    >/dev/null || exit 1
fi
dir=$(mktemp -d /tmp/kr_mainthread_XXXXXX)
trap 'rm -rf "$dir"' EXIT
cmake --build "$build" -j "${KR_JOBS:-4}" --target game assets > "$dir/build.out" 2>&1 || { cat "$dir/build.out"; exit 1; }
build=$(realpath "$build")
g++ -std=c++20 -O2 -I "$root/tests" "$root/tests/e2e/play_round.cpp" -lpng -o "$dir/check" || exit 1

# One road on a display of its own: runs on that display, prints the road's line.
cat > "$dir/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -u
road=$1
# The end-to-end tests' window steps.
. "$root/tests/e2e/lib.sh"
run=$dir/$road
mkdir -p "$run" && cp "$build"/assets/* "$run"/ && cd "$run" || exit 1
[ "$road" = 2d ] && export KR_D3D=0
"$build/game" > game.out 2>&1 &
pid=$!
fail() { echo "$road: $*"; tail -n 5 game.out; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 1; }
e2e_window "$pid" > why.out || fail "$(cat why.out)"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
eval "$(xdotool getwindowgeometry --shell "$win")"
# screen <png or -> <seconds> <check...>: looks at the window until the check holds.
screen() { "$dir/check" screen "$fb/Xvfb_screen0" "$X" "$Y" "$build/assets" "$@"; }
screen - 60 lines 18,68,118,168 218 68 > look.out 2>&1 || { cat look.out; fail "no title"; }
# Battle mode, then two players: each key held until the screen shows where it led.
e2e_move Down "the title's battle line" lines 18,68,118,168 218 118
e2e_move z "the battle select" lines 18,68,118,168,218,268,318 368 118
e2e_move Down "the two-player line" lines 18,68,118,168,218,268,318 368 168
e2e_move z "the field" field
sleep 1

clk=$(getconf CLK_TCK)
# utime + stime of /proc/<pid>[/task/<tid>]/stat, in ticks (after the command's closing
# bracket, they are the 12th and 13th fields).
ticks() { sed 's/.*) //' "$1" | awk '{ print $12 + $13 }'; }
t0=$(ticks /proc/$pid/task/$pid/stat) p0=$(ticks /proc/$pid/stat) s0=$(date +%s.%N)
if [ -n "$perfdir" ]; then
  perf record -F 499 --call-graph dwarf,16384 -t "$pid" -o "$perfdir/$road.perf" -- sleep "$seconds" > /dev/null 2>&1
else
  sleep "$seconds"
fi
t1=$(ticks /proc/$pid/task/$pid/stat) p1=$(ticks /proc/$pid/stat) s1=$(date +%s.%N)
screen - 0 field > look.out 2>&1 || { cat look.out; fail "the field was gone by the end of the sample"; }
threads=$(ls /proc/$pid/task | wc -l)
awk -v r="$road" -v t="$((t1 - t0))" -v p="$((p1 - p0))" -v c="$clk" -v a="$s0" -v b="$s1" -v n="$threads" \
  'BEGIN { s = b - a; printf "%-8s main thread %5.1f%% of a core   whole process %5.1f%% (%d threads)   over %.1f s\n", r, 100 * t / c / s, 100 * p / c / s, n, s }'
xdotool keydown Escape
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
xdotool keyup Escape
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
INNER
chmod +x "$dir/inner.sh"

status=0
for road in $roads; do
  mkdir -p "$dir/fb-$road"
  KR_PLATFORM=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KR_SEED=1 KR_MESSAGEBOX_ANSWER=no \
    KR_XVFB_SCREEN=1024x768x24 KR_XVFB_ARGS="-fbdir $dir/fb-$road" root=$root dir=$dir build=$build fb=$dir/fb-$road \
    seconds=$seconds perfdir=$perfdir "$root/scripts/onvirtualdisplay.sh" "$dir/inner.sh" "$road" 2>/dev/null \
    > "$dir/$road.out" || status=1
  grep -v '^seen: ' "$dir/$road.out"
done
exit $status
