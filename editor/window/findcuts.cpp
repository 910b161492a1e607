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
#include "match/propose.h"
#include "media/messages.h"
#include "widgets/dialogs.h"

struct TForm5::CutSearch {
    std::atomic<bool> cancel{false};
    std::thread worker;  // joined by StopCutSearch or when the result arrives
};

namespace {

const QString kSearchCaption = QStringLiteral("Cuts suchen");
const QString kCancelCaption = QStringLiteral("Abbrechen");

// One warning in German: what the proposal could not place ("Warnung:") or an entry to
// check ("Hinweis:"); seconds are counted at `cutFps`, three decimals, no locale.
QString GermanWarningText(const fw::match::ProposalWarning& w, double cutFps)
{
    using W = fw::match::ProposalWarning;
    const QString first = QString::number(w.first), last = QString::number(w.last);
    const QString range = w.first == w.last ? QStringLiteral("das Cut-Bild ") + first
                                            : QStringLiteral("die Cut-Bilder ") + first + u'-' + last;
    const QString seconds =
        QStringLiteral(" (") +
        QString::fromStdString(fw::match::SecondsText(int64_t(w.last) - w.first + 1, cutFps)) +
        QStringLiteral(" s)");
    switch (w.kind) {
    case W::CutOnly:
        return QStringLiteral("Warnung: ") + range + seconds +
               QStringLiteral(" zeigen Material, das die ungeschnittene Fassung nicht hat; eine Cutliste kann es nicht"
                              " einordnen.");
    case W::Unmatched:
        return QStringLiteral("Warnung: ") + range + seconds +
               QStringLiteral(" passen zu keinem Bild der ungeschnittenen Fassung; bitte prüfen.");
    case W::Backwards:
        return QStringLiteral("Warnung: Ab Cut-Bild ") + first + QStringLiteral(" zeigt die geschnittene Fassung ") +
               QString::number(w.frames) +
               QStringLiteral(" Bilder der ungeschnittenen noch einmal; das kann eine Cutliste nicht ausdrücken.");
    case W::NoSyncPicture:
        return QStringLiteral("Warnung: ") + range +
               QStringLiteral(" sind zu kurz für ein Sync-Paar nach ihrem Cut; für sie wurde kein Eintrag angelegt.");
    case W::StillSync:
        return QStringLiteral("Hinweis: ") + range +
               QStringLiteral(" sind alle still oder blenden über; das Sync-Paar des Eintrags zeigt dasselbe Bild,"
                              " aber nur die Ränder des Abschnitts bestimmen seinen Versatz; bitte den Eintrag"
                              " prüfen.");
    case W::WeakSync:
        return QStringLiteral("Hinweis: Das Sync-Bild bei Cut-Bild ") + first +
               QStringLiteral(" hebt sich nicht deutlich von seinen Nachbarn ab; bitte den Eintrag prüfen.");
    case W::SameNumbers:
        return QStringLiteral("Hinweis: Der Eintrag bei Cut-Bild ") + first +
               QStringLiteral(" hat CutSync gleich UncutSync; \"Cut einfügen\" würde ihn ablehnen, die Datei und"
                              " das Merge-Skript nehmen ihn an.");
    }
    return QStringLiteral("Warnung: unbekannter Befund bei Cut-Bild ") + first + u'.';
}

// The warnings as one plain message, one line each; empty when there are none.
QString WarningsMessage(const fw::match::VideoProposal& r)
{
    QStringList lines;
    for (const fw::match::ProposalWarning& w : r.proposal.warnings) lines << GermanWarningText(w, r.cutFps);
    return lines.join(QLatin1Char('\n'));
}

// A failed search in German; the reason the video source gave (in its own words, naming the
// file) follows on the next line.
QString FailureMessage(const std::string& detail)
{
    QString text = QStringLiteral("Cuts suchen: Die Bilder der Videos können nicht gelesen werden.");
    if (!detail.empty()) text += QStringLiteral("\nMeldung der Videoquelle: ") + QString::fromStdString(detail);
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
        for (const fw::match::ProposedEntry& e : r->proposal.entries) cuts_.append(e.cut, e.cutSync, e.uncutSync);
        SyncListBox();
        if (!warnings.isEmpty()) ShowPlainMessage(warnings);
    };

    search_->worker = std::thread([this, run, cutPath, uncutPath, cutFps, cancel = &search_->cancel, finish] {
        auto result = std::make_shared<fw::match::VideoProposal>();
        try {
            *result = fw::match::ProposeCutsForVideos(
                cutPath, uncutPath, cutFps,
                [this, run](int perMille) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, run, perMille] {
                            if (run == searchRun_) ProgressBar2->setValue(perMille);
                        },
                        Qt::QueuedConnection);
                },
                cancel);
        } catch (const std::exception& e) {
            result->status = fw::match::VideoProposal::Failed;
            result->error = e.what();
        } catch (...) {
            result->status = fw::match::VideoProposal::Failed;
            result->error.clear();  // worded by the window
        }
        QMetaObject::invokeMethod(this, [finish, result] { finish(result); }, Qt::QueuedConnection);
    });
}
