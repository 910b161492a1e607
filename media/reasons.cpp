/*
 * Turns system error numbers and Qt file errors into German text for the user. One table pairs
 * errno values with wording, and both lookups scan it from the top. A bare number is matched
 * directly; a file object is matched through the English or localised system text it carries, then
 * by its Qt error category. Both end in a generic text, so a failure is never reported as an empty
 * string.
 */
#include "media/reasons.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace {

struct Reason {
    // An errno value; the scans stop at the first match, so a second row with the same number
    // would never be used.
    int err;
    // UTF-8 bytes, which both lookups decode with fromUtf8 because of the umlauts.
    const char* text;
};

// The failures files, folders and started programs meet.
constexpr Reason kReasons[] = {
    {EPERM, "Vorgang nicht zulässig"},
    {ENOENT, "Datei oder Ordner nicht gefunden"},
    {EIO, "Ein- oder Ausgabefehler"},
    {E2BIG, "Die Argumentliste ist zu lang"},
    {ENOEXEC, "Das Programm kann nicht ausgeführt werden (falsches Format)"},
    {ENOMEM, "Nicht genügend Speicher"},
    {EACCES, "Zugriff verweigert"},
    {EBUSY, "Das Gerät oder die Ressource ist belegt"},
    {EEXIST, "Die Datei existiert bereits"},
    {EXDEV, "Verschieben zwischen verschiedenen Dateisystemen ist nicht möglich"},
    {ENODEV, "Gerät nicht gefunden"},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
    {EISDIR, "Das ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Die Programmdatei ist belegt"},
    {EFBIG, "Die Datei ist zu groß"},
    {ENOSPC, "Kein Speicherplatz mehr auf dem Gerät"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {EPIPE, "Die Gegenseite hat die Verbindung geschlossen"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {EDQUOT, "Das Kontingent des Benutzers ist erschöpft"},
    {ESTALE, "Veralteter Verweis auf eine Netzwerkdatei"},
    {EAGAIN, "Die Ressource ist vorübergehend nicht verfügbar"},
    {EINTR, "Der Aufruf wurde unterbrochen"},
};

// The system's own text for `err`, as Qt puts it into a file's errorString().
QString SystemEnglish(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

QString SystemReasonText(int err)
{
    for (const Reason& r : kReasons)
        if (r.err == err) return QString::fromUtf8(r.text);
    // The number is kept so that an unlisted error can still be looked up: 71 gives "Systemfehler
    // 71". Zero has no row either and gives "Systemfehler 0", so call this only after a failure.
    return QStringLiteral("Systemfehler ") + QString::number(err);
}

QString FileReasonText(const QFileDevice& file)
{
    if (file.error() == QFileDevice::NoError) return {};
    // The table goes first because it is more precise: a failed open whose text is that of ENOENT
    // names the missing file, where OpenError alone would only say that opening failed. The
    // comparison needs the exact strerror text in the current locale; any other wording falls
    // through to the category.
    const QString said = file.errorString();
    for (const Reason& r : kReasons)
        if (said == SystemEnglish(r.err)) return QString::fromUtf8(r.text);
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
    // NoError has already returned above; naming it without a default case lets the compiler warn
    // about an unhandled enumerator.
    case QFileDevice::UnspecifiedError:
    case QFileDevice::NoError: break;
    }
    return QStringLiteral("Unbekannter Fehler beim Dateizugriff");
}
