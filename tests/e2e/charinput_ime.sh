#!/usr/bin/env bash
# The character input with the desktop's input method (tests/e2e/charinput_ime.cpp), on a
# real X display (Xvfb) running ibus with its XIM server and the anthy engine in hiragana:
# with the input method off, z reaches the ring as z; turned on, "k a Space Enter" is
# composed, converted and committed, and the ring takes the word as Shift-JIS (可, the
# first conversion of か); off again, z is z.
#   charinput_ime.sh <charinput_ime executable>
set -u
program=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xprop iconv
e2e_workdir charinputime

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
set -u
. "$E2E_LIB"
e2e_input_method anthy org.freedesktop.ibus.engine.anthy.common input-mode 0 || exit 1
word=$(printf '可' | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n')
"$program" "$word" > program.out 2>&1 &
pid=$!
fail() { echo "FAIL $*"; cat program.out; kill "$pid" 2>/dev/null; wait "$pid"; exit 1; }
# ready <step>: waits up to 60 s for the program to say it waits for that step's keys.
ready() {
  for _ in $(seq 1 600); do
    grep -qx "ready $1" program.out && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the program never waited for the step $1"
}
type_keys() { local k; for k in "$@"; do xdotool key "$k"; sleep 0.3; done; }

ready off
win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | tail -n 1)
[ -n "$win" ] && timeout 10 xdotool windowfocus --sync "$win" 2>/dev/null || fail "the window did not take the focus"
type_keys z
ready on
type_keys k a space Return
ready again
type_keys z
wait "$pid"
status=$?
cat program.out
exit $status
INNER
chmod +x inner.sh

program=$program dir=$dir e2e_on_display run.out 1024x768x24 - ./inner.sh
status=$?
cat run.out
exit $status
