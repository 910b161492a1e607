/*
 * Runs the bridge between Qt and the script engine against real videos whose frames carry their
 * own number, so a drawn picture tells which frame it came from. Tests make or reuse a video, open
 * it as a display clip inside an environment they own, draw into a QImage and read the number
 * back; others go through the frame grab or the video summary, which take just a path. Generated
 * files live in one media folder shared by the whole run. An environment must outlive the clips
 * opened in it, and a failed call has to leave the caller's data as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QStringList>
#include <cstdlib>
#include <cstring>

#include "base/germanreasons.h"
#include "frames/bridge.h"
#include "frames/framegrab.h"
#include "frames/videoinfo.h"
#include "probe/duration.h"
#include "probe/tvideo.h"
#include "support/cutshortmedia.h"
#include "support/testutil.h"
#include "support/videomedia.h"

namespace {

// Registered during static initialisation, so the folder is set up before the first test runs;
// googletest owns the object and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new fwtest::MediaFolder);

const fwtest::VideoKind& Kind(const std::string& name)
{
    // An unknown name throws, so a mistyped kind fails the test at once.
    for (const auto& k : fwtest::VideoKinds())
        if (name == k.name) return k;
    throw std::runtime_error("no kind " + name);
}

// A numbered video under the given file name, made once per run (fwtest::SharedMedia) in a
// folder of its own, so that the file keeps the extension that picks its container.
QString Video(const std::string& fileName, const std::string& kind, const fwtest::VideoParams& params = {})
{
    // The shared key is the file name alone; kind and params are not part of it. Tests that need
    // different content must therefore use different file names, or the later one gets the earlier
    // one's video.
    const std::string folder = fwtest::SharedMedia("bridge-" + fileName, [&](const std::string& path) {
        std::filesystem::create_directories(path);
        fwtest::MakeNumberedVideo(path + "/" + fileName, Kind(kind).codecArgs, params);
    });
    return QString::fromStdString(folder + "/" + fileName);
}

int NumberInImage(const QImage& image)
{
    return fwdemo::ReadFrameNumber(image.constScanLine(0), image.width(), image.height(),
                                   image.bytesPerLine(), 3);
}

TEST(DisplaySource, ChosenByTheFileNamesExtension)
{
    // Only the last extension of the file name counts, in upper, lower or mixed case.
    // "clip.avi.mkv" is therefore no AVI, and neither is "/v.avi/clip", where the dot belongs to
    // the folder.
    const struct {
        const char* path;
        const char* function;
    } cases[] = {
        {"/v/clip.avi", "AviSource"},          {"/v/clip.AVI", "AviSource"},
        {"/v/clip.Avi", "AviSource"},          {"clip.avi", "AviSource"},
        {"/v/clip.avi.mkv", "DirectShowSource"}, {"/v/clip.avs", "DirectShowSource"},
        {"/v/clip", "DirectShowSource"},       {"/v.avi/clip", "DirectShowSource"},
        {"/v/clip.avix", "DirectShowSource"},  {"/v/clip.mp4", "DirectShowSource"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplaySourceFunction(c.path), c.function) << c.path;
}

// Each owner has an environment of its own, usable at once.
TEST(ScriptEnvironment, EachOwnerHasItsOwn)
{
    // Both are alive at the same time, so different pointers really mean two environments and not
    // one address used twice.
    const ScriptEnvironment a, b;
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(avs_function_exists(a.get(), "BlankClip"), 1);
}

TEST(CheckAvsResult, ErrorTextIsTheWholeMessage)
{
    const ScriptEnvironment owner;
    AVS_ScriptEnvironment* env = owner.get();
    ASSERT_NE(env, nullptr);
    const AVS_Value err = avs_invoke(env, "NoSuchFunctionAnywhere", avs_void(), nullptr);
    ASSERT_TRUE(avs_is_error(err));
    try {
        CheckAvsResult(err);
        ADD_FAILURE() << "no exception";
    } catch (const EAviSynthCException& e) {
        EXPECT_STREQ(e.what(), avs_as_error(err));
        EXPECT_EQ(e.Kind(), fw::ErrorKind::Text);  // the engine's, kept as it is
    }
    // Released only after the last comparison that reads the error's text.
    avs_release_value(err);
    // A value that is no error, here an integer, passes without an exception.
    EXPECT_NO_THROW(CheckAvsResult(avs_new_value_int(3)));
}

TEST(OpenDisplayClip, MissingFileRaisesTheSourcesOwnText)
{
    const QString missing = QString::fromStdString(fwtest::MediaFolder::dir->file("missing.mkv"));
    const ScriptEnvironment owner;
    AVS_ScriptEnvironment* env = owner.get();
    ASSERT_NE(env, nullptr);
    // What the engine itself says for the same call.
    const QByteArray file = missing.toUtf8();
    const AVS_Value args[2] = {avs_new_value_string(file.constData()), avs_new_value_bool(0)};
    const char* names[2] = {nullptr, "audio"};
    const AVS_Value direct = avs_invoke(env, "DirectShowSource", avs_new_value_array(args, 2), names);
    ASSERT_TRUE(avs_is_error(direct));
    // Copied into a string of its own because the value is released on the next line, before the
    // text is compared.
    const std::string expected = avs_as_error(direct);
    avs_release_value(direct);
    try {
        AvsClipPtr clip(OpenDisplayClip(env, missing));
        ADD_FAILURE() << "opened a missing file";
    } catch (const EAviSynthCException& e) {
        EXPECT_EQ(std::string(e.what()), expected);
        // Equal texts alone could both be a general message; the user also needs to see which file
        // was meant.
        EXPECT_NE(expected.find(file.toStdString()), std::string::npos) << expected;
    }
}

// The bridge's own failures: their kind, their English and the German made from the kind.
TEST(OpenDisplayClip, WithoutAnEngineSaysSoByItsKind)
{
    try {
        // A null environment stands for an engine that did not start. The call has to throw rather
        // than return a null clip.
        AvsClipPtr clip(OpenDisplayClip(nullptr, QStringLiteral("/v/a.mkv")));
        ADD_FAILURE() << "opened without an engine";
    } catch (const EAviSynthCException& e) {
        EXPECT_EQ(e.Kind(), fw::ErrorKind::EngineNotStarted);
        EXPECT_STREQ(e.what(), "the script engine could not be started");
        EXPECT_EQ(fw::GermanText(e), "Die Skript-Engine kann nicht gestartet werden");
    }
}

// A frame the video does not have, counted from 1, and a file that is not there: nothing
// drawn, and the reason in the grab's own words or the engine's.
TEST(GrabFramePicture, RefusesFramesTheVideoDoesNotHave)
{
    const QString path = Video("grab.mkv", "h264.mkv");
    // A fatal failure inside a helper returns only from that helper, so the test has to ask for it
    // before using the file.
    ASSERT_FALSE(HasFatalFailure());
    const QString missing = QString::fromStdString(fwtest::MediaFolder::dir->file("missing.mkv"));
    const struct {
        QString path;
        int number;
        QString error;  // empty: the engine's text, naming the file
    } cases[] = {
        {path, 0, path + " has 80 frames, not 0"},
        {path, 81, path + " has 80 frames, not 81"},
        {path, -1, path + " has 80 frames, not -1"},
        {missing, 1, {}},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_TRUE(GrabFramePicture(c.path, c.number, &error).isNull()) << c.number;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
    }
    QString error;
    // The last valid number must still give a picture; together with 81 above this pins the upper
    // bound exactly.
    EXPECT_FALSE(GrabFramePicture(path, 80, &error).isNull()) << error.toStdString();
}

// Both source functions, frame-exact, picture upright, no audio.
TEST(OpenDisplayClip, DrawsEveryAskedFrameUpright)
{
    const ScriptEnvironment env;
    // The upper-case AVI goes through AviSource, the Matroska file through DirectShowSource.
    for (const auto& [name, kind] : {std::pair{"display.AVI", "mpeg4.avi"}, std::pair{"display.mkv", "h264.mkv"}}) {
        const QString path = Video(name, kind);
        ASSERT_FALSE(HasFatalFailure());
        // Declared after the environment and inside the loop, so each clip is released before the
        // environment goes away.
        AvsClipPtr clip(OpenDisplayClip(env.get(), path));
        ASSERT_TRUE(clip);
        const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
        ASSERT_EQ(vi->width, 128);
        ASSERT_EQ(vi->height, 72);
        EXPECT_EQ(vi->pixel_type, AVS_CS_BGR24);
        EXPECT_EQ(vi->audio_samples_per_second, 0) << "display clips are opened without audio";
        QImage image(vi->width, vi->height, QImage::Format_BGR888);
        // Mixes single steps forward, long jumps both ways, steps backward (40, 39) and a short
        // run after a jump (11, 12, 13), so a source that is exact only when read in order fails.
        // Neighbouring entries differ, so a draw that left the old picture in place is noticed
        // too.
        for (int n : {0, 1, 2, 40, 39, 29, 11, 12, 13, 79, 78, 55}) {
            DrawFrame(env.get(), clip.get(), n, image);
            EXPECT_EQ(NumberInImage(image), n) << name << " frame " << n;
        }
        // Frame numbers out of range are clamped here, unlike in GrabFramePicture: -3 draws frame
        // 0 and 500 draws frame 79, the last of 80.
        DrawFrame(env.get(), clip.get(), -3, image);
        EXPECT_EQ(NumberInImage(image), 0);
        DrawFrame(env.get(), clip.get(), 500, image);
        EXPECT_EQ(NumberInImage(image), 79);
    }
}

TEST(DrawFrame, CopiesOnlyWhatFitsTopLeftAligned)
{
    const ScriptEnvironment env;
    AvsClipPtr clip(OpenDisplayClip(env.get(), Video("sizes.mkv", "h264.mkv")));
    ASSERT_FALSE(HasFatalFailure());
    // Exactly the clip's size, so it holds the whole picture to compare the other sizes with.
    QImage reference(128, 72, QImage::Format_BGR888);
    DrawFrame(env.get(), clip.get(), 21, reference);

    QImage big(200, 100, QImage::Format_BGR888);
    // Equal channels make every pixel byte 7, so any byte DrawFrame touches outside the picture
    // shows up, whatever the channel order.
    big.fill(QColor(7, 7, 7));
    DrawFrame(env.get(), clip.get(), 21, big);
    for (int y = 0; y < 100; ++y) {
        const uchar* row = big.constScanLine(y);
        if (y < 72) {
            // The picture covers bytes 0 to 383 of a row; bytes 384 to 599 and rows 72 to 99 must
            // keep the fill.
            ASSERT_EQ(std::memcmp(row, reference.constScanLine(y), 128 * 3), 0) << "row " << y;
            for (int x = 128 * 3; x < 200 * 3; ++x) ASSERT_EQ(row[x], 7) << "row " << y;
        } else {
            for (int x = 0; x < 200 * 3; ++x) ASSERT_EQ(row[x], 7) << "row " << y;
        }
    }

    QImage small(50, 30, QImage::Format_BGR888);
    DrawFrame(env.get(), clip.get(), 21, small);
    // Compares the 150 pixel bytes of a row only, since QImage pads scan lines to a multiple of
    // four and the padding has no defined content.
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(small.constScanLine(y), reference.constScanLine(y), 50 * 3), 0) << "row " << y;

    // A target in another pixel format is left untouched: nothing is converted and nothing is
    // raised.
    QImage other(128, 72, QImage::Format_RGB32);
    other.fill(Qt::red);
    const QImage before = other.copy();
    DrawFrame(env.get(), clip.get(), 21, other);
    EXPECT_EQ(other, before);
}

TEST(ReadVideoInfo, SummaryAndRecordForCommonRates)
{
    // The durations follow from frames / fps: 50 / 25 is 2 s, and 60 × 1001 / 30000 is 2.002 s.
    const struct {
        const char* file;
        const char* rate;
        int frames;
        double fps;
        const char* fpsLine;
    } cases[] = {
        {"pal.mkv", "25", 50, 25.0, "FPS: 25.000"},
        {"ntsc.mp4", "30000/1001", 60, 30000.0 / 1001.0, "FPS: 29.970"},
    };
    for (const auto& c : cases) {
        fwtest::VideoParams params;
        params.rate = c.rate;
        params.frames = c.frames;
        const QString path = Video(c.file, "h264.mkv", params);
        ASSERT_FALSE(HasFatalFailure());
        // The old line must be gone afterwards: the summary replaces the list and is not appended
        // to it.
        QStringList memo{"old"};
        TVideo rec;
        // The audio fields are set beforehand to show that reading a video changes only the
        // record's video side.
        rec.AudioFile = "a.wav";
        rec.SampleRate = 48000;
        ASSERT_TRUE(ReadVideoInfo(path, memo, rec)) << c.file;
        const QStringList expected = {"Auflösung: 128x72", c.fpsLine, "Frames: " + QString::number(c.frames),
                                      "Dauer: " + FormatDuration(c.frames / c.fps)};
        EXPECT_EQ(memo, expected) << memo.join('|').toStdString();
        EXPECT_EQ(rec.VideoFile, path);
        EXPECT_EQ(rec.Width, 128);
        EXPECT_EQ(rec.Height, 72);
        // Compared without tolerance, so the rate has to come from dividing numerator by
        // denominator as doubles, not from a rounded 29.97.
        EXPECT_EQ(rec.SourceFps, c.fps);
        EXPECT_EQ(rec.Fps, c.fps);
        EXPECT_EQ(rec.FrameCount, c.frames);
        EXPECT_EQ(rec.AudioFile, "a.wav");
        EXPECT_EQ(rec.SampleRate, 48000u);
    }
}

TEST(ReadVideoInfo, FailureKeepsMemoAndRecord)
{
    const QString good = Video("keep.mkv", "h264.mkv");
    ASSERT_FALSE(HasFatalFailure());
    QStringList memo;
    TVideo rec;
    // A successful read comes first, so that the failures below have real values they could
    // destroy.
    ASSERT_TRUE(ReadVideoInfo(good, memo, rec));
    const QStringList memoBefore = memo;

    const std::string junk = fwtest::MediaFolder::dir->file("junk.mkv");
    fwtest::WriteFile(junk, std::string(3000, 'j'));
    const std::string wav = fwtest::MediaFolder::dir->file("sound.wav");
    fwtest::WriteWav16(wav, 44100, 1, std::vector<int16_t>(4410, 100));
    // Three ways to fail: bytes that are no media, a valid sound file without a picture, and a
    // file that does not exist.
    for (const std::string& bad : {junk, wav, fwtest::MediaFolder::dir->file("absent.mp4")}) {
        EXPECT_FALSE(ReadVideoInfo(QString::fromStdString(bad), memo, rec)) << bad;
        EXPECT_EQ(memo, memoBefore) << bad;
        EXPECT_EQ(rec.VideoFile, good) << bad;
        EXPECT_EQ(rec.FrameCount, 80) << bad;
    }
}

// A recording cut short shows the rate its stream declares; one that declares none, or has
// no picture at all, fails and says which, with the summary and the record as they were.
TEST(ReadVideoInfo, CutShortRecordings)
{
    const struct {
        const char* kind;
        size_t bytes;
        VideoInfoFailure failure;
    } cases[] = {
        {"mpeg2.ts", 1316, VideoInfoFailure::None},
        {"h264.ts", 2068, VideoInfoFailure::None},
        {"mjpeg_vfr.mkv", 3000, VideoInfoFailure::NoFrameRate},
        {"h264.mkv", 1316, VideoInfoFailure::Unreadable},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromStdString(fwtest::CutShortVideo(c.kind, c.bytes));
        ASSERT_FALSE(HasFatalFailure());
        const std::string name = std::string(c.kind) + " cut at " + std::to_string(c.bytes);
        // The earlier summary says 30 fps while the readable recordings run at 25, so leftover
        // text cannot pass for a fresh result.
        const QStringList before = {"Auflösung: 128x72", "FPS: 30.000", "Frames: 9", "Dauer: 00:00:00"};
        QStringList memo = before;
        TVideo rec;
        rec.VideoFile = "earlier.mkv";
        rec.Fps = 30.0;
        // Starts as a failure, so the None expected after a success has to be written by the call.
        VideoInfoFailure failure = VideoInfoFailure::Unreadable;
        const bool ok = ReadVideoInfo(path, memo, rec, &failure);
        EXPECT_EQ(ok, c.failure == VideoInfoFailure::None) << name;
        EXPECT_EQ(failure, c.failure) << name;
        if (ok) {
            EXPECT_EQ(memo.value(1), "FPS: 25.000") << name;
            EXPECT_EQ(rec.Fps, 25.0) << name;
            // Only a lower bound, because the count depends on how much of the recording is left
            // after the cut.
            EXPECT_GE(rec.FrameCount, 1) << name;
        } else {
            EXPECT_EQ(memo, before) << name;
            EXPECT_EQ(rec.VideoFile, "earlier.mkv") << name;
            EXPECT_EQ(rec.Fps, 30.0) << name;
        }
    }
}

}  // namespace
