#include "editor/window/cutsearch.h"

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/reasons.h"
#include "editor/window/cutlistpane.h"
#include "match/hearing.h"
#include "match/propose.h"
#include "widgets/dialogs.h"
#include "widgets/messages.h"

namespace {

const QString kSearchCaption = QStringLiteral("Cuts suchen");
const QString kCancelCaption = QStringLiteral("Abbrechen");

// The warnings as one plain message, one line each; empty when there are none.
QString WarningsMessage(const fw::match::VideoProposal& r)
{
    QStringList lines;
    for (const fw::match::ProposalWarning& w : r.proposal.warnings)
        lines << QString::fromStdString(fw::match::WarningTextGerman(w, r.cutFps));
    return lines.join(QLatin1Char('\n'));
}

// A failed search in German; the reason the video source gave (in German from its kind,
// naming the file) follows on the next line.
QString FailureMessage(const fw::match::VideoProposal& r)
{
    QString text = QStringLiteral("Cuts suchen: Die Bilder der Videos können nicht gelesen werden.");
    if (!r.error.empty())
        text += QStringLiteral("\nMeldung der Videoquelle: ") + GermanText(r.failure ? *r.failure : fw::Error(r.error));
    return text;
}

// The search itself, on the job's thread. Failures are the result's, never thrown.
void Search(fw::match::VideoProposal& result, const std::string& cutPath, const std::string& uncutPath,
            double cutFps, const std::string& cutWav, const std::string& uncutWav, const JobProgress& progress,
            const std::atomic<bool>& cancel)
{
    try {
        // With both tracks loaded the sound checks and corrects the pictures' list.
        const fw::match::SoundTracks sound{cutWav, uncutWav};
        result = fw::match::ProposeCutsForVideos(cutPath, uncutPath, cutFps, sound, progress, &cancel);
        // Unreadable WAVs leave the pictures alone to decide, as without them (their prints
        // are cached by now: nothing is decoded again).
        if (result.status == fw::match::VideoProposal::Failed && !sound.cutWav.empty() && !sound.uncutWav.empty())
            result = fw::match::ProposeCutsForVideos(cutPath, uncutPath, cutFps, progress, &cancel);
        // Unreadable WAVs only leave the pictures' confidence as it is.
        if (result.status == fw::match::VideoProposal::Ok && !cutWav.empty() && !uncutWav.empty())
            fw::match::HearProposal(result, cutWav, uncutWav, &cancel);
    } catch (const std::exception& e) {
        result.status = fw::match::VideoProposal::Failed;
        result.failure = fw::ErrorOf(e);
        result.error = result.failure->what();
    } catch (...) {
        result.status = fw::match::VideoProposal::Failed;
        result.error.clear();  // worded by the window
        result.failure.reset();
    }
}

}  // namespace

CutSearch::CutSearch(QWidget* window, const TVideo& cut, const TVideo& uncut, std::function<bool()> pairLoaded,
                     CutListPane& list, const Controls& controls)
    : window_(window), cut_(cut), uncut_(uncut), pairLoaded_(std::move(pairLoaded)), list_(list), c_(controls),
      job_(window)
{
}

void CutSearch::ShowIdle()
{
    c_.button->setText(kSearchCaption);
    c_.button->setEnabled(true);
    c_.progress->hide();
}

void CutSearch::Stop()
{
    job_.Stop();
    ++runs_;
    ShowIdle();
}

void CutSearch::Click()
{
    if (job_.Running()) {
        // The work notices soon; its end (Cancelled) then restores the button.
        job_.Cancel();
        c_.button->setEnabled(false);
        return;
    }
    if (!pairLoaded_()) return;

    const std::string cutPath = QFile::encodeName(cut_.VideoFile).toStdString();
    const std::string uncutPath = QFile::encodeName(uncut_.VideoFile).toStdString();
    const double cutFps = cut_.Fps;
    // The pair's own WAVs let the sound they share confirm or doubt each entry.
    const std::string cutWav = QFile::encodeName(cut_.AudioFile).toStdString();
    const std::string uncutWav = QFile::encodeName(uncut_.AudioFile).toStdString();
    auto result = std::make_shared<fw::match::VideoProposal>();
    ++runs_;
    job_.Start(
        [result, cutPath, uncutPath, cutFps, cutWav, uncutWav](const JobProgress& progress,
                                                               const std::atomic<bool>& cancel) {
            Search(*result, cutPath, uncutPath, cutFps, cutWav, uncutWav, progress, cancel);
        },
        [this](int perMille) { c_.progress->setValue(perMille); },
        [this, result] {
            ShowIdle();
            const fw::match::VideoProposal& r = *result;
            switch (r.status) {
            case fw::match::VideoProposal::Cancelled:
                return;
            case fw::match::VideoProposal::Failed:
                ShowPlainMessage(r.error.empty() ? QStringLiteral("Cuts suchen: unbekannter Fehler.")
                                                 : FailureMessage(r));
                return;
            case fw::match::VideoProposal::Ok:
                break;
            }
            const QString warnings = WarningsMessage(r);
            if (r.proposal.entries.empty()) {
                QString text =
                    QStringLiteral("Die beiden Videos haben keine gemeinsamen Bilder; die Cutliste bleibt, wie sie ist.");
                if (!warnings.isEmpty()) text += QLatin1Char('\n') + warnings;
                ShowPlainMessage(text);
                return;
            }
            // The question's event loop may run a ReleasePair or a new search: the list is
            // then no longer the one this proposal was made for.
            const uint64_t asked = runs_;
            if (!list_.List().empty() && !AskQuestion(QStringLiteral("Die vorhandene Cutliste ersetzen?"), window_))
                return;
            if (asked != runs_ || !pairLoaded_()) return;
            std::vector<fw::match::FinderConfidence> proposed;
            for (const fw::match::ProposedEntry& e : r.proposal.entries)
                proposed.push_back({e.cut, e.cutSync, e.uncutSync, e.confidence});
            list_.Replace(proposed);
            // The list's text stays as the file has it; how sure each entry is comes here,
            // and beside the list for as long as the entry stays as it is.
            QString report = QString::fromStdString(fw::match::ConfidenceSummaryGerman(r));
            if (const std::string use = fw::match::SoundUseTextGerman(r); !use.empty())
                report += QLatin1Char('\n') + QString::fromStdString(use);
            if (!warnings.isEmpty()) report += QStringLiteral("\n\n") + warnings;
            ShowPlainMessage(report);
        });
    c_.button->setText(kCancelCaption);
    c_.progress->setValue(0);
    c_.progress->show();
}
