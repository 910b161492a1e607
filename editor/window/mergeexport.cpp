#include "editor/window/mergeexport.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "base/reasons.h"
#include "editor/export.h"
#include "editor/filelayer.h"
#include "editor/loudness.h"
#include "editor/mergescript.h"
#include "editor/preview.h"
#include "editor/tempscripts.h"
#include "editor/window/cutlistpane.h"
#include "widgets/dialogs.h"
#include "widgets/messages.h"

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

MergeExport::MergeExport(QWidget* window, const TVideo& cut, const TVideo& uncut, CutListPane& list,
                         const Controls& controls)
    : cut_(cut), uncut_(uncut), list_(list), c_(controls), levelHint_(controls.matchLevels->toolTip()), job_(window)
{
}

MergeOptions MergeExport::ChosenOptions() const { return MergeOptions{c_.crossfade->value()}; }

void MergeExport::SetRunning(bool running)
{
    c_.preview->setEnabled(!running);
    c_.saveWav->setEnabled(!running);
    if (!running) c_.progress->hide();
}

void MergeExport::Stop()
{
    // The player or renderer ends, and neither its script nor a partial output remains.
    job_.Stop();
    SetRunning(false);
}

bool MergeExport::RefuseInputAsOutput(const QString& path) const
{
    if (!IsPairInputFile(cut_, uncut_, path)) return false;
    ShowPlainMessage(InputAsOutputText(path));
    return true;
}

void MergeExport::SaveScript()
{
    TFileDialog& dialog = *c_.scriptDialog;
    if (!dialog.Execute()) return;
    if (RefuseInputAsOutput(dialog.FileName)) return;
    if (c_.matchLevels->isChecked()) {
        SaveLevelMatchedScript(dialog.FileName);
        return;
    }
    // EFwError reaches the error report.
    WriteMergeScript(dialog.FileName, cut_, uncut_, list_.List(), ChosenOptions());
}

void MergeExport::SaveLevelMatchedScript(const QString& path)
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    // The list's rates are stamped, and a list that gives no script is refused, here and at
    // once (EFwError reaches the error report); the job writes nothing before it has measured.
    PlanMerge(cut_, uncut_, list_.List());
    auto level = std::make_shared<LevelJob>(cut_, uncut_, list_.List(), ChosenOptions());
    SetRunning(true);
    c_.progress->setToolTip(kMeasureHint);
    c_.progress->setValue(0);
    c_.progress->show();
    job_.Start([level, path](const JobProgress& progress, const std::atomic<bool>& cancel) {
                   level->Run(path, progress, cancel);
               },
               [this](int percent) { c_.progress->setValue(percent); },
               [this, level] {
                   SetRunning(false);
                   ShowLevelMatch(level->match);
               });
}

void MergeExport::ShowLevelMatch(const LoudnessMatch& m)
{
    if (m.ok) c_.matchLevels->setToolTip(levelHint_ + QStringLiteral("\nZuletzt: ") + LoudnessMatchTextGerman(m));
    else if (m.failure != LoudnessMatch::Cancelled) ShowPlainMessage(LoudnessFailureTextGerman(m));
}

void MergeExport::Preview()
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    // The script cannot be written: EFwError reaches the error report, nothing started.
    std::shared_ptr<TempScript> script;
    const QString refusal = PreparePreview(cut_, uncut_, list_.List(), &script, ChosenOptions());
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    auto failure = std::make_shared<QString>();
    std::shared_ptr<LevelJob> level;
    if (c_.matchLevels->isChecked()) level = std::make_shared<LevelJob>(cut_, uncut_, list_.List(), ChosenOptions());
    SetRunning(true);
    if (level) {
        // The bar tells the measurement and goes once the player starts.
        c_.progress->setToolTip(kMeasureHint);
        c_.progress->setValue(0);
        c_.progress->show();
    }
    job_.Start(
        [script, failure, level](const JobProgress& progress, const std::atomic<bool>& cancel) {
            if (level && !level->Run(script->Path(), progress, cancel)) return;
            *failure = RunPreview(*script, &cancel);
        },
        [this](int percent) {
            c_.progress->setValue(percent);
            if (percent >= 100) c_.progress->hide();
        },
        [this, failure, level] {
            SetRunning(false);
            if (level) ShowLevelMatch(level->match);
            if (!failure->isEmpty()) ShowPlainMessage(*failure);
        });
}

void MergeExport::SaveWav()
{
    if (job_.Running()) {
        ShowPlainMessage(ScriptJobBusyText());
        return;
    }
    if (!c_.wavDialog->Execute()) return;
    const QString output = c_.wavDialog->FileName;
    const QString refusal = TrackExportRefusal(cut_, uncut_, output);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    const QString failedText = QStringLiteral("Die WAV-Datei wurde nicht erstellt.\n");
    std::shared_ptr<TempScript> script;
    const QString problem = PrepareTrackExport(cut_, uncut_, list_.List(), output, &script, ChosenOptions());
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
        std::optional<fw::Error> kindedFailure;  // the encoder's, the muxer's or the export's own, with its kind
    };
    auto result = std::make_shared<Result>();
    std::shared_ptr<LevelJob> level;
    if (c_.matchLevels->isChecked()) level = std::make_shared<LevelJob>(cut_, uncut_, list_.List(), ChosenOptions());
    SetRunning(true);
    c_.progress->setToolTip(kExportHint);
    c_.progress->setValue(0);
    c_.progress->show();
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
                                         &result->notStarted, &result->rounded, &result->failure,
                                         &result->kindedFailure);
        },
        [this](int percent) { c_.progress->setValue(percent); },
        [this, result, failedText, level] {
            SetRunning(false);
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
            // The renderer's failure, or the encoder's, the muxer's or the export's own, in German:
            // from its kind where it has one.
            ShowPlainMessage(failedText + (result->failure.kind != RenderFailure::None ? RenderFailureText(result->failure)
                                           : result->kindedFailure ? GermanText(*result->kindedFailure)
                                                                  : GermanEngineText(result->error)));
        });
}
