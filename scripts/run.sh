#!/usr/bin/env bash
# Installs what is missing, builds Framewright and runs it on the demo material: a
# generated pair of videos with a known cut list. Prints where the merge script went.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target framewright-cli framewright-demo bepipe

demo="${XDG_CACHE_HOME:-$HOME/.cache}/framewright/demo"
mkdir -p "$demo"
./build/framewright-demo pair "$demo"

./build/framewright-cli script \
  --cut-audio "$demo/cut_slow.wav" --uncut-audio "$demo/uncut.wav" \
  --uncut-video "$demo/uncut.mkv" \
  --cut-fps 23.976 --cut-frames "$(cat "$demo/cut_frames.txt")" \
  --uncut-fps 24000/1001 --uncut-frames "$(cat "$demo/uncut_frames.txt")" \
  --cuts "$demo/cuts.fwc" -o "$demo/merge.avs"
echo "Merge script written to $demo/merge.avs"
