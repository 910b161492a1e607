// The expressions the two audio tools hand to the renderer, and the pieces they are built
// from. Plain functions: the windows call them with what their controls show, tests call
// them directly.
#pragma once

#include <QString>

// The choices of the Convert WAV window, as item indexes of its four groups (0 is "Nichts
// ändern" in every group) and its two check boxes.
struct ConvertChoices {
    int channels = 0;    // 0 unchanged, 1 "Mono", 2 "Stereo" (5.1 and 7.1 mixed down)
    int sampleRate = 0;  // 0 unchanged, 1 "22050", 2 "44100", 3 "48000"
    int time = 0;        // 0 unchanged, 1 "PalSpeedUp", 2 "PalSpeedDown"
    int bits = 0;        // 0 unchanged, 1 "8 Bit", 2 "16 Bit"
    bool keepPitchUp = true;    // the box beside "PalSpeedUp"; ignored for other times
    bool keepPitchDown = true;  // the box beside "PalSpeedDown"; ignored for other times
};

// A conversion in plain values, as the command line gives it: 0 leaves a property unchanged.
struct ConvertRequest {
    int channels = 0;  // 1 mono, 2 stereo
    int rate = 0;      // Hz
    int time = 0;      // 1 PAL speed-up (23.976 to 25 fps), 2 PAL slow-down
    bool keepPitch = false;
    int bits = 0;  // 8, 16 or 24
};

// The chain of `r`, in the order channels, sample rate, time, bits, with the fragments
// BuildFilterChain writes for the same choices (and ".ConvertAudioTo24bit()", which the window
// does not offer). Values not listed above count as unchanged.
QString BuildConvertChain(const ConvertRequest& r);

// The filter chain: at most one fragment per group, always in the order channels, sample
// rate, time, bits. Example: Mono, 44100, PalSpeedUp with its box checked and 16 Bit give
// ".ConvertToMono().ResampleAudio(44100).TimeStretch(tempo=(100.0*25.0)/23.976)
// .ConvertAudioTo16bit()" (one line). Every group unchanged gives "". An index outside a
// group's range counts as unchanged.
QString BuildFilterChain(const ConvertChoices& choices);

// "WavSource(^" + source + "^)" + chain.
QString WavTemplate(const QString& source, const QString& chain);

// "DirectShowSource(^" + video + "^).DelayAudio(0.000)": the video's audio where a player
// places it against the first picture. The delay stays in the expression as the place to
// correct a source that places audio otherwise; the engine's source needs none.
QString VideoTemplate(const QString& video);

// `path` with the extension of its file name (from the last "." after the last "/")
// replaced by `ext` (which carries its dot), or `ext` appended when the name has none:
// ("/v/film.mkv", ".wav") -> "/v/film.wav"; ("/a.b/track", ".wav") -> "/a.b/track.wav".
QString ChangeFileExt(const QString& path, const QString& ext);

// True when both paths name one existing file (same device and inode), whatever the names:
// links and differently written paths included. False when either cannot be looked at.
bool IsSameFile(const QString& a, const QString& b);
