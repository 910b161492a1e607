/*
 * Puts German failure texts into QString for the windows. Three of the functions only convert
 * between QString and UTF-8 std::string around the Qt-free translators in namespace fw. The file
 * reason does more: it first tries to trace the file's error text back to a system error number,
 * and falls back on Qt's error kind.
 */
#include "base/reasons.h"

#include <QFileDevice>

#include <cstring>

#include "base/germanreasons.h"

namespace {

// The system's own text for `err`, as Qt puts it into a file's errorString().
QString SystemEnglish(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

QString SystemReasonText(int err) { return QString::fromStdString(fw::GermanSystemReason(err)); }

// The fw:: in the call is needed: unqualified, it would be ambiguous between this function and the
// one found through the argument's namespace.
QString GermanText(const fw::Error& error) { return QString::fromStdString(fw::GermanText(error)); }

QString GermanEngineText(const QString& english)
{
    return QString::fromStdString(fw::GermanEngineText(english.toStdString()));
}

QString FileReasonText(const QFileDevice& file)
{
    if (file.error() == QFileDevice::NoError) return {};
    const QString said = file.errorString();
    // The number is recovered by comparing texts: "Permission denied" matches at 13 (EACCES on
    // Linux) and gives "Zugriff verweigert". Numbers without German words are skipped, so
    // "Systemfehler <err>" can't displace the more telling sentences below.
    for (int err = 1; err < 134; ++err)
        if (fw::HasGermanSystemReason(err) && said == SystemEnglish(err)) return SystemReasonText(err);
    switch (file.error()) {
    case QFileDevice::ReadError: return QStringLiteral("Lesefehler");
    case QFileDevice::WriteError: return QStringLiteral("Schreibfehler");
    case QFileDevice::FatalError: return QStringLiteral("Schwerer Fehler beim Dateizugriff");
    case QFileDevice::ResourceError: return QStringLiteral("Nicht genügend Speicher oder Speicherplatz");
    case QFileDevice::OpenError: return QStringLiteral("Die Datei kann nicht geöffnet werden");
    case QFileDevice::AbortError: return QStringLiteral("Der Vorgang wurde abgebrochen");
    case QFileDevice::TimeOutError: return QStringLiteral("Zeitüberschreitung");
    case QFileDevice::RemoveError: return QStringLiteral("Die Datei kann nicht gelöscht werden");
    case QFileDevice::RenameError: return QStringLiteral("Die Datei kann nicht umbenannt werden");
    case QFileDevice::PositionError: return QStringLiteral("Die Position in der Datei kann nicht gesetzt werden");
    case QFileDevice::ResizeError: return QStringLiteral("Die Größe der Datei kann nicht geändert werden");
    case QFileDevice::PermissionsError: return QStringLiteral("Zugriff verweigert");
    case QFileDevice::CopyError: return QStringLiteral("Die Datei kann nicht kopiert werden");
    case QFileDevice::UnspecifiedError:
    case QFileDevice::NoError: break;
    }
    // Reached for UnspecifiedError and for values the switch doesn't list; NoError has already
    // returned empty.
    return QStringLiteral("Unbekannter Fehler beim Dateizugriff");
}
