/*
 * Turns the cut finder's confidences and the sound witness's verdicts into short German texts, one
 * note per cut list entry plus a summary line. JudgeEntriesGerman drives it: it runs
 * WitnessCutList on the two WAV files, then hands the verdicts to EntryNotesGerman and
 * HeardSummaryGerman. EntryNotesGerman looks up each entry's confidence by its three frame numbers
 * and joins it with the verdict at the same index, so the verdicts must be in list order. When the
 * sound gives nothing, the same path runs with no verdicts and the confidences remain.
 */
#include "match/entrynotes.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/error.h"
#include "match/witness_audio.h"

namespace fw::match {

namespace {

std::string Signed(int64_t n) { return n > 0 ? "+" + std::to_string(n) : std::to_string(n); }

// The verdict in the column's few characters; the heading says it is the sound's.
std::string VerdictShort(const WitnessVerdict& v)
{
    // A kind not named here would also fall through to "unklar".
    switch (v.kind) {
    case WitnessVerdict::Agrees:
        // Rounding comes before the sign: an error of -0.4 ms becomes integer 0 and reads "0 ms",
        // not "-0 ms".
        return "passt (" + Signed(int64_t(std::nearbyint(v.errorMs))) + " ms)";
    case WitnessVerdict::Disagrees:
        return "nicht: " + std::to_string(v.fittingUncutSync) + " (" + Signed(v.frameDifference) + ")";
    case WitnessVerdict::CannotTell:
        break;
    }
    return "unklar";
}

std::string Joined(const std::string& a, const std::string& b)
{
    // The separator stands only between two texts, so an entry without a confidence shows its
    // verdict alone.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " · " + b;
}

}  // namespace

// The result points into `known` and holds only while that vector is unchanged.
const FinderConfidence* ConfidenceOf(const TSchnitt& entry, const std::vector<FinderConfidence>& known)
{
    for (const FinderConfidence& k : known)
        if (k.cut == entry.Cut && k.cutSync == entry.CutSync && k.uncutSync == entry.UncutSync) return &k;
    return nullptr;
}

std::string ConfidenceGerman(double confidence)
{
    // NaN is caught first: std::clamp would pass it through, and converting it to int is
    // undefined.
    const double c = std::isnan(confidence) ? 0.0 : std::clamp(confidence, 0.0, 1.0);
    // Whole hundredths keep the comma independent of the locale: 0.05 gives 5, so 0 and a padded
    // "05", "0,05".
    const auto hundredths = int(std::nearbyint(c * 100.0));
    const int frac = hundredths % 100;
    return std::to_string(hundredths / 100) + "," + (frac < 10 ? "0" : "") + std::to_string(frac);
}

std::string VerdictGerman(const WitnessVerdict& v)
{
    switch (v.kind) {
    case WitnessVerdict::Agrees:
        return "Ton: passt (" + Signed(int64_t(std::nearbyint(v.errorMs))) + " ms)";
    case WitnessVerdict::Disagrees:
        return "Ton: passt nicht – Bild " + std::to_string(v.fittingUncutSync) + " (" + Signed(v.frameDifference) +
               ")";
    case WitnessVerdict::CannotTell:
        break;
    }
    return "Ton: unklar";
}

std::vector<EntryNote> EntryNotesGerman(const CutList& list, const std::vector<FinderConfidence>& known,
                                        const std::vector<WitnessVerdict>& heard)
{
    // All or nothing: with fewer verdicts than entries none is used, which keeps the indexing
    // below in range.
    const bool withSound = heard.size() >= size_t(list.count());
    std::vector<EntryNote> notes;
    notes.reserve(size_t(list.count()));
    for (int i = 0; i < list.count(); ++i) {
        EntryNote n;
        if (const FinderConfidence* k = ConfidenceOf(list.at(i), known)) {
            n.line = ConfidenceGerman(k->confidence);
            n.detail = "Sicherheit " + n.line;
        }
        if (withSound) {
            n.line = Joined(n.line, VerdictShort(heard[size_t(i)]));
            n.detail = Joined(n.detail, VerdictGerman(heard[size_t(i)]));
        }
        notes.push_back(std::move(n));
    }
    return notes;
}

std::string HeardSummaryGerman(const std::vector<WitnessVerdict>& heard)
{
    int agrees = 0, disagrees = 0, unclear = 0;
    for (const WitnessVerdict& v : heard)
        ++(v.kind == WitnessVerdict::Agrees ? agrees : v.kind == WitnessVerdict::Disagrees ? disagrees : unclear);
    std::string parts;
    // Counts of 3, 0 and 2 give "3 passen, 2 unklar": a zero adds neither text nor comma.
    auto add = [&parts](int n, const char* one, const char* many) {
        if (n == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(agrees, "passt", "passen");
    add(disagrees, "passt nicht", "passen nicht");
    add(unclear, "unklar", "unklar");
    return parts.empty() ? std::string() : "Ton: " + parts;
}

JudgedList JudgeEntriesGerman(const std::string& cutWav, const std::string& uncutWav, const CutList& list,
                              const WitnessRates& rates, const std::vector<FinderConfidence>& known,
                              const std::atomic<bool>* cancel)
{
    JudgedList out;
    ListWitness heard;
    if (cutWav.empty() || uncutWav.empty()) {
        heard.error = fw::Error(fw::ErrorKind::NoWavFile, {}).what();
    } else {
        try {
            heard = WitnessCutList(cutWav, uncutWav, list, rates, {}, cancel);
        } catch (const std::exception& e) {  // memory, mostly: the notes go without sound then
            heard = ListWitness{};
            heard.error = e.what();
        }
    }
    // Checked before the fallback below, so a cancelled run is not reported as unreadable sound.
    if (heard.status == ListWitness::Cancelled) {
        out.status = JudgedList::Cancelled;
        return out;
    }
    if (heard.status == ListWitness::Ok) {
        out.status = JudgedList::Ok;
        out.notes = EntryNotesGerman(list, known, heard.verdicts);
        out.summary = HeardSummaryGerman(heard.verdicts);
        return out;
    }
    // `out.status` is still its initial NoSound here.
    out.notes = EntryNotesGerman(list, known, {});
    // An empty list has no entry to hear, so it gets no complaint in the summary; `error` is still
    // passed on.
    out.summary = list.empty() ? std::string() : "Ton: nicht lesbar";
    out.error = heard.error;
    return out;
}

}  // namespace fw::match
