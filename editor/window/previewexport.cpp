// TForm5: preview and export of the merge script. The script is written in the click's
// handler (writing it stamps the list's rates); the player or the renderer then runs as the
// window's one job (widgets/job.h), so the window stays usable. While it runs, neither
// command can start again; ReleasePair stops it (the player or renderer is ended, its
// script and any partial output removed).
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "editor/export.h"
#include "editor/mergescript.h"
#include "editor/preview.h"
#include "editor/tempscripts.h"
#include "editor/window/uschnitt.h"
#include "media/messages.h"
#include "media/reasons.h"

void TForm5::SetJobRunning(bool running)
{
    Button33->setEnabled(!running);
    Button32->setEnabled(!running);
    if (!running) ProgressBar1->hide();
}

void TForm5::Button31Click()
{
    if (!SaveDialog1.Execute()) return;
    if (RefuseInputAsOutput(SaveDialog1.FileName)) return;
    // EFwError reaches the error report.
    WriteMergeScript(SaveDialog1.FileName, cut_, uncut_, cuts_, MergeOptions{SpinEdit1->value()});
}

void TForm5::Button33Click()
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    // The script cannot be written: EFwError reaches the error report, nothing started.
    std::shared_ptr<TempScript> script;
    const QString refusal = PreparePreview(cut_, uncut_, cuts_, &script, MergeOptions{SpinEdit1->value()});
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    auto failure = std::make_shared<QString>();
    SetJobRunning(true);
    job_.Start([script, failure](const JobProgress&, const std::atomic<bool>& cancel) {
                   *failure = RunPreview(*script, &cancel);
               },
               {},
               [this, failure] {
                   SetJobRunning(false);
                   if (!failure->isEmpty()) ShowPlainMessage(*failure);
               });
}

void TForm5::Button32Click()
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    if (!SaveDialog2.Execute()) return;
    const QString output = SaveDialog2.FileName;
    const QString refusal = WavExportRefusal(cut_, uncut_, output);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    const QString failedText = QStringLiteral("Die WAV-Datei wurde nicht erstellt.\n");
    std::shared_ptr<TempScript> script;
    const QString problem = PrepareWavExport(cut_, uncut_, cuts_, output, &script, MergeOptions{SpinEdit1->value()});
    if (!problem.isEmpty()) {
        ShowPlainMessage(failedText + problem);
        return;
    }
    struct Result {
        bool ok = false;
        bool notStarted = false;
        bool rounded = false;
        QString error;
        RenderFailure failure;
    };
    auto result = std::make_shared<Result>();
    SetJobRunning(true);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    job_.Start(
        [script, output, uncutVideo = uncut_.VideoFile, result](const JobProgress& progress,
                                                                 const std::atomic<bool>& cancel) {
            result->ok = RenderWavExport(*script, output, uncutVideo, &result->error, progress, &cancel,
                                         &result->notStarted, &result->rounded, &result->failure);
        },
        [this](int percent) { ProgressBar1->setValue(percent); },
        [this, result, failedText] {
            SetJobRunning(false);
            if (result->ok) {
                if (result->rounded)
                    ShowPlainMessage(QStringLiteral("Die Tonspur hat Gleitkomma-Samples, die FLAC nicht speichern kann: "
                                                    "sie wurden als 24-Bit-Ganzzahlen gespeichert, auf den nächsten "
                                                    "Wert gerundet (ohne Dither)."));
                return;
            }
            // A renderer that cannot start is named with the system's reason first.
            if (result->notStarted) ShowPlainMessage(SystemReasonText(result->failure.systemError));
            // The renderer's failure, or the encoder's or muxer's English text, in German.
            ShowPlainMessage(failedText + (result->failure.kind != RenderFailure::None
                                               ? RenderFailureText(result->failure)
                                               : GermanEngineText(result->error)));
        });
}
