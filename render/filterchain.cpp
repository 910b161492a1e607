/*
 * Builds script expressions by joining text fragments, and offers two path helpers. Window choices
 * arrive as item indexes, are mapped to plain values, and go through the same chain builder that
 * takes plain requests. A zero adds no fragment.
 */
#include "render/filterchain.h"

#include <QFile>

#include <sys/stat.h>

QString BuildConvertChain(const ConvertRequest& r)
{
    QString chain;
    if (r.channels == 1) chain += QStringLiteral(".ConvertToMono()");
    else if (r.channels == 2) chain += QStringLiteral(".ConvertToStereo()");
    if (r.rate > 0) chain += QStringLiteral(".ResampleAudio(%1)").arg(r.rate);
    if (r.time == 1) {
        // "tempo" changes the speed and leaves the pitch, "rate" shifts both. The percentage is
        // about 104.27 here and 95.904 for the slow-down.
        chain += r.keepPitch ? QStringLiteral(".TimeStretch(tempo=(100.0*25.0)/23.976)")
                             : QStringLiteral(".TimeStretch(rate=(100.0*25.0)/23.976)");
    } else if (r.time == 2) {
        chain += r.keepPitch ? QStringLiteral(".TimeStretch(tempo=(100.0*23.976)/25)")
                             : QStringLiteral(".TimeStretch(rate=(100.0*23.976)/25)");
    }
    if (r.bits == 8) chain += QStringLiteral(".ConvertAudioTo8bit()");
    else if (r.bits == 16) chain += QStringLiteral(".ConvertAudioTo16bit()");
    else if (r.bits == 24) chain += QStringLiteral(".ConvertAudioTo24bit()");
    return chain;
}

QString BuildFilterChain(const ConvertChoices& c)
{
    static constexpr int kRates[] = {0, 22050, 44100, 48000};
    static constexpr int kBits[] = {0, 8, 16};
    ConvertRequest r;
    r.channels = c.channels == 1 || c.channels == 2 ? c.channels : 0;
    // Indexes are range-checked before the table lookup: 2 gives 44100, while 4 or -1 gives 0, so
    // no resampling is added.
    r.rate = c.sampleRate >= 0 && c.sampleRate <= 3 ? kRates[c.sampleRate] : 0;
    r.time = c.time == 1 || c.time == 2 ? c.time : 0;
    // With time 0 this picks the slow-down box, which has no effect because the chain reads
    // keepPitch only for times 1 and 2.
    r.keepPitch = r.time == 1 ? c.keepPitchUp : c.keepPitchDown;
    r.bits = c.bits >= 0 && c.bits <= 2 ? kBits[c.bits] : 0;
    return BuildConvertChain(r);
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
    // In "/a.b/track" the dot at 2 lies before the slash at 4, so it belongs to the folder and the
    // extension is appended. With neither character both are -1, which also appends.
    if (dot > slash) return path.left(dot) + ext;
    return path + ext;
}

bool IsSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa, sb;
    // stat follows symbolic links, so a link compares as its target.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
