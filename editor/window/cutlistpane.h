// The cut list of the editor (TForm5) with its notes: the list ListBox1 mirrors, the finder's
// confidences in the entries it proposed, and the notes pane beside the list (ListBox2, one
// line per entry at the height of its line; Label11 in ScrollBox1, the selected entry's note
// in full and a count of the verdicts) that says how sure the finder was and what the sound
// says (match/entrynotes.h).
//
// Every change of the list, of the pair or of the cut version's rate is one change
// (NotesChanged). The lines show at once what is known without the sound; the sound is heard
// as the part's job (widgets/job.h) once no change came for a quarter of a second, with
// copies of the list, the WAV paths and the rates. A change cancels the running hearing; its
// notes, and those of any hearing that started before the latest change, are dropped, so the
// lines never tell of a list that is gone. Files that cannot be heard leave the lines
// without sound and say so in the summary, never in a message.
//
// The list box is refilled from the list (Sync) after every change made here; a selection
// in the box selects the entry (SelectionChanged). Window thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "match/entrynotes.h"
#include "probe/tvideo.h"
#include "widgets/job.h"

class QLabel;
class QListWidget;
class QScrollArea;
class QTimer;
class QWidget;

class CutListPane {
public:
    // The part's controls, made by the window: the list box, the notes' lines, the note and
    // the box it scrolls in.
    struct Controls {
        QListWidget* list;
        QListWidget* notes;
        QLabel* note;
        QScrollArea* noteBox;
    };
    // `window` holds the controls and receives the hearing's calls; the records give the
    // WAVs, rates and frame counts the sound is heard with, `pairLoaded` whether there is a
    // pair to hear. All outlive the part. Wires the notes to follow the list: a click on a
    // line selects its entry, both scroll as one.
    CutListPane(QWidget* window, const TVideo& cut, const TVideo& uncut, std::function<bool()> pairLoaded,
                const Controls& controls);
    CutListPane(const CutListPane&) = delete;
    CutListPane& operator=(const CutListPane&) = delete;

    CutList& List() { return cuts_; }
    const CutList& List() const { return cuts_; }

    // "Cut einfügen": the insertion rules' refusal, or empty when the entry is in the list
    // (and selected).
    QString Insert(int32_t cut, int32_t cutSync, int32_t uncutSync);
    // The selected entry removed; nothing without a selection.
    void RemoveSelected();
    // The file's entries in place of the list's (editor/cutlistfile.h); they are the user's,
    // whatever the finder once said of the same numbers. A file that cannot be read throws
    // EFwError, and the list keeps its entries.
    void Load(const QString& path);
    // A proposal taken: the list cleared, then the entries appended in order as the file
    // loader does (no rules), each with the finder's confidence.
    void Replace(const std::vector<fw::match::FinderConfidence>& proposed);
    // Empties the list and forgets the confidences.
    void Clear();

    // The list box shows the list again, the selected entry scrolled into view (else the
    // scrolling kept); a change for the notes.
    void Sync();
    // The list box's selection became the list's.
    void SelectionChanged();

    // The list, the pair or a rate changed (see above). Never a message.
    void NotesChanged();
    // True from a change until the notes tell of the list as it is now.
    bool NotesPending() const { return notesHeard_ != notesChange_; }
    // Ends a hearing (its worker joined; nothing of it arrives later) and the wait before
    // one. Idempotent.
    void StopNotes();
    // The lines again, at the list's height (which a horizontal scroll bar shortens).
    void ShowNotes();

private:
    void StartHearing();
    void ShowSelectedNote();

    QWidget* window_;
    const TVideo& cut_;
    const TVideo& uncut_;
    std::function<bool()> pairLoaded_;
    Controls c_;
    CutList cuts_;
    // The finder's confidences in the entries of the last proposal taken, by their numbers:
    // an entry changed since has none.
    std::vector<fw::match::FinderConfidence> finderConfidence_;
    // What the notes show; notes_ has one note per entry or is empty.
    std::vector<fw::match::EntryNote> notes_;
    std::string notesSummary_;
    // A hearing's notes are shown only when nothing changed since it started.
    uint64_t notesChange_ = 0;
    uint64_t notesHeard_ = 0;
    // Waits for the list to settle before the sound is heard.
    QTimer* notesTimer_;
    // Last: stopped before anything it reports to goes.
    JobRunner notesJob_;
};
