// Video -> WAV: its controls and refusals, the suggested output name, and real extractions
// whose audio lies 80 ms after the video's own.
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "support/clicks.h"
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
    const char* name;
    std::vector<std::string> codecs;
};

const std::vector<Container>& Containers()
{
    static const std::vector<Container> all = {
        {"mkv", {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
    };
    return all;
}

std::string BurstVideo(const Container& c)
{
    return fwtest::SharedMedia(std::string("bursts.") + c.name, [&](const std::string& path) {
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3",
            "-f", "lavfi", "-i",
            "aevalsrc=0.8*sin(2*PI*1000*t)*lt(mod(t-0.25\\,0.5)\\,0.02)|0.8*sin(2*PI*1000*t)*lt(mod(t-0.25\\,0.5)\\,0.02)"
            ":s=48000:d=3"};
        argv.insert(argv.end(), c.codecs.begin(), c.codecs.end());
        argv.insert(argv.end(), {"-ar", "48000", "-ac", "2", "-shortest", "-f",
                                 std::string(c.name) == "mkv" ? "matroska" : std::string(c.name) == "ts" ? "mpegts" : c.name,
                                 path});
        std::string err;
        ASSERT_EQ(fwtest::RunProgram(argv, nullptr, &err), 0) << err;
    });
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
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kSaveWavFailed)}));
    EXPECT_FALSE(fwtest::FileExists(tmp.file("broken.wav")));
    EXPECT_TRUE(form->Button3->isEnabled());
}

class VideoToWavContainers : public VideoToWav, public ::testing::WithParamInterface<Container> {};

// The extracted track: the video's audio, 80 ms late; the window stays usable meanwhile
// and a second "Start" does not start a second rendering.
TEST_P(VideoToWavContainers, AudioIs80msLate)
{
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
    EXPECT_TRUE(busy);
    EXPECT_TRUE(innerReturnedWhileBusy);
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_FALSE(form->ProgressBar1->isVisible());

    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
    ASSERT_TRUE(fwtest::ReadWav16(out, rate, channels, samples));
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(channels, 2);
    const std::vector<double> onsets = fwtest::FindClicks(samples.data(), samples.size() / 2, 2, rate, 16000);
    ASSERT_GE(onsets.size(), 5u);
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double expected = kFirstBurst + kBurstEvery * double(i) + 0.080;
        EXPECT_NEAR(onsets[i], expected, 0.003) << "burst " << i;
    }
    // Nothing but silence before the first burst's delayed start.
    size_t loud = 0;
    for (size_t i = 0; i < size_t(0.080 * 48000) * 2; ++i) loud += samples[i] != 0;
    EXPECT_EQ(loud, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VideoToWavContainers, ::testing::ValuesIn(Containers()),
                         [](const ::testing::TestParamInfo<Container>& i) { return std::string(i.param.name); });

}  // namespace
