#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks what is installed: a staged
# install (DESTDIR) of the tree does the demo job with the installed framewright-cli and its
# installed renderer, the desktop entry and the AppStream data pass their validators, the
# package declares its dependencies, carries its copyright file, changelog and guide, and
# lintian finds no error or warning in it but the one named below.
# Usage: scripts/package-check.sh [BUILD_DIR] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j"$(nproc)" --target framewright framewright-cli bepipe mpc framewright-demo >/dev/null
# A package of an earlier version would stand beside the new one.
rm -f "$build"/framewright_*.deb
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

# What remains under lintian, and why (every other tag down to its informational ones fails):
# - initial-upload-closes-no-bugs (warning): the package is built from the project's own
#   sources, not uploaded to Debian, so there is no bug announcing it to close;
# - spelling-error-in-binary Programm, Ressource (info): German words of the German windows.
# (Its note that it runs as root, in a container, is dropped.)
lintian --display-info --fail-on error,warning,info --suppress-tags initial-upload-closes-no-bugs,spelling-error-in-binary "$deb" \
  2> >(grep -v 'running with root privileges is not recommended' >&2) ||
  { echo "package-check: lintian finds errors or warnings in $deb (above)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
bin="$stage/usr/bin"
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin/framewright" --help >/dev/null
for doc in share/man/man1/framewright.1.gz share/man/man1/framewright-cli.1.gz share/doc/framewright/guide.md \
  share/doc/framewright/img/editor.png share/doc/framewright/copyright share/doc/framewright/changelog.Debian.gz; do
  [[ -f "$stage/usr/$doc" ]] || { echo "package-check: /usr/$doc is not installed" >&2; exit 1; }
done
# The copyright file is machine-readable and says that no licence is granted; the changelog's
# first entry is the package's version.
copyright="$stage/usr/share/doc/framewright/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -q '^License: other$' "$copyright" && grep -q 'No licence has been granted yet' "$copyright" ||
  { echo "package-check: $copyright is not the machine-readable file that states no licence" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
first=$(gzip -dc "$stage/usr/share/doc/framewright/changelog.Debian.gz" | head -n1)
[[ "$first" == "framewright ($version) "* ]] ||
  { echo "package-check: the changelog begins \"$first\", the package is $version" >&2; exit 1; }
# The package holds them too.
contents=$(dpkg-deb -c "$deb")
for doc in usr/share/doc/framewright/copyright usr/share/doc/framewright/changelog.Debian.gz \
  usr/share/doc/framewright/guide.md; do
  grep -q " \./$doc\$" <<<"$contents" || { echo "package-check: $deb lacks /$doc" >&2; exit 1; }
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
