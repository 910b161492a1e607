// TForm5: the cut list in the window and its file.
#include <QLabel>
#include <QListWidget>

#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "editor/framenav.h"
#include "editor/window/trackbar.h"
#include "editor/window/uschnitt.h"
#include "media/messages.h"

void TForm5::Button29Click()
{
    // The three values are read once, before any rule is tested.
    const int32_t cut = TrackBar1->SelStart(), cutSync = TrackBar1->Position(), uncutSync = TrackBar2->Position();
    const QString refusal = cuts_.insert(cut, cutSync, uncutSync);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    SyncListBox();
}

void TForm5::ListBox1DblClick()
{
    if (cuts_.selected() < 0) return;
    const JumpTarget to = JumpTargetOf(cuts_.at(cuts_.selected()));
    TrackBar1->SetSelStart(to.cutMark);
    // The mark's text follows the mark even when the cut position does not change (and so
    // no change handler runs): the next insert uses this mark.
    Label9->setText(CutMarkText(TrackBar1->SelStart()));
    Label9->adjustSize();
    TrackBar1->SetPosition(to.cutPosition);
    TrackBar2->SetPosition(to.uncutPosition);
}

void TForm5::Cutlschen1Click()
{
    if (cuts_.selected() < 0) return;
    cuts_.remove(cuts_.selected());
    SyncListBox();
}

bool TForm5::RefuseInputAsOutput(const QString& path)
{
    if (!IsPairInputFile(cut_, uncut_, path)) return false;
    ShowPlainMessage(InputAsOutputText(path));
    return true;
}

void TForm5::Button19Click()
{
    const QString refusal = CutListSaveRefusal(cuts_);
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    if (!SaveDialog3.Execute()) return;
    if (RefuseInputAsOutput(SaveDialog3.FileName)) return;
    SaveCutList(SaveDialog3.FileName, cuts_);  // EFwError reaches the error report
}

void TForm5::Button3Click()
{
    if (!OpenDialog1.Execute()) return;
    // A file that cannot be read throws EFwError to the error report; the list keeps its
    // entries then.
    LoadCutList(OpenDialog1.FileName, cuts_);
    // The file's entries are the user's, whatever the finder once said of the same numbers.
    finderConfidence_.clear();
    SyncListBox();
}
