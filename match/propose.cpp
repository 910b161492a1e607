/*
 * Turns two films, with or without a WAV track for each, into a proposed cut list, and words its
 * warnings and its use of the sound. Without both tracks, every picture is printed and compared.
 * With them, a sound map comes first and pictures are read only around its changes; where that
 * cannot be done, every picture is compared after all. Closer looks at fine pictures and at the
 * waveform then work on what is still open, and entries beside unresolved warnings lose confidence
 * last. One VideoProposal is filled along the way; it starts as Failed, so a step that fails only
 * records its error and returns, while Ok and Cancelled are set explicitly.
 */
#include "match/propose.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "decode/video_source.h"
#include "match/finelook.h"
#include "match/soundfirst.h"
#include "match/soundled.h"
#include "match/soundlook.h"
#include "match/soundmap.h"
#include "match/videoprints.h"
#include "match/witness_audio.h"

namespace fw::match {

namespace {

std::string Range(const ProposalWarning& w)
{
    // A single frame reads as "7", a longer range as "7-12"; both ends are inclusive.
    return w.first == w.last ? std::to_string(w.first) : std::to_string(w.first) + "-" + std::to_string(w.last);
}

// A share (0..1) in whole percent; below one percent with one decimal ("0.4"), so that a
// small share does not read as nothing.
std::string Percent(double share)
{
    const double p = share * 100.0;
    // Zero goes the whole-number way and gives "0" rather than "0.0". A share of 0.004 makes p
    // 0.4, which falls through to the one-decimal form below.
    if (p >= 1.0 || p <= 0.0) return std::to_string(int(std::lround(p)));
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, p, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string GermanDecimal(std::string number)
{
    // Replaces every point, so it must be given a bare number and not a sentence: "0.4" becomes
    // "0,4".
    std::replace(number.begin(), number.end(), '.', ',');
    return number;
}

}  // namespace

std::string SecondsText(int64_t frames, double fps)
{
    char buf[64];
    // A rate of zero or less yields 0 seconds instead of a division by zero. One frame at 25 fps
    // gives "0.040"; to_chars ignores the locale, so the separator is a point everywhere.
    const double s = fps > 0.0 ? double(frames) / fps : 0.0;
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

// Both the "warning: " or "note: " prefix of an unsure cut and the capping in ScoreBesideWarnings
// rest on this answer, so moving a kind between the groups also changes how entries are scored.
bool LeavesMaterialUnplaced(const ProposalWarning& w)
{
    switch (w.kind) {
    case ProposalWarning::CutOnly:
    case ProposalWarning::Unmatched:
    case ProposalWarning::Backwards:
    case ProposalWarning::NoSyncPicture:
    case ProposalWarning::Contradicted:
    case ProposalWarning::Unsupported:
    case ProposalWarning::SoundDisagrees:
    case ProposalWarning::SoundContradicts:
        return true;
    case ProposalWarning::UnsureCut:
        // The one kind decided by size: a range of exactly kNoteCutRange frames is still a note,
        // one frame more makes it a warning.
        return w.frames > kNoteCutRange;
    case ProposalWarning::StillSync:
    case ProposalWarning::WeakSync:
    case ProposalWarning::SameNumbers:
    case ProposalWarning::SoundSync:
        return false;
    }
    // Reached only by a value outside the listed kinds. The switch has no default label, so a
    // compiler that checks enum switches can point out a newly added kind here.
    return false;
}

std::string WarningText(const ProposalWarning& w, double cutFps)
{
    // Both ends count, hence the + 1: frames 10 to 34 are 25 frames, "1.000" s at 25 fps. Widening
    // before the subtraction keeps the arithmetic out of 32 bits.
    const int64_t n = int64_t(w.last) - w.first + 1;
    switch (w.kind) {
    case ProposalWarning::CutOnly:
        return "warning: cut frames " + Range(w) + " (" + SecondsText(n, cutFps) +
               " s) show material the uncut version does not have; a cut list cannot place it";
    case ProposalWarning::Unmatched:
        return "warning: cut frames " + Range(w) + " (" + SecondsText(n, cutFps) +
               " s) match no uncut picture; check them";
    // Here frames is a plain count of repeated uncut frames, printed as it is, whereas the offset
    // warnings below read its sign as a direction.
    case ProposalWarning::Backwards:
        return "warning: from cut frame " + std::to_string(w.first) + " the cut version shows " +
               std::to_string(w.frames) + " uncut frames again; a cut list cannot express that";
    case ProposalWarning::NoSyncPicture:
        return "warning: cut frames " + Range(w) +
               " are too short for a sync pair after their cut; no entry was made for them";
    case ProposalWarning::StillSync:
        return "note: cut frames " + Range(w) +
               " are all still or fading; the entry's sync pair shows the same picture, but only the"
               " stretch's edges decide its offset; check the entry";
    case ProposalWarning::WeakSync:
        return "note: the sync picture at cut frame " + std::to_string(w.first) +
               " is not clearly distinct from its neighbours; check the entry";
    // The sign of frames gives the direction and its absolute value the distance: 5 reads "5
    // frames later", -5 reads "5 frames earlier".
    case ProposalWarning::Contradicted:
        return "warning: cut frames " + Range(w) + " fit the uncut pictures " + std::to_string(std::abs(w.frames)) +
               (w.frames > 0 ? " frames later" : " frames earlier") +
               " than their entry says; material is missing or shown twice there, and no entry places it";
    case ProposalWarning::Unsupported:
        return "warning: no picture of cut frames " + Range(w) +
               " pins their offset (still, flat or fading pictures); the entry for them is a guess";
    case ProposalWarning::UnsureCut:
        // The prefix is asked of LeavesMaterialUnplaced rather than decided here, so that the
        // wording cannot drift from the rule that scores the entries.
        return std::string(LeavesMaterialUnplaced(w) ? "warning: " : "note: ") + "the cut could lie anywhere in cut frames " +
               Range(w) + " (" + SecondsText(n, cutFps) + " s of still, flat or fading pictures); check the entry";
    case ProposalWarning::SoundSync:
        return "note: the entry at cut frame " + std::to_string(w.first) + " takes its offset from the sound; the pictures"
               " cannot tell neighbouring frames apart there (they lean " + std::to_string(std::abs(w.frames)) +
               (std::abs(w.frames) == 1 ? " frame " : " frames ") + (w.frames > 0 ? "later" : "earlier") + ")";
    case ProposalWarning::SoundContradicts:
        return "warning: the sound of cut frames " + Range(w) + " fits the uncut track " + std::to_string(std::abs(w.frames)) +
               (w.frames > 0 ? " frames later" : " frames earlier") +
               " than their entry says, and no picture there says otherwise; material is missing or shown twice there,"
               " and no entry places it";
    case ProposalWarning::SoundDisagrees:
        return "warning: the pictures of cut frames " + Range(w) + " fit the uncut pictures " +
               std::to_string(std::abs(w.frames)) + (w.frames > 0 ? " frames later" : " frames earlier") +
               " than the sound says; check the entry for them";
    case ProposalWarning::SameNumbers:
        return "note: the entry at cut frame " + std::to_string(w.first) +
               " has CutSync equal to UncutSync; \"Cut einfügen\" would refuse it, the file and the"
               " merge script take it";
    }
    return "warning: unknown";
}

VideoProposal ProposeCutsForVideos(const std::string& cutVideo, const std::string& uncutVideo, double cutFps,
                                   const ProposeProgress& progress, const std::atomic<bool>* cancel)
{
    // Empty track names send the full overload down its pictures-only path, so both entry points
    // share one implementation.
    return ProposeCutsForVideos(cutVideo, uncutVideo, cutFps, SoundTracks{}, progress, cancel);
}

namespace {

// Progress in per mille, never falling, and the cancel flag, for one run.
struct Run {
    // Held by reference, so a Run must not outlive the callback it was made with.
    const ProposeProgress& progress;
    const std::atomic<bool>* cancel;
    // Starts below zero so that a first report of 0 still gets through.
    int reported = -1;

    void Report(int perMille)
    {
        // Equal and lower values are dropped. Later stages may therefore restart their own scale
        // at a lower figure: the caller simply hears nothing until the old mark is passed.
        if (perMille <= reported) return;
        reported = perMille;
        if (progress) progress(perMille);
    }
    // Relaxed order is enough, as the flag only asks the run to end and no other data is read on
    // the strength of it. A null pointer means the run cannot be cancelled.
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Where the prints leave a cut open or a stretch unpinned, the pictures themselves at a finer
// resolution (match/finelook.h), through the films' sources where they are given (the print
// readers'), else opened again. A film that cannot be opened again now leaves the proposal
// as the prints made it, warnings and all.
void LookCloserAtOpenCuts(const std::string& cutVideo, const std::string& uncutVideo, const Area& cutArea,
                          const Area& uncutArea, Run& run, VideoProposal& result,
                          std::unique_ptr<fw::decode::VideoSource> cutSource = nullptr,
                          std::unique_ptr<fw::decode::VideoSource> uncutSource = nullptr)
{
    // The fine pictures cost access to both films, so they are consulted only for an unsure cut,
    // an unsupported stretch or an entry scoring below kWeakEntry. Otherwise the proposal stays as
    // it is and no film is opened here.
    if (std::none_of(result.proposal.warnings.begin(), result.proposal.warnings.end(),
                     [](const ProposalWarning& w) {
                         return w.kind == ProposalWarning::UnsureCut || w.kind == ProposalWarning::Unsupported;
                     }) &&
        std::none_of(result.proposal.entries.begin(), result.proposal.entries.end(),
                     [](const ProposedEntry& e) { return e.confidence < kWeakEntry; }))
        return;
    try {
        // Each film falls back on its own: a source handed over is used up here, a missing one is
        // opened from its path. The area is the one found for the prints.
        VideoFinePictures cut(cutSource ? std::move(cutSource) : fw::decode::VideoSource::Open(cutVideo), cutArea);
        VideoFinePictures uncut(uncutSource ? std::move(uncutSource) : fw::decode::VideoSource::Open(uncutVideo),
                                uncutArea);
        // Assigned only once LookCloser has returned, so a runtime_error from opening or reading
        // leaves the earlier proposal whole. Other exception types pass through to the caller.
        result.proposal = LookCloser(result.proposal, cut, uncut, run.cancel);
    } catch (const std::runtime_error&) {
    }
}

// Every picture of both films printed and compared, the map (when given, status Ok) correcting
// the pictures' proposal; progress from `from` to `to` per mille.
void CompareEveryPicture(const std::string& cutVideo, const std::string& uncutVideo, double cutFps, const SoundMap* map,
                         Run& run, int from, int to, VideoProposal& result)
{
    VideoPrints prints[2];
    const std::string* paths[2] = {&cutVideo, &uncutVideo};
    // The two decoding passes are nearly all of the work; each counts for half, as the uncut
    // video's length is not known before its pass.
    const int share = (to - from) / 2;
    for (int v = 0; v < 2; ++v) {
        // Each film gets half of the span. From 140 to 1000 the share is 430, so the cut film
        // covers 140 to 570 and the uncut one 570 to 1000.
        run.Report(from + v * share);
        const PrintOutcome r = FingerprintVideo(*paths[v], prints[v], [&](int64_t done, int64_t total) {
            // Progress without a usable total, or with a count outside it, is skipped rather than
            // turned into a nonsensical figure. The product is formed in 64 bits before it is
            // divided.
            if (total > 0 && done >= 0 && done <= total) run.Report(from + v * share + int(done * share / total));
            return !run.Cancelled();
        });
        // Cancelling is tested before failure, so that a run the caller stopped is not reported as
        // an error.
        if (r.status == PrintOutcome::Cancelled || run.Cancelled()) {
            result.status = VideoProposal::Cancelled;
            return;
        }
        // The status is left alone here: it is still the initial Failed.
        if (r.status != PrintOutcome::Ok) {
            result.error = r.error;
            result.failure = r.failure;
            return;
        }
        (v == 0 ? result.cutFromCache : result.uncutFromCache) = r.fromCache;
    }
    result.cutFrames = int64_t(prints[0].frames.size());
    result.uncutFrames = int64_t(prints[1].frames.size());
    // A rate given by the caller wins over the stream's own. It is stored before the map is
    // applied, because the frame times below are derived from it.
    result.cutFps = cutFps > 0.0 ? cutFps : prints[0].Fps();
    result.uncutFps = prints[1].Fps();
    result.proposal = ProposeCuts(prints[0].frames, prints[1].frames, run.cancel);
    // The pictures' own proposal is made first in either case and handed in as the starting point;
    // the map then corrects it.
    if (map && !result.proposal.cancelled && !run.Cancelled())
        result.proposal = ProposeWithSound(prints[0].frames, prints[1].frames, *map,
                                           FrameTimesOf(result.cutFps, result.uncutFps), result.proposal, run.cancel);
    if (!result.proposal.cancelled && !run.Cancelled())
        LookCloserAtOpenCuts(*paths[0], *paths[1], prints[0].area, prints[1].area, run, result);
    // A cancelled step may have left a partial proposal, so it is emptied before the status says
    // Cancelled.
    if (result.proposal.cancelled || run.Cancelled()) {
        result.proposal = {};
        result.status = VideoProposal::Cancelled;
        return;
    }
    result.status = VideoProposal::Ok;
}

// The sound first: both films opened for prints by number (their indexes, no decoding), the
// sound map, then the pictures around its changes, or every picture where that cannot be
// trusted.
// The two tracks opened once for the waveform's looks (match/soundsplit.h, match/soundlook.h);
// both null where either cannot be opened: the map, which reads them itself, has said why.
struct Listening {
    std::unique_ptr<WitnessTrack> cut, uncut;

    explicit Listening(const SoundTracks& sound)
    {
        std::string error;
        cut = WitnessTrack::Open(sound.cutWav, error);
        uncut = WitnessTrack::Open(sound.uncutWav, error);
        // Both tracks or neither: one alone is of no use for comparing, and dropping it lets the
        // bool conversion test a single pointer.
        if (!cut || !uncut) {
            cut.reset();
            uncut.reset();
        }
    }
    explicit operator bool() const { return cut != nullptr; }
};

// Where the pictures leave questions open, the two tracks listened to there (match/
// soundlook.h). Tracks that could not be opened leave them open.
void ListenCloserToOpenPlaces(Listening& tracks, Run& run, VideoProposal& result)
{
    if (!tracks) return;
    // Rates and frame counts are taken from the result, so they must have been filled in before
    // this is called.
    result.proposal = ListenCloser(result.proposal, *tracks.cut, *tracks.uncut,
                                   WitnessRates{result.cutFps, result.uncutFps}, int32_t(result.cutFrames),
                                   int32_t(result.uncutFrames), run.cancel);
    if (run.Cancelled()) {
        result.proposal = {};
        result.status = VideoProposal::Cancelled;
    }
}

void FollowTheSound(const std::string& cutVideo, const std::string& uncutVideo, double cutFps,
                    const SoundTracks& sound, Listening& tracks, Run& run, VideoProposal& result)
{
    // The films' areas are looked for while the sound is mapped, which stops early where one
    // cannot be opened.
    std::atomic<bool> stop{false};
    // The readers keep working while the sound is mapped and share the stop flag with it. The flag
    // is declared before them and so outlives them.
    OpeningPrintReaders opening(cutVideo, uncutVideo, [&run] { return !run.Cancelled(); }, &stop);
    // Only the opening is judged here; the readers themselves are collected after the map. Frame
    // counts and rates are already known at this point, which is what the map needs.
    for (int v = 0; v < 2; ++v) {
        const PrintOutcome& o = opening.begun(v).outcome;
        if (o.status == PrintOutcome::Cancelled || run.Cancelled()) {
            result.status = VideoProposal::Cancelled;
            return;
        }
        if (o.status != PrintOutcome::Ok) {
            result.error = o.error;
            result.failure = o.failure;
            return;
        }
        (v == 0 ? result.cutFromCache : result.uncutFromCache) = o.fromCache;
        // Reports 20 after the cut film and 40 after the uncut one, where the map's own progress
        // takes over.
        run.Report(20 + 20 * v);
    }
    result.cutFrames = opening.begun(0).frames;
    result.uncutFrames = opening.begun(1).frames;
    result.cutFps = cutFps > 0.0 ? cutFps : opening.begun(0).fps;
    result.uncutFps = opening.begun(1).fps;
    // The map is given the local flag and not the caller's, since it has to end for either of two
    // reasons: a cancelled run, passed on by the progress callback, or a film that could not be
    // opened.
    const SoundMap map = MapSoundFiles(
        sound.cutWav, sound.uncutWav, WitnessRates{result.cutFps, result.uncutFps},
        [&](int perMille) {
            // Squeezes the map's 0 to 1000 into 40 to 140, the figure at which the picture stages
            // begin.
            run.Report(40 + perMille / 10);
            if (run.Cancelled()) stop = true;
        },
        &stop);
    // Where the waveform places each change, while the films' areas are still looked for.
    const FrameTimes times = FrameTimesOf(result.cutFps, result.uncutFps);
    // Stays empty when the tracks or the map are not usable; ProposeSoundFirst treats a change
    // without a split as one the waveform has not placed.
    const std::vector<SoundSplit> placed =
        tracks && map.status == SoundMap::Ok ? SplitChanges(*tracks.cut, *tracks.uncut, map, times)
                                             : std::vector<SoundSplit>{};
    std::unique_ptr<PrintReader> readers[2];
    for (int v = 0; v < 2; ++v) {
        PrintOutcome o;
        // The readers are checked before the map's status. A film that fails to open also stops
        // the map, and asking the map first could hide that film's error behind a cancelled map.
        readers[v] = opening.Take(v, o);
        if (o.status == PrintOutcome::Cancelled || run.Cancelled()) {
            result.status = VideoProposal::Cancelled;
            return;
        }
        if (!readers[v]) {
            result.error = o.error;
            result.failure = o.failure;
            return;
        }
    }
    if (map.status == SoundMap::Cancelled || run.Cancelled()) {
        result.status = VideoProposal::Cancelled;
        return;
    }
    if (map.status == SoundMap::Failed) {
        result.error = map.error;
        result.failure = map.failure;
        return;
    }
    // Recorded before the status is judged further, as the text for too little shared sound quotes
    // this share as well.
    result.soundCovered = map.covered;
    // Cancelled and Failed are dealt with above, so what remains is a map without enough shared
    // sound. The readers are let go first because the full comparison goes by the paths, and it
    // gets no map.
    if (map.status != SoundMap::Ok) {
        result.sound = VideoProposal::NoSharedSound;
        readers[0].reset();
        readers[1].reset();
        CompareEveryPicture(cutVideo, uncutVideo, cutFps, nullptr, run, 140, 1000, result);
        return;
    }
    // Holds for both ways that follow: the map leads whether the pictures are read around its
    // changes or all of them are compared.
    result.sound = VideoProposal::SoundLed;
    SoundFirstResult first;
    // Without random access, jumping to the changes is not possible. Only the reason is set, and
    // the code below then falls through to the full comparison.
    if (!readers[0]->randomAccess() || !readers[1]->randomAccess()) {
        first.why = "an MPEG program stream is read only in order";
    } else {
        try {
            // Progress runs from 140 to 1000 here: 500 per mille of this step is reported as 140 +
            // 430 = 570.
            first = ProposeSoundFirst(*readers[0], *readers[1], map, times,
                                      [&](int perMille) { run.Report(140 + perMille * 86 / 100); }, run.cancel, {},
                                      placed);
        } catch (const std::runtime_error& e) {
            // A read error ends the run with the initial Failed status; it does not lead to the
            // full comparison, which would have to read the same films.
            result.failure = fw::ErrorOf(e);
            result.error = result.failure->what();
            return;
        }
    }
    if (first.status == SoundFirstResult::Cancelled || run.Cancelled()) {
        result.status = VideoProposal::Cancelled;
        return;
    }
    if (first.status == SoundFirstResult::Done) {
        result.proposal = std::move(first.proposal);
        // Areas and video sources are taken out before the readers are destroyed, so that the fine
        // look can go on with the opened films instead of opening them again.
        const Area cutArea = readers[0]->area(), uncutArea = readers[1]->area();
        std::unique_ptr<fw::decode::VideoSource> cutSource = readers[0]->TakeVideo();
        std::unique_ptr<fw::decode::VideoSource> uncutSource = readers[1]->TakeVideo();
        readers[0].reset();
        readers[1].reset();
        // The sound first: it answers the cuts it placed from a few seconds of the tracks, where
        // the fine pictures would cost a seek in each film; they look at what it leaves open.
        ListenCloserToOpenPlaces(tracks, run, result);
        if (result.status == VideoProposal::Cancelled) return;
        LookCloserAtOpenCuts(cutVideo, uncutVideo, cutArea, uncutArea, run, result, std::move(cutSource),
                             std::move(uncutSource));
        if (run.Cancelled()) {
            result.status = VideoProposal::Cancelled;
            return;
        }
        result.aroundChanges = true;
        // Counts each picture once, however many looks asked for it. With 1200 of 30000 cut and
        // 1800 of 45000 uncut frames read, the share is 3000 / 75000 = 0.04, worded as "4 %". The
        // floor of 1 rules out a division by zero.
        result.shareRead = double(first.cutRead + first.uncutRead) /
                           double(std::max<int64_t>(1, result.cutFrames + result.uncutFrames));
        result.status = VideoProposal::Ok;
        return;
    }
    // Kept for SoundUseText, which puts it after "every picture was compared, as ".
    result.everyPictureBecause = first.why;
    readers[0].reset();
    readers[1].reset();
    // Starts at 140 again although the attempt above may have reported more; Run swallows the
    // figures until they exceed the earlier mark. The map goes along this time, so the sound still
    // corrects the result.
    CompareEveryPicture(cutVideo, uncutVideo, cutFps, &map, run, 140, 1000, result);
}

// Entries whose stretches meet a warning that leaves material unplaced score at most
// kBesideWarning (pictures only the cut version has aside: they move no entry's offset).
void ScoreBesideWarnings(Proposal& p, int32_t cutFrames)
{
    for (const ProposalWarning& w : p.warnings) {
        if (!LeavesMaterialUnplaced(w) || w.kind == ProposalWarning::CutOnly) continue;
        for (size_t k = 0; k < p.entries.size(); ++k) {
            // An entry's stretch ends one frame before the next entry's cut, and the last one runs
            // to the end of the film. With cuts at 11 and 501, the first stretch is 11 to 500.
            const int32_t end = k + 1 < p.entries.size() ? p.entries[k + 1].cut - 1 : cutFrames;
            ProposedEntry& e = p.entries[k];
            // An inclusive overlap test, so a warning across a cut counts against both sides: with
            // those cuts, frames 480 to 505 lower both entries to at most 0.2. Taking the minimum
            // never raises a score that is already lower.
            if (w.first <= end && e.cut <= w.last) e.confidence = std::min(e.confidence, kBesideWarning);
        }
    }
}

}  // namespace

VideoProposal ProposeCutsForVideos(const std::string& cutVideo, const std::string& uncutVideo, double cutFps,
                                   const SoundTracks& sound, const ProposeProgress& progress,
                                   const std::atomic<bool>* cancel)
{
    VideoProposal result;
    Run run{progress, cancel};
    // A single track counts as none: the pictures decide alone and the sound use stays NoSound.
    if (!sound.cutWav.empty() && !sound.uncutWav.empty()) {
        // Opened once here, so that the sound-led reading and the later look at open places use
        // the same two tracks.
        Listening tracks(sound);
        FollowTheSound(cutVideo, uncutVideo, cutFps, sound, tracks, run, result);
        // Once every picture was compared, and again after the sound-led reading's closer
        // look, whose fine pictures may have raised questions of their own.
        if (result.status == VideoProposal::Ok) ListenCloserToOpenPlaces(tracks, run, result);
    } else
        CompareEveryPicture(cutVideo, uncutVideo, cutFps, nullptr, run, 0, 1000, result);
    if (result.status == VideoProposal::Ok) {
        // Has to come after the last step that can change entries or warnings; a cap set earlier
        // could be lost when a closer look replaces the proposal.
        ScoreBesideWarnings(result.proposal, int32_t(result.cutFrames));
        run.Report(1000);
    }
    return result;
}

std::string SoundUseText(const VideoProposal& run)
{
    const std::string share = std::to_string(int(std::lround(run.soundCovered * 100.0)));
    switch (run.sound) {
    // Leaves the switch for the empty string at the end, which tells the caller there is no line
    // to show.
    case VideoProposal::NoSound: break;
    case VideoProposal::SoundLed:
        // The ending has three forms: the share read around the changes, the reason why every
        // picture was compared, or nothing when no reason was recorded.
        return "sound: the two tracks share sound along " + share + " % of the cut track; it checked every entry" +
               (run.aroundChanges ? "; pictures were read only around its changes (" + Percent(run.shareRead) +
                                        " % of both films)"
                                  : run.everyPictureBecause.empty() ? std::string()
                                                                    : "; every picture was compared, as " + run.everyPictureBecause);
    case VideoProposal::NoSharedSound:
        return "sound: the two tracks share too little sound (" + share +
               " % of the cut track); the pictures alone decided, every frame compared";
    }
    return {};
}

std::string SoundUseTextGerman(const VideoProposal& run)
{
    const std::string share = std::to_string(int(std::lround(run.soundCovered * 100.0)));
    switch (run.sound) {
    case VideoProposal::NoSound: break;
    case VideoProposal::SoundLed:
        // Only the share read passes through GermanDecimal, as it alone can carry a decimal; the
        // covered share is already whole. Unlike the English line, this one gives no reason when
        // every picture was compared.
        return "Ton: Die beiden Tonspuren haben auf " + share + " % der Cut-Tonspur gemeinsamen Ton; er hat jeden Eintrag geprüft" +
               (run.aroundChanges ? ", und nur die Bilder um seine Wechsel wurden gelesen (" + GermanDecimal(Percent(run.shareRead)) +
                                        " % beider Filme)."
                                  : ".");
    case VideoProposal::NoSharedSound:
        return "Ton: Die beiden Tonspuren haben zu wenig gemeinsamen Ton (" + share +
               " % der Cut-Tonspur); allein die Bilder haben entschieden.";
    }
    return {};
}

}  // namespace fw::match
