#!/usr/bin/env bash
# Installs what is missing, builds Framewright and runs it on the demo material: a
# generated pair of versions of a numbered film with a known cut list. Prints where the
# merge script and the merged track went.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target framewright-cli framewright-demo bepipe

demo="${XDG_CACHE_HOME:-$HOME/.cache}/framewright/demo"
mkdir -p "$demo"
./build/framewright-demo pair "$demo"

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
