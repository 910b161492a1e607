// The file layer of the editor: the error its file operations raise (the application's
// error report shows its message), the layer's texts, and the one way files are written.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class EFwError : public std::exception {
public:
    explicit EFwError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The file layer's texts: `path` is the file name as given, `reason` the system's reason.
QString FileCreateErrorText(const QString& path, const QString& reason);  // Datei "%s" kann nicht erstellt werden. %s
QString FileOpenErrorText(const QString& path, const QString& reason);    // Datei %s kann nicht geöffnet werden. %s
// "Die Ausgabe <path> ist keine gewöhnliche Datei (ein Gerät, ein FIFO oder ein Socket) und
// wird nicht ersetzt.": an output that stands where a write would replace a device or a FIFO.
QString NotAFileText(const QString& path);
QString StreamReadErrorText();                                            // Stream-Lesefehler
QString StreamWriteErrorText();                                           // Stream-Schreibfehler

// Replaces the file at `path` by `bytes`: they go to a temporary file beside it, which is
// renamed over the target only when everything has been written, so a failure leaves the
// previous file (or no file) and no partial one. Throws EFwError with the create text when
// the file cannot be created or renamed into place, with the write text when writing fails.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
