// Playback in the editor window with the demo pair on SDL's dummy output (a silent clock at
// real-time rate): the track bars follow the audio, the ends stop the panes, the play
// buttons' table, pause and resume, the first tick, the volumes, closing while playing and
// a record without a frame rate.
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "audio/output.h"
#include "editor/playtime.h"
#include "editor/window/frameview.h"
#include "editor/window/trackbar.h"
#include "windowtest.h"

namespace fwtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Playback = EditorTest;

// Runs the event loop for `d`: the timers tick as they would in the program.
void RunFor(std::chrono::milliseconds d)
{
    QEventLoop loop;
    QTimer::singleShot(int(d.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or `limit` passes; true when it held.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        RunFor(5ms);
    }
    return true;
}

// Calls `before` when a timer's tick is delivered, ahead of the tick's handler, and `after`
// once the handler is done.
class TickProbe : public QObject {
public:
    TickProbe(QTimer* timer, std::function<void()> before, std::function<void()> after)
        : timer_(timer), before_(std::move(before))
    {
        timer_->installEventFilter(this);
        connection_ = QObject::connect(timer_, &QTimer::timeout, std::move(after));
    }
    ~TickProbe() override
    {
        timer_->removeEventFilter(this);
        QObject::disconnect(connection_);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) before_();
        return false;
    }

private:
    QTimer* timer_;
    std::function<void()> before_;
    QMetaObject::Connection connection_;
};

// One pane's controls and record.
struct Pane {
    const char* name;
    QPushButton* TForm5::*play;
    QPushButton* TForm5::*pause;
    QTimer* TForm5::*timer;
    TTrackBar* TForm5::*bar;
    TFrameView* TForm5::*view;
    TVideo& (TForm5::*video)();
    void (TForm5::*tick)();
};
const Pane kCut{"cut", &TForm5::Button7, &TForm5::Button8, &TForm5::Timer1, &TForm5::TrackBar1,
                &TForm5::Image1, &TForm5::CutVideo, &TForm5::Timer1Timer};
const Pane kUncut{"uncut", &TForm5::Button16, &TForm5::Button17, &TForm5::Timer2, &TForm5::TrackBar2,
                  &TForm5::Image2, &TForm5::UncutVideo, &TForm5::Timer2Timer};

// The picture number the demo pair shows at 1-based position p of a pane.
int DemoPicture(const Pane& pane, int p)
{
    return std::string(pane.name) == "cut" ? Demo().cutToUncut[size_t(p - 1)] : p - 1;
}

// Least-squares slope of y over x: a rate that a stall at either end of the measurement
// (a late callback on a loaded machine) does not skew.
double Slope(const std::vector<std::pair<double, double>>& xy)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : xy) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const auto n = double(xy.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The 0-based frame the audio is in at `ms`.
int AudioFrame(int ms, double fps) { return int(std::floor(static_cast<long double>(ms) / 1000.0L * fps)); }

// What the six play and pause buttons show: lower pane pair, single pane pairs.
struct Buttons {
    bool lower, single;
};
void ExpectButtons(TForm5& f, Buttons b)
{
    EXPECT_EQ(f.Button27->isEnabled(), b.lower);
    EXPECT_EQ(f.Button28->isEnabled(), b.lower);
    for (QPushButton* button : {f.Button7, f.Button8, f.Button16, f.Button17})
        EXPECT_EQ(button->isEnabled(), b.single) << button->objectName().toStdString();
}

// Whether the stream's position moves: a playing one within a second (a loaded machine may
// hold the clock back for a while), a stopped one not within 80 ms.
int64_t FrameOf(const audio::Output& out, uint32_t stream)
{
    int64_t frame = 0;
    out.Position(stream, &frame);
    return frame;
}
bool Moves(audio::Output& out, uint32_t stream, bool expected)
{
    const int64_t a = FrameOf(out, stream);
    const auto end = Clock::now() + (expected ? 1000ms : 80ms);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        if (FrameOf(out, stream) != a) return true;
    }
    return false;
}
bool Advancing(audio::Output& out, uint32_t stream) { return Moves(out, stream, true); }
bool Still(audio::Output& out, uint32_t stream) { return !Moves(out, stream, false); }

TEST_F(Playback, TheTrackBarFollowsTheAudioAtRealTimeRate)
{
    LoadDemo();
    TForm5& f = *form_;
    for (const Pane& pane : {kCut, kUncut}) {
        SCOPED_TRACE(pane.name);
        TTrackBar* bar = f.*pane.bar;
        const TVideo& video = (f.*pane.video)();
        const double fps = video.Fps;
        struct Tick {
            int before, after, position;
        };
        std::vector<Tick> ticks;
        std::vector<std::pair<double, double>> clock;  // (ms since play, audio ms)
        int before = 0;
        const auto t0 = Clock::now();
        auto sample = [&] {
            clock.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                               double(f.GetPlayPositionMs(video.Stream)));
        };
        TickProbe probe(
            f.*pane.timer, [&] { before = f.GetPlayPositionMs(video.Stream); },
            [&] {
                ticks.push_back({before, f.GetPlayPositionMs(video.Stream), bar->Position()});
                sample();
            });
        QTimer sampler;  // the clock also between ticks, should frame decoding be slow
        QObject::connect(&sampler, &QTimer::timeout, sample);
        sampler.start(5);
        bar->SetPosition(200);
        (f.*pane.play)->click();
        RunFor(2000ms);
        sampler.stop();
        (f.*pane.pause)->click();
        EXPECT_FALSE((f.*pane.timer)->isActive());

        EXPECT_NEAR(Slope(clock), 1.0, 0.05) << clock.front().second << " .. " << clock.back().second << " ms";
        ASSERT_GE(ticks.size(), 5u);
        int worst = 0;
        for (const Tick& t : ticks) {
            // The tick's reading lies between the two around it; the track bar never runs
            // ahead of the audio and is at most one frame behind it.
            EXPECT_GE(t.position, std::max(1, PositionAtMs(t.before, fps)));
            EXPECT_LE(t.position, std::max(1, PositionAtMs(t.after, fps)));
            EXPECT_LE(t.position - 1, AudioFrame(t.after, fps));
            EXPECT_LE(AudioFrame(t.before, fps) - (t.position - 1), 1) << t.before << " ms";
            worst = std::max(worst, AudioFrame(t.after, fps) - (t.position - 1));
        }
        RecordProperty(std::string(pane.name) + "_worst_lag_after_tick_frames", worst);
        EXPECT_GT(bar->Position(), 200 + fps) << "more than a second on";
        EXPECT_EQ(PictureNumber((f.*pane.view)->Picture()), DemoPicture(pane, bar->Position()));
    }
}

TEST_F(Playback, StartTimesAndTheFirstTick)
{
    LoadDemo();
    TForm5& f = *form_;
    struct Case {
        const Pane* pane;
        double fps;  // 0: the record's own
        int position, startMs, firstTick;
    };
    const Case cases[] = {
        {&kCut, 0, 1, 0, 1},          // 0 is clamped to 1: no redraw
        {&kCut, 0, 101, 4000, 100},   // one back
        {&kCut, 30000.0 / 1001.0, 2, 33, 1},
        {&kUncut, 0, 101, 4171, 100}, // 100 / (24000/1001) s = 4170.8 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pane->name) + " " + std::to_string(c.position));
        TVideo& video = (f.*c.pane->video)();
        const double saved = video.Fps;
        if (c.fps != 0) video.Fps = c.fps;
        TTrackBar* bar = f.*c.pane->bar;
        bar->SetPosition(c.position);
        (f.*c.pane->play)->click();
        const int started = f.GetPlayPositionMs(video.Stream);
        (f.*c.pane->tick)();  // the first tick, well within the first half frame
        EXPECT_GE(started, c.startMs);
        EXPECT_LE(started, c.startMs + 15);
        EXPECT_EQ(bar->Position(), c.firstTick);
        EXPECT_EQ(PictureNumber((f.*c.pane->view)->Picture()), DemoPicture(*c.pane, c.firstTick));
        EXPECT_TRUE((f.*c.pane->timer)->isActive());
        (f.*c.pane->pause)->click();
        video.Fps = saved;
    }
}

TEST_F(Playback, TheEndStopsThePaneOrBoth)
{
    LoadDemo();
    TForm5& f = *form_;
    for (const Pane& pane : {kCut, kUncut}) {
        SCOPED_TRACE(pane.name);
        TTrackBar* bar = f.*pane.bar;
        bar->SetPosition(bar->Max() - 8);
        (f.*pane.play)->click();
        EXPECT_TRUE(RunUntil([&] { return !(f.*pane.timer)->isActive(); }, 3000ms));
        EXPECT_EQ(bar->Position(), bar->Max());
        EXPECT_EQ(PictureNumber((f.*pane.view)->Picture()), DemoPicture(pane, bar->Max()));
        EXPECT_TRUE(Still(*audio_, (f.*pane.video)().Stream)) << "the stream is stopped";
        ExpectButtons(f, {true, true});
    }
    // Both: the first pane at its end stops both.
    f.TrackBar1->SetPosition(f.TrackBar1->Max() - 8);
    f.TrackBar2->SetPosition(100);
    f.Button27->click();
    EXPECT_TRUE(RunUntil([&] { return !f.Timer3->isActive(); }, 3000ms));
    EXPECT_EQ(f.TrackBar1->Position(), f.TrackBar1->Max());
    EXPECT_GT(f.TrackBar2->Position(), 100);
    EXPECT_LT(f.TrackBar2->Position(), 150);
    EXPECT_TRUE(Still(*audio_, f.CutVideo().Stream));
    EXPECT_TRUE(Still(*audio_, f.UncutVideo().Stream));
    ExpectButtons(f, {true, true});
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Playback, PlayButtonStates)
{
    LoadDemo();
    TForm5& f = *form_;
    ExpectButtons(f, {true, true});
    struct Step {
        QPushButton* TForm5::*press;
        bool t1, t2, t3;
        Buttons buttons;
    };
    const Step steps[] = {
        {&TForm5::Button7, true, false, false, {false, true}},    // cut alone
        {&TForm5::Button16, true, true, false, {false, true}},    // and uncut: both alone
        {&TForm5::Button8, false, true, false, {false, true}},
        {&TForm5::Button7, true, true, false, {false, true}},     // the cut pane again
        {&TForm5::Button17, true, false, false, {false, true}},
        {&TForm5::Button7, true, false, false, {false, true}},    // play again: restarted
        {&TForm5::Button8, false, false, false, {true, true}},
        {&TForm5::Button27, false, false, true, {true, false}},   // both
        {&TForm5::Button27, false, false, true, {true, false}},   // both again
        {&TForm5::Button28, false, false, false, {true, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE((f.*s.press)->objectName().toStdString());
        (f.*s.press)->click();
        RunFor(30ms);
        EXPECT_EQ(f.Timer1->isActive(), s.t1);
        EXPECT_EQ(f.Timer2->isActive(), s.t2);
        EXPECT_EQ(f.Timer3->isActive(), s.t3);
        ExpectButtons(f, s.buttons);
        EXPECT_TRUE(s.t1 || s.t3 ? Advancing(*audio_, f.CutVideo().Stream) : Still(*audio_, f.CutVideo().Stream));
        EXPECT_TRUE(s.t2 || s.t3 ? Advancing(*audio_, f.UncutVideo().Stream) : Still(*audio_, f.UncutVideo().Stream));
    }
    // Disabled buttons do nothing when clicked; the lower Pause stops the panes in code.
    f.Button7->click();
    f.Button27->click();
    EXPECT_FALSE(f.Timer3->isActive());
    f.Button28->setEnabled(true);
    f.Button28->click();
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(Still(*audio_, f.CutVideo().Stream));
}

TEST_F(Playback, PauseThenPlayResumesFromTheTrackBarsFrame)
{
    LoadDemo();
    TForm5& f = *form_;
    const double fps = f.CutVideo().Fps;
    int lastTick = -1;
    TickProbe probe(f.Timer1, [&] { lastTick = f.GetPlayPositionMs(f.CutVideo().Stream); }, [] {});
    f.TrackBar1->SetPosition(300);
    f.Button7->click();
    RunFor(700ms);
    f.Button8->click();
    ASSERT_GE(lastTick, 0);
    const int frame = f.TrackBar1->Position();
    const int start = FrameStartMs(frame, fps);
    // Between a half and one and a half frames before the audio time of the last tick.
    EXPECT_GE(lastTick - start, int(1000 / fps / 2) - 1);
    EXPECT_LE(lastTick - start, int(1000 / fps * 1.5) + 1);
    EXPECT_GE(f.GetPlayPositionMs(f.CutVideo().Stream), lastTick) << "the stream stopped where it was heard";
    f.Button7->click();
    const int resumed = f.GetPlayPositionMs(f.CutVideo().Stream);
    EXPECT_GE(resumed, start);
    EXPECT_LE(resumed, start + 15);
    f.Button8->click();
}

TEST_F(Playback, MovingTheTrackBarWhilePlayingIsUndoneByTheNextTick)
{
    LoadDemo();
    TForm5& f = *form_;
    f.Button7->click();
    RunFor(300ms);
    f.TrackBar1->SetPosition(800);
    EXPECT_EQ(PictureNumber(f.Image1->Picture()), Demo().cutToUncut[799]) << "the picture follows the bar";
    // The audio clock is read around each tick rather than afterwards: on a slow machine (or
    // under a sanitizer) the sound runs on for frames between the last tick and the check.
    int before = -1, after = -1, position = -1;
    {
        TickProbe probe(f.Timer1, [&] { before = f.GetPlayPositionMs(f.CutVideo().Stream); },
                        [&] {
                            after = f.GetPlayPositionMs(f.CutVideo().Stream);
                            position = f.TrackBar1->Position();
                        });
        RunFor(60ms);
    }
    ASSERT_GE(position, 0) << "no tick within 60 ms";
    const double fps = f.CutVideo().Fps;
    EXPECT_LT(position, 400);
    EXPECT_LE(position - 1, AudioFrame(after, fps)) << "back at the audio's frame";
    EXPECT_LE(AudioFrame(before, fps) - (position - 1), 1) << "back at the audio's frame, " << before << " ms";
    EXPECT_TRUE(f.Timer1->isActive());
    f.Button8->click();
}

TEST_F(Playback, VolumesFromTheSliders)
{
    LoadDemo();
    TForm5& f = *form_;
    auto volume = [&](uint32_t h) {
        int v = 999;
        EXPECT_TRUE(audio_->Volume(h, &v));
        return v;
    };
    EXPECT_EQ(volume(f.CutVideo().Stream), 100);
    EXPECT_EQ(volume(f.UncutVideo().Stream), 0);
    struct Case {
        TTrackBar* TForm5::*slider;
        int position;
        int cut, uncut;
    };
    const Case cases[] = {{&TForm5::TrackBar4, 10, 100, 100}, {&TForm5::TrackBar3, 0, 0, 100},
                          {&TForm5::TrackBar3, 7, 70, 100}, {&TForm5::TrackBar4, 1, 70, 10}};
    for (const Case& c : cases) {
        (f.*c.slider)->SetPosition(c.position);
        EXPECT_EQ(volume(f.CutVideo().Stream), c.cut);
        EXPECT_EQ(volume(f.UncutVideo().Stream), c.uncut);
    }
    // The next pair starts again at 100 and 0.
    f.ReleasePair();
    LoadDemo();
    EXPECT_EQ(volume(f.CutVideo().Stream), 100);
    EXPECT_EQ(volume(f.UncutVideo().Stream), 0);
}

TEST_F(Playback, ClosingTheEditorWhilePlaying)
{
    for (const bool both : {true, false}) {
        SCOPED_TRACE(both ? "both" : "each alone");
        LoadDemo();
        TForm5& f = *form_;
        const uint32_t cut = f.CutVideo().Stream, uncut = f.UncutVideo().Stream;
        if (both) {
            f.Button27->click();
        } else {
            f.Button7->click();
            f.Button16->click();
        }
        RunFor(200ms);
        f.reject();  // closed; the input window then releases the pair
        f.ReleasePair();
        EXPECT_FALSE(f.Timer1->isActive() || f.Timer2->isActive() || f.Timer3->isActive());
        ExpectButtons(f, {true, true});
        int64_t frame = 0;
        EXPECT_FALSE(audio_->Position(cut, &frame)) << "freed";
        EXPECT_FALSE(audio_->Play(uncut, false)) << "freed";
        RunFor(50ms);  // a tick that was due does nothing
        LoadDemo();
        ExpectButtons(f, {true, true});
        EXPECT_EQ(f.GetPlayPositionMs(f.CutVideo().Stream), 0);
        EXPECT_TRUE(Still(*audio_, f.CutVideo().Stream));
        EXPECT_TRUE(Still(*audio_, f.UncutVideo().Stream));
    }
    // Destroying the window while it plays.
    form_->Button27->click();
    RunFor(50ms);
    form_.reset();
}

TEST_F(Playback, ARecordWithoutFrameRateDoesNotPlay)
{
    TVideo cut = Demo().cut;
    cut.Fps = 0.0;
    form_->LoadPair(cut, Demo().uncut);
    TForm5& f = *form_;
    const std::string refused = "Die Bildrate des CUT-Videos ist 0; es kann nicht abgespielt werden.";
    for (QPushButton* play : {f.Button7, f.Button27}) {
        SCOPED_TRACE(play->objectName().toStdString());
        play->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{refused});
        EXPECT_FALSE(f.Timer1->isActive() || f.Timer3->isActive());
        EXPECT_TRUE(Still(*audio_, f.CutVideo().Stream));
        EXPECT_TRUE(Still(*audio_, f.UncutVideo().Stream));
        ExpectButtons(f, {true, true});
    }
    // The uncut pane plays; a frame rate that becomes 0 while playing stops the pane.
    f.Button16->click();
    EXPECT_TRUE(f.Timer2->isActive());
    f.CutVideo().Fps = 25.0;
    f.Button7->click();
    RunFor(50ms);
    f.CutVideo().Fps = 0.0;
    EXPECT_TRUE(RunUntil([&] { return !f.Timer1->isActive(); }, 1000ms));
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{refused});
    EXPECT_TRUE(Still(*audio_, f.CutVideo().Stream));
    EXPECT_TRUE(f.Timer2->isActive());
    f.Button17->click();
}

TEST_F(Playback, WithoutItsAudioAPaneKeepsPlayingAtTheStart)
{
    TVideo cut = Demo().cut;
    cut.AudioFile = Q(dir_.file("missing.wav"));
    form_->LoadPair(cut, Demo().uncut);
    TForm5& f = *form_;
    EXPECT_EQ(f.CutVideo().Stream, 0u);
    f.TrackBar1->SetPosition(50);
    f.Button7->click();
    RunFor(200ms);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.TrackBar1->Position(), 1);
    f.Button8->click();
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(TakeMessages().empty());
}

// A measurement, not a test: the largest lag of the picture behind the audio clock over a
// minute of playing both panes of the demo pair, in frames. Run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*LagOverAMinute*'.
TEST_F(Playback, DISABLED_LagOverAMinute)
{
    LoadDemo();
    TForm5& f = *form_;
    struct Worst {
        int atTick = 0;      // audio frame read just before the tick vs the frame shown
        double sampled = 0;  // audio time against the shown frame's start, sampled freely
    } cut, uncut;
    auto measure = [&](const TVideo& v, const TTrackBar* bar, Worst& w, bool atTick) {
        const int ms = f.GetPlayPositionMs(v.Stream);
        const int shown = bar->Position() - 1;
        if (atTick) w.atTick = std::max(w.atTick, AudioFrame(ms, v.Fps) - shown);
        w.sampled = std::max(w.sampled, static_cast<double>(ms) / 1000.0 * v.Fps - shown);
    };
    TickProbe probe(
        f.Timer3, [] {},
        [&] {
            measure(f.CutVideo(), f.TrackBar1, cut, true);
            measure(f.UncutVideo(), f.TrackBar2, uncut, true);
        });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        measure(f.CutVideo(), f.TrackBar1, cut, false);
        measure(f.UncutVideo(), f.TrackBar2, uncut, false);
    });
    sampler.start(3);
    f.Button27->click();
    const auto t0 = Clock::now();
    RunUntil([&] { return !f.Timer3->isActive(); }, 60000ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::cout << "played " << seconds << " s; cut at " << f.TrackBar1->Position() << ", uncut at "
              << f.TrackBar2->Position() << "\n"
              << "worst lag after a tick (whole frames): cut " << cut.atTick << ", uncut " << uncut.atTick << "\n"
              << "worst lag sampled every 3 ms (audio time - shown frame's start, frames): cut " << cut.sampled
              << ", uncut " << uncut.sampled << "\n";
    f.Button28->click();
}

}  // namespace
}  // namespace fwtest
