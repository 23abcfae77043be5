#!/usr/bin/env bash
# The game on a real X display (Xvfb) with a sound server of the test's own, as a desktop
# runs one (lib.sh's e2e_sound_server: a null sink named null, a runtime folder of its
# own), heard from that sink's monitor. The game starts on its own choice of output (no
# SDL_AUDIODRIVER) unless a run says otherwise. Every run ends with Escape (or a TERM),
# status 0, Log.txt's end lines and an empty leak report.
#   names      the game's stream is named after it in the server's list (application and
#              stream); with PipeWire, also on SDL's pipewire driver.
#   returns    the game's title music is heard. The server goes and comes back, and
#              the music is heard again each time: with PulseAudio, stopped by TERM, then
#              killed, then its null sink unloaded and loaded again; with PipeWire (and
#              its PulseAudio service), stopped by TERM, once with the game on its own
#              choice and once on SDL's pipewire driver. Each loss is said once on the
#              terminal and in Log.txt, and each return in Log.txt.
#   frozen     the sound server stands still (STOP): Escape, and with PulseAudio a TERM
#              in a second run, end the game within 5 s (or, on a build whose every end
#              takes longer, ThreadSanitizer's, within 3 s more than Escape took in a
#              first run with the server at ease); Log.txt says that the sound output did
#              not close in time.
#   suspended  (PulseAudio) music off (HiScore.dat), in a round: the sink is suspended, a
#              bomb is laid and bursts, and the sink resumes: the recording from the
#              resume on is silent until a second bomb, whose sound is heard. The sounds
#              started while nothing could be heard are dropped, not played late.
#   none       no sound server at all and no sound card (an empty ALSA configuration):
#              the start says in one line on the terminal that no output opened, naming
#              PulseAudio, PipeWire and ALSA with their reasons; Log.txt says it too, and
#              lists no ALSA output as a device.
#   play_sound_server.sh <game executable> <play_round_check executable> <assets directory>
#                        <pulseaudio|pipewire|-> <run>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
kind=$4 run=$5
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool iconv
e2e_workdir soundserver
mkdir fb
[ "$kind" = - ] || e2e_sound_server "$kind" > why.out || { cat why.out; exit 1; }

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run> <folder> [SDL audio driver]: one run of the game in the fresh folder.
set -u
run=$1 driver=${3:-}
. "$E2E_LIB"
e2e_run_folder "$2"
export KR_MESSAGEBOX_ANSWER=no
if [ "$run" = suspended ]; then
  printf '\x32\0\0\0\x01\0\0\0\0\0\0\0\x01\0\0\0' > HiScore.dat  # music off
  # The round play_round.sh plays: the enemies keep off the player's corner meanwhile, and
  # make no sound of their own.
  export KR_SEED=1
fi
if [ -n "$driver" ]; then export SDL_AUDIODRIVER=$driver; else unset SDL_AUDIODRIVER; fi
"$game" > game.out 2> game.err &
pid=$!
fail() {
  echo "FAIL $run${driver:+ ($driver)}: $*"; cat game.out game.err
  xdotool keyup Escape 2>/dev/null
  [ -n "${sound:-}" ] && e2e_sound_signal CONT  # a frozen server would hold the end
  kill "$pid" 2>/dev/null; wait "$pid"; e2e_log_tail .; exit 1
}
e2e_window "$pid" > why.out || fail "$(cat why.out)"

# playing <when>: the game's stream on the server within 60 s.
playing() {
  e2e_sound_stream "$pid" 60 || fail "no stream of the game's $1"
  echo "the game's stream $1"
}
# heard <what>: the sink plays something loud within 30 s of recording.
heard() {
  local at
  e2e_sound_record heard.raw
  for _ in $(seq 1 60); do
    sleep 0.5
    at=$(e2e_sound_seconds heard.raw)
    "$check" heard heard.raw 0 "$at" loud > look.out 2>&1 && break
  done
  e2e_sound_recorded
  "$check" heard heard.raw 0 "$at" loud > look.out 2>&1 || { cat look.out; fail "the game is not heard $1"; }
  echo "heard: $1"
}
# said_lost <n>: the terminal has said n losses, within 30 s.
said_lost() {
  for _ in $(seq 1 300); do
    [ "$(grep -c '^The sound output was lost (' game.err)" -ge "$1" ] && { echo "said lost ($1)"; return 0; }
    sleep 0.1
  done
  fail "the loss of the sound output is not said ($1)"
}
# ends_clean <what> <how>: Escape or a TERM ends the game with status 0 and Log.txt's end.
ends_clean() {
  local status start ms
  if [ "$2" = term ]; then
    start=$(date +%s%N)
    kill -TERM "$pid"
  else
    e2e_focus "$pid" > why.out || fail "$(cat why.out)"
    start=$(date +%s%N)
    xdotool keydown Escape
  fi
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  ms=$((($(date +%s%N) - start) / 1000000))
  xdotool keyup Escape 2>/dev/null
  kill -0 "$pid" 2>/dev/null && fail "$2 did not end the program within 30 s $1"
  wait "$pid"
  status=$?
  echo "$2 ended the game with status $status in $ms ms $1"
  [ $status -eq 0 ] || fail "status $status"
  e2e_log_ends_clean . || fail "Log.txt's end"
  ended_ms=$ms
}
# log_count <text>: how many lines of Log.txt hold the text.
log_count() { iconv -f CP932 -t UTF-8 Log.txt | grep -cF "$1"; }

case $run in
  names)
    playing "at the start"
    names=$(grep -E '(application|media)\.name = ' <<<"$stream" | sed 's/^[[:space:]]*//' | sort | tr '\n' ' ')
    echo "named: $names"
    [ "$names" = 'application.name = "Kestr" media.name = "Kestr" ' ] || fail "the game's stream is not named after it"
    ends_clean "" escape
    ;;
  returns)
    playing "at the start"
    heard "at the start"
    losses=0
    for how in TERM KILL sink; do
      [ "$sound" = pipewire ] && [ "$how" != TERM ] && continue
      losses=$((losses + 1))
      if [ "$how" = sink ]; then
        pactl unload-module module-null-sink || fail "the sink's module did not unload"
      else
        e2e_sound_stop "$how"
      fi
      said_lost $losses
      sleep 3  # away for a while: the game asks again meanwhile, and says nothing more
      if [ "$how" = sink ]; then
        pactl load-module module-null-sink sink_name=null > /dev/null || fail "the sink's module did not load"
      else
        e2e_sound_start > why.out || fail "$(cat why.out)"
      fi
      playing "after the server's return ($how)"
      heard "after the server's return ($how)"
    done
    [ "$(grep -c '^The sound output was lost (' game.err)" -eq $losses ] || fail "not one line on the terminal for each loss"
    ends_clean "" escape
    for line in "サウンドの出力先を失いました" "サウンドの出力を再開しました"; do
      [ "$(log_count "$line")" -eq $losses ] || fail "Log.txt does not have \"$line\" $losses times"
    done
    ;;
  ease)
    playing "at the start"
    ends_clean "with the server at ease" escape
    echo "$ended_ms" > "$dir/ease.ms"
    ;;
  frozen)
    playing "at the start"
    e2e_sound_signal STOP
    sleep 1  # the game runs on meanwhile
    ends_clean "with the server frozen" "${ending:-escape}"
    e2e_sound_signal CONT
    limit=$(($(cat "$dir/ease.ms") + 3000))
    [ $limit -ge 5000 ] || limit=5000
    [ "$ended_ms" -le $limit ] || fail "the end took $ended_ms ms, more than $limit ms"
    [ "$(log_count "サウンドの出力が時間内に閉じませんでした")" -eq 1 ] || fail "Log.txt does not say that the output did not close in time"
    ;;
  suspended)
    e2e_focus "$pid" > why.out || fail "$(cat why.out)"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    wx=$X wy=$Y
    screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }
    playing "at the start"
    e2e_until_seen "the title" 60 "${e2e_title[@]}" 68
    e2e_to_the_field
    pactl suspend-sink null 1 || fail "the sink did not suspend"
    e2e_key z
    e2e_until_seen "the first bomb's flames while the sink is suspended" 120 flames 0.1
    sleep 1
    # The recording starts with the sink's resume.
    e2e_sound_record resumed.raw
    pactl suspend-sink null 0 || fail "the sink did not resume"
    for _ in $(seq 1 300); do awk -v s="$(e2e_sound_seconds resumed.raw)" 'BEGIN { exit !(s >= 2.5) }' && break; sleep 0.1; done
    lay=$(e2e_sound_seconds resumed.raw)
    echo "the second bomb at $lay s of the recording"
    e2e_key z
    for _ in $(seq 1 300); do awk -v s="$(e2e_sound_seconds resumed.raw)" -v l="$lay" 'BEGIN { exit !(s >= l + 2.5) }' && break; sleep 0.1; done
    e2e_sound_recorded
    ok=1
    "$check" heard resumed.raw 0 "$(awk -v l="$lay" 'BEGIN { print l - 0.2 }')" silent || ok=0
    "$check" heard resumed.raw "$(awk -v l="$lay" 'BEGIN { print l - 0.1 }')" "$(awk -v l="$lay" 'BEGIN { print l + 1.5 }')" onset || ok=0
    [ -n "${KR_E2E_KEEP:-}" ] && cp resumed.raw "$KR_E2E_KEEP/suspended-resumed.raw"
    [ $ok = 1 ] || fail "what the sink played from its resume on"
    ends_clean "" escape
    ;;
  none)
    for _ in $(seq 1 300); do
      line=$(grep '^No sound output could be opened (' game.err) && break
      sleep 0.1
    done
    for name in "PulseAudio: " "PipeWire: " "ALSA: "; do
      grep -qF "$name" <<<"$line" || fail "the start's line does not name $name: $(cat game.err)"
    done
    echo "said: $line"
    ends_clean "" escape
    log=$(iconv -f CP932 -t UTF-8 Log.txt)
    grep -F "サウンドデバイスを開けませんでした" <<<"$log" | grep -qF "PipeWire: " || fail "Log.txt does not name the outputs tried"
    if grep -F "モジュール名" <<<"$log" | grep -qi "alsa"; then fail "Log.txt lists an ALSA output: $(grep -F "モジュール名" <<<"$log")"; fi
    ;;
esac
INNER
chmod +x inner.sh

# one <folder> [driver] [how it ends]: a run of the game on a display of its own.
one() {
  e2e_on_display "$1.out" 1024x768x24 "$dir/fb" env game="$game" check="$check" assets="$assets" dir="$dir" \
    ending="${3:-}" ./inner.sh "$run" "$dir/$1" "${2:-}"
  local status=$?
  cat "$1.out"
  [ $status -eq 0 ] || exit 1
}

case $run in
  names | returns)
    one desktop
    [ "$kind" = pipewire ] && one pipewire-driver pipewire
    ;;
  frozen)
    run=ease one ease
    one escape
    if [ "$kind" = pulseaudio ]; then
      e2e_sound_stop KILL
      e2e_sound_start > why.out || { cat why.out; exit 1; }
      one term "" term
    fi
    ;;
  suspended) one round ;;
  none)
    # Nothing to find: no server in the test's runtime folder, none named, and an ALSA
    # that knows no device.
    : > "$dir/alsa.conf"
    export ALSA_CONFIG_PATH=$dir/alsa.conf PULSE_SERVER=unix:$XDG_RUNTIME_DIR/none
    one silent
    ;;
  *) echo "no run $run"; exit 2 ;;
esac
exit 0
