#!/usr/bin/env bash
# The game's keys on a Japanese desktop whose input method is on, on a real X display
# (Xvfb) under a window manager (openbox): ibus with its XIM server and the anthy engine
# (hiragana), the game started with the settings that route a program's keys through it.
# The game's window takes no input method: every key is the game's. Z, Down, Z on the
# title start a round of normal mode, Z lays a bomb (its flames show), letters typed in the
# round start no composition that would take the keys after them, and a single press of
# Escape ends the program with status 0 and a clean leak report.
# Screenshots go to the directory KR_E2E_KEEP names, if any.
#   play_input_method.sh <game executable> <play_round_check executable> <assets directory>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xwininfo openbox iconv
e2e_workdir inputmethod
mkdir fb
# The stage of play_round.sh, whose enemies keep off the player's corner.
export KR_SEED=1

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run folder>: the run, on a display of its own.
set -u
run=$1
. "$E2E_LIB"
e2e_run_folder "$run"
e2e_window_manager openbox || exit 1
e2e_input_method anthy org.freedesktop.ibus.engine.anthy.common input-mode 0 || exit 1
echo "ibus runs the engine $(ibus engine)"
export KR_MESSAGEBOX_ANSWER=no
"$game" > game.out 2>&1 &
pid=$!
fail() { echo "FAIL $*"; cat game.out; kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1; }
keep() { [ -n "${KR_E2E_KEEP:-}" ] && echo "$KR_E2E_KEEP/ime-$1.png" || echo -; }
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }

e2e_window "$pid" > why.out || fail "$(cat why.out)"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
# Where the client area lies on the screen, inside the window manager's frame (it may
# still move the window after it first shows).
for _ in $(seq 1 60); do
  read -r wx wy _ < <(e2e_window_area "$win")
  [ -n "$wx" ] && screen - 1 "${e2e_title[@]}" 68 > look.out 2>&1 && break
done
e2e_until_seen "the title at ($wx, $wy)" 1 "${e2e_title[@]}" 68
e2e_to_the_field
e2e_key z
# A bomb's fuse is 150 frames, which a loaded machine's sanitized game takes long over.
screen "$(keep flames)" 120 flames 0.1 > look.out 2>&1 || { cat look.out; fail "no bomb burst after Z"; }
echo "seen: the bomb laid by Z bursts"
# Letters an input method would keep as a composition, the start of a conversion (k a
# Space), then one short press of Escape.
for k in k a space; do e2e_key "$k"; done
xdotool keydown Escape
sleep 0.3
xdotool keyup Escape
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "one press of Escape did not end the program"
wait "$pid"
status=$?
[ $status -eq 0 ] || { cat game.out; echo "FAIL the program ended with status $status"; exit 1; }
echo "one Escape ended the program with status 0"
e2e_log_ends_clean . || exit 1
INNER
chmod +x inner.sh

game=$game check=$check assets=$assets dir=$dir \
  e2e_on_display run.out 1024x768x24 "$dir/fb" ./inner.sh "$dir/run"
status=$?
cat run.out
exit $status
