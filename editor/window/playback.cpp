// TForm5: playback with sound. The audio is the clock: each pane's timer reads its stream's
// position and sets the pane's track bar to the frame of that time, whose change handler
// draws it. A timer is switched off at the start of its tick and on again at its end, so
// ticks never queue up behind a slow frame; the picture jumps to the audio's frame instead
// of catching up frame by frame. The conversions and their rounding are editor/playtime.h.
#include <QPushButton>
#include <QTimer>

#include "editor/playtime.h"
#include "editor/window/trackbar.h"
#include "editor/window/uschnitt.h"
#include "media/messages.h"

namespace {

// A record whose frame rate is 0 (or otherwise unusable) has no start time for a frame.
bool RefuseWithoutFrameRate(const TVideo& video, const char* paneName)
{
    if (CanPlayAt(video.Fps)) return false;
    ShowPlainMessage(QStringLiteral("Die Bildrate des %1s ist 0; es kann nicht abgespielt werden.")
                         .arg(QString::fromUtf8(paneName)));
    return true;
}

constexpr const char* CutName = "CUT-Video";
constexpr const char* UncutName = "UNCUT-Video";

// The track bar at the frame of the stream's current time. The bar clamps (0 becomes 1)
// and draws only when the position changes.
void Follow(TTrackBar* bar, const TVideo& video, int32_t ms) { bar->SetPosition(PositionAtMs(ms, video.Fps)); }

bool AtEnd(const TTrackBar* bar) { return bar->Position() == bar->Max(); }

}  // namespace

int32_t TForm5::GetPlayPositionMs(HSTREAM stream) const
{
    return PlayPositionMs(BASS_ChannelBytes2Seconds(audio_, stream, BASS_ChannelGetPosition(audio_, stream)));
}

void TForm5::SetPlayPositionMs(HSTREAM stream, int32_t ms)
{
    BASS_ChannelSetPosition(audio_, stream, BASS_ChannelSeconds2Bytes(audio_, stream, PlayPositionSeconds(ms)));
}

void TForm5::StartPane(QTimer* timer, const TTrackBar* bar, const TVideo& video)
{
    timer->stop();
    SetPlayPositionMs(video.Stream, FrameStartMs(bar->Position(), video.Fps));
    timer->start();  // the first tick comes one interval later
    BASS_ChannelPlay(audio_, video.Stream, 0);
}

void TForm5::UpdatePlayButtons()
{
    const PlayButtonStates s = PlayButtonsFor(Timer1->isActive(), Timer2->isActive(), Timer3->isActive());
    Button27->setEnabled(s.bothPanes);
    Button28->setEnabled(s.bothPanes);
    for (QPushButton* b : {Button7, Button8, Button16, Button17}) b->setEnabled(s.singlePanes);
}

void TForm5::Button7Click()
{
    if (RefuseWithoutFrameRate(cut_, CutName)) return;
    StartPane(Timer1, TrackBar1, cut_);
    UpdatePlayButtons();
}

void TForm5::Button8Click()
{
    Timer1->stop();
    BASS_ChannelStop(audio_, cut_.Stream);
    UpdatePlayButtons();
}

void TForm5::Button16Click()
{
    if (RefuseWithoutFrameRate(uncut_, UncutName)) return;
    StartPane(Timer2, TrackBar2, uncut_);
    UpdatePlayButtons();
}

void TForm5::Button17Click()
{
    Timer2->stop();
    BASS_ChannelStop(audio_, uncut_.Stream);
    UpdatePlayButtons();
}

void TForm5::Button27Click()
{
    if (RefuseWithoutFrameRate(cut_, CutName) || RefuseWithoutFrameRate(uncut_, UncutName)) return;
    Timer3->stop();
    SetPlayPositionMs(cut_.Stream, FrameStartMs(TrackBar1->Position(), cut_.Fps));
    SetPlayPositionMs(uncut_.Stream, FrameStartMs(TrackBar2->Position(), uncut_.Fps));
    Timer3->start();
    BASS_ChannelPlay(audio_, cut_.Stream, 0);
    BASS_ChannelPlay(audio_, uncut_.Stream, 0);
    UpdatePlayButtons();
}

void TForm5::Button28Click()
{
    // The single panes' Pause handlers run even while their buttons are disabled.
    Button8Click();
    Button17Click();
    Timer3->stop();
    UpdatePlayButtons();
}

// A frame rate that became unusable while playing (the cut pane's "Normal" choice with a
// source that reported none) stops the pane with the same message rather than pinning the
// picture to the first frame.
void TForm5::Timer1Timer()
{
    Timer1->stop();
    if (RefuseWithoutFrameRate(cut_, CutName)) {
        Button8Click();
        return;
    }
    Follow(TrackBar1, cut_, GetPlayPositionMs(cut_.Stream));
    if (AtEnd(TrackBar1))
        Button8Click();
    else
        Timer1->start();
}

void TForm5::Timer2Timer()
{
    Timer2->stop();
    if (RefuseWithoutFrameRate(uncut_, UncutName)) {
        Button17Click();
        return;
    }
    Follow(TrackBar2, uncut_, GetPlayPositionMs(uncut_.Stream));
    if (AtEnd(TrackBar2))
        Button17Click();
    else
        Timer2->start();
}

void TForm5::Timer3Timer()
{
    Timer3->stop();
    if (RefuseWithoutFrameRate(cut_, CutName)) {
        Button28Click();
        return;
    }
    Follow(TrackBar1, cut_, GetPlayPositionMs(cut_.Stream));
    Follow(TrackBar2, uncut_, GetPlayPositionMs(uncut_.Stream));
    if (AtEnd(TrackBar1) || AtEnd(TrackBar2))
        Button28Click();
    else
        Timer3->start();
}

// Volume 0..100 from the slider's 0..10; -1 and -101 leave frequency and pan alone.
void TForm5::TrackBar3Change() { BASS_ChannelSetAttributes(audio_, cut_.Stream, -1, TrackBar3->Position() * 10, -101); }
void TForm5::TrackBar4Change() { BASS_ChannelSetAttributes(audio_, uncut_.Stream, -1, TrackBar4->Position() * 10, -101); }
