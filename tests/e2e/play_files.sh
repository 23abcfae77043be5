#!/usr/bin/env bash
# The game's own files as a player's disk can hold them, on a real X display (Xvfb), each
# run in a fresh folder on a virtual display of its own:
#   clean      no HiScore.dat: the round's heads-up line shows the hi score 50, kept as the
#              picture the damaged runs must match
#   random     16 random bytes (the hi score field negative, reach 7)
#   negative   a hi score of -7 with sane other fields
#   large      1 MiB of random bytes
#              each: the heads-up line shows 50, as without a file, Log.txt names
#              HiScore.dat as damaged, and the file is unchanged after the run
#   readonly   a sound HiScore.dat made mode 444: the options' save shows that it failed,
#              the terminal and the log say why, the file keeps its bytes and its mode
#   cutsong    dancers7.mid cut to 100 bytes
#   cuteffect  bom09.wav cut to 100 bytes
#              each: the program ends at start within 20 s with a failure status, the
#              file named on the terminal and in Log.txt
# Screenshots go to the directory KR_E2E_KEEP names, if any.
#   play_files.sh <game executable> <play_round_check executable> <assets directory>
set -u
game=$(realpath "$1")
check=$(realpath "$2")
assets=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
e2e_need Xvfb xdotool xwd xwdtopnm pnmcut ppmhist iconv od cmp
e2e_workdir files
mkdir fb

# The hi score field of the damaged files: 16 bytes once drawn at random (the field reads
# -625539920), and a negative score whose other fields are sane.
random16='\xb0\x91\xb6\xda\x07\x00\x00\x00\x4e\x2a\x01\x8c\x1d\xf3\x00\x5b'
negative='\xf9\xff\xff\xff\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00'

cat > inner.sh <<'INNER'
#!/usr/bin/env bash
# inner.sh <run folder> <kind>: one run of the game in a fresh folder.
set -u
run=$1 kind=$2
. "$E2E_LIB"
e2e_run_folder "$run"
export KR_MESSAGEBOX_ANSWER=no
fail() {
  echo "FAIL $*"
  cat err.txt 2>/dev/null
  xdotool keyup Escape 2>/dev/null
  kill "$pid" 2>/dev/null
  wait "$pid"
  e2e_log_tail .
  exit 1
}

case $kind in
  random) printf "$random16" > HiScore.dat ;;
  negative) printf "$negative" > HiScore.dat ;;
  large) head -c 1048576 /dev/urandom > HiScore.dat ;;
  readonly) printf '\xd2\x04\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00' > HiScore.dat
            chmod 444 HiScore.dat ;;
  cutsong) head -c 100 "$assets/dancers7.mid" > dancers7.mid ;;
  cuteffect) head -c 100 "$assets/bom09.wav" > bom09.wav ;;
esac
[ -f HiScore.dat ] && cp -p HiScore.dat "$dir/$kind.before"

if [ "$kind" = cutsong ] || [ "$kind" = cuteffect ]; then
  file=$([ "$kind" = cutsong ] && echo dancers7.mid || echo bom09.wav)
  timeout 20 "$game" > out.txt 2> err.txt
  status=$?
  cat err.txt
  [ $status -ne 0 ] && [ $status -ne 124 ] || { echo "FAIL the program ended with status $status"; exit 1; }
  grep -qF "The game's file $file is missing from $(pwd -P) (the folder it was started in) or cannot be loaded." err.txt ||
    { echo "FAIL no line names $file"; exit 1; }
  iconv -f CP932 -t UTF-8 Log.txt | grep -qF "ゲームのファイル $file がないか" || { echo "FAIL Log.txt does not name $file"; exit 1; }
  echo "ok   the program ended at start with status $status, naming $file"
  exit 0
fi

"$game" > out.txt 2> err.txt &
pid=$!
e2e_window "$pid" > why.out || fail "$(cat why.out)"
e2e_focus "$pid" > why.out || fail "$(cat why.out)"
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
screen() { "$check" screen "$dir/fb/Xvfb_screen0" "$wx" "$wy" "$assets" "$@"; }
e2e_until_seen "the title" 60 "${e2e_title[@]}" 68

if [ "$kind" = readonly ]; then
  e2e_save_walk files-save
  [ "$save_said" = failed ] || fail "the save screen does not say that the save failed"
  echo "ok   the save screen says that the save failed"
else
  # Normal mode for one player: the round's heads-up line, "ハイスコア　" and the hi score
  # with the blank after it, 50 taking the 128 pixels from x 10.
  e2e_to_the_field
  e2e_keep "files-hud-$kind"
  if [ "$kind" = clean ]; then
    # Two looks alike, so that no look caught in a present is kept.
    for _ in $(seq 1 50); do
      e2e_cut 10 8 128 20 > a.ppm; sleep 0.1; e2e_cut 10 8 128 20 > b.ppm
      cmp -s a.ppm b.ppm && break
    done
    cmp -s a.ppm b.ppm || fail "the heads-up line never held still"
    cp a.ppm "$dir/hiscore50.ppm"
    echo "ok   the heads-up line kept"
  else
    shown=
    for _ in $(seq 1 50); do
      e2e_cut 10 8 128 20 > a.ppm
      cmp -s a.ppm "$dir/hiscore50.ppm" && { shown=1; break; }
      sleep 0.1
    done
    [ -n "$shown" ] || fail "the heads-up line does not show the hi score 50"
    echo "ok   the heads-up line shows the hi score 50"
  fi
fi

e2e_escape_ends "$pid" > why.out || fail "$(cat why.out)"
INNER
chmod +x inner.sh

status=0
for kind in clean random negative large readonly cutsong cuteffect; do
  game=$game check=$check assets=$assets dir=$dir random16=$random16 negative=$negative \
    e2e_on_display "$kind.out" 1024x768x24 "$dir/fb" ./inner.sh "$dir/$kind" "$kind"
  s=$?
  cat "$kind.out"
  [ $s -eq 0 ] || { echo "FAIL the $kind run"; status=1; [ "$kind" = clean ] && exit 1; continue; }
  run=$dir/$kind
  case $kind in
    random|negative|large)
      cmp -s "$run/HiScore.dat" "$kind.before" || { echo "FAIL the $kind HiScore.dat was changed"; status=1; }
      iconv -f CP932 -t UTF-8 "$run/Log.txt" | grep -F "HiScore.dat が壊れています" ||
        { echo "FAIL Log.txt does not name HiScore.dat as damaged"; status=1; }
      ;;
    clean)
      [ ! -e "$run/HiScore.dat" ] || { echo "FAIL a HiScore.dat appeared without a save"; status=1; } ;;
    readonly)
      cmp -s "$run/HiScore.dat" readonly.before || { echo "FAIL the read-only HiScore.dat was changed"; status=1; }
      mode=$(stat -c %a "$run/HiScore.dat")
      [ "$mode" = 444 ] || { echo "FAIL the read-only HiScore.dat has mode $mode"; status=1; }
      grep -qF "Saving HiScore.dat failed (the file is read-only)" "$run/err.txt" ||
        { echo "FAIL the terminal does not say why the save failed:"; cat "$run/err.txt"; status=1; }
      iconv -f CP932 -t UTF-8 "$run/Log.txt" | grep -F "HiScore.dat の保存に失敗しました（書き込み禁止のファイルです）" ||
        { echo "FAIL Log.txt does not say why the save failed"; status=1; }
      [ ! -e "$run/HiScore.dat.tmp" ] || { echo "FAIL a temporary was left"; status=1; }
      ;;
  esac
  e2e_log_ends_clean "$run" || status=1
done
[ $status -eq 0 ] && echo "ok   every run"
exit $status
