// TForm5: the notes beside the cut list, how sure the finder was of each entry and what the
// sound says about it (match/entrynotes.h).
//
// Every change of the list, of the pair or of the cut version's rate counts as one change
// (notesChange_). The lines show at once what is known without the sound; the sound is heard
// by a job on a worker thread once no change came for kSettle, with copies of the list, the
// WAV paths and the rates. A change cancels the running hearing; its notes, and those of any
// hearing that started before the latest change, are dropped, so the lines never tell of a
// list that is gone. Files that cannot be heard leave the lines without sound and say so in
// the summary, never in a message.
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "editor/window/uschnitt.h"
#include "match/trackfit.h"
#include "match/witness_audio.h"

namespace {

const QString kHearing = QStringLiteral("Ton wird geprüft …");

}  // namespace

bool TForm5::EntryNotesPending() const { return notesHeard_ != notesChange_; }

void TForm5::EntryNotesChanged()
{
    ++notesChange_;
    notesJob_.Cancel();  // what it hears is of a list that is gone; its end starts the next
    notes_ = fw::match::EntryNotesGerman(cuts_, finderConfidence_, {});
    notesSummary_.clear();
    if (!PairLoaded() || cuts_.empty()) {
        notesTimer_->stop();
        notesHeard_ = notesChange_;  // nothing to hear
    } else {
        notesSummary_ = kHearing.toStdString();
        notesTimer_->start();
    }
    ShowEntryNotes();
}

void TForm5::StartEntryNotes()
{
    // A running hearing is cancelled already; its end starts this one.
    if (notesJob_.Running() || notesHeard_ == notesChange_ || !PairLoaded()) return;
    const uint64_t change = notesChange_;
    auto list = std::make_shared<CutList>();
    for (int i = 0; i < cuts_.count(); ++i) list->append(cuts_.at(i).Cut, cuts_.at(i).CutSync, cuts_.at(i).UncutSync);
    auto path = [](const QString& file) { return file.isEmpty() ? std::string() : QFile::encodeName(file).toStdString(); };
    const std::string cutWav = path(cut_.AudioFile), uncutWav = path(uncut_.AudioFile);
    const fw::match::WitnessRates rates{cut_.Fps, uncut_.Fps};
    const int64_t cutFrames = cut_.FrameCount, uncutFrames = uncut_.FrameCount;
    auto known = std::make_shared<const std::vector<fw::match::FinderConfidence>>(finderConfidence_);
    auto result = std::make_shared<fw::match::JudgedList>();
    notesJob_.Start(
        [list, cutWav, uncutWav, rates, cutFrames, uncutFrames, known, result](const JobProgress&,
                                                                              const std::atomic<bool>& cancel) {
            *result = fw::match::JudgeEntriesGerman(cutWav, uncutWav, *list, rates, *known, &cancel);
            // A track that does not run as long as its video at the rate it is merged at (a
            // PAL track slowed down, or the other way round) explains every verdict: said after
            // them, with the rate that fits.
            for (const bool cut : {true, false}) {
                std::string error;
                const auto track = fw::match::WitnessTrack::Open(cut ? cutWav : uncutWav, error);
                if (!track || track->rate() <= 0) continue;
                const double fps = cut ? rates.cutFps : rates.uncutFps;
                const fw::match::TrackFit fit = fw::match::JudgeTrackFit(
                    double(track->frames()) / track->rate(), cut ? cutFrames : uncutFrames, fps, fps);
                if (!fit.fits) result->summary += "\n" + fw::match::TrackFitTextGerman(fit, cut ? "cut" : "uncut");
            }
        },
        {},
        [this, change, result] {
            if (change == notesChange_ && result->status != fw::match::JudgedList::Cancelled &&
                result->notes.size() == size_t(cuts_.count())) {
                notes_ = std::move(result->notes);
                notesSummary_ = result->summary;
                notesHeard_ = change;
                ShowEntryNotes();
                return;
            }
            // The list changed meanwhile: hear it as it is now, unless the wait for it to
            // settle still runs and does so itself.
            if (!notesTimer_->isActive()) StartEntryNotes();
        });
}

void TForm5::StopEntryNotes()
{
    notesJob_.Stop();
    notesTimer_->stop();
}

void TForm5::ShowEntryNotes()
{
    const QSignalBlocker block(ListBox2);
    ListBox2->clear();
    for (int i = 0; i < cuts_.count(); ++i) {
        const fw::match::EntryNote note = size_t(i) < notes_.size() ? notes_[size_t(i)] : fw::match::EntryNote{};
        auto* item = new QListWidgetItem(QString::fromStdString(note.line));
        item->setToolTip(QString::fromStdString(note.detail));
        ListBox2->addItem(item);
    }
    // A list with a horizontal scroll bar shows fewer lines: the notes show as many, so that
    // both end at the same entry when scrolled to the bottom.
    QScrollBar* across = ListBox1->horizontalScrollBar();
    const int height = ListBox1->height() - (across->maximum() > 0 ? across->sizeHint().height() : 0);
    if (ListBox2->height() != height) ListBox2->resize(ListBox2->width(), height);
    ListBox2->verticalScrollBar()->setValue(ListBox1->verticalScrollBar()->value());
    ShowSelectedNote();
}

void TForm5::ShowSelectedNote()
{
    const int selected = cuts_.selected();
    {
        const QSignalBlocker block(ListBox2);
        if (selected >= 0 && selected < ListBox2->count()) ListBox2->setCurrentRow(selected);
        else ListBox2->clearSelection();
    }
    QStringList status;
    if (!notesSummary_.empty()) status << QString::fromStdString(notesSummary_);
    if (selected >= 0 && size_t(selected) < notes_.size() && !notes_[size_t(selected)].detail.empty())
        status << QStringLiteral("Eintrag %1: ").arg(selected + 1) + QString::fromStdString(notes_[size_t(selected)].detail);
    // The pane is narrow: a text longer than its few lines scrolls, and is all in the tool tip.
    Label11->setText(status.join(QLatin1Char('\n')));
    Label11->setToolTip(Label11->text());
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    bar->setValue(bar->maximum());
}
