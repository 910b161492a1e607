#include "editor/jobcheck.h"

#include <QFileInfo>

QString AudioFormatProblem(const TVideo& cut, const TVideo& uncut)
{
    if (cut.Channels != uncut.Channels || cut.SampleRate != uncut.SampleRate || cut.BitsPerSample != uncut.BitsPerSample)
        return QString::fromUtf8(kFormatMismatch);
    return {};
}

QString CheckJob(const TVideo& cut, const TVideo& uncut)
{
    const struct {
        const QString& path;
        const char* message;
    } files[] = {
        {cut.VideoFile, "CutVideo fehlt!"},
        {uncut.VideoFile, "UncutVideo fehlt!"},
        {cut.AudioFile, "CutAudio fehlt!"},
        {uncut.AudioFile, "UncutAudio fehlt!"},
    };
    for (const auto& f : files)
        if (f.path.isEmpty() || !QFileInfo(f.path).isFile()) return QString::fromUtf8(f.message);
    return AudioFormatProblem(cut, uncut);
}
