// Video -> WAV: its controls and refusals, the suggested output name, and real extractions
// whose audio starts where a player places the video's own.
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <sstream>

#include "support/sharedmedia.h"
#include "tools/toolmessages.h"
#include "tools/uavi2wav.h"
#include "tooltest.h"

namespace {

using fwtest::Q;

// Bursts of a 1000 Hz tone, 20 ms long, every half second from 0.25 s, in a 3 s video.
constexpr double kFirstBurst = 0.25;
constexpr double kBurstEvery = 0.5;

struct Container {
    const char* name;    // test name and file name
    const char* format;  // ffmpeg's container
    std::vector<std::string> codecs;
};

const std::vector<Container>& Containers()
{
    static const std::vector<Container> all = {
        {"mkv", "matroska", {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"mp4", "mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"avi", "avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"ts", "mpegts", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        // MPEG-2 video, as broadcasts carry it: its first packet is decoded a picture before
        // it is shown, so a start taken from decoding times puts the audio a frame late.
        {"mpeg2ts", "mpegts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
    };
    return all;
}

std::string BurstVideo(const Container& c)
{
    return fwtest::SharedMedia(std::string("bursts_") + c.name, [&](const std::string& path) {
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1",
            "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3",
            "-f", "lavfi", "-i",
            "aevalsrc=0.8*sin(2*PI*1000*t)*lt(mod(t-0.25\\,0.5)\\,0.02)|0.8*sin(2*PI*1000*t)*lt(mod(t-0.25\\,0.5)\\,0.02)"
            ":s=48000:d=3"};
        argv.insert(argv.end(), c.codecs.begin(), c.codecs.end());
        argv.insert(argv.end(), {"-ar", "48000", "-ac", "2", "-shortest", "-threads", "1", "-fflags", "+bitexact",
                                 "-flags", "+bitexact", "-f", c.format, path});
        std::string err;
        ASSERT_EQ(fwtest::RunProgram(argv, nullptr, &err), 0) << err;
    });
}

// Onsets (seconds) of the bursts in interleaved samples scaled to -1..1: the first sample of
// channel 0 at half scale or more, then 0.1 s ignored.
std::vector<double> Onsets(const std::vector<double>& values, int channels, int rate)
{
    std::vector<double> found;
    for (size_t i = 0; i < values.size() / size_t(channels); ++i) {
        if (std::fabs(values[i * size_t(channels)]) >= 0.5) {
            found.push_back(double(i) / rate);
            i += size_t(rate) / 10;
        }
    }
    return found;
}

// The bursts of the video's own audio as a player times them against the first picture:
// the ffmpeg program's decoding of the track, moved by the track's start against the
// video's start.
std::vector<double> OwnOnsets(const std::string& video)
{
    std::string raw, err, probe;
    EXPECT_EQ(fwtest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-map", "0:a", "-ac", "1", "-f",
                                  "f64le", "-c:a", "pcm_f64le", "-"},
                                 &raw, &err),
              0)
        << err;
    std::vector<double> values(raw.size() / sizeof(double));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(double));
    EXPECT_EQ(fwtest::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of",
                                  "csv=p=0", video},
                                 &probe, &err),
              0)
        << err;
    double videoStart = 0, audioStart = 0;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double t = std::strtod(line.c_str() + comma + 1, nullptr);
        if (line.compare(0, comma, "video") == 0) videoStart = t;
        if (line.compare(0, comma, "audio") == 0) audioStart = t;
    }
    std::vector<double> onsets = Onsets(values, 1, 48000);
    for (double& t : onsets) t += audioStart - videoStart;
    return onsets;
}

class VideoToWav : public fwtest::ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        form = std::make_unique<TForm2>();
    }
    std::unique_ptr<TForm2> form;
};

TEST_F(VideoToWav, ControlsStandWhereDesigned)
{
    EXPECT_EQ(form->windowTitle(), "Video -> WAV");
    EXPECT_EQ(form->size(), QSize(511, 124));
    EXPECT_EQ(form->Button1->geometry(), QRect(8, 12, 65, 25));
    EXPECT_EQ(form->Edit1->geometry(), QRect(79, 14, 420, 21));
    EXPECT_EQ(form->Button2->geometry(), QRect(8, 48, 65, 25));
    EXPECT_EQ(form->Edit2->geometry(), QRect(79, 50, 420, 21));
    EXPECT_EQ(form->Button3->geometry(), QRect(216, 84, 75, 25));
    EXPECT_EQ(form->Button1->text(), "Video");
    EXPECT_EQ(form->Button2->text(), "WAV");
    EXPECT_EQ(form->Button3->text(), "Start");
    EXPECT_EQ(form->Button1->toolTip(), "Unterstützt werden nur *.AVI Dateien");
    EXPECT_EQ(form->Button2->toolTip(), "Unterstützt werden nur *.WAV Dateien");
    EXPECT_TRUE(form->Edit1->isReadOnly() && form->Edit2->isReadOnly());
    EXPECT_EQ(form->OpenDialog1.Filter, "avi, mkv, wmv|*.avi;*.mkv;*.wmv");
    EXPECT_EQ(form->SaveDialog1.Filter, "wav|*.wav");
}

// The fields fill only through the buttons: the suggested output when it is free, the
// chosen output unless it exists; "Start" needs both.
TEST_F(VideoToWav, FieldsAndRefusals)
{
    const std::string video = tmp.file("film.mkv"), taken = tmp.file("taken.mkv");
    fwtest::WriteFile(video, "v");
    fwtest::WriteFile(taken, "v");
    fwtest::WriteFile(tmp.file("taken.wav"), "w");

    form->Button3Click();
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kFillAllFields)}));

    // With the video field empty, the save dialog opens on the name it had.
    form->SaveDialog1.FileName = "/earlier/name.wav";
    seams.Cancel();
    form->Button2Click();
    EXPECT_EQ(seams.askedWith.last(), "/earlier/name.wav");

    seams.Answer(video);
    form->Button1Click();
    EXPECT_EQ(form->Edit1->text(), Q(video));
    EXPECT_EQ(form->Edit2->text(), Q(tmp.file("film.wav")));
    seams.messages.clear();
    form->Edit2->clear();
    form->Button3Click();
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kFillAllFields)}));

    // The suggestion is taken: the output field keeps its text.
    form->Edit2->setText("kept");
    seams.Answer(taken);
    form->Button1Click();
    EXPECT_EQ(form->Edit2->text(), "kept");

    // The save dialog opens on the suggestion; an existing choice is refused, even that one.
    seams.messages.clear();
    seams.Answer(tmp.file("taken.wav"));
    form->Button2Click();
    EXPECT_EQ(seams.askedWith.last(), Q(tmp.file("taken.wav")));
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kChooseOtherName)}));
    EXPECT_EQ(form->Edit2->text(), "kept");
    seams.Answer(tmp.file("new.wav"));
    form->Button2Click();
    EXPECT_EQ(form->Edit2->text(), Q(tmp.file("new.wav")));

    // The opening command empties both fields.
    form->Reset();
    EXPECT_TRUE(form->Edit1->text().isEmpty() && form->Edit2->text().isEmpty());
}

// The source can never be the output, whatever name reaches the output field.
TEST_F(VideoToWav, SourceIsNeverTheOutput)
{
    const std::string video = tmp.file("clip.wav");  // a "video" whose suggestion is itself
    fwtest::WriteFile(video, "not touched");
    const std::string hard = tmp.file("hard.wav");
    ASSERT_EQ(::link(video.c_str(), hard.c_str()), 0);
    seams.Answer(video);
    form->Button1Click();
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    for (const std::string& out : {video, hard}) {
        seams.messages.clear();
        form->Edit2->setText(Q(out));
        form->Button3Click();
        EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kChooseOtherName)})) << out;
    }
    EXPECT_EQ(fwtest::ReadFile(video), "not touched");
}

TEST_F(VideoToWav, FailedExtractionSaysSoAndLeavesNothing)
{
    const std::string video = tmp.file("broken.mkv");
    fwtest::WriteFile(video, std::string(1000, 'x'));
    seams.Answer(video);
    form->Button1Click();
    form->Button3Click();
    ASSERT_TRUE(fwtest::WaitFor([&] { return !form->Rendering(); }));
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kSaveWavFailed)}));
    EXPECT_FALSE(fwtest::FileExists(tmp.file("broken.wav")));
    EXPECT_TRUE(form->Button3->isEnabled());
}

class VideoToWavContainers : public VideoToWav, public ::testing::WithParamInterface<Container> {};

// The extracted track: the video's audio where a player places it against the first
// picture, to half a millisecond; the window stays usable meanwhile (the rendering is a job) and a second "Start"
// does not start a second rendering.
TEST_P(VideoToWavContainers, AudioStartsWhereAPlayerPlacesIt)
{
    UseSlowRenderer();
    const std::string video = BurstVideo(GetParam());
    ASSERT_TRUE(fwtest::FileExists(video));
    seams.Answer(video);
    form->Button1Click();
    const std::string out = tmp.file("out.wav");
    seams.Answer(out);
    form->Button2Click();
    ASSERT_EQ(form->Edit2->text(), Q(out));
    form->show();

    bool busy = false, innerReturnedWhileBusy = false;
    QTimer::singleShot(0, form.get(), [&] {
        busy = form->Rendering() && !form->Button3->isEnabled() && form->ProgressBar1->isVisible();
        form->Button3Click();
        innerReturnedWhileBusy = form->Rendering();
    });
    form->Button3Click();
    ASSERT_TRUE(fwtest::WaitFor([&] { return !form->Rendering(); }));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(innerReturnedWhileBusy);
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_FALSE(form->ProgressBar1->isVisible());

    const fwtest::Sound s = fwtest::ReadSound(out);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rate, 48000);
    ASSERT_EQ(s.channels, 2);
    const std::vector<double> onsets = Onsets(s.values, 2, s.rate);
    const std::vector<double> own = OwnOnsets(video);
    ASSERT_GE(own.size(), 5u);
    ASSERT_EQ(onsets.size(), own.size());
    for (size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_NEAR(onsets[i] - own[i], 0.0, 0.0005) << "burst " << i << " at " << onsets[i];
        // The generated bursts, give or take the codec's own delay.
        EXPECT_NEAR(own[i], kFirstBurst + kBurstEvery * double(i), 0.025) << "burst " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VideoToWavContainers, ::testing::ValuesIn(Containers()),
                         [](const ::testing::TestParamInfo<Container>& i) { return std::string(i.param.name); });

}  // namespace
