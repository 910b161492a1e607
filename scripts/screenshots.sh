#!/usr/bin/env bash
# Makes the user's guide's screenshots (docs/img/*.png) from the real program: runs
# build/framewright under a private Xvfb server on the demo pair, drives it with xdotool and
# saves each window with ImageMagick's import. There is no window manager, so the pictures
# show the windows' contents without a title bar. Needs a built tree (build/ by default:
# scripts/screenshots.sh [BUILD_DIR]).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/img
mkdir -p "$out"
cmake --build "$build" -j"$(nproc)" --target framewright framewright-demo bepipe mpc >/dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d /tmp/framewright-guide.XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number no other server uses.
n=90
while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

demo="$work/Filme"
"$build/framewright-demo" pair "$demo" >/dev/null
mkdir -p "$work/Aufnahmen"
cp "$demo/cut.mkv" "$work/Aufnahmen/Folge 1.mkv"
# The program's single-instance lock, its caches and temporary files stay inside the work
# folder; a German user's locale; no sound card needed; SIGTERM ends the program (the audio
# library would otherwise catch it).
export XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
export LANG=de_DE.UTF-8 SDL_AUDIODRIVER=dummy SDL_NO_SIGNAL_HANDLERS=1
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$TMPDIR"

# The ids of the visible windows, one a line.
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort || true; }
# Waits until a visible window appears that was not in $1 (a list from `visible`) and is
# still there half a second later (a menu closing is not taken); prints its id. With $2 =
# "optional" it prints nothing when none comes within ten seconds; otherwise that fails.
new_window() {
  local before=$1 id
  for _ in $(seq 100); do
    id=$(comm -13 <(echo "$before") <(visible) | tail -n 1)
    if [[ -n "$id" ]]; then
      sleep 0.5
      if visible | grep -qx "$id"; then echo "$id"; return; fi
    fi
    sleep 0.1
  done
  [[ "${2:-}" == optional ]] && return
  echo "screenshots: no new window appeared" >&2
  exit 1
}
# Saves window $1 as $out/$2.png once it is painted and has settled: two pictures taken half
# a second apart agree and show more than a few colours (a window still busy loading shows
# black). A palette keeps the file small where that is smaller.
shot() {
  local prev="$work/prev.png" cur="$work/cur.png"
  rm -f "$prev"
  for _ in $(seq 60); do
    sleep 0.5
    import -window "$1" "$cur"
    if [[ -f "$prev" && $(identify -format %k "$cur") -gt 8 ]] &&
       [[ $(compare -metric AE "$prev" "$cur" null: 2>&1) == 0 ]]; then
      convert "$cur" -strip "$out/$2.png"
      convert "$cur" -strip -colors 128 "PNG8:$work/small.png"
      if [[ $(stat -c %s "$work/small.png") -lt $(stat -c %s "$out/$2.png") ]]; then
        cp "$work/small.png" "$out/$2.png"
      fi
      echo "$out/$2.png: $(stat -c %s "$out/$2.png") bytes"
      return
    fi
    mv "$cur" "$prev"
  done
  echo "screenshots: window $1 never settled for $2" >&2
  exit 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 120 1; }
start() {
  local before
  before=$(visible)
  # Started in the demo folder, so the file dialogs open on its files.
  (cd "$demo" && exec "$build/framewright" "$@") &
  app_pid=$!
  main=$(new_window "$before")
}
stop() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""; }

# Types a path into the file dialog $1 and accepts it.
answer_dialog() {
  xdotool windowfocus --sync "$1"
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  xdotool key Return
  sleep 1
}
# Opens the input window's menu at x $1 and chooses its item number $2.
# The window list from before the menu opened is left in $before.
menu() {
  local popup
  before=$(visible)
  click "$main" "$1" 7
  popup=$(new_window "$before")
  xdotool mousemove --window "$popup" 30 $((10 + 18 * ($2 - 1))) click 1
}

# 1. The input window with the four files, and its file dialog.
start --cut-video "$demo/cut.mkv" --cut-audio "$demo/cut.wav" \
      --uncut-video "$demo/uncut.mkv" --uncut-audio "$demo/uncut.wav"
menu_h=$(( $(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p') - 469 ))
shot "$main" input
before=$(visible)
click "$main" 65 $((68 + menu_h - 16))  # "Video Laden" of "Cut Video"
dialog=$(new_window "$before")
shot "$dialog" filedialog
answer_dialog "$dialog" "$demo/cut.mkv"

# 2. The editor: "Weiter", a cut list loaded, "Cuts suchen" asking before it replaces it.
before=$(visible)
click "$main" 723 $((465 + menu_h - 16))  # "Weiter"
editor=$(new_window "$before")
before=$(visible)
click "$editor" 206 672  # "Cutliste laden"
answer_dialog "$(new_window "$before")" "$demo/cuts.fwc"
before=$(visible)
click "$editor" 206 577  # "Cuts suchen"
question=$(new_window "$before")
shot "$question" question
before=$(visible)
xdotool windowfocus --sync "$question"
xdotool key Return  # "Ja"
# Notes on the proposal, if any, come as one message; it is closed unseen here.
notes=$(new_window "$before" optional)
if [[ -n "$notes" ]]; then
  xdotool windowfocus --sync "$notes"
  xdotool key Return
  sleep 0.5
fi
click "$editor" 300 544 2  # a double-click on the third entry jumps to its sync pair
shot "$editor" editor
# The frame-rate list, opened.
before=$(visible)
click "$editor" 246 400
list=$(new_window "$before")
sleep 0.5
import -window root "$work/root.png"
read -r ex ey < <(xdotool getwindowgeometry "$editor" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
convert "$work/root.png" -crop "300x168+$((ex + 8))+$((ey + 330))" +repage -strip "$out/fpslist.png"
echo "$out/fpslist.png: $(stat -c %s "$out/fpslist.png") bytes"
xdotool key Escape
# "Speichere WAV": its save dialog, then the rendering into the chosen file.
before=$(visible)
click "$editor" 589 672
dialog=$(new_window "$before")
shot "$dialog" savedialog
answer_dialog "$dialog" "$demo/merged.wav"
for _ in $(seq 120); do [[ -s "$demo/merged.wav" ]] && break; sleep 0.5; done
stop

# 3. The two audio tools, opened from the "Tools" menu.
start
menu 61 1  # "Video -> WAV"
tool=$(new_window "$before")
before=$(visible)
click "$tool" 40 24  # "Video"
answer_dialog "$(new_window "$before")" "$work/Aufnahmen/Folge 1.mkv"
shot "$tool" videotowav
stop

start
menu 61 2  # "Convert WAV"
tool=$(new_window "$before")
before=$(visible)
click "$tool" 40 24  # "Öffnen"
answer_dialog "$(new_window "$before")" "$demo/cut.wav"
click "$tool" 214 140  # "16 Bit"
click "$tool" 110 255  # "PalSpeedDown"
click "$tool" 192 256  # its "Tonhöhe beibehalten", unticked
shot "$tool" convertwav
stop
