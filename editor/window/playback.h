// Playback with sound in the editor (TForm5): the cut and the uncut version's audio, each
// as an owned stream on the program's audio output, the three play timers, the six play and
// pause buttons' states and the two volume sliders.
//
// The audio is the clock: each timer reads its stream's position and sets the pane's track
// bar (through its FramePane) to the frame of that time, and the pane draws it. A timer is
// switched off at the start of its tick and on again at its end, so ticks never queue up
// behind a slow frame; the picture jumps to the audio's frame instead of catching up frame
// by frame. Conversions and rounding: editor/playtime.h.
//
// A pane whose record has no usable frame rate does not play: a message says so (also
// when the rate becomes unusable while it plays, which stops the pane). A stream that could
// not be opened plays nothing and reads 0; nothing reports it.
//
// Window thread only.
#pragma once

#include <cstdint>

#include "audio/stream.h"
#include "probe/tvideo.h"

class FramePane;
class QPushButton;
class QTimer;
class TTrackBar;

namespace audio {
class Output;
}

class Playback {
public:
    // The part's controls, made by the window: the timers Timer1 (cut alone), Timer2 (uncut
    // alone) and Timer3 (both), the Play and Pause buttons of the cut pane, the uncut pane
    // and the lower pane, and the volume sliders TrackBar3 and TrackBar4 (0 … 10).
    struct Controls {
        QTimer *cutTimer, *uncutTimer, *bothTimer;
        QPushButton *cutPlay, *cutPause, *uncutPlay, *uncutPause, *bothPlay, *bothPause;
        TTrackBar *cutVolume, *uncutVolume;
    };
    // `out` plays the streams; the records give the WAV paths and the frame rates as they are
    // at each call. All of them outlive the part.
    Playback(audio::Output& out, FramePane& cutPane, FramePane& uncutPane, const TVideo& cut, const TVideo& uncut,
             const Controls& controls);
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Opens the cut stream, then the uncut one, from the records' AudioFile, each stopped at
    // 0; one that cannot be opened holds nothing. Streams opened before are freed first.
    void Open();
    // Both streams freed; the timers and buttons as they are. Idempotent.
    void FreeStreams();
    // Every timer off, the buttons as with no timer on, both streams freed. Idempotent.
    void Close();
    // The output's numbers of the two streams (0: none), as the records carry them.
    uint32_t CutHandle() const { return cutStream_.Handle(); }
    uint32_t UncutHandle() const { return uncutStream_.Handle(); }

    // A stream's play position in whole milliseconds, and moving it there; `handle` names one
    // of the two streams (any other number: 0, and nothing moves).
    int32_t PositionMs(uint32_t handle) const;
    void SetPositionMs(uint32_t handle, int32_t ms);

    // The handlers' work. Play: from the start of the track bar's frame. Pause: the stream
    // stops where it was heard. Both: cut first, then uncut; pausing both runs both panes'
    // pauses.
    void PlayCut();
    void PauseCut();
    void PlayUncut();
    void PauseUncut();
    void PlayBoth();
    void PauseBoth();
    // The timers' ticks: the bars follow the audio; at a bar's end its pane (or both) stops.
    void TickCut();
    void TickUncut();
    void TickBoth();
    // Moves the sliders (0 … 10, clamped); a change runs the window's change handler.
    void SetVolumeSliders(int cut, int uncut);
    // The sliders' 0 … 10 as volumes 0 … 100.
    void CutVolumeChanged();
    void UncutVolumeChanged();

    // The lower pane's pair enabled exactly when no single pane's timer is on; the single
    // panes' pairs exactly when the both-panes timer is off.
    void UpdateButtons();

private:
    audio::Stream* StreamOf(uint32_t handle);
    const audio::Stream* StreamOf(uint32_t handle) const;
    // Moves the stream to the bar's frame, restarts the timer and plays.
    void StartPane(QTimer* timer, const FramePane& pane, const TVideo& video, audio::Stream& stream);
    void Follow(FramePane& pane, const TVideo& video, const audio::Stream& stream);

    audio::Output& out_;
    FramePane& cutPane_;
    FramePane& uncutPane_;
    const TVideo& cut_;
    const TVideo& uncut_;
    Controls c_;
    audio::Stream cutStream_;
    audio::Stream uncutStream_;
};
