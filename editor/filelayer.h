// The file layer of the editor: the error its file operations raise (the application's
// error report shows its message), the layer's texts, and the one way files are written.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

#include "base/atomicfile.h"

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
// "Die Ausgabe <path> ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, und
// wird nicht ersetzt.": an output that is a link to nothing (it stays a link).
QString DanglingLinkText(const QString& path);
QString StreamReadErrorText();                                            // Stream-Lesefehler
QString StreamWriteErrorText();                                           // Stream-Schreibfehler

// Throws what a failed fw::WriteFileAtomically (base/atomicfile.h) of `path` means in the
// layer's words: EFwError with the create text when the file cannot be created or renamed
// into place, with the write text when writing fails, NotAFileText or DanglingLinkText for
// an output refused as it stands. Returns for an empty error.
//
// Example: ThrowIfNotWritten(path, fw::WriteFileAtomically(name, bytes.constData(), n));
void ThrowIfNotWritten(const QString& path, const fw::FileWriteError& error);
