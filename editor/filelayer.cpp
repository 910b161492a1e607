/*
 * Words the editor's file errors and turns the result of an atomic write into an exception.
 * Callers pass that result to ThrowIfNotWritten, which picks the text by the step that failed; the
 * text functions can also be used alone, as the export's refusals do.
 */
#include "editor/filelayer.h"

#include "base/reasons.h"

QString FileCreateErrorText(const QString& path, const QString& reason)
{
    // Joined with + instead of chained arg() calls, which would replace a "%1" occurring in the
    // path itself.
    return QStringLiteral("Datei \"") + path + QStringLiteral("\" kann nicht erstellt werden. ") + reason;
}

QString FileOpenErrorText(const QString& path, const QString& reason)
{
    return QStringLiteral("Datei ") + path + QStringLiteral(" kann nicht geöffnet werden. ") + reason;
}

QString NotAFileText(const QString& path)
{
    return QStringLiteral("Die Ausgabe ") + path +
           QStringLiteral(" ist keine gewöhnliche Datei (ein Gerät, ein FIFO oder ein Socket) und wird nicht ersetzt.");
}

QString DanglingLinkText(const QString& path)
{
    return QStringLiteral("Die Ausgabe ") + path +
           QStringLiteral(" ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, und wird nicht ersetzt.");
}

QString StreamReadErrorText() { return QStringLiteral("Stream-Lesefehler"); }
QString StreamWriteErrorText() { return QStringLiteral("Stream-Schreibfehler"); }

void ThrowIfNotWritten(const QString& path, const fw::FileWriteError& error)
{
    switch (error.step) {
    case fw::FileWriteError::None:
        return;
    case fw::FileWriteError::Create:
    // Both mean that the file did not come to stand at `path`, so they share one text with the
    // system's reason. A failed write, below, names neither path nor reason.
    case fw::FileWriteError::Rename:
        throw EFwError(FileCreateErrorText(path, SystemReasonText(error.err)));
    case fw::FileWriteError::Write:
        throw EFwError(StreamWriteErrorText());
    case fw::FileWriteError::NotAFile:
        throw EFwError(NotAFileText(path));
    case fw::FileWriteError::DanglingLink:
        throw EFwError(DanglingLinkText(path));
    }
}
