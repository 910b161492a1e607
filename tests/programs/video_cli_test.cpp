/*
 * Runs the command-line program as a child process and checks its exit status, what it prints and
 * the PNG files it writes, for the commands probe, script and frame. The test pictures carry their
 * own number, counted from 0, so a written PNG can be read back and matched with the frame asked
 * for, which is counted from 1. The statuses told apart are 0 for success, 1 for a request that
 * cannot be carried out and 2 for a malformed command line.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <cstdlib>

#include "probe/duration.h"
#include "support/cutshortmedia.h"
#include "support/testutil.h"
#include "support/videomedia.h"

namespace {

// GoogleTest owns the environment and deletes it after the run, so nothing here may. The variable
// exists so that the registration happens during static initialization, before the tests run.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

std::string Video(const std::string& name, const std::string& rate = "25")
{
    // Made once per run (fwtest::SharedMedia), in a folder of its own so that the file keeps
    // the extension that picks its container.
    std::string key = "videocli-" + rate + "-" + name;
    // A rate such as 30000/1001 holds a slash, which in a file name would start a subfolder:
    // ntsc.avi at that rate gets the key videocli-30000_1001-ntsc.avi. With the rate in the key,
    // one name at two rates gives two files.
    for (char& c : key)
        if (c == '/') c = '_';
    const std::string folder = fwtest::SharedMedia(key, [&](const std::string& path) {
        std::filesystem::create_directories(path);
        fwtest::VideoParams params;
        params.rate = rate;
        params.frames = 60;
        // The length test comes first because size() - 4 would wrap around for a shorter name. The
        // codec is picked by position in VideoKinds(), so reordering that table changes what these
        // tests encode.
        const bool avi = name.size() > 4 && name.substr(name.size() - 4) == ".avi";
        fwtest::MakeNumberedVideo(path + "/" + name, fwtest::VideoKinds()[avi ? 3 : 0].codecArgs, params);
    });
    return folder + "/" + name;
}

int Cli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr)
{
    std::vector<std::string> argv = {FW_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return fwtest::RunProgram(argv, out, err);
}

TEST(VideoCli, ProbePrintsTheFourLines)
{
    const struct {
        const char* file;
        const char* rate;
        const char* fpsLine;
        double fps;
    } cases[] = {{"pal.mkv", "25", "FPS: 25.000", 25.0}, {"ntsc.avi", "30000/1001", "FPS: 29.970", 30000.0 / 1001.0}};
    for (const auto& c : cases) {
        std::string out, err;
        ASSERT_EQ(Cli({"probe", Video(c.file, c.rate)}, &out, &err), 0) << err;
        // The length is the frame count over the rate: 60 / 25 is 2.4 s, and 60 / (30000/1001) is
        // 2.002 s. FormatDuration makes the expected text, so this line tests the value, not the
        // formatter.
        const std::string expected = std::string("Auflösung: 128x72\n") + c.fpsLine + "\nFrames: 60\nDauer: " +
                                     FormatDuration(60 / c.fps).toStdString() + "\n";
        EXPECT_EQ(out, expected) << c.file;
    }
}

TEST(VideoCli, ProbeOfAnUnreadableFileFails)
{
    const std::string junk = fwtest::MediaFolder::dir->file("junk.mp4");
    fwtest::WriteFile(junk, std::string(2000, 'q'));
    std::string out, err;
    EXPECT_EQ(Cli({"probe", junk}, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "VideoFormat (Codec) wird nicht unterstützt!\n");
}

// Recordings cut short: a probe shows the rate the stream declares, or says that there is
// none; a merge script is never written for a video without a rate.
TEST(VideoCli, CutShortRecordingsShowTheirRateOrSayThereIsNone)
{
    const struct {
        const char* kind;
        size_t bytes;
        const char* fpsLine;  // nullptr: no rate
    } cases[] = {
        {"mpeg2.ts", 1316, "FPS: 25.000"},
        {"mpeg2.ts", 2068, "FPS: 25.000"},
        {"h264.ts", 1316, "FPS: 25.000"},
        {"h264.mkv", 3000, "FPS: 25.000"},
        {"mjpeg_vfr.mkv", 3000, nullptr},
    };
    fwtest::TempDir dir;
    const std::string wav = dir.file("a.wav"), other = dir.file("b.wav");
    fwtest::WriteWav16(wav, 48000, 2, std::vector<int16_t>(9600, 0));
    fwtest::WriteWav16(other, 48000, 2, std::vector<int16_t>(9600, 0));
    for (const auto& c : cases) {
        const std::string video = fwtest::CutShortVideo(c.kind, c.bytes);
        // A fatal assertion inside a helper only leaves the helper, so the test has to ask for it
        // and stop here itself.
        ASSERT_FALSE(HasFatalFailure());
        const std::string name = std::string(c.kind) + " cut at " + std::to_string(c.bytes);
        std::string out, err;
        const int probe = Cli({"probe", video}, &out, &err);
        std::string script, scriptErr;
        // The cut version's rate and length are given as options; for the uncut version only the
        // video is named, so its rate has to come from the damaged file.
        const int written = Cli({"script", "--cut-audio", wav, "--uncut-audio", other, "--uncut-video", video,
                                 "--cut-fps", "25", "--cut-frames", "10"},
                                &script, &scriptErr);
        if (c.fpsLine) {
            EXPECT_EQ(probe, 0) << name << ": " << err;
            EXPECT_NE(out.find(std::string("\n") + c.fpsLine + "\n"), std::string::npos) << name << ": " << out;
            EXPECT_EQ(written, 0) << name << ": " << scriptErr;
            EXPECT_EQ(script.find("length=0"), std::string::npos) << name;
        } else {
            EXPECT_EQ(probe, 1) << name;
            EXPECT_EQ(out, "") << name;
            EXPECT_EQ(err, "probe: the frame rate of \"" + video + "\" cannot be read (the file tells none)\n");
            EXPECT_EQ(written, 1) << name;
            EXPECT_EQ(script, "") << name;
            EXPECT_NE(scriptErr.find("the frame rate of \"" + video + "\" cannot be read"), std::string::npos)
                << scriptErr;
            EXPECT_NE(scriptErr.find("--uncut-fps"), std::string::npos) << scriptErr;
        }
    }
}

TEST(VideoCli, FrameWritesTheAskedFrameOneBased)
{
    for (const char* name : {"pal.mkv", "ntsc.avi"}) {
        const std::string png = fwtest::MediaFolder::dir->file(std::string(name) + ".png");
        for (int n : {1, 13, 60}) {
            std::string err;
            ASSERT_EQ(Cli({"frame", Video(name, "25"), std::to_string(n), "-o", png}, nullptr, &err), 0) << err;
            QImage image(QString::fromStdString(png));
            ASSERT_FALSE(image.isNull());
            // ReadFrameNumber is told 3 bytes per pixel, so the PNG is brought to RGB888 whatever
            // layout it was loaded with.
            image = image.convertToFormat(QImage::Format_RGB888);
            EXPECT_EQ(image.size(), QSize(128, 72));
            EXPECT_EQ(fwdemo::ReadFrameNumber(image.constScanLine(0), image.width(), image.height(),
                                              image.bytesPerLine(), 3),
                      n - 1)
                << name << " frame " << n;
        }
    }
}

TEST(VideoCli, FrameRefusesBadArgumentsAndKeepsAnEarlierPicture)
{
    const std::string video = Video("pal.mkv");
    const std::string png = fwtest::MediaFolder::dir->file("keep.png");
    const std::vector<std::vector<std::string>> usage = {
        {"frame"},
        {"frame", video},
        {"frame", video, "3"},
        {"frame", video, "0", "-o", png},
        {"frame", video, "-2", "-o", png},
        {"frame", video, "x", "-o", png},
        {"frame", video, "3", "-o"},
        {"frame", video, "3", "4", "-o", png},
    };
    for (const auto& args : usage) EXPECT_EQ(Cli(args), 2) << args.size();

    // The refusals that follow are a missing input, frame 61 of 60 and an output that is the
    // input. The first two must leave the earlier picture as it was, the third the video, which
    // other tests of the run may share.
    fwtest::WriteFile(png, "earlier");
    EXPECT_EQ(Cli({"frame", fwtest::MediaFolder::dir->file("missing.mkv"), "1", "-o", png}), 1);
    EXPECT_EQ(Cli({"frame", video, "61", "-o", png}), 1);
    EXPECT_EQ(Cli({"frame", video, "1", "-o", video}), 1);
    EXPECT_EQ(fwtest::ReadFile(png), "earlier");
    EXPECT_GT(fwtest::ReadFile(video).size(), 1000u);
}

// `frame FILE N` shows the N-th picture of a sequential decode on the formats where seeking
// and counting disagree; each call is a fresh process (the first indexes, the rest read
// the cache), so each picture is reached by a seek.
TEST(VideoCli, FrameIsTheSequentialDecodesPictureOnEveryFormat)
{
    for (const fwtest::ExactKind& kind : fwtest::ExactKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string video = fwtest::SharedExactMedium(kind);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<int> reference = fwtest::SequentialNumbers(video, 128, 72);
        ASSERT_GE(reference.size(), 40u);
        const std::string png = fwtest::MediaFolder::dir->file(std::string(kind.name) + ".png");
        const int last = int(reference.size());
        // The last frame is asked for first, so the call that builds the index also has to reach
        // the far end; with 40 pictures the second call asks for 21.
        for (int n : {last, last / 2 + 1}) {
            std::string err;
            ASSERT_EQ(Cli({"frame", video, std::to_string(n), "-o", png}, nullptr, &err), 0) << err;
            QImage image(QString::fromStdString(png));
            ASSERT_FALSE(image.isNull());
            image = image.convertToFormat(QImage::Format_RGB888);
            // The expected number is the one the sequential decode found at that position, not n -
            // 1, so the test also holds for media whose numbers do not run from 0 without gaps.
            EXPECT_EQ(fwdemo::ReadFrameNumber(image.constScanLine(0), image.width(), image.height(),
                                              image.bytesPerLine(), 3),
                      reference[size_t(n - 1)])
                << "frame " << n;
        }
    }
}

}  // namespace
