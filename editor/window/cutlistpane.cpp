#include "editor/window/cutlistpane.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "editor/cutlistfile.h"
#include "match/trackfit.h"
#include "match/witness_audio.h"
#include "widgets/errorreport.h"

namespace {

const QString kHearing = QStringLiteral("Ton wird geprüft …");

}  // namespace

CutListPane::CutListPane(QWidget* window, const TVideo& cut, const TVideo& uncut, std::function<bool()> pairLoaded,
                         const Controls& controls)
    : window_(window),
      cut_(cut),
      uncut_(uncut),
      pairLoaded_(std::move(pairLoaded)),
      c_(controls),
      notesTimer_(new QTimer(window)),
      notesJob_(window)
{
    notesTimer_->setSingleShot(true);
    // The list must stay as it is this long before its sound is heard: a burst of inserts or
    // deletions starts one hearing, not one each.
    notesTimer_->setInterval(250);

    ConnectReported(c_.list, &QListWidget::itemSelectionChanged, window_, [this] { SelectionChanged(); });
    // The notes follow the list: a click on a note selects its entry, and both scroll as one.
    QObject::connect(c_.notes, &QListWidget::itemClicked, window_, [this](QListWidgetItem* item) {
        RunReported(window_, [&] { c_.list->setCurrentRow(c_.notes->row(item)); });
    });
    QScrollBar *listBar = c_.list->verticalScrollBar(), *notesBar = c_.notes->verticalScrollBar();
    QObject::connect(listBar, &QScrollBar::valueChanged, notesBar, &QScrollBar::setValue);
    QObject::connect(notesBar, &QScrollBar::valueChanged, listBar, &QScrollBar::setValue);
    ConnectReported(c_.list->horizontalScrollBar(), &QScrollBar::rangeChanged, window_, [this] { ShowNotes(); });
    ConnectReported(notesTimer_, &QTimer::timeout, window_, [this] { StartHearing(); });
}

QString CutListPane::Insert(int32_t cut, int32_t cutSync, int32_t uncutSync)
{
    const QString refusal = cuts_.insert(cut, cutSync, uncutSync);
    if (refusal.isEmpty()) Sync();
    return refusal;
}

void CutListPane::RemoveSelected()
{
    if (cuts_.selected() < 0) return;
    cuts_.remove(cuts_.selected());
    Sync();
}

void CutListPane::Load(const QString& path)
{
    LoadCutList(path, cuts_);
    finderConfidence_.clear();
    Sync();
}

void CutListPane::Replace(const std::vector<fw::match::FinderConfidence>& proposed)
{
    cuts_.clear();
    finderConfidence_.clear();
    for (const fw::match::FinderConfidence& e : proposed) {
        cuts_.append(e.cut, e.cutSync, e.uncutSync);
        finderConfidence_.push_back(e);
    }
    Sync();
}

void CutListPane::Clear()
{
    cuts_.clear();
    finderConfidence_.clear();
    Sync();
}

void CutListPane::Sync()
{
    const QSignalBlocker block(c_.list);
    const int scroll = c_.list->verticalScrollBar()->value();
    c_.list->clear();
    for (const QString& caption : cuts_.captions()) c_.list->addItem(caption);
    if (cuts_.selected() >= 0) {
        c_.list->setCurrentRow(cuts_.selected());
        c_.list->scrollToItem(c_.list->item(cuts_.selected()));
    } else {
        c_.list->verticalScrollBar()->setValue(scroll);
    }
    NotesChanged();
}

void CutListPane::SelectionChanged()
{
    const QList<QListWidgetItem*> items = c_.list->selectedItems();
    cuts_.setSelected(items.isEmpty() ? -1 : c_.list->row(items.first()));
    ShowSelectedNote();
}

void CutListPane::NotesChanged()
{
    ++notesChange_;
    notesJob_.Cancel();  // what it hears is of a list that is gone; its end starts the next
    notes_ = fw::match::EntryNotesGerman(cuts_, finderConfidence_, {});
    notesSummary_.clear();
    if (!pairLoaded_() || cuts_.empty()) {
        notesTimer_->stop();
        notesHeard_ = notesChange_;  // nothing to hear
    } else {
        notesSummary_ = kHearing.toStdString();
        notesTimer_->start();
    }
    ShowNotes();
}

void CutListPane::StartHearing()
{
    // A running hearing is cancelled already; its end starts this one.
    if (notesJob_.Running() || notesHeard_ == notesChange_ || !pairLoaded_()) return;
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
                ShowNotes();
                return;
            }
            // The list changed meanwhile: hear it as it is now, unless the wait for it to
            // settle still runs and does so itself.
            if (!notesTimer_->isActive()) StartHearing();
        });
}

void CutListPane::StopNotes()
{
    notesJob_.Stop();
    notesTimer_->stop();
}

void CutListPane::ShowNotes()
{
    const QSignalBlocker block(c_.notes);
    c_.notes->clear();
    for (int i = 0; i < cuts_.count(); ++i) {
        const fw::match::EntryNote note = size_t(i) < notes_.size() ? notes_[size_t(i)] : fw::match::EntryNote{};
        auto* item = new QListWidgetItem(QString::fromStdString(note.line));
        item->setToolTip(QString::fromStdString(note.detail));
        c_.notes->addItem(item);
    }
    // A list with a horizontal scroll bar shows fewer lines: the notes show as many, so that
    // both end at the same entry when scrolled to the bottom.
    QScrollBar* across = c_.list->horizontalScrollBar();
    const int height = c_.list->height() - (across->maximum() > 0 ? across->sizeHint().height() : 0);
    if (c_.notes->height() != height) c_.notes->resize(c_.notes->width(), height);
    c_.notes->verticalScrollBar()->setValue(c_.list->verticalScrollBar()->value());
    ShowSelectedNote();
}

void CutListPane::ShowSelectedNote()
{
    const int selected = cuts_.selected();
    {
        const QSignalBlocker block(c_.notes);
        if (selected >= 0 && selected < c_.notes->count()) c_.notes->setCurrentRow(selected);
        else c_.notes->clearSelection();
    }
    QStringList status;
    if (!notesSummary_.empty()) status << QString::fromStdString(notesSummary_);
    if (selected >= 0 && size_t(selected) < notes_.size() && !notes_[size_t(selected)].detail.empty())
        status << QStringLiteral("Eintrag %1: ").arg(selected + 1) + QString::fromStdString(notes_[size_t(selected)].detail);
    // The pane is narrow: a text longer than its few lines scrolls, and is all in the tool tip.
    c_.note->setText(status.join(QLatin1Char('\n')));
    c_.note->setToolTip(c_.note->text());
    QScrollBar* bar = c_.noteBox->verticalScrollBar();
    bar->setValue(bar->maximum());
}
