// TForm5: the cut list's handlers and its file. The list and its notes are the cut list
// part's (cutlistpane.h); the positions and the cut mark the panes'.
#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "editor/window/cutlistpane.h"
#include "editor/window/framepane.h"
#include "editor/window/uschnitt.h"
#include "widgets/messages.h"

void TForm5::Button29Click()
{
    // The three values are read once, before any rule is tested.
    const int32_t cut = cutPane_->Mark(), cutSync = cutPane_->Position(), uncutSync = uncutPane_->Position();
    const QString refusal = cutList_->Insert(cut, cutSync, uncutSync);
    if (!refusal.isEmpty()) ShowPlainMessage(refusal);
}

void TForm5::ListBox1DblClick()
{
    const CutList& cuts = cutList_->List();
    if (cuts.selected() < 0) return;
    const JumpTarget to = JumpTargetOf(cuts.at(cuts.selected()));
    // The mark's text follows the mark even when the cut position does not change (and so
    // no change handler runs): the next insert uses this mark.
    cutPane_->SetMark(to.cutMark);
    cutPane_->SetPosition(to.cutPosition);
    uncutPane_->SetPosition(to.uncutPosition);
}

void TForm5::Cutlschen1Click() { cutList_->RemoveSelected(); }

bool TForm5::RefuseInputAsOutput(const QString& path)
{
    if (!IsPairInputFile(cut_, uncut_, path)) return false;
    ShowPlainMessage(InputAsOutputText(path));
    return true;
}

void TForm5::Button19Click()
{
    const QString refusal = CutListSaveRefusal(cutList_->List());
    if (!refusal.isEmpty()) {
        ShowPlainMessage(refusal);
        return;
    }
    if (!SaveDialog3.Execute()) return;
    if (RefuseInputAsOutput(SaveDialog3.FileName)) return;
    SaveCutList(SaveDialog3.FileName, cutList_->List());  // EFwError reaches the error report
}

void TForm5::Button3Click()
{
    if (!OpenDialog1.Execute()) return;
    // A file that cannot be read throws EFwError to the error report; the list keeps its
    // entries then.
    cutList_->Load(OpenDialog1.FileName);
}
