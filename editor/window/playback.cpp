/*
 * Turns button presses and timer ticks into picture and sound. A start moves the stream to the
 * bar's frame; each tick then moves the bar to the frame the stream has reached. The streams begin
 * empty, so Open has to run before anything is heard, and Close stops the timers before it frees
 * them. Button states are derived from the three timers alone, so a handler that starts or stops a
 * timer for good calls UpdateButtons afterwards.
 */
#include "editor/window/playback.h"

#include <QPushButton>
#include <QTimer>

#include "editor/playtime.h"
#include "editor/window/framepane.h"
#include "editor/window/trackbar.h"
#include "widgets/messages.h"

namespace {

// A record whose frame rate is 0 (or otherwise unusable) has no start time for a frame.
bool RefuseWithoutFrameRate(const TVideo& video, const char* paneName)
{
    // True means refused with the message already shown, so a caller has only to stop or return.
    if (CanPlayAt(video.Fps)) return false;
    ShowPlainMessage(QStringLiteral("Die Bildrate des %1s ist 0; es kann nicht abgespielt werden.")
                         .arg(QString::fromUtf8(paneName)));
    return true;
}

constexpr const char* CutName = "CUT-Video";
constexpr const char* UncutName = "UNCUT-Video";

int32_t PositionMsOf(const audio::Stream& stream) { return PlayPositionMs(stream.Seconds()); }
void MoveToMs(audio::Stream& stream, int32_t ms) { stream.MoveTo(PlayPositionSeconds(ms)); }

}  // namespace

Playback::Playback(audio::Output& out, FramePane& cutPane, FramePane& uncutPane, const TVideo& cut,
                   const TVideo& uncut, const Controls& controls)
    : out_(out), cutPane_(cutPane), uncutPane_(uncutPane), cut_(cut), uncut_(uncut), c_(controls)
{
}

void Playback::Open()
{
    FreeStreams();
    cutStream_ = audio::Stream::Open(out_, cut_.AudioFile.toUtf8().toStdString());
    uncutStream_ = audio::Stream::Open(out_, uncut_.AudioFile.toUtf8().toStdString());
}

void Playback::Close()
{
    c_.cutTimer->stop();
    c_.uncutTimer->stop();
    c_.bothTimer->stop();
    UpdateButtons();
    FreeStreams();
}

// The records are const here, so their Stream numbers stay as they were; the window sets them to 0
// itself.
void Playback::FreeStreams()
{
    cutStream_.Reset();
    uncutStream_.Reset();
}

audio::Stream* Playback::StreamOf(uint32_t handle)
{
    // An empty stream has handle 0 too, so without this test 0 would find the unopened cut stream.
    if (handle == 0) return nullptr;
    if (handle == cutStream_.Handle()) return &cutStream_;
    if (handle == uncutStream_.Handle()) return &uncutStream_;
    return nullptr;
}

const audio::Stream* Playback::StreamOf(uint32_t handle) const
{
    return const_cast<Playback*>(this)->StreamOf(handle);
}

int32_t Playback::PositionMs(uint32_t handle) const
{
    const audio::Stream* s = StreamOf(handle);
    return s ? PositionMsOf(*s) : PlayPositionMs(0.0);
}

void Playback::SetPositionMs(uint32_t handle, int32_t ms)
{
    if (audio::Stream* s = StreamOf(handle)) MoveToMs(*s, ms);
}

void Playback::StartPane(QTimer* timer, const FramePane& pane, const TVideo& video, audio::Stream& stream)
{
    timer->stop();
    // Play pressed again during playback also passes here and goes back to the start of the frame
    // on show.
    MoveToMs(stream, FrameStartMs(pane.Position(), video.Fps));
    timer->start();  // the first tick comes one interval later
    stream.Play();
}

void Playback::Follow(FramePane& pane, const TVideo& video, const audio::Stream& stream)
{
    // The bar clamps (0 becomes 1) and draws only when the position changes.
    pane.SetPosition(PositionAtMs(PositionMsOf(stream), video.Fps));
}

void Playback::UpdateButtons()
{
    // With just the cut timer on, the lower pair is disabled but the uncut pane can still be
    // started beside it.
    const PlayButtonStates s =
        PlayButtonsFor(c_.cutTimer->isActive(), c_.uncutTimer->isActive(), c_.bothTimer->isActive());
    c_.bothPlay->setEnabled(s.bothPanes);
    c_.bothPause->setEnabled(s.bothPanes);
    for (QPushButton* b : {c_.cutPlay, c_.cutPause, c_.uncutPlay, c_.uncutPause}) b->setEnabled(s.singlePanes);
}

void Playback::PlayCut()
{
    if (RefuseWithoutFrameRate(cut_, CutName)) return;
    StartPane(c_.cutTimer, cutPane_, cut_, cutStream_);
    UpdateButtons();
}

void Playback::PauseCut()
{
    c_.cutTimer->stop();
    cutStream_.Stop();
    UpdateButtons();
}

void Playback::PlayUncut()
{
    if (RefuseWithoutFrameRate(uncut_, UncutName)) return;
    StartPane(c_.uncutTimer, uncutPane_, uncut_, uncutStream_);
    UpdateButtons();
}

void Playback::PauseUncut()
{
    c_.uncutTimer->stop();
    uncutStream_.Stop();
    UpdateButtons();
}

void Playback::PlayBoth()
{
    // The test stops at the first unusable rate, so one message appears at most and neither stream
    // has moved.
    if (RefuseWithoutFrameRate(cut_, CutName) || RefuseWithoutFrameRate(uncut_, UncutName)) return;
    c_.bothTimer->stop();
    // Each stream gets its own bar's frame at its own rate, and both are in place before either
    // plays, so seeking adds no offset between them.
    MoveToMs(cutStream_, FrameStartMs(cutPane_.Position(), cut_.Fps));
    MoveToMs(uncutStream_, FrameStartMs(uncutPane_.Position(), uncut_.Fps));
    c_.bothTimer->start();
    cutStream_.Play();
    uncutStream_.Play();
    UpdateButtons();
}

void Playback::PauseBoth()
{
    // Both single panes' pauses, as their buttons would (even while those are disabled).
    PauseCut();
    PauseUncut();
    // When the lower Pause is pressed, the two pauses above update the buttons with this timer
    // still on; the update after it enables the single panes again.
    c_.bothTimer->stop();
    UpdateButtons();
}

// A frame rate that became unusable while playing (the cut pane's "Normal" choice with a
// source that reported none) stops the pane with the same message rather than pinning the
// picture to the first frame.
void Playback::TickCut()
{
    c_.cutTimer->stop();
    if (RefuseWithoutFrameRate(cut_, CutName)) {
        PauseCut();
        return;
    }
    Follow(cutPane_, cut_, cutStream_);
    // Tested after the bar has moved, so the last frame is set before the pane pauses.
    if (cutPane_.AtEnd())
        PauseCut();
    else
        c_.cutTimer->start();
}

void Playback::TickUncut()
{
    c_.uncutTimer->stop();
    if (RefuseWithoutFrameRate(uncut_, UncutName)) {
        PauseUncut();
        return;
    }
    Follow(uncutPane_, uncut_, uncutStream_);
    if (uncutPane_.AtEnd())
        PauseUncut();
    else
        c_.uncutTimer->start();
}

void Playback::TickBoth()
{
    c_.bothTimer->stop();
    if (RefuseWithoutFrameRate(cut_, CutName)) {
        PauseBoth();
        return;
    }
    Follow(cutPane_, cut_, cutStream_);
    Follow(uncutPane_, uncut_, uncutStream_);
    // The shorter version ends playback for both panes.
    if (cutPane_.AtEnd() || uncutPane_.AtEnd())
        PauseBoth();
    else
        c_.bothTimer->start();
}

void Playback::SetVolumeSliders(int cut, int uncut)
{
    // A slider already at the given value runs no handler, so ShowFirstFrames calls the volume
    // handlers itself for the new streams.
    c_.cutVolume->SetPosition(cut);
    c_.uncutVolume->SetPosition(uncut);
}

// Slider 7 gives volume 70.
void Playback::CutVolumeChanged() { cutStream_.SetVolume(c_.cutVolume->Position() * 10); }
void Playback::UncutVolumeChanged() { uncutStream_.SetVolume(c_.uncutVolume->Position() * 10); }
