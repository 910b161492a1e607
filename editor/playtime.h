// Time on the play clock: audio positions in milliseconds and the frame track bars'
// positions, with the exact rounding playback follows. Plain values only: the playback
// handlers ask the audio output and pass its answers in. The audio is the clock; a pane's
// track bar is set from its stream's position. All roundings go to the nearest integer,
// halves to the even neighbour, computed in extended precision (long double); results
// beyond the 32-bit range are clamped to it.
#pragma once

#include <cstdint>

// A play position in whole milliseconds: `seconds` (the audio layer's position of a stream,
// in seconds) × 1000, rounded. Example: 0.0329932 s → 33.
int32_t PlayPositionMs(double seconds);

// Where a stream is moved for `ms` milliseconds: ms / 1000 as a 32-bit float, which the
// audio layer turns into the nearest sample frame (audio/stream.h). For every ms within a
// stream's first 8192 s, PlayPositionMs of the position set that way gives ms back.
float PlayPositionSeconds(int32_t ms);

// A frame rate playback can follow: finite and above 0. A record with a frame rate of 0 (a
// video that reported none) cannot be played.
bool CanPlayAt(double fps);

// The start time of track bar position p (frame index p − 1): (p − 1) ÷ fps × 1000, in that
// order, rounded. Examples: p 1 → 0; p 101 at 25 fps → 4000; p 2 at 30000/1001 fps → 33
// (33.367); p 2 at 16 fps → 62 (62.5, the even neighbour). 0 when !CanPlayAt(fps).
int32_t FrameStartMs(int32_t position, double fps);

// The track bar position for the audio time `ms`: ms ÷ 1000 × fps, rounded, and used as the
// 1-based position as it is (no 1 added), so the picture is up to one frame behind the
// audio: at 25 fps, 0 … 19 ms → 0 (the track bar clamps it to 1), 20 ms → 0 (0.5, even),
// 59 ms → 1, 60 ms → 2 (1.5), 4000 ms → 100, 4020 ms → 100 (100.5, even), 4021 ms → 101.
// 0 when !CanPlayAt(fps).
int32_t PositionAtMs(int32_t ms, double fps);

// Which play and pause buttons are enabled, from the three timers: the lower pane's pair
// exactly when no single-pane timer is on; the single panes' pairs exactly when the
// play-both timer is off.
struct PlayButtonStates {
    bool bothPanes;    // Button27 (Play), Button28 (Pause)
    bool singlePanes;  // Button7, Button8 (cut) and Button16, Button17 (uncut)
};
PlayButtonStates PlayButtonsFor(bool cutTimerOn, bool uncutTimerOn, bool bothTimerOn);
