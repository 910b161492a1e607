// TForm5: "Cuts suchen", the cut list proposed from the two videos' pictures.
//
// The proposal (match/propose.h) runs on one worker thread that touches no widget and no
// member of the window: it gets copies of the paths and the rate, and posts its progress and
// its result to the window as queued calls. Every search carries a run number; a queued call
// whose run is no longer the window's current one (the search was stopped or a new one
// started) does nothing. StopCutSearch (from ReleasePair, and so from the destructor) cancels
// and joins the worker before anything it could reach goes away.
#include <QFile>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "editor/window/uschnitt.h"
#include "match/hearing.h"
#include "match/propose.h"
#include "media/messages.h"
#include "media/reasons.h"
#include "widgets/dialogs.h"
#include "widgets/errorreport.h"

struct TForm5::CutSearch {
    std::atomic<bool> cancel{false};
    std::thread worker;  // joined by StopCutSearch or when the result arrives
};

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

// A failed search in German; the reason the video source gave (in German, naming the file)
// follows on the next line.
QString FailureMessage(const std::string& detail)
{
    QString text = QStringLiteral("Cuts suchen: Die Bilder der Videos können nicht gelesen werden.");
    if (!detail.empty()) text += QStringLiteral("\nMeldung der Videoquelle: ") + GermanEngineText(QString::fromStdString(detail));
    return text;
}

}  // namespace

void TForm5::StopCutSearch()
{
    if (search_) {
        search_->cancel = true;
        if (search_->worker.joinable()) search_->worker.join();
        search_.reset();
    }
    ++searchRun_;  // whatever the stopped worker queued is dropped
    Button34->setText(kSearchCaption);
    Button34->setEnabled(true);
    ProgressBar2->hide();
}

void TForm5::Button34Click()
{
    if (search_) {
        // The worker notices soon; its result (Cancelled) then restores the button.
        search_->cancel = true;
        Button34->setEnabled(false);
        return;
    }
    if (!PairLoaded()) return;

    const std::string cutPath = QFile::encodeName(cut_.VideoFile).toStdString();
    const std::string uncutPath = QFile::encodeName(uncut_.VideoFile).toStdString();
    const double cutFps = cut_.Fps;
    // The pair's own WAVs let the sound they share confirm or doubt each entry.
    const std::string cutWav = QFile::encodeName(cut_.AudioFile).toStdString();
    const std::string uncutWav = QFile::encodeName(uncut_.AudioFile).toStdString();
    const uint64_t run = ++searchRun_;
    search_ = std::make_shared<CutSearch>();
    Button34->setText(kCancelCaption);
    ProgressBar2->setValue(0);
    ProgressBar2->show();

    // Runs on the user-interface thread, queued by the worker as its last act.
    auto finish = [this, run](const std::shared_ptr<fw::match::VideoProposal>& r) {
        if (run != searchRun_ || !search_) return;
        StopCutSearch();  // the worker has nothing left to do but return
        switch (r->status) {
        case fw::match::VideoProposal::Cancelled:
            return;
        case fw::match::VideoProposal::Failed:
            ShowPlainMessage(r->error.empty() ? QStringLiteral("Cuts suchen: unbekannter Fehler.")
                                              : FailureMessage(r->error));
            return;
        case fw::match::VideoProposal::Ok:
            break;
        }
        const QString warnings = WarningsMessage(*r);
        if (r->proposal.entries.empty()) {
            QString text = QStringLiteral("Die beiden Videos haben keine gemeinsamen Bilder; die Cutliste bleibt, wie sie ist.");
            if (!warnings.isEmpty()) text += QLatin1Char('\n') + warnings;
            ShowPlainMessage(text);
            return;
        }
        // The question's event loop may run a ReleasePair or a new search: the list is then
        // no longer the one this proposal was made for.
        const uint64_t asked = searchRun_;
        if (!cuts_.empty() && !AskQuestion(QStringLiteral("Die vorhandene Cutliste ersetzen?"), this)) return;
        if (asked != searchRun_ || !PairLoaded()) return;
        // As the file loader fills the list: cleared, then appended in order, no rules.
        cuts_.clear();
        finderConfidence_.clear();
        for (const fw::match::ProposedEntry& e : r->proposal.entries) {
            cuts_.append(e.cut, e.cutSync, e.uncutSync);
            finderConfidence_.push_back({e.cut, e.cutSync, e.uncutSync, e.confidence});
        }
        SyncListBox();
        // The list's text stays as the file has it; how sure each entry is comes here, and
        // beside the list for as long as the entry stays as it is.
        QString report = QString::fromStdString(fw::match::ConfidenceSummaryGerman(*r));
        if (const std::string use = fw::match::SoundUseTextGerman(*r); !use.empty())
            report += QLatin1Char('\n') + QString::fromStdString(use);
        if (!warnings.isEmpty()) report += QStringLiteral("\n\n") + warnings;
        ShowPlainMessage(report);
    };

    search_->worker = std::thread([this, run, cutPath, uncutPath, cutWav, uncutWav, cutFps, cancel = &search_->cancel,
                                   finish] {
        auto result = std::make_shared<fw::match::VideoProposal>();
        try {
            const auto progress = [this, run](int perMille) {
                QMetaObject::invokeMethod(
                    this,
                    [this, run, perMille] {
                        if (run == searchRun_) ProgressBar2->setValue(perMille);
                    },
                    Qt::QueuedConnection);
            };
            // With both tracks loaded the sound checks and corrects the pictures' list.
            const fw::match::SoundTracks sound{cutWav, uncutWav};
            *result = fw::match::ProposeCutsForVideos(cutPath, uncutPath, cutFps, sound, progress, cancel);
            // Unreadable WAVs leave the pictures alone to decide, as without them (their
            // prints are cached by now: nothing is decoded again).
            if (result->status == fw::match::VideoProposal::Failed && !sound.cutWav.empty() && !sound.uncutWav.empty())
                *result = fw::match::ProposeCutsForVideos(cutPath, uncutPath, cutFps, progress, cancel);
            // Unreadable WAVs only leave the pictures' confidence as it is.
            if (result->status == fw::match::VideoProposal::Ok && !cutWav.empty() && !uncutWav.empty())
                fw::match::HearProposal(*result, cutWav, uncutWav, cancel);
        } catch (const std::exception& e) {
            result->status = fw::match::VideoProposal::Failed;
            result->error = e.what();
        } catch (...) {
            result->status = fw::match::VideoProposal::Failed;
            result->error.clear();  // worded by the window
        }
        QMetaObject::invokeMethod(
            this, [this, finish, result] { RunReported(this, [&] { finish(result); }); }, Qt::QueuedConnection);
    });
}
