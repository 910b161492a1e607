// What the editor shows beside each cut list entry: how sure the cut finder was of it, for as
// long as the entry is the one the finder made, and what the audio witness (match/witness.h)
// says about it. The texts are German, numbers with a decimal comma; the list's captions and
// the cut list file are not touched: the finder's confidences are kept apart from the list,
// keyed by an entry's three frame numbers.
//
// Plain functions: the editor runs JudgeEntriesGerman on a worker thread and shows its texts;
// the tests call all of them directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "match/witness.h"

namespace fw::match {

// The finder's confidence (0..1) in the entry it made with these three numbers. An entry the
// user changed, or made, has other numbers and so no confidence.
struct FinderConfidence {
    int32_t cut = 0, cutSync = 0, uncutSync = 0;
    double confidence = 0.0;
};

// The confidence that belongs to `entry`: the first of `known` with its Cut, CutSync and
// UncutSync; nullptr when there is none.
const FinderConfidence* ConfidenceOf(const TSchnitt& entry, const std::vector<FinderConfidence>& known);

// Two decimals with a decimal comma, from the confidence clamped to 0..1 times 100 rounded to
// nearest (ties to even): 0.82 gives "0,82", 0.125 gives "0,12", 1.5 gives "1,00"; a value
// that is not a number gives "0,00".
std::string ConfidenceGerman(double confidence);

// The verdict as the editor words it in full:
//   Agrees:     "Ton: passt (+2 ms)"   whole milliseconds rounded to nearest (ties to even), signed;
//               0 has no sign: "Ton: passt (0 ms)"
//   Disagrees:  "Ton: passt nicht – Bild 1234 (+5)"   the uncut frame the sound fits, and
//               how many frames that lies after (+) or before (−, written "-") UncutSync
//   CannotTell: "Ton: unklar"
std::string VerdictGerman(const WitnessVerdict& v);

// One entry's texts. `line` fits the narrow column beside the list, under the heading
// kEntryNotesHeading ("0,82 · passt (+2 ms)", "0,09 · nicht: 1234 (+5)", "unklar"); `detail` says
// the same in full ("Sicherheit 0,82 · Ton: passt (+2 ms)"). Both empty when nothing is known.
struct EntryNote {
    std::string line;
    std::string detail;
};
constexpr const char* kEntryNotesHeading = "Sicherheit · Ton";

// The notes on every entry of `list`, in its order. `heard` holds the witness's verdicts in
// the list's order; when it holds fewer than the list has entries (the sound was not heard,
// or could not be read) the entries get the finder's confidence alone.
std::vector<EntryNote> EntryNotesGerman(const CutList& list, const std::vector<FinderConfidence>& known,
                                        const std::vector<WitnessVerdict>& heard);

// How the witness judged the list, in one line: "Ton: 3 passen, 1 passt nicht, 2 unklar";
// parts with no entry are left out ("Ton: 3 passen"); "" for no verdicts.
std::string HeardSummaryGerman(const std::vector<WitnessVerdict>& heard);

struct JudgedList {
    enum Status { Ok, NoSound, Cancelled } status = NoSound;
    std::vector<EntryNote> notes;  // one per entry; with NoSound the confidences alone
    std::string summary;           // HeardSummaryGerman, or "Ton: nicht lesbar" with NoSound
    std::string error;             // with NoSound: why (naming the file), for no message box
};

// Hears every entry of `list` from the two WAV files at `rates` (WitnessCutList) and words
// the notes. A file that is missing or cannot be read gives NoSound, never an exception;
// `cancel`, when given, may be set from any thread and ends the run after the current entry
// with Cancelled and no notes. Blocking, no widgets.
JudgedList JudgeEntriesGerman(const std::string& cutWav, const std::string& uncutWav, const CutList& list,
                              const WitnessRates& rates, const std::vector<FinderConfidence>& known,
                              const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
