/*
 * Builds the text expression handed to the renderer and compares or renames paths for the tool
 * windows. A template opens with a source call, and the chain's steps, each starting with a dot,
 * follow it. The path stands between ^ marks, so callers must refuse one that holds ^.
 */
#include "tools/filterchain.h"

#include <QFile>

#include <sys/stat.h>

QString BuildFilterChain(const ConvertChoices& c)
{
    QString chain;
    if (c.channels == 1) chain += QStringLiteral(".ConvertToMono()");
    else if (c.channels == 2) chain += QStringLiteral(".ConvertToStereo()");
    switch (c.sampleRate) {
    case 1: chain += QStringLiteral(".ResampleAudio(22050)"); break;
    case 2: chain += QStringLiteral(".ResampleAudio(44100)"); break;
    case 3: chain += QStringLiteral(".ResampleAudio(48000)"); break;
    default: break;
    }
    // Speeding up gives 2500 / 23.976, about 104.27 percent; slowing down gives 95.904. tempo
    // keeps the pitch, rate shifts it with the speed.
    if (c.time == 1) {
        chain += c.keepPitchUp ? QStringLiteral(".TimeStretch(tempo=(100.0*25.0)/23.976)")
                               : QStringLiteral(".TimeStretch(rate=(100.0*25.0)/23.976)");
    } else if (c.time == 2) {
        chain += c.keepPitchDown ? QStringLiteral(".TimeStretch(tempo=(100.0*23.976)/25)")
                                 : QStringLiteral(".TimeStretch(rate=(100.0*23.976)/25)");
    }
    if (c.bits == 1) chain += QStringLiteral(".ConvertAudioTo8bit()");
    else if (c.bits == 2) chain += QStringLiteral(".ConvertAudioTo16bit()");
    return chain;
}

QString WavTemplate(const QString& source, const QString& chain)
{
    return QStringLiteral("WavSource(^") + source + QStringLiteral("^)") + chain;
}

QString VideoTemplate(const QString& video)
{
    return QStringLiteral("DirectShowSource(^") + video + QStringLiteral("^).DelayAudio(0.000)");
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: /a.b/film becomes /a.b/film.wav,
    // /a/film.avi becomes /a/film.wav.
    if (dot > slash) return path.left(dot) + ext;
    return path + ext;
}

bool IsSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa, sb;
    // stat follows links, so different spellings and links match by device and inode; a missing
    // file matches nothing.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
