#!/usr/bin/env bash
# Installs what is missing, builds Framewright, makes the demo material if it is not there
# yet (a generated pair of versions of a numbered film with a known cut list), prints where
# its files are and starts the desktop program. Without a display it does the demo job
# headless instead: the merge script and the merged track through framewright-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target framewright framewright-cli framewright-demo bepipe mpc

demo="${XDG_CACHE_HOME:-$HOME/.cache}/framewright/demo"
mkdir -p "$demo"
if [[ ! -f "$demo/cut.mkv" || ! -f "$demo/cut.wav" || ! -f "$demo/uncut.mkv" || ! -f "$demo/uncut.wav" ||
      ! -f "$demo/cuts.fwc" ]]; then
  ./build/framewright-demo pair "$demo"
fi

echo
echo "Demo pair in $demo:"
echo "  Cut Video:    $demo/cut.mkv   (25 fps)"
echo "  Cut Audio:    $demo/cut.wav"
echo "  Uncut Video:  $demo/uncut.mkv (23.976 fps)"
echo "  Uncut Audio:  $demo/uncut.wav"
echo "  Cut list:     $demo/cuts.fwc  (the true one, to compare with or load in the editor)"
echo

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): doing the demo job headless with framewright-cli."

  # The cut version runs at 25 fps (PAL speed-up): slow its audio down to 23.976 first,
  # as the Convert WAV tool does with "PalSpeedDown" without keeping the pitch and "16 Bit"
  # (both tracks must share one format).
  rm -f "$demo/cut_slow.wav"
  ./build/framewright-cli render \
    --script "WavSource(^$demo/cut.wav^).TimeStretch(rate=(100.0*23.976)/25).ConvertAudioTo16bit()" \
    -o "$demo/cut_slow.wav"

  rm -f "$demo/merged.wav"
  ./build/framewright-cli script \
    --cut-audio "$demo/cut_slow.wav" --cut-video "$demo/cut.mkv" --cut-fps 23.976 \
    --uncut-audio "$demo/uncut.wav" --uncut-video "$demo/uncut.mkv" \
    --cuts "$demo/cuts.fwc" -o "$demo/merge.avs" --wav "$demo/merged.wav"

  echo
  echo "Cut list:      $demo/cuts.fwc"
  ./build/framewright-cli cuts --load "$demo/cuts.fwc"
  echo "Merge script:  $demo/merge.avs"
  echo "Merged track:  $demo/merged.wav (plays in sync with $demo/uncut.mkv)"
  exit 0
fi

echo "Starting build/framewright. To start with the four slots filled:"
echo "  build/framewright --cut-video $demo/cut.mkv --cut-audio $demo/cut.wav \\"
echo "                    --uncut-video $demo/uncut.mkv --uncut-audio $demo/uncut.wav"
exec ./build/framewright
