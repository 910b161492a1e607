// The editor's WAV export: the merge script rendered through the import template, the
// temporary script removed on every path, inputs never overwritten.
#include <gtest/gtest.h>

#include <cerrno>

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/export.h"
#include "editor/tempscripts.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/testutil.h"
#include "widgets/messages.h"

namespace {

// A failed rendering as a window words it: German, with the system's reason in German and
// the renderer's own text after it, also in German.
TEST(RenderFailureText, EveryKindInGerman)
{
    // Each failure is filled by position: the kind, the exit status or signal number, the errno
    // value, and the renderer's own text. Kinds that don't use a field leave it zero or empty. The
    // renderer's text is worded line by line: in the third case the first line is translated with
    // its position, while "odd" has no translation and is quoted as it stands.
    const struct {
        RenderFailure failure;
        const char* text;
    } cases[] = {
        {{RenderFailure::ExitStatus, 3, 0, {}}, "Der Renderer ist fehlgeschlagen (Exit-Status 3)."},
        {{RenderFailure::ExitStatus, 1, 0, QStringLiteral("WavSource: cannot open \"a.wav\"")},
         "Der Renderer ist fehlgeschlagen (Exit-Status 1).\nMeldung des Renderers:\nWavSource: „a.wav“ kann nicht geöffnet werden"},
        {{RenderFailure::ExitStatus, 1, 0, QStringLiteral("Script error: unterminated string ([script], line 1, column 9)\nodd")},
         "Der Renderer ist fehlgeschlagen (Exit-Status 1).\nMeldung des Renderers:\n"
         "Skriptfehler: Zeichenkette ohne Ende ([script], Zeile 1, Spalte 9)\nMeldung ohne Übersetzung: „odd“"},
        {{RenderFailure::WroteNothing, 0, 0, {}}, "Der Renderer hat nichts geschrieben."},
        {{RenderFailure::Signal, 9, 0, {}}, "Der Renderer wurde durch Signal 9 beendet."},
        {{RenderFailure::CannotStart, 0, ENOENT, {}},
         "Der Renderer kann nicht gestartet werden: Datei oder Ordner nicht gefunden."},
        {{RenderFailure::CannotWrite, 0, EACCES, {}}, "Die Ausgabedatei kann nicht geschrieben werden: Zugriff verweigert."},
        {{RenderFailure::CannotCreate, 0, ENOSPC, {}},
         "Neben der Ausgabedatei kann keine Datei angelegt werden: Kein Speicherplatz mehr auf dem Gerät."},
        {{RenderFailure::StatusLost, 0, 0, {}},
         "Der Exit-Status des Renderers ging verloren; seine Ausgabe wird nicht verwendet."},
        {{RenderFailure::NoOutput, 0, 0, {}}, "Keine Ausgabedatei angegeben."},
        {{RenderFailure::UnsafeOutput, 0, 0, {}}, "Der Pfad der Ausgabedatei enthält \" oder ^."},
        {{RenderFailure::NotAFile, 0, 0, {}},
         "Die Ausgabedatei ist keine gewöhnliche Datei (ein Gerät, ein FIFO oder ein Socket) und wird nicht ersetzt."},
        {{RenderFailure::DanglingLink, 0, 0, {}},
         "Die Ausgabedatei ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, und wird nicht ersetzt."},
    };
    // The expected texts hold umlauts and German quotation marks, so they are decoded as UTF-8
    // before the comparison.
    for (const auto& c : cases) EXPECT_EQ(RenderFailureText(c.failure), QString::fromUtf8(c.text));
}

using fwtest::FileExists;
using fwtest::ReadFile;
using fwtest::TempDir;
using fwtest::WriteFile;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// uint32 at `at`, little-endian.
uint32_t U32(const std::string& s, size_t at)
{
    // Each byte passes through uint8_t first, because a plain char may be signed and a byte of
    // 0x80 or more would then spread ones over the higher bits. The bytes 00 77 01 00 give
    // 0x17700, which is 96000. The caller makes sure that at + 3 lies inside the string.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// Gives each test its own folder with two tracks of constant level, 1000 for the cut one and -1000
// for the uncut one, so a single sample tells which track it came from. The checks in TearDown
// hold for every test here, the refused and failed exports included.
class Export : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
        // A program folder of its own: tests of other processes export at the same time.
        SetProgramFolderForTesting(Q(dir_.file("program")));
        // The sink captures this fixture, so TearDown has to remove it before the fixture is gone.
        SetPlainMessageSink([this](const QString& t) { messages_.push_back(t.toStdString()); });
        // 25 fps cut, 4 s; 25 fps uncut, 6 s: both 8 kHz mono.
        fwtest::WriteWav16(dir_.file("cut.wav"), 8000, 1, std::vector<int16_t>(4 * 8000, 1000));
        fwtest::WriteWav16(dir_.file("uncut.wav"), 8000, 1, std::vector<int16_t>(6 * 8000, -1000));
        std::string err;
        // Six seconds at 25 fps make the 150 frames that uncut_.FrameCount states below. If ffmpeg
        // fails, the ASSERT ends SetUp and the test body is skipped, but TearDown still runs and
        // undoes the settings made above.
        const int rc = fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=black:s=16x16:r=25", "-t", "6", "-c:v", "mpeg4",
                                           dir_.file("uncut.avi")},
                                          nullptr, &err);
        ASSERT_EQ(rc, 0) << err;
        cut_.AudioFile = Q(dir_.file("cut.wav"));
        cut_.Fps = 25.0;
        cut_.FrameCount = 100;
        uncut_.AudioFile = Q(dir_.file("uncut.wav"));
        uncut_.VideoFile = Q(dir_.file("uncut.avi"));
        uncut_.Fps = 25.0;
        uncut_.FrameCount = 150;
    }
    void TearDown() override
    {
        // Both paths are checked before the program folder is reset, while ProgramFolder() still
        // gives this test's own folder.
        EXPECT_FALSE(FileExists((ProgramFolder() + "data/temp.avs").toStdString()));
        EXPECT_FALSE(FileExists(TempScriptPath(QStringLiteral("temp.avs")).toStdString()));
        SetRendererPathForTesting({});
        SetProgramFolderForTesting({});
        SetPlainMessageSink({});
        // An export has to report through its return value and error text alone; one message sent
        // to the sink fails the test.
        EXPECT_TRUE(messages_.empty());
    }

    TempDir dir_;
    TVideo cut_, uncut_;
    CutList list_;
    std::vector<std::string> messages_;
};

TEST_F(Export, RendersTheMergedTrack)
{
    // One cut at frame 51 lacking 25 frames: 2 s cut audio, 1 s uncut audio, 2 s cut
    // audio, then the uncut tail (6 s - 5 s).
    list_.append(1, 1, 1);
    // Cut frame 51 comes after 50 frames, and 50 / 25 is 2 s. 85 - 60 is 25, against 1 - 1 = 0 in
    // the entry before, which makes the 25 inserted frames. The cut film's 100 frames and these 25
    // end at 5 s.
    list_.append(51, 60, 85);
    // The space in the name makes the test fail if the path is split on its way to the renderer.
    const std::string out = dir_.file("out put.wav");
    QString error;
    ASSERT_TRUE(ExportMergedTrack(cut_, uncut_, list_, Q(out), &error)) << error.toStdString();
    const std::string wav = ReadFile(out);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(wav, 40), 6u * 8000 * 2);  // the uncut length
    auto sample = [&](double seconds) {
        // Assumes a 44-byte header and 2 bytes per mono sample: 2.5 s is sample 20000, at byte
        // 40044. The low byte comes first, and the cast to int16_t restores the sign, so 0xFC18
        // reads as -1000.
        const size_t at = 44 + size_t(seconds * 8000) * 2;
        return int16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8);
    };
    // The four times lie well inside the pieces 0-2, 2-3, 3-5 and 5-6 s, so a join that is off by
    // a few samples does not change the result.
    EXPECT_EQ(sample(1.0), 1000);
    EXPECT_EQ(sample(2.5), -1000);
    EXPECT_EQ(sample(4.0), 1000);
    EXPECT_EQ(sample(5.5), -1000);
    EXPECT_EQ(list_.at(0).CutFps, 25.0);  // the generator stamps the rates
}

TEST_F(Export, AnOutputThatIsAnInputIsRefusedBeforeAnythingRuns)
{
    const std::string link = dir_.file("link.wav");
    ASSERT_EQ(::symlink(dir_.file("cut.wav").c_str(), link.c_str()), 0);
    const std::string hard = dir_.file("hard.wav");
    ASSERT_EQ(::link(dir_.file("uncut.wav").c_str(), hard.c_str()), 0);
    const std::string cutBefore = ReadFile(dir_.file("cut.wav")), uncutBefore = ReadFile(dir_.file("uncut.wav"));
    const std::string videoBefore = ReadFile(dir_.file("uncut.avi"));
    // The inputs are reached by their plain path, through "/./", through a symbolic link and
    // through a hard link. Comparing path strings would miss all but the first, and a hard link
    // cannot be resolved to another path at all.
    for (const std::string& out : {dir_.file("cut.wav"), dir_.path() + "/./uncut.wav", link, hard,
                                   dir_.file("uncut.avi")}) {
        SCOPED_TRACE(out);
        QString error;
        EXPECT_FALSE(ExportMergedTrack(cut_, uncut_, list_, Q(out), &error));
        // The word is looked for so that a refusal for some other reason does not pass.
        EXPECT_NE(error.indexOf(QStringLiteral("Eingabedatei")), -1) << error.toStdString();
    }
    EXPECT_EQ(ReadFile(dir_.file("cut.wav")), cutBefore);
    EXPECT_EQ(ReadFile(dir_.file("uncut.wav")), uncutBefore);
    EXPECT_EQ(ReadFile(dir_.file("uncut.avi")), videoBefore);
}

TEST_F(Export, UnsafeOutputPathsAreRefused)
{
    // These are the two characters that the UnsafeOutput text in the table above names.
    for (const char* name : {"a\"b.wav", "a^b.wav"}) {
        QString error;
        EXPECT_FALSE(ExportMergedTrack(cut_, uncut_, list_, Q(dir_.file(name)), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(FileExists(dir_.file(name)));
    }
}

// The output's extension picks the form: FLAC and MKV hold the WAV export's samples, the
// MKV the uncut video's packets unchanged and the track as its default, in German.
TEST_F(Export, WritesFlacAndMkvByTheOutputsExtension)
{
    list_.append(1, 1, 1);
    list_.append(51, 60, 85);
    auto run = [](std::vector<std::string> argv) {
        std::string out, err;
        // EXPECT and not ASSERT, since a fatal assertion returns void and cannot stand in a lambda
        // that returns a string.
        EXPECT_EQ(fwtest::RunProgram(argv, &out, &err), 0) << argv[0] << ": " << err;
        return out;
    };
    auto decoded = [&](const std::string& file) {
        // Decoding to raw 16-bit samples drops the container and codec, so the three forms can be
        // compared byte for byte.
        return run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-"});
    };
    auto hashes = [&](const std::string& file) {
        // One MD5 per video packet's data; timestamps and container fields are not compared.
        return run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_packets", "-show_data_hash", "md5",
                    "-show_entries", "packet=data_hash", "-of", "csv=p=0", file});
    };
    std::string want;
    // The WAV has to come first: its samples become the reference in want for the other two.
    for (const char* name : {"track.wav", "track.flac", "film.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = dir_.file(name);
        QString error;
        // Starts as true, so the check below passes only if the export itself sets it to false.
        bool rounded = true;
        std::vector<int> progress;
        ASSERT_TRUE(ExportMergedTrack(cut_, uncut_, list_, Q(out), &error, [&](int p) { progress.push_back(p); },
                                   &rounded))
            << error.toStdString();
        EXPECT_FALSE(rounded);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.back(), 100);
        const std::string samples = decoded(out);
        if (want.empty()) want = samples;
        ASSERT_EQ(samples.size(), 6u * 8000 * 2);
        // Compared inside EXPECT_TRUE so that a mismatch does not print 96000 bytes of samples
        // twice.
        EXPECT_TRUE(samples == want);
        const std::vector<std::string> left = [&] {
            std::vector<std::string> names;
            // rfind with position 0 matches only at the start of the name, so this collects the
            // entries beginning with ".framewright-" that remain beside the output.
            for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
                if (e.path().filename().string().rfind(".framewright-", 0) == 0) names.push_back(e.path());
            return names;
        }();
        // left.front() is evaluated only when the check fails, and then left has at least one
        // name.
        EXPECT_TRUE(left.empty()) << left.front();
    }
    // ffprobe prints one line per stream in its own field order: codec, default flag, language.
    // The video stream has no language tag, so its line ends after the flag.
    EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name:stream_tags=language:stream_disposition=default",
                   "-of", "csv=p=0", dir_.file("film.mkv")}),
              "mpeg4,0\nflac,1,deu\n");
    EXPECT_EQ(hashes(dir_.file("film.mkv")), hashes(dir_.file("uncut.avi")));
}

TEST_F(Export, AFailedRenderingKeepsThePreviousFile)
{
    uncut_.AudioFile = Q(dir_.file("missing.wav"));
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    QString error;
    RenderFailure failure;
    EXPECT_FALSE(ExportMergedTrack(cut_, uncut_, list_, Q(out), &error, {}, nullptr, &failure));
    EXPECT_NE(error.indexOf(QStringLiteral("missing.wav")), -1) << error.toStdString();
    EXPECT_EQ(ReadFile(out), "previous");
    // The window's wording: German, the renderer's own text (naming the file) quoted after it.
    EXPECT_EQ(failure.kind, RenderFailure::ExitStatus);
    const QString shown = RenderFailureText(failure);
    // Only the text up to the number is compared, so the test does not depend on which exit status
    // the renderer returns.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Der Renderer ist fehlgeschlagen (Exit-Status "))) << shown.toStdString();
    EXPECT_NE(shown.indexOf(QStringLiteral("\nMeldung des Renderers:\n")), -1) << shown.toStdString();
    EXPECT_NE(shown.indexOf(QStringLiteral("missing.wav")), -1) << shown.toStdString();
    // Refused before the renderer: no failure code, the export's own German reason.
    EXPECT_FALSE(ExportMergedTrack(cut_, uncut_, list_, QString(), &error, {}, nullptr, &failure));
    // The variable still held ExitStatus from the first call, so None shows that the export resets
    // it even when it refuses early.
    EXPECT_EQ(failure.kind, RenderFailure::None);
    EXPECT_EQ(error, QStringLiteral("Keine Ausgabedatei angegeben."));
}

TEST_F(Export, AScriptThatCannotBeWrittenIsReported)
{
    cut_.AudioFile = Q(dir_.file("quote\"d.wav"));  // cannot stand in a script
    QString error;
    // Here the quote is in an input's path, while the output's name is acceptable. The test asks
    // for some error text and no output file, and TearDown adds that no temporary script remains.
    EXPECT_FALSE(ExportMergedTrack(cut_, uncut_, list_, Q(dir_.file("out.wav")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FileExists(dir_.file("out.wav")));
}

}  // namespace
