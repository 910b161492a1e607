// TForm5: preview and export of the merge script.
#include <QProgressBar>
#include <QPushButton>

#include "editor/export.h"
#include "editor/mergescript.h"
#include "editor/preview.h"
#include "editor/tempscripts.h"
#include "editor/window/uschnitt.h"
#include "media/messages.h"

namespace {

// While a preview or an export runs, neither command can be started again from the window;
// the buttons come back on every path.
class JobButtons {
public:
    JobButtons(QPushButton* a, QPushButton* b) : a_(a), b_(b)
    {
        a_->setEnabled(false);
        b_->setEnabled(false);
    }
    ~JobButtons()
    {
        a_->setEnabled(true);
        b_->setEnabled(true);
    }
    JobButtons(const JobButtons&) = delete;
    JobButtons& operator=(const JobButtons&) = delete;

private:
    QPushButton* a_;
    QPushButton* b_;
};

}  // namespace

void TForm5::Button31Click()
{
    if (!SaveDialog1.Execute()) return;
    if (RefuseInputAsOutput(SaveDialog1.FileName)) return;
    WriteMergeScript(SaveDialog1.FileName, cut_, uncut_, cuts_);  // EFwError reaches the error report
}

void TForm5::Button33Click()
{
    if (ScriptJob::Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    const JobButtons busy(Button33, Button32);
    // The script cannot be written: EFwError reaches the error report, nothing started.
    const QString refusal = PreviewMergeScript(cut_, uncut_, cuts_);
    if (!refusal.isEmpty()) ShowPlainMessage(refusal);
}

void TForm5::Button32Click()
{
    if (ScriptJob::Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    if (!SaveDialog2.Execute()) return;
    const QString refusal = WavExportRefusal(cut_, uncut_, SaveDialog2.FileName);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    const JobButtons busy(Button33, Button32);
    struct Progress {
        QProgressBar* bar;
        explicit Progress(QProgressBar* b) : bar(b)
        {
            bar->setValue(0);
            bar->show();
        }
        ~Progress() { bar->hide(); }
    } progress(ProgressBar1);
    QString error;
    RenderFailure failure;
    const bool ok = ExportMergeWav(
        cut_, uncut_, cuts_, SaveDialog2.FileName, &error, [this](int percent) { ProgressBar1->setValue(percent); },
        &failure);
    // The renderer's failure in German; the export's own reasons are German already.
    if (!ok)
        ShowPlainMessage(QStringLiteral("Die WAV-Datei wurde nicht erstellt.\n") +
                         (failure.kind != RenderFailure::None ? RenderFailureText(failure) : error));
}
