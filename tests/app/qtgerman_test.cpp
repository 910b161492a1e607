// Qt's own texts in German: the standard buttons of a question and the file dialog's texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include "app/qtgerman.h"
#include "apptest.h"

namespace {

using fwtest::App;

// The texts the toolkit shows itself, as a question box and a file dialog show them.
struct QtText {
    const char* what;
    QString (*text)();
    const char* german;
    const char* english;
};

QString ButtonText(QMessageBox::StandardButton which)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No |
                                                                                        QMessageBox::Cancel | QMessageBox::Open);
    return box.button(which)->text();
}

const QtText kTexts[] = {
    {"Yes button", [] { return ButtonText(QMessageBox::Yes); }, "&Ja", "&Yes"},
    {"No button", [] { return ButtonText(QMessageBox::No); }, "&Nein", "&No"},
    {"Cancel button", [] { return ButtonText(QMessageBox::Cancel); }, "Abbrechen", "Cancel"},
    {"Open button", [] { return ButtonText(QMessageBox::Open); }, "Öffnen", "Open"},
    // Qt's own file dialog (used where no platform dialog is at hand, as under a bare X server).
    {"file dialog: look in", [] { return QFileDialog::tr("Look in:"); }, "Suchen in:", "Look in:"},
    {"file dialog: name", [] { return QFileDialog::tr("File &name:"); }, "Datei&name:", "File &name:"},
    {"file dialog: missing file",
     [] { return QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given."); },
     "%1\nDie Datei konnte nicht gefunden werden.\nStellen Sie sicher, dass der Dateiname richtig ist.",
     "%1\nFile not found.\nPlease verify the correct file name was given."},
};

TEST(QtGerman, StandardButtonsAndFileDialogSpeakGermanWhileInstalled)
{
    App();
    {
        const QtGermanTranslation german;
        ASSERT_TRUE(german.Installed()) << "qtbase_de.qm missing from Qt's translations folder";
        for (const QtText& t : kTexts) EXPECT_EQ(t.text().toStdString(), t.german) << t.what;
    }
    // Removed with its owner: the toolkit's own English again.
    for (const QtText& t : kTexts) EXPECT_EQ(t.text().toStdString(), t.english) << t.what;
}

TEST(QtGerman, MissingCatalogueLeavesEnglishAndIsNoError)
{
    App();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QtGermanTranslation german(empty.path());
    EXPECT_FALSE(german.Installed());
    for (const QtText& t : kTexts) EXPECT_EQ(t.text().toStdString(), t.english) << t.what;
}

}  // namespace
