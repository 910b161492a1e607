// The cut finder's and the sound witness's failures carry their kind beside their English text:
// the text as it was, byte for byte, and the German made from the kind, naming the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "base/germanreasons.h"
#include "match/entrynotes.h"
#include "match/propose.h"
#include "match/soundmap.h"
#include "match/videoprints.h"
#include "match/witness_audio.h"
#include "support/testutil.h"
#include "support/videomedia.h"
#include "tests/match/matchmedia.h"

namespace {

using fw::ErrorKind;
using namespace fw::match;

// gtest takes ownership of the environment, so the bare new has no matching delete. The constant
// is there so that the registration runs during static initialisation, before the tests start.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

// What a failure said: its text, and its kind where it has one.
struct Said {
    std::string error;
    // Empty when the outcome came with text alone, so it has to be checked before it is
    // dereferenced.
    std::optional<fw::Error> failure;
};

TEST(MatchFailures, CarryTheirKindBesideTheSameText)
{
    fwtest::TempDir dir;
    // Neither of the two missing names is ever written in the fresh folder, so opening them has to
    // fail. The junk file below does exist, so it fails on its content instead.
    const std::string missing = dir.file("missing.mkv");
    const std::string missingWav = dir.file("missing.wav");
    const std::string junk = dir.file("junk.mkv");
    fwtest::WriteFile(junk, "this is not a video");
    const std::string video = fwtest::match::UncutVideo();
    // A fatal failure inside a helper returns only from that helper, so the test has to stop
    // itself here before it uses the video's path.
    ASSERT_FALSE(HasFatalFailure());

    // These helpers return a value, and ASSERT_* expands to a plain return, so they can only use
    // EXPECT_*. A wrong status is reported and the table is still built.
    auto prints = [](const std::string& path) {
        VideoPrints vp;
        const PrintOutcome o = FingerprintVideo(path, vp);
        EXPECT_EQ(o.status, PrintOutcome::Failed) << path;
        return Said{o.error, o.failure};
    };
    auto reader = [](const std::string& path) {
        PrintOutcome o;
        EXPECT_EQ(PrintReader::Open(path, o), nullptr) << path;
        EXPECT_EQ(o.status, PrintOutcome::Failed) << path;
        return Said{o.error, o.failure};
    };
    // Both tracks are missing in every call. The rows with rates 0/25 and 25/100 must still report
    // the rates and not the file, which pins that the rates are judged ahead of any failure to
    // open. Only 25/25 gets as far as CannotOpen.
    auto map = [&](double cutFps, double uncutFps) {
        const SoundMap m = MapSoundFiles(missingWav, missingWav, WitnessRates{cutFps, uncutFps});
        EXPECT_EQ(m.status, SoundMap::Failed);
        return Said{m.error, m.failure};
    };
    auto propose = [](const std::string& cut, const std::string& uncut, const SoundTracks& sound) {
        const VideoProposal r = ProposeCutsForVideos(cut, uncut, 0.0, sound);
        EXPECT_EQ(r.status, VideoProposal::Failed) << cut;
        return Said{r.error, r.failure};
    };
    // Only the start of the message. It is matched with rfind(wavOpen, 0), which looks at position
    // 0 alone and so gives 0 or npos.
    const std::string wavOpen = "WAVSource: cannot open \"" + missingWav + "\": ";
    // All the calls run while this array is being initialised, before the loop sets its trace, so
    // the helpers name the path themselves where they can. The order of the rows matters: the
    // checks after the loop pick the two missing-track rows by index, 5 and 7, and a row inserted
    // earlier would shift them.
    const struct {
        const char* what;
        Said said;
        ErrorKind kind;
        std::string english;  // empty: the engine's or the decoder's own, naming the file
        std::string german;   // empty: not checked
    } cases[] = {
        {"prints of a missing file", prints(missing), ErrorKind::CannotOpen,
         "cannot open \"" + missing + "\": no such file", "„" + missing + "“ kann nicht geöffnet werden: Datei nicht gefunden"},
        {"reader of a missing file", reader(missing), ErrorKind::CannotOpen,
         "cannot open \"" + missing + "\": no such file", "„" + missing + "“ kann nicht geöffnet werden: Datei nicht gefunden"},
        {"prints of a file that is no video", prints(junk), ErrorKind::CannotOpen, "", ""},
        {"a rate without a time base", map(0.0, 25.0), ErrorKind::NoTimeBase, "the frame rates have no time base",
         "die Bildraten haben keine Zeitbasis"},
        {"rates too far apart", map(25.0, 100.0), ErrorKind::RatesTooFarApart,
         "the two frame rates are too far apart for two versions of one film",
         "die beiden Bildraten liegen für zwei Fassungen eines Films zu weit auseinander"},
        {"a missing track", map(25.0, 25.0), ErrorKind::CannotOpen, "", ""},
        {"a proposal from a missing video", propose(missing, video, {}), ErrorKind::CannotOpen,
         "cannot open \"" + missing + "\": no such file", "„" + missing + "“ kann nicht geöffnet werden: Datei nicht gefunden"},
        {"a proposal led by a missing track", propose(video, video, {missingWav, missingWav}), ErrorKind::CannotOpen, "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fatal because the lines below dereference the failure; it ends the whole test, leaving
        // later rows unchecked.
        ASSERT_TRUE(c.said.failure);
        EXPECT_EQ(c.said.failure->Kind(), c.kind) << c.said.error;
        EXPECT_EQ(c.said.error, c.said.failure->what());
        if (!c.english.empty()) {
            EXPECT_EQ(c.said.error, c.english);
        }
        const std::string german = fw::GermanText(*c.said.failure);
        if (!c.german.empty()) {
            EXPECT_EQ(german, c.german);
        }
        // This and the comparison below also cover the rows that give no expected German.
        EXPECT_EQ(german.find("Übersetzung"), std::string::npos) << german;
        // As it was worded when it came as text.
        EXPECT_EQ(fw::GermanEngineText(c.said.error), german);
    }
    // The missing track in the engine's words, its reason the system's.
    EXPECT_EQ(cases[5].said.error.rfind(wavOpen, 0), 0u) << cases[5].said.error;
    EXPECT_EQ(cases[7].said.error.rfind(wavOpen, 0), 0u) << cases[7].said.error;
}

TEST(MatchFailures, TheWitnessSaysTheSameWithAndWithoutTheKind)
{
    fwtest::TempDir dir;
    const std::string missing = dir.file("missing.wav");
    std::string error;
    std::optional<fw::Error> failure;
    // Two overloads, one reporting plain text and one the error with its kind. Both get the same
    // path, so their texts can be compared whole, including the system's reason.
    EXPECT_EQ(WitnessTrack::Open(missing, error), nullptr);
    EXPECT_EQ(WitnessTrack::Open(missing, failure), nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Kind(), ErrorKind::CannotOpen);
    EXPECT_EQ(failure->Speaker(), "WAVSource");
    EXPECT_EQ(error, failure->what());

    // Having no sound has a status of its own, apart from a failure to open, and still brings a
    // text in error.
    const JudgedList none = JudgeEntriesGerman("", "", CutList{}, WitnessRates{25.0, 25.0}, {});
    EXPECT_EQ(none.status, JudgedList::NoSound);
    EXPECT_EQ(none.error, "no WAV file");
}

}  // namespace
