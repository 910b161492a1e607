#include "editor/jobcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString AudioFormatProblem(const TVideo& cut, const TVideo& uncut)
{
    if (cut.Channels != uncut.Channels || cut.SampleRate != uncut.SampleRate || cut.BitsPerSample != uncut.BitsPerSample)
        return QString::fromUtf8(kFormatMismatch);
    return {};
}

QString AudioFormatProblemText(const TVideo& cut, const TVideo& uncut)
{
    QStringList differ, chain;
    auto n = [](qint64 v) { return QString::number(v); };
    if (cut.SampleRate != uncut.SampleRate) {
        differ << QStringLiteral("sample rate (") + n(cut.SampleRate) + QStringLiteral(" against ") + n(uncut.SampleRate) +
                      QStringLiteral(" Hz)");
        chain << QStringLiteral(".ResampleAudio(") + n(cut.SampleRate) + QLatin1Char(')');
    }
    if (cut.Channels != uncut.Channels) {
        differ << QStringLiteral("channels (") + n(cut.Channels) + QStringLiteral(" against ") + n(uncut.Channels) +
                      QLatin1Char(')');
        // Mono is the one channel layout both can be brought to.
        if (cut.Channels == 1) chain << QStringLiteral(".ConvertToMono()");
    }
    if (cut.BitsPerSample != uncut.BitsPerSample) {
        differ << QStringLiteral("bits (") + n(cut.BitsPerSample) + QStringLiteral(" against ") + n(uncut.BitsPerSample) +
                      QLatin1Char(')');
        if (cut.BitsPerSample == 16) chain << QStringLiteral(".ConvertAudioTo16bit()");
        if (cut.BitsPerSample == 8) chain << QStringLiteral(".ConvertAudioTo8bit()");
    }
    if (differ.isEmpty()) return {};
    QString text = QStringLiteral("the cut and uncut WAVs differ in ") + differ.join(QStringLiteral(" and "));
    const bool complete = (cut.Channels == uncut.Channels || cut.Channels == 1) &&
                          (cut.BitsPerSample == uncut.BitsPerSample || cut.BitsPerSample == 16 || cut.BitsPerSample == 8);
    if (complete) {
        const QFileInfo in(uncut.AudioFile);
        text += QStringLiteral("; convert the uncut one: framewright-cli render --script \"WavSource(^") + uncut.AudioFile +
                QStringLiteral("^)") + chain.join(QString()) + QStringLiteral("\" -o ") +
                in.dir().filePath(in.completeBaseName() + QStringLiteral(".converted.wav"));
    } else {
        text += QStringLiteral("; convert one track to the other's format first");
    }
    return text;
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
