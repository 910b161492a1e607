// Matching the uncut pieces' level to the cut track's: one gain for the whole uncut track,
// from the EBU R128 integrated loudness (libebur128) of both tracks over the picture time they
// share, lowered where it would clip the uncut pieces the merge inserts.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

#include "editor/cutlist.h"
#include "editor/mergescript.h"
#include "probe/tvideo.h"

struct LoudnessMatch {
    // Why nothing was measured.
    enum Failure { None, Unreadable, FormatsDiffer, NoSharedTime, TooQuiet, TooFar, Cancelled } failure = None;
    QString detail;            // Unreadable: the engine's text; TooFar: the difference in dB
    bool ok = false;
    double cutLufs = 0.0;      // the cut track beside its pieces
    double uncutLufs = 0.0;    // the uncut track at the same picture time
    double gainDb = 0.0;       // for MergeOptions::uncutGainDb, within ±kMaxGainDb
    bool lowered = false;      // the gain is below cutLufs - uncutLufs so that no inserted sample clips
    double peak = 0.0;         // the inserted pieces' largest sample with the gain (1.0: full scale)
};

// Measures the cut track over its pieces in the merge (PlanMerge) and the uncut track over the
// ticks beside them, and returns the gain that makes the uncut loudness equal the cut's,
// rounded to hundredths of a decibel as the script writes it; lowered until the uncut pieces'
// sample peak stays at or below full scale. Reads both WAVs through the engine (the samples
// the merge plays). Fails, with nothing changed, when a track cannot be read, the tracks have
// no shared picture time, either is too quiet to measure (below the R128 gate), the rates or
// channels differ, or the gain would exceed ±kMaxGainDb. Throws EFwError as PlanMerge does.
// Blocking (it reads both whole tracks): a window runs it on its job, with copies of the records
// and the list. `progress` receives whole percents of the samples read, rising, on the calling
// thread; `cancel` ends the reading early with the failure Cancelled.
LoudnessMatch MatchLoudness(const TVideo& cut, const TVideo& uncut, CutList& list,
                            const std::function<void(int)>& progress = {}, const std::atomic<bool>* cancel = nullptr);

// A window's preview or export with matched levels, on its job: MatchLoudness, then the merge
// script written to `path` with the gain in place of `options.uncutGainDb` (WriteMergeScript,
// which replaces the file only once the whole script is written). When the match fails nothing
// is written and a file at `path` stays as it was. Returns the match; throws EFwError as
// WriteMergeScript does. `progress` and `cancel` as MatchLoudness's.
LoudnessMatch WriteLevelMatchedScript(const QString& path, const TVideo& cut, const TVideo& uncut, CutList& list,
                                      MergeOptions options, const std::function<void(int)>& progress = {},
                                      const std::atomic<bool>* cancel = nullptr);

// Why `m` failed, for the command line (English) and for a window (German).
QString LoudnessFailureText(const LoudnessMatch& m);
QString LoudnessFailureTextGerman(const LoudnessMatch& m);

// What was done, for a window: "Cut -21,5 LUFS, Uncut -21,7 LUFS: Uncut-Stücke +0,21 dB" and,
// when lowered, "(gesenkt, damit kein eingefügtes Sample übersteuert)".
QString LoudnessMatchTextGerman(const LoudnessMatch& m);

// What was done, for the command line: "loudness: cut -23.1 LUFS, uncut -29.1 LUFS: the uncut
// pieces +6.00 dB" and, when lowered, "(lowered so that no inserted sample clips)".
QString LoudnessMatchText(const LoudnessMatch& m);
