// The editor's notes beside the cut list: the finder's confidence while an entry is as the
// finder made it, the witness's verdict in German, and what is shown when the sound cannot
// be read.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "match/entrynotes.h"
#include "match/propose.h"
#include "support/testutil.h"

namespace {

using fw::match::EntryNote;
using fw::match::FinderConfidence;
using fw::match::WitnessVerdict;

// The defaults let a test name only the kind, as the summary test does. The timing error and the
// frame numbers are read back only by tests that check the wording.
WitnessVerdict Verdict(WitnessVerdict::Kind kind, double errorMs = 0.0, int32_t fitting = 0, int32_t difference = 0)
{
    WitnessVerdict v;
    v.kind = kind;
    v.errorMs = errorMs;
    v.fittingUncutSync = fitting;
    v.frameDifference = difference;
    return v;
}

// Entries keep the order they are given in, so the row at index i here is the one that verdict i
// and note i belong to.
CutList List(std::initializer_list<TSchnitt> entries)
{
    CutList list;
    for (const TSchnitt& e : entries) list.append(e.Cut, e.CutSync, e.UncutSync);
    return list;
}

TEST(EntryNotes, ConfidenceHasTwoDecimalsAndAComma)
{
    // The expected texts pin the rounding rule. 0.125 is held exactly in binary and lies halfway,
    // so it goes to the even 0,12 where rounding half up would give 0,13; 0.135 becomes 0,14
    // either way. NaN has a row of its own because comparisons with it are false, so a plain clamp
    // by comparison can let it through.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.82, "0,82"}, {0.0, "0,00"},  {1.0, "1,00"},  {0.05, "0,05"},
        {0.125, "0,12"},  // ties to even
        {0.135, "0,14"}, {0.999, "1,00"}, {1.5, "1,00"},  // clamped
        {-0.3, "0,00"}, {std::numeric_limits<double>::quiet_NaN(), "0,00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::match::ConfidenceGerman(c.value), c.text) << c.value;
}

TEST(EntryNotes, VerdictsInFullAndInTheColumn)
{
    // The sign follows the rounded milliseconds, not the raw value: -0.4 rounds to zero and is
    // shown as 0 without a minus, while -12.6 becomes -13. The last row carries a fitting frame of
    // 400 to show that an undecided verdict doesn't print it.
    const struct {
        WitnessVerdict v;
        const char* full;
        const char* line;  // without a confidence
    } cases[] = {
        {Verdict(WitnessVerdict::Agrees, 2.4), "Ton: passt (+2 ms)", "passt (+2 ms)"},
        {Verdict(WitnessVerdict::Agrees, -12.6), "Ton: passt (-13 ms)", "passt (-13 ms)"},
        {Verdict(WitnessVerdict::Agrees, 0.5), "Ton: passt (0 ms)", "passt (0 ms)"},  // ties to even
        {Verdict(WitnessVerdict::Agrees, -0.4), "Ton: passt (0 ms)", "passt (0 ms)"},
        {Verdict(WitnessVerdict::Disagrees, 208.0, 1234, 5), "Ton: passt nicht – Bild 1234 (+5)", "nicht: 1234 (+5)"},
        {Verdict(WitnessVerdict::Disagrees, -83.0, 98, -2), "Ton: passt nicht – Bild 98 (-2)", "nicht: 98 (-2)"},
        {Verdict(WitnessVerdict::CannotTell, 0.0, 400), "Ton: unklar", "unklar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::match::VerdictGerman(c.v), c.full);
        // One entry goes with the one verdict, since a shorter verdict list would be ignored. With
        // no known confidences, the column holds the verdict's wording alone.
        const std::vector<EntryNote> notes = fw::match::EntryNotesGerman(List({{1, 10, 20}}), {}, {c.v});
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].line, c.line);
        EXPECT_EQ(notes[0].detail, c.full);
    }
}

// The finder's confidence follows the entry's numbers, not its place: a changed entry loses
// it, one that moved up after a deletion keeps it.
TEST(EntryNotes, ConfidenceOnlyForTheEntriesTheFinderMade)
{
    // The first known entry is absent from the list below, as after a deletion. The second has
    // moved up to index 0 and still matches; the third differs by one frame in UncutSync, 770
    // against 771, which is enough to lose its 0,50.
    const std::vector<FinderConfidence> known = {{1, 10, 20, 0.82}, {300, 340, 440, 0.09}, {600, 620, 770, 0.5}};
    const CutList list = List({{300, 340, 440}, {600, 620, 771}, {900, 1000, 1190}});
    const struct {
        std::vector<WitnessVerdict> heard;
        std::vector<std::string> lines, details;
    } cases[] = {
        {{}, {"0,09", "", ""}, {"Sicherheit 0,09", "", ""}},
        // Fewer verdicts than entries: from another list, so none is shown.
        {{Verdict(WitnessVerdict::Agrees, 1.0)}, {"0,09", "", ""}, {"Sicherheit 0,09", "", ""}},
        {{Verdict(WitnessVerdict::Disagrees, 40.0, 441, 1), Verdict(WitnessVerdict::Agrees, 3.0),
          Verdict(WitnessVerdict::CannotTell)},
         {"0,09 · nicht: 441 (+1)", "passt (+3 ms)", "unklar"},
         {"Sicherheit 0,09 · Ton: passt nicht – Bild 441 (+1)", "Ton: passt (+3 ms)", "Ton: unklar"}},
    };
    for (const auto& c : cases) {
        const std::vector<EntryNote> notes = fw::match::EntryNotesGerman(list, known, c.heard);
        // This must stop the test on a mismatch, because the loop uses the notes' size to index
        // the three expected texts.
        ASSERT_EQ(notes.size(), 3u);
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].line, c.lines[i]) << i;
            EXPECT_EQ(notes[i].detail, c.details[i]) << i;
        }
    }
    // The result points into `known` itself, so it is usable only while that vector lives and is
    // not reallocated. Entry 0 finds element 1, which shows the lookup goes by numbers.
    EXPECT_EQ(fw::match::ConfidenceOf(list.at(0), known), &known[1]);
    EXPECT_EQ(fw::match::ConfidenceOf(list.at(1), known), nullptr);
    EXPECT_TRUE(fw::match::EntryNotesGerman(CutList{}, known, {}).empty());
}

// The message after "Cuts suchen" words each entry as its note does.
TEST(EntryNotes, TheProposalsMessageSaysTheSame)
{
    fw::match::VideoProposal run;
    // The fourth value of an entry, 0 or 95 here, has no place in the message; the last is the
    // confidence, with 0.684 shown as 0,68.
    run.proposal.entries = {{1, 11, 59, 0, 0.684}, {486, 491, 611, 95, 0.1}};
    EXPECT_EQ(fw::match::ConfidenceSummaryGerman(run),
              "Sicherheit der Einträge (0 bis 1; unter 0,5 bitte genau prüfen):\n"
              "Cut 1 [CutSync: 11 = UncutSync: 59]: 0,68\n"
              "Cut 486 [CutSync: 491 = UncutSync: 611]: 0,10");
    // The same run gains verdicts, so only the ends of the lines may change. The message joins the
    // verdict with a comma, where the notes use a middle dot.
    run.heard = {Verdict(WitnessVerdict::Agrees, 1.6), Verdict(WitnessVerdict::Disagrees, 200.0, 616, 5)};
    EXPECT_EQ(fw::match::ConfidenceSummaryGerman(run),
              "Sicherheit der Einträge (0 bis 1; unter 0,5 bitte genau prüfen):\n"
              "Cut 1 [CutSync: 11 = UncutSync: 59]: 0,68, Ton: passt (+2 ms)\n"
              "Cut 486 [CutSync: 491 = UncutSync: 611]: 0,10, Ton: passt nicht – Bild 616 (+5)");
}

TEST(EntryNotes, SummaryCountsTheVerdicts)
{
    using K = WitnessVerdict::Kind;
    // The order is fixed as fitting, not fitting, unclear, whatever order the verdicts come in,
    // and a count of zero is left out. The verb follows the number: 1 passt, but 2 passen.
    const struct {
        std::vector<K> kinds;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{K::Agrees}, "Ton: 1 passt"},
        {{K::Agrees, K::Agrees, K::Agrees}, "Ton: 3 passen"},
        {{K::CannotTell, K::Disagrees, K::Agrees, K::CannotTell, K::Agrees}, "Ton: 2 passen, 1 passt nicht, 2 unklar"},
        {{K::Disagrees, K::Disagrees}, "Ton: 2 passen nicht"},
    };
    for (const auto& c : cases) {
        std::vector<WitnessVerdict> heard;
        for (K k : c.kinds) heard.push_back(Verdict(k));
        EXPECT_EQ(fw::match::HeardSummaryGerman(heard), c.text);
    }
}

// Files that cannot be heard leave the confidences and say so once, in the summary; silent
// tracks are heard and tell nothing.
TEST(EntryNotes, JudgingFromFiles)
{
    fwtest::TempDir dir;
    const std::string silent = dir.file("silent.wav"), missing = dir.file("missing.wav");
    // Twenty seconds of zero samples at 8000 a second. The highest frame in the list, 150, lies at
    // 6 s at 25 fps, so both entries fall well inside the sound.
    fwtest::WriteWav16(silent, 8000, 1, std::vector<int16_t>(8000 * 20, 0));
    const CutList list = List({{1, 10, 20}, {100, 120, 150}});
    // Only the second entry has a confidence, so without sound the first note must be blank rather
    // than missing.
    const std::vector<FinderConfidence> known = {{100, 120, 150, 0.66}};
    const fw::match::WitnessRates rates{25.0, 25.0};

    const struct {
        std::string cut, uncut;
        fw::match::JudgedList::Status status;
        std::vector<std::string> lines;
        const char* summary;
    } cases[] = {
        {silent, silent, fw::match::JudgedList::Ok, {"unklar", "0,66 · unklar"}, "Ton: 2 unklar"},
        {missing, silent, fw::match::JudgedList::NoSound, {"", "0,66"}, "Ton: nicht lesbar"},
        {silent, missing, fw::match::JudgedList::NoSound, {"", "0,66"}, "Ton: nicht lesbar"},
        {"", "", fw::match::JudgedList::NoSound, {"", "0,66"}, "Ton: nicht lesbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut + " " + c.uncut);
        const fw::match::JudgedList r = fw::match::JudgeEntriesGerman(c.cut, c.uncut, list, rates, known);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.notes.size(), c.lines.size());
        for (size_t i = 0; i < r.notes.size(); ++i) EXPECT_EQ(r.notes[i].line, c.lines[i]) << i;
        EXPECT_EQ(r.summary, c.summary);
        // An error text is expected exactly when the status is not Ok, so silence must not produce
        // one.
        EXPECT_EQ(r.error.empty(), c.status == fw::match::JudgedList::Ok);
    }

    // The flag is already set before the call, so the outcome doesn't depend on timing.
    const std::atomic<bool> cancel{true};
    const fw::match::JudgedList r = fw::match::JudgeEntriesGerman(silent, silent, list, rates, known, &cancel);
    EXPECT_EQ(r.status, fw::match::JudgedList::Cancelled);
    // Cancelling gives no notes at all, unlike unreadable sound, which still gives one per entry.
    // A caller must check the status before matching notes to entries by index.
    EXPECT_TRUE(r.notes.empty());
}

}  // namespace
