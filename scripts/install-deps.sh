#!/usr/bin/env bash
# Installs the Debian packages the game, the tests, the fuzz targets and the benchmarks
# need. Quick when everything is present; works as root or through sudo.
#   scripts/install-deps.sh play   what building and running the game needs (./play.sh)
#   scripts/install-deps.sh        that and what the tests, the fuzz targets and the
#                                  benchmarks need (./test.sh, scripts/tsan.sh,
#                                  scripts/fuzz.sh, CI)
set -euo pipefail

PLAY=(
  g++ cmake make pkg-config
  libsdl2-dev libx11-dev
  libmpg123-dev libvorbis-dev libogg-dev libtheora-dev libfluidsynth-dev timgm6mb-soundfont
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  # glyphs: FreeType and the IPA Gothic faces the font layer maps every face name to
  libfreetype-dev fonts-ipafont-gothic
  # the start-up question draws with X core fonts (the misc fixed fonts hold the kana and
  # kanji)
  xfonts-base
  # ./play.sh --xvfb: a virtual display for a machine without a desktop
  xvfb
  # the game's window on Wayland itself takes its title bar and border from libdecor,
  # which draws them through this plugin (a package it only recommends)
  libdecor-0-plugin-1-cairo
)
CHECKS=(
  googletest libgtest-dev libbenchmark-dev
  # the fuzz targets: clang's libFuzzer and sanitizer runtimes
  clang libclang-rt-dev
  # the end-to-end tests type with xdotool, find the start-up question with xprop, take
  # its screenshot with xwd and write it as PNG, and tell their run's X server by its
  # process (ps)
  xdotool x11-utils x11-apps netpbm procps
  # and read the pointer the X server shows over the game's window through XFixes
  libxfixes-dev
  # and count the frames the game's window shows through the X server's damage extension
  libxdamage-dev
  # the text benchmark's reference: SDL_ttf on the same face
  libsdl2-ttf-dev
  # window managers the end-to-end tests put the game under: openbox (click to focus) and
  # twm (focus follows the pointer)
  openbox twm
  # and those a session's desktop may have just started or that size the window
  # themselves: fluxbox, xfwm4 (under its own session bus), matchbox; wmctrl asks them to
  # close a window as their close button does
  fluxbox xfwm4 dbus-daemon matchbox-window-manager wmctrl
  # two monitors side by side: Xorg's dummy driver with two heads, set by xrandr (Xvfb has
  # one head only), and i3, which opens a window on the monitor the pointer is on
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils i3-wm
  # a Japanese input method running on the player's desktop: ibus with its Japanese engine
  # (python3-gi, which the engine is written against), and gsettings to put it in hiragana
  ibus ibus-anthy python3-gi libglib2.0-bin
  # sound fixtures of the tests and fuzz seeds: an ADPCM coder that is not ours, an MP3 encoder
  sox libmp3lame-dev
  # a Wayland desktop the end-to-end tests put the game on, in a window of a virtual X
  # display: weston, with Xwayland for the X road; xauth makes the key of an X display
  # that refuses the game
  weston xwayland xauth
  # the sound servers desktops run, each of the test's own with a null sink, which the
  # end-to-end tests stop, freeze, suspend and list (pactl) and record (parec): PulseAudio,
  # and PipeWire with its PulseAudio service and session manager (under a session bus)
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
)

case "${1:-all}" in
  play) PACKAGES=("${PLAY[@]}") ;;
  all) PACKAGES=("${PLAY[@]}" "${CHECKS[@]}") ;;
  *) echo "usage: $0 [play]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
install() { "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
if ! install; then
  "${SUDO[@]}" apt-get update
  install
fi
