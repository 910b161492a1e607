// The whole proposal from two video files: fingerprint both (the cut one first), align them,
// and the texts that explain the proposal's warnings. The command line and the editor's
// "Cuts suchen" both run this, so they propose and explain the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "match/align.h"
#include "match/witness.h"

namespace fw::match {

struct VideoProposal {
    enum Status { Ok, Cancelled, Failed } status = Failed;
    std::string error;              // with Failed: what went wrong, naming the file
    std::optional<fw::Error> failure;  // the same with its kind (base/error.h), for its German
    Proposal proposal;              // with Ok; entries may still be empty (nothing in common)
    double cutFps = 0.0;            // the rate the warnings' seconds are counted in
    double uncutFps = 0.0;          // the uncut stream's rate
    int64_t cutFrames = 0, uncutFrames = 0;
    bool cutFromCache = false, uncutFromCache = false;
    // The audio witness's verdict on each entry, in their order, once HearProposal (match/
    // hearing.h) has run; empty before.
    std::vector<WitnessVerdict> heard;
    // How the two sound tracks were used: not given; leading (match/soundled.h: the entries
    // follow the sound, the pictures fix the frames); or given but sharing too little sound
    // (the pictures alone decided, as without them).
    enum SoundUse { NoSound, SoundLed, NoSharedSound } sound = NoSound;
    double soundCovered = 0.0;  // the share of the cut track the sound map placed
    // With SoundLed: whether only the pictures around the sound's changes were read (match/
    // soundfirst.h) and the share of both films' pictures that was; else why every picture
    // was compared.
    bool aroundChanges = false;
    double shareRead = 1.0;
    std::string everyPictureBecause;
};

constexpr double kBesideWarning = 0.2;

// The two WAV tracks of a proposal; both empty: the pictures alone.
struct SoundTracks {
    std::string cutWav, uncutWav;
};

// Done so far in per mille of the whole run (0..1000, never falling). Called on the calling
// thread, only when the value changed.
using ProposeProgress = std::function<void(int perMille)>;

// Fingerprints `cutVideo`, then `uncutVideo` (see FingerprintVideo), then aligns them.
// `cutFps` > 0 overrides the cut stream's rate (only the warnings' seconds depend on it).
// An entry whose stretch (from its Cut to the next entry's) meets a warning that leaves
// material unplaced, but for pictures only the cut version has, scores at most
// kBesideWarning: the warning may lie in its stretch.
// `cancel`, when given, may be set from any thread; the run then ends soon with Cancelled.
// Blocking and free of widgets: the editor runs it on a worker thread.
VideoProposal ProposeCutsForVideos(const std::string& cutVideo, const std::string& uncutVideo, double cutFps,
                                   const ProposeProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The same with the two WAV tracks: their sound map (match/soundmap.h) leads and the pictures
// decide each change's frame (match/soundled.h), at the rates cutFps (or the cut stream's)
// and the uncut stream's. The pictures are read only around the sound's changes where that
// can be trusted (match/soundfirst.h), else every one. Without shared sound the pictures
// alone decide (`sound` says NoSharedSound). Failed, naming the file, when a track cannot be
// read.
VideoProposal ProposeCutsForVideos(const std::string& cutVideo, const std::string& uncutVideo, double cutFps,
                                   const SoundTracks& sound, const ProposeProgress& progress = {},
                                   const std::atomic<bool>* cancel = nullptr);

// One line on how the sound was used, or empty when it was not given: "sound: ..." for the
// command line; the German for the editor.
std::string SoundUseText(const VideoProposal& run);
std::string SoundUseTextGerman(const VideoProposal& run);

// One line explaining `w`, starting with "warning: " (material the list cannot place) or
// "note: " (an entry to check); seconds are counted at `cutFps`, three decimals, no locale.
std::string WarningText(const ProposalWarning& w, double cutFps);
// The same in German, for the editor: "Warnung: " or "Hinweis: ", seconds with a decimal
// comma.
std::string WarningTextGerman(const ProposalWarning& w, double cutFps);
// One line per entry with its confidence, two decimals with a comma ("0,68"), and, where the
// sound was heard, its verdict as the notes beside the editor's list word it in full
// ("Ton: passt (+2 ms)", "Ton: passt nicht – Bild 205 (+5)", "Ton: unklar"; match/entrynotes.h),
// under a German heading; for the editor's message after a proposal was taken:
//   "Cut 1 [CutSync: 11 = UncutSync: 59]: 0,68, Ton: passt (+2 ms)"
std::string ConfidenceSummaryGerman(const VideoProposal& run);

// Whether `w` leaves cut material the proposed list does not place ("warning:" lines).
bool LeavesMaterialUnplaced(const ProposalWarning& w);

// frames / fps in seconds with three decimals, "." as separator ("?" when it cannot be
// written); 0 fps gives "0.000". 25 frames at 25 fps: "1.000".
std::string SecondsText(int64_t frames, double fps);

}  // namespace fw::match
