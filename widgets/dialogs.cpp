/*
 * Answers file dialogs and yes/no questions, either through an installed handler or with a real Qt
 * box. Execute() takes the path from one of the two, adds the default extension and stores it in
 * FileName. The handlers are plain globals shared by all dialogs, so installing one affects every
 * window at once.
 */
#include "widgets/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {
FileDialogHandler g_fileDialogHandler;  // UI thread only
std::function<bool(const QString&)> g_questionHandler;  // UI thread only

std::optional<QString> RunRealDialog(const TFileDialog& d)
{
    QFileDialog dialog(d.Parent);
    dialog.setAcceptMode(d.DialogKind == TFileDialog::Kind::Save ? QFileDialog::AcceptSave
                                                                 : QFileDialog::AcceptOpen);
    // ExistingFile makes Qt refuse a name that is not there; AnyFile accepts a new one.
    dialog.setFileMode(d.DialogKind == TFileDialog::Kind::Open && d.FileMustExist
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // The windows of this program never ask before replacing a file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(d.QtFilter());
    if (!d.DefaultSuffix().isEmpty()) dialog.setDefaultSuffix(d.DefaultSuffix());
    if (!d.FileName.isEmpty()) dialog.selectFile(d.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}
}  // namespace

bool TFileDialog::Execute()
{
    const std::optional<QString> chosen = g_fileDialogHandler ? g_fileDialogHandler(*this) : RunRealDialog(*this);
    // An empty path counts as Cancel, and FileName is not touched before this point.
    if (!chosen || chosen->isEmpty()) return false;
    QString path = *chosen;
    const QString suffix = DefaultSuffix();
    // With DefaultExt "*.fwc", clip becomes clip.fwc, while clip.old keeps its own suffix. Handler
    // answers are completed in the same way.
    if (!suffix.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += "." + suffix;
    FileName = path;
    return true;
}

QString TFileDialog::DefaultSuffix() const
{
    QString s = DefaultExt;
    // The star must go first: "*.fwc" becomes ".fwc", then "fwc".
    if (s.startsWith("*")) s.remove(0, 1);
    if (s.startsWith(".")) s.remove(0, 1);
    return s;
}

QString TFileDialog::QtFilter() const
{
    const QStringList parts = Filter.split('|');
    QStringList entries;
    // Parts are read as label and pattern pairs, and a last label without a pattern is dropped.
    // "avi, mkv|*.avi;*.mkv" gives "avi, mkv (*.avi *.mkv)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        entries << parts[i] + " (" + patterns + ")";
    }
    return entries.join(";;");
}

void SetFileDialogHandler(FileDialogHandler handler) { g_fileDialogHandler = std::move(handler); }

bool AskQuestion(const QString& text, QWidget* parent)
{
    if (g_questionHandler) return g_questionHandler(text);
    return QMessageBox::question(parent, kApplicationTitle, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void SetQuestionHandler(std::function<bool(const QString&)> handler) { g_questionHandler = std::move(handler); }
