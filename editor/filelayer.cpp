#include "editor/filelayer.h"

#include <QSaveFile>

#include "media/reasons.h"

QString FileCreateErrorText(const QString& path, const QString& reason)
{
    return QStringLiteral("Datei \"") + path + QStringLiteral("\" kann nicht erstellt werden. ") + reason;
}

QString FileOpenErrorText(const QString& path, const QString& reason)
{
    return QStringLiteral("Datei ") + path + QStringLiteral(" kann nicht geöffnet werden. ") + reason;
}

QString StreamReadErrorText() { return QStringLiteral("Stream-Lesefehler"); }
QString StreamWriteErrorText() { return QStringLiteral("Stream-Schreibfehler"); }

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in write()'s count: a buffered write that the
    // final flush completes only in part is not reported by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFwError(FileCreateErrorText(path, FileReasonText(file)));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw EFwError(StreamWriteErrorText());
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::RenameError)
            throw EFwError(FileCreateErrorText(path, FileReasonText(file)));
        throw EFwError(StreamWriteErrorText());
    }
}
