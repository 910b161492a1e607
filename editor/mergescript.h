// The merge script: an AviSynth script that stitches the cut version's audio together with
// the pieces of the uncut version's audio that the cut version lacks, on a common time base
// of TickRate ticks per second, and dubs the result onto the uncut video.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "base/tickrate.h"
#include "editor/cutlist.h"
#include "probe/tvideo.h"


// The frame rate rounded to thousandths: nearbyint(fps / 0.001) * 0.001, as a double
// (24000/1001 gives 23.976). Ties go to the even thousandth.
double RoundedRate(double fps);

// False when the rounded rate is 0 (a rate of at most 0.0005) or not finite: such a rate
// gives no time base, and nothing below is defined for it.
bool ValidTimeBase(double fps);

// TickRate / RoundedRate(fps) in extended precision, not rounded (3121.875 at 24 fps).
long double TicksPerFrame(double fps);

// TicksPerFrame(fps) rounded to an integer (ties to even), the per-frame factor of the
// tick positions of cuts and sync pictures. 0 for a rate without a time base.
int64_t RoundedTicksPerFrame(double fps);

// Length of a track in ticks: the product TicksPerFrame(fps) * frameCount rounded once
// (ties to even), so 12 frames at 24 fps give 37462. Exact in 64 bits; the script only
// accepts values that fit 32 bits. 0 for a rate without a time base.
int64_t TrackLengthTicks(double fps, int32_t frameCount);

// Tick of an entry's cut: RoundedTicksPerFrame(CutFps) * (Cut - 1), from the entry's
// stamped rates. The signed 32-bit result; a value beyond that range wraps (the script
// generator refuses such entries instead).
int32_t CutTick(const TSchnitt& e);

// How many ticks the uncut audio is ahead of the cut audio at the entry's sync picture:
// RoundedTicksPerFrame(UncutFps) * UncutSync - RoundedTicksPerFrame(CutFps) * CutSync.
// Signed 32-bit, wrapping like CutTick.
int32_t SyncOffset(const TSchnitt& e);

// "# Erstellt vom Framewright am: <date> / <time>": the current date in the locale's short
// format, read first, then the current time in its long format (hours, minutes, seconds and
// an AM/PM marker where the locale uses one; the time zone that Qt's long format adds is
// left out).
QString MergeScriptHeader(const QLocale& locale = QLocale::system());

// What the merge may do beyond the plain stitching; the defaults give the plain script, byte
// for byte.
struct MergeOptions {
    // Each join becomes an equal-power crossfade over this many milliseconds (0 to 100),
    // centred on it and made from each side's own neighbouring material (the engine's
    // FadeSplice), so that every sample away from the joins stays where the plain script puts
    // it. The script says it in ticks on each side: round(ms × TickRate / 2000), 749 for 20 ms.
    int crossfadeMs = 0;
    // Every uncut piece this many decibels louder (negative: quieter), within ±kMaxGainDb: the
    // uncut source is read through the engine's AmplifydB, its gain written with two
    // decimals ("AmplifydB(WAVSource(\"...\"), 6.02)"). 0 leaves the source line as it is.
    double uncutGainDb = 0.0;
};

constexpr double kMaxGainDb = 40.0;

// The most milliseconds of crossfade MergeOptions takes.
constexpr int kMaxCrossfadeMs = 100;

// One piece of the merged track: ticks first..last of the cut or the uncut track, as its
// Trim line names them; for a cut piece, `parallel` is the uncut tick that shows the picture
// of `first` (first + the entry's offset), so the uncut track's material beside a cut piece is
// ticks parallel..parallel + (last - first).
struct MergePiece {
    bool uncut = false;
    int32_t first = 0, last = 0;
    int64_t parallel = 0;
};

struct MergePlan {
    int32_t cutLength = 0, uncutLength = 0;  // the tracks' lengths in ticks
    std::vector<MergePiece> pieces;          // in the order the script splices them
};

// The pieces MergeScriptBody writes, with their checks and their stamping of the list's
// rates; throws as MergeScriptBody does (bar the options).
MergePlan PlanMerge(const TVideo& cut, const TVideo& uncut, CutList& list);

// Every line of the script after the header line, starting with the empty second line.
// First stamps every entry with CutFps = cut.Fps and UncutFps = uncut.Fps. Reads the cut
// record's AudioFile, Fps and FrameCount and the uncut record's AudioFile, VideoFile, Fps
// and FrameCount; the list is taken in its order, whatever it is. Throws EFwError
// (editor/filelayer.h), with nothing written anywhere, when a frame rate gives no time base,
// when a length, tick, offset or any number of a line does not fit signed 32 bits, or when
// a path holds a double quote or a line break and so cannot stand in the script; a
// crossfade outside 0..kMaxCrossfadeMs or a gain outside ±kMaxGainDb is refused the same way. With a crossfade every
// `clip=clip+Trim(...)` line reads `clip=FadeSplice(clip, Trim(...), <the source the piece
// before comes from>, <the tick it ends before>, <the new piece's source>, <its first tick>,
// <ticks on each side>)`.
QStringList MergeScriptBody(const TVideo& cut, const TVideo& uncut, CutList& list, const MergeOptions& options = {});

// The whole script as bytes: the header line for now, then the body; CR LF after every
// line, the last one included, in the local 8-bit encoding. Throws like MergeScriptBody.
QByteArray MergeScriptText(const TVideo& cut, const TVideo& uncut, CutList& list, const MergeOptions& options = {});

// Writes MergeScriptText to `path`, replacing a file there only once the whole script has
// been written (a failure leaves the previous file and no partial script). Throws EFwError:
// the errors of MergeScriptBody, or the file layer's create and write errors.
void WriteMergeScript(const QString& path, const TVideo& cut, const TVideo& uncut, CutList& list,
                      const MergeOptions& options = {});
