// The merge script: tick arithmetic, every line, and refusals that write nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "support/testutil.h"

namespace {

using Triple = std::array<int32_t, 3>;

// The exact rate is 23.976023..., deliberately not the rounded 23.976, so that the tests notice
// whether the rate is rounded before ticks are computed from it.
const double kNtscFilm = 24000.0 / 1001.0;

// At 25 fps a frame is 2997 ticks, so this track is 1000 * 2997 = 2997000 ticks long; the expected
// lines below build on that number.
TVideo CutRecord()
{
    TVideo v;
    v.AudioFile = QStringLiteral("C:\\Filme\\cut.wav");
    v.VideoFile = QStringLiteral("C:\\Filme\\cut.avi");  // never read
    v.Fps = 25.0;
    v.SourceFps = 50.0;  // never read
    v.FrameCount = 1000;
    return v;
}

// At the rounded rate a frame is 3125 ticks, so 1200 frames make 3750000 ticks and the last tick
// is 3749999.
TVideo UncutRecord()
{
    TVideo v;
    v.AudioFile = QStringLiteral("C:\\Filme\\uncut.wav");
    v.VideoFile = QStringLiteral("C:\\Filme\\uncut.mkv");
    v.Fps = kNtscFilm;
    v.FrameCount = 1200;
    return v;
}

// Each triple is Cut, CutSync, UncutSync in that order. The frame rates are not set here; the
// generator enters them.
void Fill(CutList& list, const std::vector<Triple>& entries)
{
    for (const Triple& t : entries) list.append(t[0], t[1], t[2]);
}

// Returns an empty string when nothing was thrown, so a missing refusal fails the comparison with
// the expected text. Exceptions of other types pass through and fail the test.
QString Msg(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EFwError& e) {
        return e.message();
    }
    return {};
}

TEST(MergeScriptNumbers, RoundedRateAndTicksPerFrame)
{
    // Rates are rounded to three decimals first. 74925 / 23.976 is then exactly 3125, where the
    // unrounded rate would give 3124.996875.
    EXPECT_EQ(RoundedRate(kNtscFilm), 23.976);
    EXPECT_EQ(RoundedRate(30000.0 / 1001.0), 29.97);
    EXPECT_EQ(RoundedRate(25.0), 25.0);
    EXPECT_EQ(TicksPerFrame(25.0), 2997.0L);
    EXPECT_EQ(TicksPerFrame(24.0), 3121.875L);
    EXPECT_EQ(TicksPerFrame(50.0), 1498.5L);
    EXPECT_EQ(RoundedTicksPerFrame(kNtscFilm), 3125);
    EXPECT_EQ(RoundedTicksPerFrame(30000.0 / 1001.0), 2500);
    EXPECT_EQ(RoundedTicksPerFrame(24.0), 3122);
    // Ties go to the even neighbour, so 1498.5 loses half a tick per frame here; positions and
    // lengths therefore differ in how they handle such rates.
    EXPECT_EQ(RoundedTicksPerFrame(50.0), 1498);  // 1498.5, tie to even
    EXPECT_EQ(RoundedTicksPerFrame(59.94), 1250);
}

// A length multiplies the unrounded ticks per frame by the frame count and rounds once at the end.
// For 12 frames at 24 fps that is 12 * 3121.875 = 37462.5, to even 37462; rounding the factor
// first would give 12 * 3122 = 37464.
TEST(MergeScriptNumbers, LengthsRoundTheProduct)
{
    const struct {
        double fps;
        int32_t frames;
        int64_t ticks;
    } cases[] = {
        {25.0, 1000, 2997000}, {kNtscFilm, 1200, 3750000}, {kNtscFilm, 900, 2812500},
        {24.0, 12, 37462},  // 37462.5
        {24.0, 4, 12488},   // 12487.5
        {50.0, 3, 4496},    // 4495.5
        {50.0, 1, 1498},    // 1498.5
        {50.0, 5, 7492},    // 7492.5
        {24.0, 0, 0},       {25.0, -2, -5994},
    };
    for (const auto& c : cases) EXPECT_EQ(TrackLengthTicks(c.fps, c.frames), c.ticks) << c.fps << " x " << c.frames;
}

// Positions do the opposite of lengths: ticks per frame are rounded first and then multiplied, so
// an error grows with the frame number at rates such as 24 or 50.
TEST(MergeScriptNumbers, CutTickAndSyncOffsetRoundTheFactor)
{
    TSchnitt e;
    e.CutFps = 24.0;
    e.UncutFps = 24.0;
    e.Cut = 2;
    EXPECT_EQ(CutTick(e), 3122);  // 3121.875 rounded first
    // Cut counts from 1, so the first frame begins at tick 0.
    e.Cut = 1;
    EXPECT_EQ(CutTick(e), 0);
    e.CutFps = 50.0;
    e.Cut = 3;
    EXPECT_EQ(CutTick(e), 2996);  // 1498 per frame, not 2997

    e.CutFps = 25.0;
    e.UncutFps = kNtscFilm;
    e.Cut = 501;
    e.CutSync = 520;
    e.UncutSync = 650;
    EXPECT_EQ(CutTick(e), 1498500);
    // The offset is UncutSync times the uncut factor minus CutSync times the cut factor: 650 *
    // 3125 - 520 * 2997 = 2031250 - 1558440 = 472810. Added to a cut tick it gives the matching
    // uncut tick.
    EXPECT_EQ(SyncOffset(e), 472810);
    e.CutSync = 10;
    e.UncutSync = 60;
    EXPECT_EQ(SyncOffset(e), 157530);  // frame numbers as they are: 128 more than with n - 1
    e.CutSync = 150;
    e.UncutSync = 200;
    EXPECT_EQ(SyncOffset(e), 175450);
}

struct ScriptCase {
    const char* name;
    int32_t uncutFrames;
    QString uncutVideo;
    std::vector<Triple> entries;
    // Only these lines depend on the entries; the test puts the source lines in front and the
    // dubbing line behind.
    QStringList tail;  // the lines after the uncut line, AudioDub line excluded
    // True when the video is to be opened with AviSource instead of DirectShowSource.
    bool avi = false;
};

const QString kMkv = QStringLiteral("C:\\Filme\\uncut.mkv");

// Each join adds an entry's offset to its cut tick. In the two-entry case the second entry cuts at
// 500 * 2997 = 1498500. The uncut piece before it starts at 1498500 + 157530 = 1656030, using the
// previous offset, and ends at 1498500 + 472810 - 1 = 1971309, using its own. The tail starts at
// 2997000 + 472810 = 3469810. Trim's end tick is inclusive, hence the minus one.
std::vector<ScriptCase> ScriptCases()
{
    // Shared by the full-length and the shortened uncut track, so those cases differ only in where
    // the script ends.
    const std::vector<Triple> two = {{1, 10, 60}, {501, 520, 650}};
    return {
        {"two entries", 1200, kMkv, two,
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)", "clip=clip+Trim(uncut, 1656030, 1971309)",
          "clip=clip+Trim(cut, 1498500, 2996999)", "clip=clip+Trim(uncut, 3469810, 3749999)"}},
        {"no entries", 1200, kMkv, {}, {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}},
        {"one entry not at the first frame", 1200, kMkv, {{101, 150, 200}},
         {"clip=Trim(cut, -175450, 2996999)", "clip=clip+Trim(uncut, 3172450, 3749999)"}},
        {"one entry at the first frame", 1200, kMkv, {{1, 10, 60}},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 2996999)",
          "clip=clip+Trim(uncut, 3154530, 3749999)"}},
        {"uncut shorter than cut: no tail", 900, kMkv, two,
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 1498499)", "clip=clip+Trim(uncut, 1656030, 1971309)",
          "clip=clip+Trim(cut, 1498500, 2812499)"}},
        {"first frame with the uncut audio behind", 1200, kMkv, {{1, 500, 10}},
         // offset 31250 - 1498500 = -1467250 is not positive: the cut audio starts later
         {"clip=Trim(cut, 1467250, 2996999)", "clip=clip+Trim(uncut, 1529750, 3749999)"}},
        {"three entries", 1200, kMkv, {{1, 10, 60}, {201, 210, 300}, {501, 520, 650}},
         {"clip=Trim(uncut, 0, 157529)", "clip=clip+Trim(cut, 0, 599399)", "clip=clip+Trim(uncut, 756930, 907529)",
          "clip=clip+Trim(cut, 599400, 1498499)", "clip=clip+Trim(uncut, 1806630, 1971309)",
          "clip=clip+Trim(cut, 1498500, 2996999)", "clip=clip+Trim(uncut, 3469810, 3749999)"}},
        {"upper-case AVI", 1200, QStringLiteral("C:\\Filme\\uncut.AVI"), {},
         {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}, true},
        {"mixed-case Avi", 1200, QStringLiteral("/media/film/uncut.Avi"), {},
         {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}, true},
        {"avi before another extension", 1200, QStringLiteral("/media/uncut.avi.mkv"), {},
         {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}},
        {"no dot in the name", 1200, QStringLiteral("/media/film.avi/uncut"), {},
         {"clip=Trim(cut, 0, 2996999)", "clip=clip+Trim(uncut, 2997000, 3749999)"}},
    };
}

class MergeScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(MergeScriptTest, Lines)
{
    const ScriptCase& c = GetParam();
    const TVideo cut = CutRecord();
    TVideo uncut = UncutRecord();
    uncut.FrameCount = c.uncutFrames;
    uncut.VideoFile = c.uncutVideo;
    CutList list;
    Fill(list, c.entries);

    // The body begins with an empty line, so the first piece is at index 3; the other tests index
    // and slice the list on that basis.
    QStringList expected = {
        QString(),
        QStringLiteral("cut=AudioDub(BlankClip(length=2997000, fps=74925), WAVSource(\"C:\\Filme\\cut.wav\"))"),
        QStringLiteral("uncut=AudioDub(BlankClip(length=") + QString::number(TrackLengthTicks(kNtscFilm, c.uncutFrames)) +
            QStringLiteral(", fps=74925), WAVSource(\"C:\\Filme\\uncut.wav\"))"),
    };
    expected << c.tail;
    expected << (c.avi ? QStringLiteral("AudioDub(AviSource(\"") : QStringLiteral("AudioDub(DirectShowSource(\"")) +
                    c.uncutVideo + QStringLiteral("\"), clip)");
    EXPECT_EQ(MergeScriptBody(cut, uncut, list), expected);

    // Generating the script also changes the list: each entry receives both rates as they stand in
    // the records, so the uncut one is the exact rate and not 23.976.
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.at(i).CutFps, 25.0);
        EXPECT_EQ(list.at(i).UncutFps, kNtscFilm);
    }
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores. Two case names that differ only in such characters would collide.
INSTANTIATE_TEST_SUITE_P(Cases, MergeScriptTest, ::testing::ValuesIn(ScriptCases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// With a crossfade every join after the first piece names both sides' sources and ticks;
// the lines before and the plain script stay as they are.
TEST(MergeScript, CrossfadeWritesEachJoinAsAFadeSplice)
{
    const TVideo cut = CutRecord(), uncut = UncutRecord();
    CutList list;
    Fill(list, {{1, 10, 60}, {201, 210, 300}});
    // The plain script is generated first from the same list, as the reference for the lines a
    // fade must leave alone.
    const QStringList plain = MergeScriptBody(cut, uncut, list);
    const QStringList faded = MergeScriptBody(cut, uncut, list, MergeOptions{20});
    ASSERT_EQ(plain.size(), faded.size());
    // The arguments after the new piece are the left source with the tick just past its end, then
    // the right source with its first tick, then half the fade. 20 ms are 1498.5 ticks, and half
    // of that is cut to 749. At the first join the uncut piece ends at 157529, so its source
    // continues at 157530 while the cut one starts at 0.
    const QStringList joins = {
        QStringLiteral("clip=Trim(uncut, 0, 157529)"),
        QStringLiteral("clip=FadeSplice(clip, Trim(cut, 0, 599399), uncut, 157530, cut, 0, 749)"),
        QStringLiteral("clip=FadeSplice(clip, Trim(uncut, 756930, 907529), cut, 599400, uncut, 756930, 749)"),
        QStringLiteral("clip=FadeSplice(clip, Trim(cut, 599400, 2996999), uncut, 907530, cut, 599400, 749)"),
        QStringLiteral("clip=FadeSplice(clip, Trim(uncut, 3305130, 3749999), cut, 2997000, uncut, 3305130, 749)"),
    };
    EXPECT_EQ(faded.mid(3, joins.size()), joins) << faded.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faded.mid(0, 3), plain.mid(0, 3));
    EXPECT_EQ(faded.last(), plain.last());
    // A fade of 0 ms must give the plain joins, not FadeSplice calls with length zero.
    EXPECT_EQ(MergeScriptBody(cut, uncut, list, MergeOptions{0}), plain);

    // Both neighbours of the permitted range; 0 itself is accepted above.
    for (int ms : {-1, kMaxCrossfadeMs + 1})
        EXPECT_EQ(Msg([&] { MergeScriptBody(cut, uncut, list, MergeOptions{ms}); }),
                  QStringLiteral("Die Überblendung muss zwischen 0 und 100 ms liegen."));
}

TEST(MergeScript, ListOrderIsTakenAsItIs)
{
    // Entries loaded in descending order: the generator tests nothing and writes the ranges
    // as computed, backwards or not.
    CutList list;
    // The first entry does not cut at frame 1, so the script opens with cut audio at minus its
    // offset, -472810. That piece ends one tick before the next entry's cut, which is tick 0,
    // hence -1. The uncut piece after it runs backwards, from 472810 to 157529.
    Fill(list, {{501, 520, 650}, {1, 10, 60}});
    const QStringList lines = MergeScriptBody(CutRecord(), UncutRecord(), list);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[3], QStringLiteral("clip=Trim(cut, -472810, -1)"));
    EXPECT_EQ(lines[4], QStringLiteral("clip=clip+Trim(uncut, 472810, 157529)"));
    EXPECT_EQ(lines[5], QStringLiteral("clip=clip+Trim(cut, 0, 2996999)"));
    EXPECT_EQ(lines[6], QStringLiteral("clip=clip+Trim(uncut, 3154530, 3749999)"));
}

TEST(MergeScript, FileHasHeaderAndCrLfAfterEveryLine)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("merge.avs");
    // An existing file has to be replaced completely; leftovers of it would show up in the line
    // comparison.
    fwtest::WriteFile(path, "old script");
    CutList list;
    Fill(list, {{1, 10, 60}, {501, 520, 650}});
    WriteMergeScript(QString::fromStdString(path), CutRecord(), UncutRecord(), list);

    const std::string text = fwtest::ReadFile(path);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    QStringList lines = QString::fromLocal8Bit(text).split(QStringLiteral("\r\n"));
    // The text ends with a line break, so splitting leaves one empty string at the end.
    ASSERT_EQ(lines.takeLast(), QString());
    // After splitting at CR LF no single CR or LF may remain, which would mean mixed line ends.
    for (const QString& l : lines) EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r')));
    // One header line and nine body lines: three at the top, five pieces and the dubbing line.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("# Erstellt vom Framewright am: ")));
    CutList again;
    // A fresh list, because writing the script has already entered the rates into the first one.
    Fill(again, {{1, 10, 60}, {501, 520, 650}});
    EXPECT_EQ(lines, MergeScriptBody(CutRecord(), UncutRecord(), again));
}

// The clock is running, so the header is matched against a pattern instead of a fixed text. The
// anchors at both ends reject anything after the time, such as a zone name.
TEST(MergeScript, HeaderFollowsLocaleWithoutTimeZone)
{
    const struct {
        QLocale locale;
        const char* pattern;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), R"(^# Erstellt vom Framewright am: \d\d\.\d\d\.\d\d / \d\d:\d\d:\d\d$)"},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         R"(^# Erstellt vom Framewright am: \d{1,2}/\d{1,2}/\d\d / \d{1,2}:\d\d:\d\d (AM|PM)$)"},
    };
    for (const auto& c : cases) {
        const QString header = MergeScriptHeader(c.locale);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(header).hasMatch()) << header.toStdString();
    }
}

// Refusals write nothing: the previous file stays and no stray file appears.
TEST(MergeScript, RefusalsWriteNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rates are tested after rounding, so 0.0004 and -0.0001 count as 0. Tick values must fit
    // int32_t: 30000 frames at 1 fps give 30000 * 74925 = 2247750000, above 2147483647. With Cut =
    // INT32_MIN even the step to Cut - 1 would overflow. A quote or line break in a path would end
    // the script's string or line early.
    const struct {
        const char* name;
        double cutFps, uncutFps;
        int32_t cutFrames;
        std::vector<Triple> entries;
        QString audio;
        // Part of the message that must appear, enough to tell which value was refused.
        const char* needle;
    } cases[] = {
        {"cut rate rounds to 0", 0.0004, kNtscFilm, 1000, {}, {}, "Die Bildrate 0.0004 des geschnittenen Videos ergibt keine gültige Zeitbasis"},
        {"uncut rate 0", 25.0, 0.0, 1000, {}, {}, "Die Bildrate 0 des ungeschnittenen Videos ergibt keine gültige Zeitbasis"},
        {"negative rate rounding to 0", 25.0, -0.0001, 1000, {}, {}, "keine gültige Zeitbasis"},
        {"rate not a number", nan, 25.0, 1000, {}, {}, "keine gültige Zeitbasis"},
        {"cut track too long", 1.0, 25.0, 30000, {}, {}, "Die Länge des geschnittenen Videos ergibt 2247750000 Ticks"},
        {"cut tick too large", 25.0, 25.0, 1000, {{1000000, 1000001, 5}}, {}, "die Position des Cuts"},
        {"uncut sync too large", 25.0, 25.0, 1000, {{1, 2, 2000000000}}, {}, "die Position von UncutSync"},
        {"cut frame minus one", 25.0, 25.0, 1000, {{INT32_MIN, 1, 2}}, {}, "die Framenummer des Cuts"},
        {"quote in a path", 25.0, 25.0, 1000, {}, QStringLiteral("/tmp/a\"b.wav"), "Anführungszeichen"},
        {"line break in a path", 25.0, 25.0, 1000, {}, QStringLiteral("/tmp/a\nb.wav"), "Zeilenumbruch"},
    };
    fwtest::TempDir dir;
    const std::string path = dir.file("merge.avs");
    for (const auto& c : cases) {
        // Written anew for each case, so one case that does overwrite the file does not make the
        // following ones fail.
        fwtest::WriteFile(path, "previous");
        TVideo cut = CutRecord(), uncut = UncutRecord();
        cut.Fps = c.cutFps;
        cut.FrameCount = c.cutFrames;
        uncut.Fps = c.uncutFps;
        // An empty audio field means that the case keeps the normal path.
        if (!c.audio.isEmpty()) cut.AudioFile = c.audio;
        CutList list;
        Fill(list, c.entries);
        const QString message = Msg([&] { WriteMergeScript(QString::fromStdString(path), cut, uncut, list); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Das Skript kann nicht geschrieben werden: "))) << c.name;
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.needle))) << c.name << ": " << message.toStdString();
        EXPECT_EQ(fwtest::ReadFile(path), "previous") << c.name;
        // Hidden files are counted too, so a temporary file left behind by a refused write is
        // noticed.
        EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.name;
    }
}

// 28661 * 74925 = 2147425425 still fits int32_t, while one more frame would give 2147500350 and be
// refused. Both tracks are equally long, so the cut piece alone fills the merge.
TEST(MergeScript, LargestTrackStillFits)
{
    TVideo cut = CutRecord(), uncut = UncutRecord();
    cut.Fps = uncut.Fps = 1.0;
    cut.FrameCount = 28661;  // 2147425425 ticks
    uncut.FrameCount = 28661;
    CutList list;
    const QStringList lines = MergeScriptBody(cut, uncut, list);
    EXPECT_EQ(lines[3], QStringLiteral("clip=Trim(cut, 0, 2147425424)"));
}

// The folder does not exist, so creating the file fails after the script itself has passed its
// checks. The message must carry the full path and the reason from the system.
TEST(MergeScript, CreateFailureNamesTheFile)
{
    fwtest::TempDir dir;
    const QString path = QString::fromStdString(dir.file("missing/merge.avs"));
    CutList list;
    EXPECT_EQ(Msg([&] { WriteMergeScript(path, CutRecord(), UncutRecord(), list); }),
              QStringLiteral("Datei \"") + path + QStringLiteral("\" kann nicht erstellt werden. Datei oder Ordner nicht gefunden"));
}

}  // namespace
