/*
 * Decides whether two tracks can go into one job. CheckJob looks at the four files first and
 * compares the audio formats once they all exist; its result is the first problem found, or an
 * empty text. The command-line variant repeats the format comparison but collects each difference
 * together with the convert option that would remove it.
 */
#include "editor/jobcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

QString AudioFormatProblem(const TVideo& cut, const TVideo& uncut)
{
    if (cut.Channels != uncut.Channels || cut.SampleRate != uncut.SampleRate || cut.BitsPerSample != uncut.BitsPerSample)
        return QString::fromUtf8(kFormatMismatch);
    return {};
}

namespace {

// `path` as one shell word.
QString ShellWord(const QString& path)
{
    // The pattern needs at least one character, so an empty path is quoted too and still counts as
    // one word.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._-]+$"));
    if (plain.match(path).hasMatch()) return path;
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QString AudioFormatProblemText(const TVideo& cut, const TVideo& uncut)
{
    QStringList differ, options;
    // Turns false as soon as one difference has no matching option; the text then suggests no
    // command, since the options gathered so far would leave the tracks unequal.
    bool complete = true;
    auto n = [](qint64 v) { return QString::number(v); };
    if (cut.SampleRate != uncut.SampleRate) {
        differ << QStringLiteral("sample rate (") + n(cut.SampleRate) + QStringLiteral(" against ") + n(uncut.SampleRate) +
                      QStringLiteral(" Hz)");
        options << QStringLiteral("--rate ") + n(cut.SampleRate);
    }
    if (cut.Channels != uncut.Channels) {
        differ << QStringLiteral("channels (") + n(cut.Channels) + QStringLiteral(" against ") + n(uncut.Channels) +
                      QLatin1Char(')');
        // The target is the cut track's layout: mono is offered from any other count, stereo from
        // 1, 6 or 8 channels, and other targets clear `complete`.
        if (cut.Channels == 1) options << QStringLiteral("--channels mono");
        else if (cut.Channels == 2 && (uncut.Channels == 1 || uncut.Channels == 6 || uncut.Channels == 8))
            options << QStringLiteral("--channels stereo");
        else complete = false;
    }
    if (cut.BitsPerSample != uncut.BitsPerSample) {
        differ << QStringLiteral("bits (") + n(cut.BitsPerSample) + QStringLiteral(" against ") + n(uncut.BitsPerSample) +
                      QLatin1Char(')');
        if (cut.BitsPerSample == 8 || cut.BitsPerSample == 16 || cut.BitsPerSample == 24)
            options << QStringLiteral("--bits ") + n(cut.BitsPerSample);
        else complete = false;
    }
    if (differ.isEmpty()) return {};
    QString text = QStringLiteral("the cut and uncut WAVs differ in ") + differ.join(QStringLiteral(" and "));
    if (complete) {
        // completeBaseName drops just the last extension, so /d/a.b.wav leads to
        // /d/a.b.converted.wav in the same folder.
        const QFileInfo in(uncut.AudioFile);
        text += QStringLiteral("; convert the uncut one: framewright-cli convert ") + ShellWord(uncut.AudioFile) +
                QLatin1Char(' ') + options.join(QLatin1Char(' ')) + QStringLiteral(" -o ") +
                ShellWord(in.dir().filePath(in.completeBaseName() + QStringLiteral(".converted.wav")));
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
    // The array's order decides which message appears when several files are missing.
    for (const auto& f : files)
        if (f.path.isEmpty() || !QFileInfo(f.path).isFile()) return QString::fromUtf8(f.message);
    return AudioFormatProblem(cut, uncut);
}
