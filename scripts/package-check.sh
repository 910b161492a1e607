#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks what is installed: a staged
# install (DESTDIR) of the tree does the demo job with the installed framewright-cli and its
# installed renderer, the desktop entry and the AppStream data pass their validators, and the
# package declares its dependencies. Usage: scripts/package-check.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j"$(nproc)" --target framewright framewright-cli bepipe mpc framewright-demo >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/framewright_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libffms2 libavformat libavcodec libavutil libswscale libqt6widgets6 libmpv libebur128; do
  if [[ "$depends" != *"$needed"* ]]; then
    echo "package-check: $deb does not depend on $needed: $depends" >&2
    exit 1
  fi
done
# Each package once.
repeated=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)
if [[ -n "$repeated" ]]; then
  echo "package-check: $deb names these more than once in Depends: $repeated" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
bin="$stage/usr/bin"
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin/framewright" --help >/dev/null
for doc in share/man/man1/framewright.1.gz share/man/man1/framewright-cli.1.gz share/doc/framewright/guide.md \
  share/doc/framewright/img/editor.png; do
  [[ -f "$stage/usr/$doc" ]] || { echo "package-check: /usr/$doc is not installed" >&2; exit 1; }
done
"$bin/framewright-cli" --help >/dev/null

# The demo job, as scripts/run.sh does it headless, with the installed programs only.
demo="$work/demo"
"$build/framewright-demo" pair "$demo" >/dev/null
"$bin/framewright-cli" render \
  --script "WavSource(^$demo/cut.wav^).TimeStretch(rate=(100.0*23.976)/25).ConvertAudioTo16bit()" \
  -o "$demo/cut_slow.wav"
"$bin/framewright-cli" script \
  --cut-audio "$demo/cut_slow.wav" --cut-video "$demo/cut.mkv" --cut-fps 23.976 \
  --uncut-audio "$demo/uncut.wav" --uncut-video "$demo/uncut.mkv" \
  --cuts "$demo/cuts.fwc" -o "$demo/merge.avs" --wav "$demo/merged.wav"
# The installed renderer renders what the built one does.
"$build/framewright-cli" script \
  --cut-audio "$demo/cut_slow.wav" --cut-video "$demo/cut.mkv" --cut-fps 23.976 \
  --uncut-audio "$demo/uncut.wav" --uncut-video "$demo/uncut.mkv" \
  --cuts "$demo/cuts.fwc" --wav "$demo/merged_by_build.wav" >/dev/null
cmp "$demo/merged.wav" "$demo/merged_by_build.wav"
# The seamless options: the installed renderer knows the script's fades and gain.
"$bin/framewright-cli" script \
  --cut-audio "$demo/cut_slow.wav" --cut-video "$demo/cut.mkv" --cut-fps 23.976 \
  --uncut-audio "$demo/uncut.wav" --uncut-video "$demo/uncut.mkv" \
  --cuts "$demo/cuts.fwc" --crossfade 20 --match-loudness --wav "$demo/merged_smooth.wav" >/dev/null
"$bin/framewright-cli" probe "$demo/merged.wav"
echo "package-check: $deb built; the staged install did the demo job"
