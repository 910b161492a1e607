// Convert WAV: its controls, its refusals, the chain it builds from them and real
// conversions checked for format, length and content.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "editor/jobcheck.h"
#include "probe/wavinfo.h"
#include "tools/radiogroup.h"
#include "tools/toolmessages.h"
#include "tools/uconvert.h"
#include "tooltest.h"

namespace {

using fwtest::Q;
using fwtest::ReadSound;
using fwtest::Sound;

// Rate of the generated sources. 1000 Hz at this rate is 48 frames per period, so the left tone
// repeats exactly.
constexpr int kRate = 48000;
constexpr int kFrames = 96000;  // 2 s

// 16-bit stereo 48 kHz: a 1000 Hz tone on the left, a quieter 440 Hz tone on the right.
std::vector<int16_t> SourceSamples()
{
    // Interleaved, two values per frame: left at 2n, right at 2n + 1. The same values come out on
    // each call, so a test can call this again to get what SetUp wrote to disk.
    std::vector<int16_t> s(size_t(kFrames) * 2);
    for (int n = 0; n < kFrames; ++n) {
        const double t = double(n) / kRate;
        // Rounded to the nearest integer, since a plain cast would cut towards zero. The peak of
        // 12000 stays well inside the 16-bit range.
        s[2 * size_t(n)] = int16_t(std::nearbyint(12000.0 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
        s[2 * size_t(n) + 1] = int16_t(std::nearbyint(6000.0 * std::sin(2 * std::numbers::pi * 440.0 * t)));
    }
    return s;
}

// Rising crossings of channel 0 per second over the middle half of the sound.
double Frequency(const Sound& s)
{
    // The outer quarters are left out so that whatever a conversion does at the start or end does
    // not count. For 96000 frames this is 24000 up to 72000, one second at 48 kHz.
    const size_t from = size_t(s.frames) / 4, to = size_t(s.frames) * 3 / 4;
    int crossings = 0;
    // Hysteresis: a crossing counts once the signal has been below -0.05 and then rises above
    // 0.05, so small ripples around zero are not counted twice. The tone therefore has to swing
    // beyond 0.05 on both sides.
    bool low = false;
    for (size_t i = from; i < to; ++i) {
        const double v = s.values[i * size_t(s.channels)];
        if (v < -0.05) low = true;
        else if (v > 0.05 && low) {
            ++crossings;
            low = false;
        }
    }
    // Divides by the sound's own rate, so a resampled file gives hertz as well. The sound must
    // have frames, as an empty one would divide 0 by 0.
    return crossings / (double(to - from) / s.rate);
}

// Root of the mean square of one channel, picked out of the interleaved values. A sine of peak A
// gives A / sqrt(2). The channel must be below s.channels and the sound must not be empty.
double Rms(const Sound& s, int channel)
{
    double sum = 0;
    for (int64_t i = 0; i < s.frames; ++i) sum += s.values[size_t(i) * size_t(s.channels) + size_t(channel)] * s.values[size_t(i) * size_t(s.channels) + size_t(channel)];
    return std::sqrt(sum / double(s.frames));
}

// Gives each test its own source file and form. Dialogs are answered through seams: the answer is
// set first, then the button handler that asks for it is called.
class ConvertWav : public fwtest::ToolTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp, so the base version has to be called by
        // hand, here before tmp is used.
        ToolTest::SetUp();
        source = tmp.file("source.wav");
        fwtest::WriteWav16(source, kRate, 2, SourceSamples());
        form = std::make_unique<TForm3>();
    }
    // Opens the source and converts into `name` with the choices set by `choose`.
    std::string Convert(const std::string& name, const std::function<void(TForm3&)>& choose)
    {
        // Reset empties the source field and puts every choice back, so it comes before opening
        // and choosing. One form can then run many conversions without a choice leaking from one
        // into the next.
        form->Reset();
        seams.Answer(source);
        form->Button1Click();
        // The choices have to stand before Button2Click, which starts the conversion with them.
        choose(*form);
        const std::string out = tmp.file(name);
        seams.Answer(out);
        form->Button2Click();
        // The conversion may still be running when Button2Click returns, and the output is
        // complete only once Rendering() is false. EXPECT rather than ASSERT, because ASSERT does
        // not compile in a function that returns a value.
        EXPECT_TRUE(fwtest::WaitFor([&] { return !form->Rendering(); }));
        return out;
    }
    // The path Convert opens. A test may point it at another file before calling Convert.
    std::string source;
    std::unique_ptr<TForm3> form;
};

TEST_F(ConvertWav, ControlsStandWhereDesigned)
{
    EXPECT_EQ(form->windowTitle(), "Convert WAV");
    EXPECT_EQ(form->size(), QSize(510, 334));
    const struct {
        QWidget* w;
        QRect geometry;
    } controls[] = {
        {form->Button1, {8, 12, 65, 25}},      {form->Edit1, {79, 14, 420, 21}},
        {form->RadioGroup1, {79, 60, 105, 97}}, {form->RadioGroup3, {199, 60, 101, 97}},
        {form->RadioGroup2, {315, 60, 105, 97}}, {form->RadioGroup4, {79, 172, 341, 105}},
        {form->CheckBox1, {187, 220, 125, 17}}, {form->CheckBox2, {187, 248, 125, 17}},
        {form->Button2, {206, 296, 94, 25}},
    };
    // The class name in the failure text tells which kind of control is misplaced, since the table
    // holds no names.
    for (const auto& c : controls) EXPECT_EQ(c.w->geometry(), c.geometry) << c.w->metaObject()->className();
    EXPECT_EQ(form->Button1->text(), "Öffnen");
    EXPECT_EQ(form->Button2->text(), "Speichern unter");
    EXPECT_EQ(form->Button1->toolTip(), "Unterstützt werden nur *.WAV Dateien");
    EXPECT_EQ(form->Button2->toolTip(), "Unterstützt werden nur *.WAV Dateien");
    // Items count from 0, so these three lines also pin the order of the entries that the tests
    // below select by index.
    EXPECT_EQ(form->RadioGroup4->Item(2)->text(), "PalSpeedDown");
    EXPECT_EQ(form->RadioGroup2->Item(3)->text(), "48000");
    EXPECT_EQ(form->RadioGroup3->Item(1)->text(), "8 Bit");
    // Each box stands on the line of its item.
    for (int i : {1, 2}) {
        // Item 1 belongs to CheckBox1 and item 2 to CheckBox2. The radio buttons sit inside the
        // group, so their points are mapped to the form before they are compared with the boxes.
        const QRadioButton* item = form->RadioGroup4->Item(i);
        const QCheckBox* box = i == 1 ? form->CheckBox1 : form->CheckBox2;
        const int itemMid = item->mapTo(form.get(), item->rect().center()).y();
        // CheckBox1 spans y 220 to 236 and has its middle at 228, CheckBox2 has it at 256. One
        // pixel of difference is allowed for rounding.
        EXPECT_NEAR(itemMid, box->geometry().center().y(), 1) << i;
        // sizeHint gives the width the item's text needs, where the widget itself may be wider.
        // That text has to end left of x = 187, where both boxes begin.
        EXPECT_LT(item->mapTo(form.get(), QPoint(item->sizeHint().width(), 0)).x(), box->x()) << "item text under the box";
    }
    EXPECT_EQ(form->OpenDialog1.Filter, "wav|*.wav");
    EXPECT_EQ(form->SaveDialog1.Filter, "wav|*.wav");
    EXPECT_TRUE(form->SaveDialog1.DefaultExt.isEmpty());
}

// "Speichern unter" is enabled exactly while the source field holds a path, also after
// the window was opened again; the opening command resets every choice.
TEST_F(ConvertWav, SaveButtonFollowsTheSourceField)
{
    EXPECT_FALSE(form->Button2->isEnabled());
    // A cancelled open dialog must leave the field empty, and with it the button disabled.
    seams.Cancel();
    form->Button1Click();
    EXPECT_FALSE(form->Button2->isEnabled());
    seams.Answer(source);
    form->Button1Click();
    EXPECT_EQ(form->Edit1->text(), Q(source));
    EXPECT_TRUE(form->Button2->isEnabled());
    // Every choice is moved away from its default first, otherwise the checks after Reset would
    // pass without Reset doing anything.
    form->RadioGroup1->SetItemIndex(1);
    form->RadioGroup4->SetItemIndex(2);
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    form->Reset();
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    EXPECT_FALSE(form->Button2->isEnabled());
    const ConvertChoices c = form->Choices();
    EXPECT_EQ(c.channels + c.sampleRate + c.time + c.bits, 0);
    EXPECT_TRUE(c.keepPitchUp && c.keepPitchDown);
    // A click that reaches the disabled command anyway converts nothing.
    form->Button2Click();
    // The two dialogs are the cancelled and the answered open dialog. A third entry would mean
    // that the disabled command had still asked for an output name.
    EXPECT_TRUE(seams.asked.size() == 2 && seams.messages.isEmpty());
}

// An output that exists is refused, the source itself among them however it is named;
// nothing is converted and the file stays as it was.
TEST_F(ConvertWav, ExistingOutputIsRefused)
{
    const std::string other = tmp.file("other.wav");
    // Not a sound at all: the refusal depends on the file being there, not on what it holds.
    fwtest::WriteFile(other, "keep me");
    const std::string link = tmp.file("link.wav");
    // A link has a different path but leads to the source, so comparing path strings would not be
    // enough to protect it.
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    const std::string before = fwtest::ReadFile(source);
    seams.Answer(source);
    form->Button1Click();
    // The source is opened once and stays in the field across the refusals. The last name spells
    // the source's own path with an extra "/./".
    for (const std::string& out : {other, source, link, tmp.path() + "/./source.wav"}) {
        // Cleared for each name, so the comparison below demands exactly one message per attempt.
        seams.messages.clear();
        seams.Answer(out);
        form->Button2Click();
        // Checked straight after the click without waiting: the refusal has to come before any
        // conversion starts.
        EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kChooseOtherName)})) << out;
    }
    EXPECT_EQ(fwtest::ReadFile(other), "keep me");
    EXPECT_EQ(fwtest::ReadFile(source), before);
    // A cancelled save dialog does nothing.
    seams.messages.clear();
    seams.Cancel();
    form->Button2Click();
    EXPECT_TRUE(seams.messages.isEmpty());
}

TEST_F(ConvertWav, UnusableSourceSaysSoAndLeavesNothing)
{
    const std::string bad = tmp.file("bad.wav");
    // A hundred letters with no WAV header, so the path can be chosen but the content cannot be
    // read as sound.
    fwtest::WriteFile(bad, std::string(100, 'x'));
    seams.Answer(bad);
    form->Button1Click();
    const std::string out = tmp.file("out.wav");
    seams.Answer(out);
    form->Button2Click();
    ASSERT_TRUE(fwtest::WaitFor([&] { return !form->Rendering(); }));
    // The messages are not cleared in this test, so this one text has to be the whole outcome of
    // opening and converting together.
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kSaveWavFailed)}));
    EXPECT_FALSE(fwtest::FileExists(out));
    // After a failure the window has to be idle again, with the button enabled and the bar hidden,
    // so that another try is possible.
    EXPECT_TRUE(form->Button2->isEnabled());
    EXPECT_FALSE(form->ProgressBar1->isVisible());
}

// One conversion: the choices to set and what the written file must then look like. The name also
// becomes the file name and selects the sample checks further down.
struct Expected {
    const char* name;
    std::function<void(TForm3&)> choose;
    int channels;
    int rate;
    int subtype;
    int64_t frames;
    // 0 skips the pitch and level checks, as in the mono cases, where channel 0 holds both tones.
    double leftHz;  // expected tone on channel 0
};

TEST_F(ConvertWav, RealConversions)
{
    // Speeding up from 23.976 to 25 frames per second, in percent: about 104.271.
    const double up = (100.0 * 25.0) / 23.976;
    // 96000 / 1.04271 is 92067.84, cut to 92067 frames.
    const int64_t upFrames = int64_t(std::trunc(kFrames / (up / 100.0)));
    // With no bit depth chosen, the speed-up cases end as float, while the other unchosen cases
    // stay 16-bit. 44100 Hz turns 96000 frames into 96000 * 44100 / 48000 = 88200.
    const Expected cases[] = {
        {"copy", [](TForm3&) {}, 2, 48000, SF_FORMAT_PCM_16, kFrames, 1000.0},
        {"mono", [](TForm3& f) { f.RadioGroup1->SetItemIndex(1); }, 1, 48000, SF_FORMAT_PCM_16, kFrames, 0},
        {"stereo", [](TForm3& f) { f.RadioGroup1->SetItemIndex(2); }, 2, 48000, SF_FORMAT_PCM_16, kFrames, 1000.0},
        {"r44100", [](TForm3& f) { f.RadioGroup2->SetItemIndex(2); }, 2, 44100, SF_FORMAT_PCM_16, 88200, 1000.0},
        {"upTempo", [](TForm3& f) { f.RadioGroup4->SetItemIndex(1); }, 2, 48000, SF_FORMAT_FLOAT, upFrames, 1000.0},
        {"upRate",
         [](TForm3& f) {
             f.RadioGroup4->SetItemIndex(1);
             // Without keeping the pitch the tone rises with the speed, from 1000 to about 1042.7
             // Hz. The length is the same as in "upTempo", so the frequency is what tells the two
             // apart.
             f.CheckBox1->setChecked(false);
         },
         2, 48000, SF_FORMAT_FLOAT, upFrames, 1000.0 * 25.0 / 23.976},
        {"bits8", [](TForm3& f) { f.RadioGroup3->SetItemIndex(1); }, 2, 48000, SF_FORMAT_PCM_U8, kFrames, 1000.0},
        {"all",
         [](TForm3& f) {
             // All four groups at once: mono, 44100 Hz, speed-up and 16 bits. The expected length
             // takes the rate first and the speed second: 88200 frames, then 84587.33 cut to
             // 84587.
             f.RadioGroup1->SetItemIndex(1);
             f.RadioGroup2->SetItemIndex(2);
             f.RadioGroup4->SetItemIndex(1);
             f.RadioGroup3->SetItemIndex(2);
         },
         1, 44100, SF_FORMAT_PCM_16, int64_t(std::trunc(88200 / (up / 100.0))), 0},
    };
    const std::vector<int16_t> src = SourceSamples();
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        seams.messages.clear();
        // Each case writes under its own name, because an output that exists is refused.
        const std::string out = Convert(std::string(e.name) + ".wav", e.choose);
        EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
        const Sound s = ReadSound(out);
        // ASSERT, since the checks below index into the samples. A failure here ends the whole
        // test, later cases included.
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.channels, e.channels);
        EXPECT_EQ(s.rate, e.rate);
        EXPECT_EQ(s.subtype, e.subtype);
        EXPECT_EQ(s.frames, e.frames);
        if (e.leftHz > 0) {
            // Half a percent is 5 Hz at 1000 Hz, far less than the 42.7 Hz between a kept and a
            // raised pitch.
            EXPECT_NEAR(Frequency(s), e.leftHz, e.leftHz * 0.005);
            // The level must survive too: 12000 / 32768 / sqrt(2) is about 0.259.
            EXPECT_NEAR(Rms(s, 0), 12000.0 / 32768.0 / std::sqrt(2.0), 0.02);
        }
        const std::string name = e.name;
        if (name == "copy" || name == "stereo" || name == "mono" || name == "bits8") {
            // The size must be right before the loop indexes by frame, or it would read past the
            // end.
            ASSERT_EQ(s.samples.size(), size_t(e.frames) * size_t(e.channels));
            // Wrong frames are counted and checked once, so a broken conversion gives one failure
            // line instead of up to 96000.
            size_t wrong = 0;
            for (size_t n = 0; n < size_t(kFrames); ++n) {
                const int l = src[2 * n], r = src[2 * n + 1];
                if (name == "copy" || name == "stereo") wrong += s.samples[2 * n] != l || s.samples[2 * n + 1] != r;
                // The mean of both channels with halves rounded up: 3 and 4 give 4, -3 and -4 give
                // -3.
                if (name == "mono") wrong += s.samples[n] != int(std::floor((l + r + 1) / 2.0));
                // The low byte is dropped, not rounded: 12000 >> 8 is 46, which reads back as 46 *
                // 256 = 11776. Negative values go down, so -1 becomes -256.
                if (name == "bits8") wrong += s.samples[2 * n] != (l >> 8) * 256 || s.samples[2 * n + 1] != (r >> 8) * 256;
            }
            EXPECT_EQ(wrong, 0u);
        }
        if (name == "mono" || name == "all") {
            // Both tones at half their level.
            EXPECT_NEAR(Rms(s, 0), std::sqrt((6000.0 * 6000.0 + 3000.0 * 3000.0) / 2.0) / 32768.0, 0.01);
        }
    }
}

// A disc's 5.1 track as extracted (32-bit float) becomes, with "Stereo" and 16 bits, a track
// the editor takes beside a 16-bit stereo broadcast: the job check that refused the pair
// passes once the disc track is converted.
TEST_F(ConvertWav, ADisc51FloatTrackBecomesTheBroadcastsFormat)
{
    // The block below closes the file before anything reads it, as libsndfile completes the header
    // on closing.
    const std::string disc = tmp.file("disc51.wav");
    {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 6;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(disc.c_str(), SFM_WRITE, &info);
        // With a null handle sf_strerror tells why the last sf_open failed.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(size_t(kFrames) * 6);
        // Channel c carries a tone of 300 + 100c Hz, so the six run from 300 to 800 Hz.
        for (int n = 0; n < kFrames; ++n)
            for (int c = 0; c < 6; ++c)
                frames[size_t(n) * 6 + size_t(c)] = float(0.2 * std::sin(2 * std::numbers::pi * (300.0 + 100.0 * c) * n / kRate));
        // sf_writef_float counts frames, not single values: 96000 here for 576000 floats.
        EXPECT_EQ(sf_writef_float(f, frames.data(), kFrames), kFrames);
        sf_close(f);
    }
    // Builds the record the job check works on. AudioFile is set here as a separate step after the
    // WAV header has been read.
    auto record = [](const std::string& wav) {
        TVideo rec;
        QStringList summary;
        EXPECT_TRUE(ReadWavInfo(Q(wav), summary, rec)) << wav;
        rec.AudioFile = Q(wav);
        return rec;
    };
    // Has to be read before source is pointed at the disc track further down.
    const TVideo broadcast = record(source);  // 16-bit stereo
    EXPECT_EQ(AudioFormatProblem(broadcast, record(disc)), QString::fromUtf8(kFormatMismatch));
    // Convert opens whatever source names, so from here on it is the six-channel file.
    source = disc;
    const std::string out = Convert("disc-stereo.wav", [](TForm3& f) {
        f.RadioGroup1->SetItemIndex(2);  // "Stereo"
        f.RadioGroup3->SetItemIndex(2);  // 16 bits
    });
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
    const Sound s = ReadSound(out);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.subtype, SF_FORMAT_PCM_16);
    EXPECT_EQ(s.frames, kFrames);
    // The same broadcast record as in the refusal above, so the conversion is the one thing that
    // changed.
    EXPECT_TRUE(AudioFormatProblem(broadcast, record(out)).isEmpty());
}

// While a conversion runs the window stays usable, its bar shows the progress and no
// second conversion can start.
TEST_F(ConvertWav, OneConversionAtATime)
{
    UseSlowRenderer();
    seams.Answer(source);
    form->Button1Click();
    form->show();
    // Both start false and are set only inside the timer's callback, so a callback that never ran
    // fails the test as well.
    bool sawBusy = false, innerReturned = false;
    int askedBefore = 0;
    // Queued before the conversion starts, so it runs as soon as events are handled while the
    // conversion is under way. That also shows that the window still gets its events.
    QTimer::singleShot(0, form.get(), [&] {
        sawBusy = form->Rendering() && !form->Button2->isEnabled() && form->ProgressBar1->isVisible();
        // Counted during the conversion, after the open dialog and the first save dialog. The
        // final count must be the same.
        askedBefore = int(seams.asked.size());
        // An answer is laid ready, so a second save dialog, if one came, would lead to second.wav
        // and be noticed.
        seams.Answer(tmp.file("second.wav"));
        form->Button2Click();
        // QDialog's way of closing on Escape; here the window has to stay visible and the
        // conversion has to go on.
        form->reject();  // closing is refused while converting
        innerReturned = form->Rendering() && form->isVisible();
    });
    const std::string out = tmp.file("first.wav");
    seams.Answer(out);
    form->Button2Click();
    ASSERT_TRUE(fwtest::WaitFor([&] { return !form->Rendering(); }));
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(int(seams.asked.size()), askedBefore) << "a second save dialog was shown";
    EXPECT_FALSE(fwtest::FileExists(tmp.file("second.wav")));
    EXPECT_TRUE(fwtest::FileExists(out));
    EXPECT_TRUE(form->Button2->isEnabled());
    EXPECT_TRUE(seams.messages.isEmpty());
}

// A real click on a button whose handler throws (here the file dialog fails): the failure
// goes to the error report, naming the window, and the window stays usable.
TEST_F(ConvertWav, AClickThatThrowsIsReportedWithTheWindow)
{
    form->Reset();
    form->show();
    // The return type is written out because the body only throws; without it the lambda would
    // return void.
    SetFileDialogHandler([](const TFileDialog&) -> std::optional<QString> { throw std::runtime_error("kein Dialog"); });
    // The other tests call the handler directly. A mouse event takes the way through Qt's button
    // and signal, which is where the exception has to be caught.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // ASSERT, as the next line reads the first report.
    ASSERT_EQ(seams.reports.size(), 1);
    EXPECT_EQ(seams.reports[0].toStdString(),
              "Es ist folgender Fehler aufgetreten:\n\r\n\rkein Dialog\n\rFehlertyp: runtime_error\n\rSender: TForm3");
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    EXPECT_TRUE(form->Button1->isEnabled());
}

}  // namespace
