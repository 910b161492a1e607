// Errors that carry their kind: every kind has its English and its German, the kind survives
// the engine's places and the renderer's process boundary, and its German comes from it.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "avs/core/env.h"
#include "base/error.h"
#include "base/germanreasons.h"
#include "editor/export.h"
#include "render/flacfile.h"
#include "render/mux.h"
#include "render/process.h"
#include "render/renderer.h"
#include "support/testutil.h"

namespace {

using fw::Error;
using fw::ErrorKind;

// Owns a file descriptor and closes it at the end of its scope; a negative one, from an open that
// failed, is left alone. Copies are deleted because a second owner would close the same number
// again, which by then may belong to another file.
struct Fd {
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// The value numbers a template names, as "%N" and "%rN" alike.
std::set<int> Slots(std::string_view templ)
{
    std::set<int> out;
    // Stopping one short leaves out a % at the very end. With the sum on the left the test also
    // holds for an empty template, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < templ.size(); ++i) {
        if (templ[i] != '%') continue;
        // For %r2 the digit is one place further on than for %2. Only one digit is read, so %12
        // counts as slot 1, and a slot named twice is in the set once: "a %1 b %r2 c %1" gives 1
        // and 2.
        const size_t at = templ[i + 1] == 'r' ? i + 2 : i + 1;
        if (at < templ.size() && templ[at] >= '1' && templ[at] <= '9') out.insert(templ[at] - '0');
    }
    return out;
}

// An error of `kind` with a path-like value in every slot of its template.
Error Example(ErrorKind kind)
{
    std::vector<Error::Value> values;
    // The set hands the numbers over in ascending order, so value n lands in slot n as long as a
    // template uses its numbers from 1 without a gap. A template with only %1 and %3 would get two
    // values, and slot 3 none.
    for (const int n : Slots(fw::EnglishTemplate(kind))) values.emplace_back("/m/v" + std::to_string(n));
    return Error(kind, std::move(values));
}

TEST(ErrorKinds, EveryKindHasItsEnglishItsNameAndItsGerman)
{
    std::set<std::string_view> names;
    // Count is the end mark, so a kind added before it is checked here without a change to the
    // test, and fails until it has both templates and a name of its own.
    for (uint16_t k = 0; k < uint16_t(ErrorKind::Count); ++k) {
        const auto kind = ErrorKind(k);
        SCOPED_TRACE(k);
        const std::string_view english = fw::EnglishTemplate(kind);
        const std::string_view german = fw::GermanTemplate(kind);
        const std::string_view name = fw::ErrorKindName(kind);
        ASSERT_FALSE(english.empty()) << "kind " << k << " has no English template";
        ASSERT_FALSE(name.empty()) << english;
        EXPECT_TRUE(names.insert(name).second) << "two kinds are called " << name;
        ASSERT_FALSE(german.empty()) << "no German form for \"" << english << "\"";
        // The German says all that the English says, and nothing it does not have.
        EXPECT_EQ(Slots(german), Slots(english)) << english << "\n" << german;
        // Its German needs no lead-in, and a text without its kind finds the same German.
        if (kind == ErrorKind::Text) continue;  // its German is that of its text
        const Error e = Example(kind);
        const std::string g = fw::GermanText(e);
        EXPECT_EQ(g.find("ohne Übersetzung"), std::string::npos) << e.what();
        // GermanEngineText gets the finished English alone and has to arrive at the same German,
        // so it must work out the template and the values from the text. An English template too
        // like another one would show here as different German.
        EXPECT_EQ(fw::GermanEngineText(e.what()), g) << e.what();
    }
}

TEST(ErrorKinds, EnglishAndGermanAreMadeFromTheKindAndItsValues)
{
    // The reason here is plain text, yet it gets German words because the translation knows this
    // system message; "Decoding failed" below is not known and stays quoted.
    const Error missing = Error(ErrorKind::CannotOpen, {"/a b.wav", "No such file or directory"}).Spoken("WAVSource");
    // An error can be a value of another: each text then takes the inner error's own wording in
    // that language.
    const Error nested = Error(ErrorKind::CannotOpen, {"/m/x.mkv", Error(ErrorKind::NoSuchFile, {})});
    // AtPlace adds to the end, so the places read from the innermost script outwards, while Spoken
    // puts its name before the text.
    const Error located = Error(ErrorKind::NoVideo, {"/m/y.mkv"}).Spoken("DirectShowSource").AtPlace("in.avs", 3, 7)
                              .AtPlace("out.avs", 1, 1);
    const struct {
        Error error;
        const char* english;
        const char* german;
    } cases[] = {
        {missing, "WAVSource: cannot open \"/a b.wav\": No such file or directory",
         "WAVSource: „/a b.wav“ kann nicht geöffnet werden: Datei oder Ordner nicht gefunden"},
        {nested, "cannot open \"/m/x.mkv\": no such file", "„/m/x.mkv“ kann nicht geöffnet werden: Datei nicht gefunden"},
        {located, "DirectShowSource: \"/m/y.mkv\" has no video (in.avs, line 3, column 7) (out.avs, line 1, column 1)",
         "DirectShowSource: „/m/y.mkv“ hat keine Bildspur (in.avs, Zeile 3, Spalte 7) (out.avs, Zeile 1, Spalte 1)"},
        {Error(ErrorKind::UnsupportedAudioFormat, {"/w.wav", int64_t(9), int64_t(48000)}),
         "\"/w.wav\" has a format the engine does not support (9 channels, 48000 Hz)",
         "„/w.wav“ hat ein Format, das die Skript-Engine nicht unterstützt (9 Kanäle, 48000 Hz)"},
        // A library's reason without German stays, quoted.
        {Error(ErrorKind::CannotDecodeFrame, {int64_t(17), "/m/x.ts", "Decoding failed"}),
         "cannot decode frame 17 of \"/m/x.ts\": Decoding failed",
         "Bild 17 von „/m/x.ts“ kann nicht dekodiert werden: „Decoding failed“"},
        // A text from outside our code: the engine's, in German by its words.
        {Error(std::string("Evaluate: division by zero")).AtPlace("m.avs", 1, 3),
         "Evaluate: division by zero (m.avs, line 1, column 3)", "Evaluate: Division durch null (m.avs, Zeile 1, Spalte 3)"},
        {Error(std::string("Unforeseen")), "Unforeseen", "Meldung ohne Übersetzung: „Unforeseen“"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.what(), std::string(c.english));
        EXPECT_EQ(fw::GermanText(c.error), c.german) << c.english;
    }
}

TEST(ErrorKinds, ARecordGivesBackTheSameError)
{
    // The values try what a record uses for its own marks: blanks, %, braces, =, @ and colons,
    // with line ends, bytes outside ASCII and an empty value besides. One script name holds what
    // looks like a line and a column, and one error is nested two deep.
    const Error errors[] = {
        Error(ErrorKind::CannotOpen, {"/a b/ä€\t\n%{}=@:-.wav", "No such file or directory"}).Spoken("WAVSource"),
        Error(ErrorKind::CannotOpenVideo, {"", Error(ErrorKind::NoDecoder, {})}).Spoken("B").Spoken("A"),
        Error(ErrorKind::NoVideo, {"x"}).AtPlace("a b:1:2.avs", 3, 4).AtPlace("c.avs", 5, 6),
        Error(ErrorKind::CannotDecodeFrame,
              {int64_t(3), "/v", Error(ErrorKind::CannotReadVideo, {"/v", Error(ErrorKind::StreamGone, {})})}),
        Error(std::string("Script error: syntax error at ')' (m.avs, line 1, column 2)")),
        Error(ErrorKind::ResultNotClip, {}),
    };
    for (const Error& e : errors) {
        const std::string record = e.Record();
        SCOPED_TRACE(record);
        // A record has to be printable ASCII throughout, which also keeps it on one line. Where
        // char is signed, a byte above 0x7f is negative and fails the first comparison; where it
        // is unsigned, it fails the second.
        for (const char c : record) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
        const auto back = Error::FromRecord(record);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->what(), std::string(e.what()));
        EXPECT_EQ(back->Kind(), e.Kind());
        EXPECT_EQ(back->Speaker(), e.Speaker());
        EXPECT_EQ(back->Places().size(), e.Places().size());
        EXPECT_EQ(fw::GermanText(*back), fw::GermanText(e));
        // Writing the error that was read back gives the same record, so nothing was lost that the
        // comparisons above do not look at, such as a place's line and column.
        EXPECT_EQ(back->Record(), record);
    }
}

TEST(ErrorKinds, ARecordThisBuildCannotReadIsRefused)
{
    // The control: an intact record of this kind is read, so a refusal below is due to the damage.
    // If the format's name or version changed, the records spelled out by hand would be refused
    // for that alone and no longer test the defect each one carries.
    const std::string good = Error(ErrorKind::CannotOpen, {"/a", "why"}).Record();
    ASSERT_TRUE(Error::FromRecord(good));
    const std::string damaged[] = {
        "",
        "cannot open \"/a\": why",
        "fw-error/2 cannot-open - =/a =why",
        "fw-error/1 no-such-kind - =/a =why",
        "fw-error/1 cannot-open - =/a",             // a value short
        "fw-error/1 cannot-open - =/a =why =more",  // a value too many
        "fw-error/1 cannot-open - =/a =wh%Y",       // a broken escape
        "fw-error/1 cannot-open - =/a =why%4",
        "fw-error/1 cannot-open - =/a {no-such-file -",  // a nested error not closed
        "fw-error/1 cannot-open - =/a =why @x.avs:1",    // a place without its column
        "fw-error/1 cannot-open - =/a =why @x.avs:one:2",
        "fw-error/1 cannot-open  =/a =why",
        good + " ",
        good + "\n",
    };
    // The last two entries show that FromRecord takes no trailing blank or line end, so whoever
    // reads a record as a line has to cut the end off first.
    for (const std::string& d : damaged) EXPECT_FALSE(Error::FromRecord(d)) << d;
}

// The engine keeps a source's kind and adds where in the scripts it met it.
TEST(ErrorKinds, TheEngineKeepsTheKindAndAddsItsPlaces)
{
    fwtest::TempDir dir;
    const std::string missing = dir.file("missing.wav");
    const std::string inner = dir.file("inner.avs");
    fwtest::WriteFile(inner, "x = 1\nWAVSource(\"" + missing + "\")\n");
    try {
        avs::Env env;
        env.Evaluate("a = 2\nImport(\"" + inner + "\")", "outer.avs");
        FAIL() << "no error";
    } catch (const avs::Error& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::CannotOpen);
        EXPECT_EQ(e.Speaker(), "WAVSource");
        ASSERT_EQ(e.Values().size(), 2u);
        EXPECT_EQ(e.Values()[0].text, missing);
        ASSERT_EQ(e.Places().size(), 2u);
        // The innermost place comes first: where the source was called, then where that script was
        // imported.
        EXPECT_EQ(e.Places()[0].script, inner);
        EXPECT_EQ(e.Places()[0].line, 2);
        EXPECT_EQ(e.Places()[1].script, "outer.avs");
        EXPECT_EQ(e.Places()[1].line, 2);
        EXPECT_EQ(std::string(e.what()), "WAVSource: cannot open \"" + missing + "\": No such file or directory (" +
                                             inner + ", line 2, column 1) (outer.avs, line 2, column 1)");
    }
}

// The track writers' refusals come with their kind and values, the English unchanged.
TEST(ErrorKinds, TheTrackWritersSayTheirKind)
{
    fwtest::TempDir dir;
    const std::string wav = dir.file("t.wav");
    fwtest::WriteWav16(wav, 48000, 1, std::vector<int16_t>(4800, 100));
    const std::string missing = dir.file("missing.wav");
    const struct {
        const char* what;
        // Runs one refusal and brings two interfaces to one form: the FLAC writer fills in the
        // English and the error through pointers, the muxer returns both in its result. The
        // lambdas hold references to this test's locals and must not outlive it.
        std::function<std::optional<Error>(std::string*)> run;
        ErrorKind kind;
        std::string firstValue;
    } cases[] = {
        {"FLAC over its input",
         [&](std::string* english) {
             std::optional<Error> failure;
             bool rounded = false;
             EXPECT_FALSE(WriteFlacFile(wav, wav, &rounded, english, {}, nullptr, &failure));
             return failure;
         },
         ErrorKind::OutputIsTheInput, wav},
        {"FLAC of a missing track",
         [&](std::string* english) {
             std::optional<Error> failure;
             bool rounded = false;
             EXPECT_FALSE(WriteFlacFile(missing, dir.file("o.flac"), &rounded, english, {}, nullptr, &failure));
             return failure;
         },
         ErrorKind::CannotReadAudioFile, missing},
        {"a language of four letters",
         [&](std::string* english) {
             // v.mkv is never made, so BadLanguage is reported only if the language is checked
             // before the missing video is noticed.
             MuxRequest r;
             r.video = dir.file("v.mkv");
             r.audio = wav;
             r.output = dir.file("o.mkv");
             r.language = "deut";
             const MuxResult m = MuxTrack(r);
             *english = m.error;
             return m.failure;
         },
         ErrorKind::BadLanguage, "deut"},
        {"an output that is the track",
         [&](std::string* english) {
             // Here too the video does not exist: the clash of output and track has to be found
             // first.
             MuxRequest r;
             r.video = dir.file("v.mkv");
             r.audio = wav;
             r.output = wav;
             const MuxResult m = MuxTrack(r);
             *english = m.error;
             return m.failure;
         },
         ErrorKind::OutputIsAnInput, wav},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string english;
        const std::optional<Error> failure = c.run(&english);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Kind(), c.kind);
        ASSERT_FALSE(failure->Values().empty());
        EXPECT_EQ(failure->Values()[0].text, c.firstValue);
        EXPECT_EQ(english, std::string(failure->what()));
        const std::string german = fw::GermanText(*failure);
        EXPECT_NE(german.find(c.firstValue), std::string::npos) << german;
        EXPECT_EQ(german.find("ohne Übersetzung"), std::string::npos) << german;
    }
}

// The renderer client's, the export's and the preview player's own errors: the English each
// said as text before it was a kind, and the German the window said for it. The English alone
// (a line of another build) finds the same German.
TEST(ErrorKinds, TheRendererClientAndThePlayerSayTheirKind)
{
    // Each row is tried three ways: from the error to both languages, from the English alone to
    // the German, and through a record. The paths make the second way hard: one holds a quote and
    // ^, another a blank with no quotes around it, so a value cannot be taken to end at the first
    // blank.
    const struct {
        Error error;
        const char* english;
        const char* german;
    } cases[] = {
        {Error(ErrorKind::UnsafeOutputPath, {"/out/a\"b^.flac"}), "The output path contains \" or ^: /out/a\"b^.flac",
         "Der Pfad der Ausgabedatei enthält \" oder ^: /out/a\"b^.flac"},
        {Error(ErrorKind::RendererWroteNothing, {}), "The renderer wrote nothing.", "Der Renderer hat nichts geschrieben."},
        {Error(ErrorKind::CancelledBare, {}), "cancelled", "Abgebrochen"},
        {Error(ErrorKind::UnknownFailure, {}).Spoken("bepipe"), "bepipe: unknown failure", "bepipe: unbekannter Fehler"},
        {Error(ErrorKind::UnknownFailure, {}).Spoken("mpc"), "mpc: unknown failure", "mpc: unbekannter Fehler"},
        {Error(ErrorKind::OutOfMemory, {}).Spoken("mpc"), "mpc: out of memory", "mpc: Nicht genügend Speicher"},
        {Error(ErrorKind::MpvCannotCreate, {}).Spoken("mpc"), "mpc: libmpv cannot create a player",
         "mpc: libmpv kann keinen Player anlegen"},
        {Error(ErrorKind::MpvRefusesOption, {"speed", "2.5", "invalid parameter"}).Spoken("mpc"),
         "mpc: mpv refuses the option speed=2.5: invalid parameter",
         "mpc: mpv lehnt die Option speed=2.5 ab: „invalid parameter“"},
        {Error(ErrorKind::MpvCannotStart, {"unsupported format for accessing option"}).Spoken("mpc"),
         "mpc: mpv cannot start: unsupported format for accessing option",
         "mpc: mpv kann nicht starten: „unsupported format for accessing option“"},
        {Error(ErrorKind::MpvRefusesAudioTrack, {"option not found"}).Spoken("mpc"),
         "mpc: mpv refuses the audio track: option not found", "mpc: mpv lehnt die Tonspur ab: „option not found“"},
        {Error(ErrorKind::MpvRefusesAudioProtocol, {"invalid parameter"}).Spoken("mpc"),
         "mpc: mpv refuses the audio protocol: invalid parameter", "mpc: mpv lehnt die Tonquelle ab: „invalid parameter“"},
        {Error(ErrorKind::MpvCannotLoad, {"/films/a b.mkv", "loading failed"}).Spoken("mpc"),
         "mpc: mpv cannot load /films/a b.mkv: loading failed", "mpc: mpv kann /films/a b.mkv nicht laden: „loading failed“"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(c.error.what(), std::string(c.english));
        EXPECT_EQ(fw::GermanText(c.error), c.german);
        EXPECT_EQ(fw::GermanEngineText(c.english), c.german);
        const std::optional<Error> back = Error::FromRecord(c.error.Record());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Kind(), c.error.Kind());
    }
}

// The export's failures before and after the renderer come with their kind, the English as it
// was: a FLAC output whose path cannot stand in the expression, and no room for the scratch WAV.
TEST(ErrorKinds, TheExportSaysItsOwnKind)
{
    fwtest::TempDir dir;
    // A double quote is a legal character in a POSIX file name, so the refusal has to be the
    // export's own and not the file system's.
    const std::string unsafe = dir.file("a\"b.flac");
    const std::string nowhere = dir.file("gone") + "/o.flac";
    const struct {
        std::string output;
        ErrorKind kind;
        std::string english;
        std::string german;
    } cases[] = {
        {unsafe, ErrorKind::UnsafeOutputPath, "The output path contains \" or ^: " + unsafe,
         "Der Pfad der Ausgabedatei enthält \" oder ^: " + unsafe},
        {nowhere, ErrorKind::CannotCreateFileIn, "Cannot create a file in " + dir.file("gone") + ": No such file or directory",
         "In " + dir.file("gone") + " kann keine Datei angelegt werden: Datei oder Ordner nicht gefunden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        QString error;
        RenderFailure renderFailure;
        std::optional<Error> failure;
        EXPECT_FALSE(RenderTrackFile(QStringLiteral("Tone()"), QString::fromStdString(c.output), {}, &error, nullptr,
                                     nullptr, nullptr, &renderFailure, &failure));
        // renderFailure is for what the renderer did; both cases fail outside it, so it stays None
        // and the error arrives in failure.
        EXPECT_EQ(renderFailure.kind, RenderFailure::None);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Kind(), c.kind);
        EXPECT_EQ(error.toStdString(), c.english);
        EXPECT_EQ(std::string(failure->what()), c.english);
        EXPECT_EQ(fw::GermanText(*failure), c.german);
        EXPECT_FALSE(fwtest::FileExists(c.output));
    }
}

// Sets the renderer's path to the built program for one test. The setting outlives the test
// object, so TearDown clears it, also after a fatal assertion in the test body; otherwise later
// tests in the same process would inherit the path. A new test that calls RunRenderer belongs in
// this fixture.
class RendererBoundary : public ::testing::Test {
protected:
    void SetUp() override { SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM)); }
    void TearDown() override { SetRendererPathForTesting({}); }
    fwtest::TempDir dir_;
};

// The renderer's error reaches the window with its kind and values; standard error keeps the
// English line as the renderer wrote it.
TEST_F(RendererBoundary, TheKindAndItsValuesCrossIt)
{
    // Blanks, single quotes and a letter outside ASCII have to survive the way to the renderer and
    // back. The name has no ^, since that marks the ends of the string in the expression below.
    const std::string missing = dir_.file("gone 'x' ä.wav");
    const struct {
        std::string expression;
        ErrorKind kind;
        std::string speaker;
        size_t values;
        std::string german;
    } cases[] = {
        {"WAVSource(^" + missing + "^)", ErrorKind::CannotOpen, "WAVSource", 2,
         "WAVSource: „" + missing + "“ kann nicht geöffnet werden: Datei oder Ordner nicht gefunden ([script], Zeile 1, "
                                    "Spalte 1)"},
        {"1", ErrorKind::ResultNotClip, "", 0, "Das Ergebnis des Skripts ist kein Clip."},
        {"BlankClip(audio_rate=0)", ErrorKind::ResultHasNoAudio, "", 0, "Das Ergebnis des Skripts hat keinen Ton."},
        {"Foo()", ErrorKind::Text, "", 1,
         "Skriptfehler: Es gibt keine Funktion namens „Foo“. ([script], Zeile 1, Spalte 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        QString error;
        RenderFailure failure;
        EXPECT_FALSE(RunRenderer(QString::fromStdString(c.expression), QString::fromStdString(dir_.file("out.wav")), {},
                                 &error, nullptr, nullptr, &failure));
        // An empty rendererError means that no error with a kind came across; dereferencing it
        // would be undefined, so the test stops here.
        ASSERT_TRUE(failure.rendererError);
        const Error& e = *failure.rendererError;
        EXPECT_EQ(e.Kind(), c.kind);
        EXPECT_EQ(e.Speaker(), c.speaker);
        EXPECT_EQ(e.Values().size(), c.values);
        if (c.kind == ErrorKind::CannotOpen) {
            EXPECT_EQ(e.Values()[0].text, missing);
        }
        EXPECT_EQ(failure.rendererText.toStdString(), std::string(e.what()));
        EXPECT_EQ(error, failure.rendererText);
        EXPECT_EQ(fw::GermanText(e), c.german);
        // The window's text has more in it than the German, so the test looks for the heading with
        // the German right after it.
        const std::string shown = RenderFailureText(failure).toStdString();
        EXPECT_NE(shown.find("Meldung des Renderers:\n" + c.german), std::string::npos) << shown;
    }
}

// The renderer's standard error is the same with or without a record asked for, and the
// record says what the English says.
TEST_F(RendererBoundary, StandardErrorIsTheSameWithTheRecord)
{
    const std::string expression = "WAVSource(^" + dir_.file("missing.wav") + "^)";
    auto run = [&](const std::string& name, bool withRecord) {
        const Fd err(::open(dir_.file(name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // The record file is made in both runs but passed on only in the second, so the plain run
        // can be checked for an empty file rather than a missing one.
        const Fd record(::open(dir_.file(name + ".record").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ProcessIo io;
        io.stderrFd = err.fd;
        if (withRecord) {
            io.thirdFd = record.fd;
            // The number is the one the child sees: thirdFd is descriptor 3 there, whatever number
            // record.fd has here.
            io.environment << QStringLiteral("FW_ERROR_RECORD_FD=3");
        }
        const ProcessOutcome o =
            RunProcess(QStringLiteral(FW_BEPIPE_PROGRAM), {QStringLiteral("--script"), QString::fromStdString(expression)}, io);
        EXPECT_TRUE(o.started);
        // The exit code is defined only for a process that ended by itself, so WIFEXITED is asked
        // before WEXITSTATUS, and a child killed by a signal fails the check.
        EXPECT_TRUE(o.status && WIFEXITED(*o.status) && WEXITSTATUS(*o.status) == 1);
    };
    // The descriptors opened in the lambda close when it returns, and the child has ended by then,
    // so the files are complete when they are read below.
    run("plain", false);
    run("recorded", true);
    const std::string english = "WAVSource: cannot open \"" + dir_.file("missing.wav") +
                                "\": No such file or directory ([script], line 1, column 1)";
    EXPECT_EQ(fwtest::ReadFile(dir_.file("plain.err")), english + "\n");
    EXPECT_EQ(fwtest::ReadFile(dir_.file("recorded.err")), english + "\n");
    EXPECT_EQ(fwtest::ReadFile(dir_.file("plain.record")), "");
    const std::string record = fwtest::ReadFile(dir_.file("recorded.record"));
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n');
    // The record is written with a line end, but FromRecord refuses one, so it is cut off here.
    // back() and size() - 1 need a record that is not empty, which the ASSERT above ensures.
    const auto e = Error::FromRecord(std::string_view(record).substr(0, record.size() - 1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->what(), english);
    EXPECT_EQ(e->Kind(), ErrorKind::CannotOpen);
}

}  // namespace
