// The media description of one version of the film (cut or uncut).
#pragma once

#include <QString>
#include <cstdint>

// A plain value record; a new one is empty (texts empty, numbers 0). The WAV inspection
// fills the audio half, the video inspection the video half, each as a whole and only on
// success; neither touches the other half or Stream.
struct TVideo {
    QString AudioFile;        // WAV path as chosen
    QString VideoFile;        // video path as chosen
    int32_t Width = 0;
    int32_t Height = 0;
    double SourceFps = 0.0;   // as the source reports it
    double Fps = 0.0;         // in use; the editor may override it for the cut version
    int32_t FrameCount = 0;
    uint8_t Channels = 0;     // low 8 bits of the header's channel count
    uint32_t SampleRate = 0;
    int64_t SampleCount = 0;  // sample frames; a file without a data chunk gives 0 or -1
    uint8_t BitsPerSample = 0;
    uint32_t Stream = 0;      // playback stream; set in the editor's copies only
};
