// "Cuts suchen" in the editor (TForm5): the cut list proposed from the two videos' pictures,
// with the pair's WAVs as a second witness (match/propose.h, match/hearing.h), as the part's
// job (widgets/job.h) with its progress in ProgressBar2 below the button.
//
// The work gets copies of the paths and the rate and touches nothing else. While it runs
// the button reads "Abbrechen"; a click then asks the work to end (the button is disabled
// until it has). At its end the button reads "Cuts suchen" again and the result is told:
// a failure or a proposal without entries in a message (the list stays), a proposal in
// place of the list (CutListPane::Replace), after asking when the list is not empty, then a
// message with each entry's confidence, how the sound was used and the warnings. A cancelled
// search says nothing. Stop ends the search so that nothing of it arrives afterwards; also
// a proposal still waiting for the question's answer is then not taken.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "probe/tvideo.h"
#include "widgets/job.h"

class CutListPane;
class QProgressBar;
class QPushButton;
class QWidget;

class CutSearch {
public:
    // The part's controls, made by the window: "Cuts suchen" (Button34) and its bar
    // (ProgressBar2, range 0 … 1000, hidden while no search runs).
    struct Controls {
        QPushButton* button;
        QProgressBar* progress;
    };
    // `window` parents the question and receives the job's calls; the records give the
    // videos, the WAVs and the cut rate at each start; a proposal goes to `list`.
    // `pairLoaded` says whether there is a pair to search. All outlive the part.
    CutSearch(QWidget* window, const TVideo& cut, const TVideo& uncut, std::function<bool()> pairLoaded,
              CutListPane& list, const Controls& controls);
    CutSearch(const CutSearch&) = delete;
    CutSearch& operator=(const CutSearch&) = delete;

    // The button's click: starts a search on a loaded pair, or asks the running one to end.
    void Click();
    bool Running() const { return job_.Running(); }
    // Ends a running search and waits for its work; the button and its bar as with none
    // running. Idempotent.
    void Stop();

private:
    void ShowIdle();

    QWidget* window_;
    const TVideo& cut_;
    const TVideo& uncut_;
    std::function<bool()> pairLoaded_;
    CutListPane& list_;
    Controls c_;
    // Counts starts and stops: a proposal whose question was answered after either is
    // dropped.
    uint64_t runs_ = 0;
    // Last: stopped before anything it reports to goes.
    JobRunner job_;
};
