// framewright-cli: probe (WAV), cuts and script, run as a program.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// Runs the command-line program as a child process and compares its exit status, standard output
// and standard error with exact or partial texts. Small writers build WAV headers and a binary cut
// list, so no real media is needed. Tests without a fixture cover probe, the cut list commands and
// bad command lines; the fixture tests build a script command from shared inputs and compare the
// result with lines worked out by hand. Status 1 stands for work that failed and status 2 for a
// command line that was refused.
struct Result {
    int status;
    std::string out, err;
};

// Takes the arguments by value because the program path is inserted in front; callers start with
// the command name, or pass an empty list to run the program bare.
Result Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), FW_CLI_PROGRAM);
    Result r;
    r.status = fwtest::RunProgram(args, &r.out, &r.err);
    return r;
}

// Appends the low 16 bits, lowest byte first, and drops the rest: 44100 is 0xAC44 and becomes 44
// AC.
void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
// The low half goes first, which makes the whole value little-endian: 10584000 is 0x00A17FC0 and
// becomes C0 7F A1 00.
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

// A WAV header announcing `dataBytes` of 16-bit samples that are not there: the
// inspection reads headers only.
void WriteWavHeader(const std::string& path, uint32_t channels, uint32_t rate, uint32_t dataBytes)
{
    std::string s = "RIFF";
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data chunk's header make 36, plus the announced samples.
    Put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    Put32(s, 16);
    // Format tag 1 is plain PCM.
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    // Bytes per second, at 2 bytes a sample: 44100 * 2 channels * 2 = 176400. The probe's duration
    // can be checked against this number.
    Put32(s, rate * channels * 2);
    Put16(s, channels * 2);
    Put16(s, 16);
    s += "data";
    Put32(s, dataBytes);
    fwtest::WriteFile(path, s);
}

// The explicit length of 32 is needed because the text holds zero bytes, at which a plain C string
// would end. Read as little-endian 32-bit numbers it is 1, the entry count 2, then the entries
// 1,10,60 and 501,520,650.
const std::string kExampleFwc(
    "\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x0A\x00\x00\x00"
    "\x3C\x00\x00\x00\xF5\x01\x00\x00\x08\x02\x00\x00\x8A\x02\x00\x00",
    32);

TEST(CliProbe, WavSummary)
{
    fwtest::TempDir dir;
    for (const char* name : {"a.wav", "B.WAV", "c.Wav"}) {
        const std::string path = dir.file(name);
        // 10584000 bytes at 176400 bytes per second are 60 seconds, hence the 0h:1m:0s:000ms
        // below. The three spellings of the ending must all be taken as WAV.
        WriteWavHeader(path, 2, 44100, 10584000);
        const Result r = Cli({"probe", path});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, "Channels: 2\nBits: 16\nSampleRate: 44100\nDauer: 0h:1m:0s:000ms\n") << name;
    }
}

TEST(CliProbe, UnreadableWav)
{
    fwtest::TempDir dir;
    const std::string shortFile = dir.file("short.wav");
    fwtest::WriteFile(shortFile, "RIFF");
    // A file that does not exist and one that stops after four bytes give the same message.
    for (const std::string& path : {dir.file("missing.wav"), shortFile}) {
        const Result r = Cli({"probe", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Audio-Datei (*.wav) kann nicht gelesen werden!\n");
    }
}

TEST(CliProbe, OtherFilesGoToTheVideoProbe)
{
    fwtest::TempDir dir;
    // The last ending decides: ".wav" inside the name must not send the file to the WAV
    // inspection.
    const Result r = Cli({"probe", dir.file("missing.wav.mkv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("VideoFormat (Codec) wird nicht unterstützt!"), std::string::npos) << r.err;
}

TEST(CliArguments, BadCommandLinesExitTwo)
{
    // Each list breaks one thing: no command or an unknown one, a value that is absent, too short,
    // not a number or too large for 32 bits, an unknown option, required options left out, a frame
    // rate with a zero denominator, or a crossfade outside the accepted range or with a unit
    // attached.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"probe"},
        {"cuts", "--insert"},
        {"cuts", "--insert", "1,2"},
        {"cuts", "--insert", "1,2,99999999999"},
        {"cuts", "--delete", "first"},
        {"cuts", "--frobnicate", "1"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "abc",
         "--cut-frames", "10"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "24000/0",
         "--cut-frames", "10"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "25",
         "--cut-frames", "10", "--bogus", "1"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "25",
         "--cut-frames", "10", "--crossfade", "101"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "25",
         "--cut-frames", "10", "--crossfade", "-5"},
        {"script", "--cut-audio", "a.wav", "--uncut-audio", "b.wav", "--uncut-video", "u.mkv", "--cut-fps", "25",
         "--cut-frames", "10", "--crossfade", "20ms"},
    };
    for (const auto& args : cases) {
        const Result r = Cli(args);
        std::string joined;
        // The arguments are joined so that a failure names the command line that caused it.
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << joined;
    }
}

TEST(CliCuts, InsertPrintAndSave)
{
    fwtest::TempDir dir;
    const std::string list = dir.file("list.fwc");
    // The entries are given in descending order on purpose. Output and file must hold them sorted
    // by cut position, so the saved bytes equal the example list.
    const Result r = Cli({"cuts", "--insert", "501,520,650", "--insert", "1,10,60", "--save", list});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cut 1 [CutSync: 10 = UncutSync: 60]\nCut 501 [CutSync: 520 = UncutSync: 650]\n");
    EXPECT_EQ(fwtest::ReadFile(list), kExampleFwc);
}

TEST(CliCuts, LoadDeleteInsertInOrder)
{
    fwtest::TempDir dir;
    const std::string in = dir.file("in.fwc");
    const std::string out = dir.file("out.fwc");
    fwtest::WriteFile(in, kExampleFwc);
    // The insert before the load is replaced by the load's entries.
    const Result r = Cli({"cuts", "--insert", "5,6,7", "--load", in, "--delete", "0", "--insert", "100,200,300",
                          "--save", out});
    // Options work from left to right: loading leaves entries 1 and 501, deleting index 0 removes
    // the first, and the insert at 100 is sorted in before 501.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cut 100 [CutSync: 200 = UncutSync: 300]\nCut 501 [CutSync: 520 = UncutSync: 650]\n");
    // An 8-byte header and two entries of 12 bytes each.
    EXPECT_EQ(fwtest::ReadFile(out).size(), 8u + 24u);
}

TEST(CliCuts, RejectedInsertSavesNothing)
{
    fwtest::TempDir dir;
    const std::string list = dir.file("list.fwc");
    fwtest::WriteFile(list, kExampleFwc);
    // The first two ranges reach from 10 to 20 and from 40 to 50. The third starts at 15, inside
    // the first, and is refused; the --save after it must then not run, so the example list stays
    // in the file.
    const Result r = Cli({"cuts", "--insert", "10,20,30", "--insert", "40,50,70", "--insert", "15,50,35", "--save", list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Überschneidungen sind nicht möglich!\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fwtest::ReadFile(list), kExampleFwc);
}

TEST(CliCuts, Failures)
{
    fwtest::TempDir dir;
    const std::string missing = dir.file("missing.fwc");
    const std::string shortFile = dir.file("short.fwc");
    // 30 of the 32 bytes: the count still promises two entries, but the last number is cut off
    // halfway.
    fwtest::WriteFile(shortFile, kExampleFwc.substr(0, 30));
    // Each command line is paired with its complete error text, so a changed word or line end
    // fails the test. The delete case shows that entries are counted from 0: with one entry in the
    // list, index 1 is already outside.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"cuts", "--load", missing}, "Datei " + missing + " kann nicht geöffnet werden. Datei oder Ordner nicht gefunden\n"},
        {{"cuts", "--load", shortFile}, "Stream-Lesefehler\n"},
        {{"cuts", "--save", dir.file("empty.fwc")}, "Keine Cuts vorhanden!\n"},
        {{"cuts", "--insert", "1,2,2"}, "CutSync und UncutSync muss unterschiedlich sein!\n"},
        {{"cuts", "--insert", "1,2,3", "--delete", "1"},
         "cuts: --delete 1: no such entry (the list holds 1 entries, counted from 0)\n"},
        {{"cuts", "--insert", "1,2,3", "--save", dir.file("no/folder.fwc")},
         "Datei \"" + dir.file("no/folder.fwc") + "\" kann nicht erstellt werden. Datei oder Ordner nicht gefunden\n"},
    };
    for (const auto& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // Refusing to save an empty list must not leave an empty file behind.
    EXPECT_FALSE(fwtest::FileExists(dir.file("empty.fwc")));
}

// Gives each test its own folder with two header-only WAVs and the example cut list. Base builds
// the command line, Expected the script lines that must come of it, and Body strips the header
// from the real output so that the two can be compared.
class CliScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        cutWav = dir.file("cut.wav");
        uncutWav = dir.file("uncut.wav");
        WriteWavHeader(cutWav, 2, 48000, 1000);
        WriteWavHeader(uncutWav, 2, 48000, 2000);
        cuts = dir.file("list.fwc");
        fwtest::WriteFile(cuts, kExampleFwc);
    }
    // The order matters to callers: RefusalKeepsPreviousOutput overwrites element 8, the value of
    // --cut-fps. The video need not exist, since its rate and frame count are given here.
    std::vector<std::string> Base(const std::string& uncutVideo)
    {
        return {"script", "--cut-audio", cutWav, "--uncut-audio", uncutWav, "--uncut-video", uncutVideo,
                "--cut-fps", "25", "--cut-frames", "1000", "--uncut-fps", "24000/1001", "--uncut-frames", "1200"};
    }
    // The lines count in ticks of 1/74925 second: a 25 fps frame is 2997 ticks and a 23.976 fps
    // frame 3125, so 1000 cut frames give 2997000 and 1200 uncut ones 3750000. Entry 1,10,60
    // shifts by 60 * 3125 - 10 * 2997 = 157530 ticks, which is the length of the first uncut
    // piece. Entry 501 starts at 500 * 2997 = 1498500 and shifts by 472810, so its uncut piece
    // runs from 1498500 + 157530 to 1498500 + 472810 - 1.
    QStringList Expected(const std::string& uncutVideo, bool avi)
    {
        return {
            QString(),
            QString::fromStdString("cut=AudioDub(BlankClip(length=2997000, fps=74925), WAVSource(\"" + cutWav + "\"))"),
            QString::fromStdString("uncut=AudioDub(BlankClip(length=3750000, fps=74925), WAVSource(\"" + uncutWav + "\"))"),
            QStringLiteral("clip=Trim(uncut, 0, 157529)"),
            QStringLiteral("clip=clip+Trim(cut, 0, 1498499)"),
            QStringLiteral("clip=clip+Trim(uncut, 1656030, 1971309)"),
            QStringLiteral("clip=clip+Trim(cut, 1498500, 2996999)"),
            QStringLiteral("clip=clip+Trim(uncut, 3469810, 3749999)"),
            QString::fromStdString(std::string(avi ? "AudioDub(AviSource(\"" : "AudioDub(DirectShowSource(\"") +
                                   uncutVideo + "\"), clip)"),
        };
    }
    // The lines after the header, checking the header and the CR LF endings on the way.
    static QStringList Body(const std::string& text)
    {
        // A text ending in CR LF leaves an empty last element after the split, and the next check
        // takes it off. With bare LF endings the text would stay one element and fail there.
        QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString());
        // The emptiness test comes first because takeFirst needs a list with at least one element.
        EXPECT_TRUE(!lines.isEmpty() && lines.takeFirst().startsWith(QStringLiteral("# Erstellt vom Framewright am: ")));
        return lines;
    }

    fwtest::TempDir dir;
    std::string cutWav, uncutWav, cuts;
};

TEST_F(CliScript, ToFileAndToStandardOutput)
{
    const std::string video = dir.file("uncut.mkv");
    const std::string avs = dir.file("merge.avs");
    std::vector<std::string> args = Base(video);
    args.insert(args.end(), {"--cuts", cuts, "-o", avs});
    Result r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // With -o the script goes to the file alone; without it, as in the second run, it goes to
    // standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Body(fwtest::ReadFile(avs)), Expected(video, false));

    // The ending in capitals must still choose AviSource instead of DirectShowSource.
    const std::string aviVideo = dir.file("uncut.AVI");
    args = Base(aviVideo);
    args.insert(args.end(), {"--cuts", cuts});
    r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(r.out), Expected(aviVideo, true));
}

// --crossfade turns every join after the first piece into a FadeSplice of the same pieces.
TEST_F(CliScript, CrossfadeJoins)
{
    const std::string video = dir.file("uncut.mkv");
    std::vector<std::string> args = Base(video);
    args.insert(args.end(), {"--cuts", cuts, "--crossfade", "20"});
    const Result r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList lines = Body(r.out);
    const QStringList plain = Expected(video, false);
    ASSERT_EQ(lines.size(), plain.size());
    // Index 0 is the blank line and 1 and 2 are the two sources, so 3 is the first piece. Nothing
    // comes before it to fade from, so it stays a plain Trim.
    EXPECT_EQ(lines[3], plain[3]);
    // 157530 is the uncut tick right after the first piece, which ends at 157529, and 0 is where
    // the cut piece begins. 20 ms are 1498.5 ticks, and 749 is half of that without the fraction.
    EXPECT_EQ(lines[4], QStringLiteral("clip=FadeSplice(clip, Trim(cut, 0, 1498499), uncut, 157530, cut, 0, 749)"));
    // Stops before the last line, which joins the sound to the video and is the same with and
    // without a crossfade.
    for (int i = 5; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("clip=FadeSplice(clip, Trim("))) << lines[i].toStdString();
    EXPECT_EQ(lines.last(), plain.last());
}

// An output that is a FIFO (as a device would be) is never replaced by a file: every command
// and every form of output refuses it, leaving it a FIFO and no temporary file beside it.
TEST_F(CliScript, FifosAndDevicesAreNeverReplaced)
{
    const std::string video = dir.file("uncut.mkv");
    for (const char* name : {"out.wav", "out.flac", "out.mkv", "out.avs"}) {
        const std::string fifo = dir.file(std::string("fifo-") + name);
        // Nothing reads from these FIFOs, so a command that opened one for plain writing would
        // hang; the refusal has to come before that.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    std::vector<std::vector<std::string>> cases = {
        {"render", "--script", "Tone(length=0.5)", "-o", dir.file("fifo-out.wav")},
        {"render", "--script", "Tone(length=0.5)", "-o", dir.file("fifo-out.flac")},
    };
    for (const auto& [option, name] : {std::pair{"-o", "fifo-out.avs"}, std::pair{"--wav", "fifo-out.wav"},
                                       std::pair{"--wav", "fifo-out.flac"}, std::pair{"--wav", "fifo-out.mkv"}}) {
        std::vector<std::string> args = Base(video);
        // The output name has to stay the last argument, because the loop below takes it from
        // args.back() for the trace and for stat.
        args.insert(args.end(), {"--cuts", cuts, option, dir.file(name)});
        cases.push_back(args);
    }
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const Result r = Cli(args);
        EXPECT_NE(r.status, 0) << r.err;
        // render in its English words, script in the editor's German ones.
        EXPECT_TRUE(r.err.find("is not a regular file") != std::string::npos ||
                    r.err.find("keine gewöhnliche Datei") != std::string::npos)
            << r.err;
        struct stat st;
        ASSERT_EQ(::stat(args.back().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    // Looks for names with a leading dot, the form a temporary file beside the output would have.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// The script is read from another folder than the command was started in: names given
// relative to the start folder are written into it as absolute paths.
TEST_F(CliScript, RelativeNamesBecomeAbsolute)
{
    // The working directory belongs to the whole process and is inherited by the child. It is put
    // back before the checks, so a failed one cannot leave later tests in this folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const Result r = Cli({"script", "--cut-audio", "cut.wav", "--uncut-audio", "./uncut.wav", "--uncut-video",
                          "sub/../uncut.mkv", "--cut-fps", "25", "--cut-frames", "1000", "--uncut-fps", "24000/1001",
                          "--uncut-frames", "1200", "--cuts", "list.fwc", "-o", "merge.avs"});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.status, 0) << r.err;
    // Expected holds full paths under the test folder, so "./uncut.wav" and "sub/../uncut.mkv"
    // must come out without their dots, although no folder "sub" exists.
    EXPECT_EQ(Body(fwtest::ReadFile(dir.file("merge.avs"))), Expected(dir.file("uncut.mkv"), false));
}

TEST_F(CliScript, RefusalKeepsPreviousOutput)
{
    const std::string avs = dir.file("merge.avs");
    fwtest::WriteFile(avs, "previous");
    std::vector<std::string> args = Base(dir.file("u.mkv"));
    args[8] = "0.0004";  // --cut-fps
    args.insert(args.end(), {"-o", avs});
    const Result r = Cli(args);
    // The value is a number, so the command line passes; it fails later, when no time base can be
    // made of it. That is why the status is 1 and not 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("keine gültige Zeitbasis"), std::string::npos) << r.err;
    EXPECT_EQ(fwtest::ReadFile(avs), "previous");
}

TEST_F(CliScript, OutputMayNotBeAnInput)
{
    // One target is a WAV input and the other the cut list. Both must be refused as bad arguments,
    // with their bytes unchanged.
    for (const std::string& target : {cutWav, cuts}) {
        const std::string before = fwtest::ReadFile(target);
        std::vector<std::string> args = Base(dir.file("u.mkv"));
        args.insert(args.end(), {"--cuts", cuts, "-o", target});
        EXPECT_EQ(Cli(args).status, 2) << target;
        EXPECT_EQ(fwtest::ReadFile(target), before);
    }
    std::vector<std::string> args = Base(dir.file("u.mkv"));
    // The same rule holds for the --wav form of output.
    args.insert(args.end(), {"--wav", uncutWav});
    EXPECT_EQ(Cli(args).status, 2);
}

TEST_F(CliScript, InputFailures)
{
    const std::string mismatched = dir.file("mono.wav");
    WriteWavHeader(mismatched, 1, 48000, 1000);
    const std::string missingVideo = dir.file("missing.mkv");
    // "u.mkv" does not exist, which does no harm while --uncut-fps and --uncut-frames are given.
    // The missingVideo case leaves both out, so the video has to be probed and that fails. The
    // mono case also expects the message to propose the convert command that would make the
    // channels match.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"script", "--cut-audio", dir.file("none.wav"), "--uncut-audio", uncutWav, "--uncut-video", "u.mkv",
          "--cut-fps", "25", "--cut-frames", "1", "--uncut-fps", "25", "--uncut-frames", "1"},
         "Audio-Datei (*.wav) kann nicht gelesen werden!"},
        {{"script", "--cut-audio", mismatched, "--uncut-audio", uncutWav, "--uncut-video", "u.mkv", "--cut-fps", "25",
          "--cut-frames", "1", "--uncut-fps", "25", "--uncut-frames", "1"},
         "script: the cut and uncut WAVs differ in channels (1 against 2); convert the uncut one: framewright-cli "
         "convert " + uncutWav + " --channels mono -o "},
        {{"script", "--cut-audio", cutWav, "--uncut-audio", cutWav, "--uncut-video", "u.mkv", "--cut-fps", "25",
          "--cut-frames", "1", "--uncut-fps", "25", "--uncut-frames", "1"},
         "Audio kann nicht doppelt verwendet werden."},
        {{"script", "--cut-audio", cutWav, "--uncut-audio", uncutWav, "--uncut-video", missingVideo, "--cut-fps", "25",
          "--cut-frames", "1"},
         "cannot probe \"" + missingVideo + "\""},
        {{"script", "--cut-audio", cutWav, "--uncut-audio", uncutWav, "--uncut-video", "u.mkv", "--cut-fps", "25",
          "--cut-frames", "1", "--uncut-fps", "25", "--uncut-frames", "1", "--cuts", dir.file("none.fwc")},
         "kann nicht geöffnet werden"},
    };
    for (const auto& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        // A partial match, since the expected texts leave out paths or line ends that the program
        // adds.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
