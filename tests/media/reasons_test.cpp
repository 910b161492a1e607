// The German reasons the windows show for failures the system reports.
#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include "media/reasons.h"
#include "support/testutil.h"

namespace {

// Each errno goes straight to SystemReasonText, with no file involved, so the wording is checked
// apart from how Qt reports a failure.
TEST(Reasons, SystemErrorsInGerman)
{
    const struct {
        int err;
        // Holds UTF-8 bytes, since some texts have umlauts; the comparison must decode them with
        // fromUtf8.
        const char* text;
    } cases[] = {
        {ENOENT, "Datei oder Ordner nicht gefunden"},
        {EACCES, "Zugriff verweigert"},
        {ENOSPC, "Kein Speicherplatz mehr auf dem Gerät"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENOEXEC, "Das Programm kann nicht ausgeführt werden (falsches Format)"},
        {EISDIR, "Das ist ein Ordner"},
        {0x7fff, "Systemfehler 32767"},
    };
    // The last case pins the fallback for a number without its own wording: 0x7fff comes out in
    // decimal, as 32767.
    for (const auto& c : cases) EXPECT_EQ(SystemReasonText(c.err), QString::fromUtf8(c.text)) << c.err;
}

// Qt words a failed open with the system's English text; the reason comes back in German.
TEST(Reasons, FileErrorsInGerman)
{
    fwtest::TempDir dir;
    QFile missing(QString::fromStdString(dir.file("missing.fwc")));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileReasonText(missing), QStringLiteral("Datei oder Ordner nicht gefunden"));

    // QSaveFile writes to a temporary file beside its target, so a missing parent folder already
    // fails the open, not just the commit.
    QSaveFile inMissingFolder(QString::fromStdString(dir.file("no/folder/list.fwc")));
    EXPECT_FALSE(inMissingFolder.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileReasonText(inMissingFolder), QStringLiteral("Datei oder Ordner nicht gefunden"));

    QFile folder(QString::fromStdString(dir.path()));
    EXPECT_FALSE(folder.open(QIODevice::WriteOnly));
    // The exact wording is left open here; the reason must only be non-empty and hold none of the
    // English words below, in either case.
    const QString reason = FileReasonText(folder);
    EXPECT_FALSE(reason.isEmpty());
    for (const char* english : {"directory", "file", "denied", "error"})
        EXPECT_EQ(reason.indexOf(QLatin1String(english), 0, Qt::CaseInsensitive), -1) << reason.toStdString();

    // After a successful open there is no reason to show; a null and an empty QString compare
    // equal, so either passes.
    QFile fine(QString::fromStdString(dir.file("fine")));
    ASSERT_TRUE(fine.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileReasonText(fine), QString());
}

}  // namespace
