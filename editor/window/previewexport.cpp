// TForm5: preview and export of the merge script. The script is written in the click's
// handler (writing it stamps the list's rates); the player or the renderer then runs as the
// window's one job (widgets/job.h), so the window stays usable. While it runs, neither
// command can start again; ReleasePair stops it (the player or renderer is ended, its
// script and any partial output removed).
//
// With matched levels the job first measures both whole tracks, with copies of the records
// and of the list as the click's script stamped them, and writes the same script again with
// the gain; so the preview plays what "Speichere WAV" writes, and a measurement that fails
// starts nothing.
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "editor/export.h"
#include "editor/filelayer.h"
#include "editor/loudness.h"
#include "editor/mergescript.h"
#include "editor/preview.h"
#include "editor/tempscripts.h"
#include "editor/window/cutlistpane.h"
#include "editor/window/uschnitt.h"
#include "media/messages.h"
#include "media/reasons.h"

namespace {

const QString kExportHint = QStringLiteral("WAV-Export läuft");
const QString kMeasureHint = QStringLiteral("Pegel wird gemessen");

// What a level-matched job measures and writes with: copies, since the job runs on its own
// thread while the window's records and list may change.
struct LevelJob {
    TVideo cut, uncut;
    CutList list;
    MergeOptions options;
    LoudnessMatch match;

    LevelJob(const TVideo& c, const TVideo& u, const CutList& l, const MergeOptions& o) : cut(c), uncut(u), options(o)
    {
        for (int i = 0; i < l.count(); ++i) list.append(l.at(i).Cut, l.at(i).CutSync, l.at(i).UncutSync);
    }
    // Measures and writes the script at `path` with the gain; false when the match failed.
    bool Run(const QString& path, const JobProgress& progress, const std::atomic<bool>& cancel)
    {
        match = WriteLevelMatchedScript(path, cut, uncut, list, options, progress, &cancel);
        return match.ok;
    }
};

}  // namespace

MergeOptions TForm5::ChosenOptions() const { return MergeOptions{SpinEdit1->value()}; }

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
    if (CheckBox1->isChecked()) {
        SaveLevelMatchedScript(SaveDialog1.FileName);
        return;
    }
    // EFwError reaches the error report.
    WriteMergeScript(SaveDialog1.FileName, cut_, uncut_, cutList_->List(), ChosenOptions());
}

void TForm5::SaveLevelMatchedScript(const QString& path)
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    // The list's rates are stamped, and a list that gives no script is refused, here and at
    // once (EFwError reaches the error report); the job writes nothing before it has measured.
    PlanMerge(cut_, uncut_, cutList_->List());
    auto level = std::make_shared<LevelJob>(cut_, uncut_, cutList_->List(), ChosenOptions());
    SetJobRunning(true);
    ProgressBar1->setToolTip(kMeasureHint);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    job_.Start([level, path](const JobProgress& progress, const std::atomic<bool>& cancel) {
                   level->Run(path, progress, cancel);
               },
               [this](int percent) { ProgressBar1->setValue(percent); },
               [this, level] {
                   SetJobRunning(false);
                   ShowLevelMatch(level->match);
               });
}

void TForm5::ShowLevelMatch(const LoudnessMatch& m)
{
    if (m.ok) CheckBox1->setToolTip(levelHint_ + QStringLiteral("\nZuletzt: ") + LoudnessMatchTextGerman(m));
    else if (m.failure != LoudnessMatch::Cancelled) ShowPlainMessage(LoudnessFailureTextGerman(m));
}

void TForm5::Button33Click()
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    // The script cannot be written: EFwError reaches the error report, nothing started.
    std::shared_ptr<TempScript> script;
    const QString refusal = PreparePreview(cut_, uncut_, cutList_->List(), &script, ChosenOptions());
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    auto failure = std::make_shared<QString>();
    std::shared_ptr<LevelJob> level;
    if (CheckBox1->isChecked()) level = std::make_shared<LevelJob>(cut_, uncut_, cutList_->List(), ChosenOptions());
    SetJobRunning(true);
    if (level) {
        // The bar tells the measurement and goes once the player starts.
        ProgressBar1->setToolTip(kMeasureHint);
        ProgressBar1->setValue(0);
        ProgressBar1->show();
    }
    job_.Start(
        [script, failure, level](const JobProgress& progress, const std::atomic<bool>& cancel) {
            if (level && !level->Run(script->Path(), progress, cancel)) return;
            *failure = RunPreview(*script, &cancel);
        },
        [this](int percent) {
            ProgressBar1->setValue(percent);
            if (percent >= 100) ProgressBar1->hide();
        },
        [this, failure, level] {
            SetJobRunning(false);
            if (level) ShowLevelMatch(level->match);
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
    const QString refusal = TrackExportRefusal(cut_, uncut_, output);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    const QString failedText = QStringLiteral("Die WAV-Datei wurde nicht erstellt.\n");
    std::shared_ptr<TempScript> script;
    const QString problem = PrepareTrackExport(cut_, uncut_, cutList_->List(), output, &script, ChosenOptions());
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
    std::shared_ptr<LevelJob> level;
    if (CheckBox1->isChecked()) level = std::make_shared<LevelJob>(cut_, uncut_, cutList_->List(), ChosenOptions());
    SetJobRunning(true);
    ProgressBar1->setToolTip(kExportHint);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    job_.Start(
        [script, output, uncutVideo = uncut_.VideoFile, result, level](const JobProgress& progress,
                                                                        const std::atomic<bool>& cancel) {
            // With matched levels the measurement is the first half of the bar, the rendering
            // the second.
            JobProgress render = progress;
            if (level) {
                try {
                    if (!level->Run(script->Path(), [&](int p) { progress(p / 2); }, cancel)) return;
                } catch (const EFwError& e) {
                    result->error = e.message();  // the script could not be written again
                    return;
                }
                render = [&progress](int p) { progress(50 + p / 2); };
            }
            result->ok = RenderTrackExport(*script, output, uncutVideo, &result->error, render, &cancel,
                                         &result->notStarted, &result->rounded, &result->failure);
        },
        [this](int percent) { ProgressBar1->setValue(percent); },
        [this, result, failedText, level] {
            SetJobRunning(false);
            if (level && !level->match.ok) {
                if (level->match.failure != LoudnessMatch::Cancelled)
                    ShowPlainMessage(failedText + LoudnessFailureTextGerman(level->match));
                return;
            }
            if (level) ShowLevelMatch(level->match);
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
