// The editor window with the demo pair: loading and releasing, the labels, stepping, the
// lower pane, the cut mark, the frame-rate list, the cut list through the window.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "editor/window/frameview.h"
#include "editor/window/trackbar.h"
#include "frames/bridge.h"
#include "windowtest.h"

namespace fwtest {
namespace {

using Editor = EditorTest;

// Records, in order, which frame track bar reported a change.
struct ChangeLog {
    // One entry per change, such as "cut 42". QSlider emits valueChanged only when the value
    // differs, so setting a bar to where it already stands leaves no entry.
    std::vector<std::string> events;
    QMetaObject::Connection cut, uncut;
    // Recording starts here. Tests create the log after placing the bars, so their own preparation
    // does not show up in it.
    explicit ChangeLog(TForm5& f)
    {
        cut = QObject::connect(f.TrackBar1, &QSlider::valueChanged,
                               [this](int v) { events.push_back("cut " + std::to_string(v)); });
        uncut = QObject::connect(f.TrackBar2, &QSlider::valueChanged,
                                 [this](int v) { events.push_back("uncut " + std::to_string(v)); });
    }
    ~ChangeLog()
    {
        // The form outlives the log, and the connected lambdas hold a pointer to it. Left
        // connected, they would write into a destroyed object on the next move.
        QObject::disconnect(cut);
        QObject::disconnect(uncut);
    }
    // A copy would share the connections while the lambdas still pointed at the original, and
    // destroying the copy would stop the original's recording.
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;
};

TEST_F(Editor, LoadPairShowsTheFirstFramesAndLabels)
{
    LoadDemo();
    TForm5& f = *form_;
    ASSERT_TRUE(f.PairLoaded());
    const DemoPair& d = Demo();
    // Position and count are both padded with zeros to at least six digits: a count of 300 would
    // read "000001 / 000300".
    EXPECT_EQ(f.Label1->text(), QString("000001 / %1").arg(d.cut.FrameCount, 6, 10, QChar('0')));
    EXPECT_EQ(f.Label2->text(), QString("000001 / %1").arg(d.uncut.FrameCount, 6, 10, QChar('0')));
    EXPECT_EQ(f.Label9->text(), QStringLiteral("[000001]"));
    EXPECT_EQ(f.TrackBar1->SelStart(), 1);
    EXPECT_EQ(f.TrackBar3->Position(), 10);
    EXPECT_EQ(f.TrackBar4->Position(), 0);
    EXPECT_EQ(f.Image1->Picture().size(), QSize(d.cut.Width, d.cut.Height));
    // Positions on the bars count from 1, pictures and cutToUncut from 0, so position 1 goes with
    // index 0. A cut frame carries the number of the uncut frame it came from.
    EXPECT_EQ(PictureNumber(f.Image1->Picture()), d.cutToUncut[0]);
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), 0);
    // Shown scaled into the view, aspect kept, centred.
    EXPECT_EQ(f.Image1->Shown().width(), 352);
    // The height follows from the width of 352 and the video's shape; half a pixel is left for
    // rounding to whole pixels.
    EXPECT_NEAR(double(f.Image1->Shown().height()), 352.0 * d.cut.Height / d.cut.Width, 0.5);
    // What is left of the view's height of 264 is split evenly above and below the picture.
    EXPECT_EQ(f.Image1->ShownAt().y(), (264 - f.Image1->Shown().height()) / 2);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Editor, LabelsWithFiveAndSevenDigitCounts)
{
    // Copies, so the counts changed here do not reach the demo pair that other tests use.
    TVideo cut = Demo().cut, uncut = Demo().uncut;
    cut.FrameCount = 30000;
    uncut.FrameCount = 1234567;
    form_->LoadPair(cut, uncut);
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("000001 / 030000"));
    EXPECT_EQ(form_->Label9->text(), QStringLiteral("[000001]"));
    // Six digits are a minimum width, so a seven-digit count is shown in full while the position
    // before it is still padded to six.
    EXPECT_EQ(form_->Label2->text(), QStringLiteral("000001 / 1234567"));
    // Goes to the end of both panes, which makes position and count equally long and the labels as
    // wide as they get here.
    form_->Button24Click();
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("030000 / 030000"));
    EXPECT_EQ(form_->Label2->text(), QStringLiteral("1234567 / 1234567"));
    // The labels fit their pane.
    for (QLabel* l : {form_->Label1, form_->Label2})
        EXPECT_LE(l->geometry().right(), l->parentWidget()->width() - 2) << l->text().toStdString();
}

TEST_F(Editor, SteppingAtBothEnds)
{
    LoadDemo();
    TForm5& f = *form_;
    const int max = f.TrackBar1->Max();
    // The handlers are held as member pointers, so one loop can set a position, press and compare.
    struct Case {
        const char* what;
        int from;
        void (TForm5::*press)();
        int to;
    };
    // "<<" goes back ten frames but not below 1: 12 gives 2, while 11 and 5 both give 1. ">>" from
    // three before the end stops at the last frame.
    const Case cases[] = {
        {"<< at 5", 5, &TForm5::Button2Click, 1},
        {"<< at 11", 11, &TForm5::Button2Click, 1},
        {"<< at 12", 12, &TForm5::Button2Click, 2},
        {">> three before the end", max - 3, &TForm5::Button5Click, max},
        {"> at 1", 1, &TForm5::Button6Click, 2},
        {"|< at 40", 40, &TForm5::Button1Click, 1},
        {">| at 40", 40, &TForm5::Button4Click, max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.TrackBar1->SetPosition(c.from);
        (f.*c.press)();
        EXPECT_EQ(f.TrackBar1->Position(), c.to);
        // The picture is checked along with the position, since a bar could move without its frame
        // being drawn.
        EXPECT_EQ(PictureNumber(f.Image1->Picture()), Demo().cutToUncut[size_t(c.to - 1)]);
    }
    // One on at the last frame, and back at the first: no change, nothing drawn.
    for (auto [at, press] : {std::pair{max, &TForm5::Button6Click}, std::pair{1, &TForm5::Button2Click},
                             std::pair{1, &TForm5::Button1Click}, std::pair{max, &TForm5::Button4Click}}) {
        f.TrackBar1->SetPosition(at);
        // A red picture serves as marker: any redraw would replace it, so a pixel that is still
        // red proves that nothing was drawn.
        f.Image1->Picture().fill(Qt::red);
        // Created after SetPosition, so the log holds just what the press causes.
        ChangeLog log(f);
        (f.*press)();
        EXPECT_EQ(f.TrackBar1->Position(), at);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(f.Image1->Picture().pixelColor(0, 0), QColor(Qt::red));
    }
    // The uncut pane the same.
    f.TrackBar2->SetPosition(5);
    f.Button11Click();
    EXPECT_EQ(f.TrackBar2->Position(), 1);
    f.TrackBar2->SetPosition(f.TrackBar2->Max() - 3);
    f.Button14Click();
    EXPECT_EQ(f.TrackBar2->Position(), f.TrackBar2->Max());
    // No mapping is needed here: uncut position p shows picture p - 1.
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), f.TrackBar2->Max() - 1);
    // One more step at the last frame has to leave the bar where it is.
    f.Button15Click();
    EXPECT_EQ(f.TrackBar2->Position(), f.TrackBar2->Max());
}

TEST_F(Editor, TheLowerPaneMovesTheCutPaneFirst)
{
    LoadDemo();
    TForm5& f = *form_;
    // Start positions for both panes and where one press must take them.
    struct Case {
        const char* what;
        void (TForm5::*press)();
        int cutFrom, uncutFrom, cutTo, uncutTo;
    };
    const int cmax = f.TrackBar1->Max(), umax = f.TrackBar2->Max();
    const Case cases[] = {
        {"zum Anfang", &TForm5::Button9Click, 30, 40, 1, 1},
        {"10 zurück", &TForm5::Button22Click, 30, 40, 20, 30},
        {"1 weiter", &TForm5::Button26Click, 30, 40, 31, 41},
        {"10 weiter", &TForm5::Button25Click, 30, 40, 40, 50},
        {"zum Ende", &TForm5::Button24Click, 30, 40, cmax, umax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.TrackBar1->SetPosition(c.cutFrom);
        f.TrackBar2->SetPosition(c.uncutFrom);
        // Both bars are placed before the log begins. Every case moves both of them, so exactly
        // two entries are expected, the cut one first.
        ChangeLog log(f);
        (f.*c.press)();
        EXPECT_EQ(log.events, (std::vector<std::string>{"cut " + std::to_string(c.cutTo),
                                                         "uncut " + std::to_string(c.uncutTo)}));
        EXPECT_EQ(PictureNumber(f.Image2->Picture()), c.uncutTo - 1);
    }
    // Pressed in code even while the single-pane buttons are disabled.
    f.Button6->setEnabled(false);
    f.Button15->setEnabled(false);
    f.TrackBar1->SetPosition(3);
    f.TrackBar2->SetPosition(3);
    f.Button26Click();
    EXPECT_EQ(f.TrackBar1->Position(), 4);
    EXPECT_EQ(f.TrackBar2->Position(), 4);
}

TEST_F(Editor, CutMarkAndJumpBack)
{
    LoadDemo();
    TForm5& f = *form_;
    f.TrackBar1->SetPosition(42);
    // Kept to show that setting the mark leaves the displayed picture as it is.
    const QImage before = f.Image1->Picture();
    // Puts the mark at the cut pane's current position. The mark is kept as SelStart of TrackBar1
    // and shown in brackets in Label9.
    f.Button18Click();
    EXPECT_EQ(f.TrackBar1->SelStart(), 42);
    EXPECT_EQ(f.Label9->text(), QStringLiteral("[000042]"));
    EXPECT_EQ(f.Image1->Picture(), before);
    // Jumps from both ends and from the direct neighbours of 42, so the way back is taken in both
    // directions and over one frame as well as many.
    for (int from : {1, 41, 43, f.TrackBar1->Max()}) {
        f.TrackBar1->SetPosition(from);
        f.Button12Click();
        EXPECT_EQ(f.TrackBar1->Position(), 42);
        // Position 42 is index 41.
        EXPECT_EQ(PictureNumber(f.Image1->Picture()), Demo().cutToUncut[41]);
    }
    // A new pair starts with the mark at 1.
    f.ReleasePair();
    LoadDemo();
    EXPECT_EQ(f.TrackBar1->SelStart(), 1);
    EXPECT_EQ(f.Label9->text(), QStringLiteral("[000001]"));
}

// A new pair starts at its own rate with "Normal" shown: the list never shows a choice
// that playback and the merge script do not use.
TEST_F(Editor, FrameRateChoiceChangesTheCutRecordOnlyAndANewPairShowsItsOwnRate)
{
    LoadDemo();
    TForm5& f = *form_;
    const double source = Demo().cut.SourceFps, uncutFps = Demo().uncut.Fps;
    // List index and the rate it must set. Index 0, "Normal", comes last so that the source rate
    // has to be restored from another choice, not merely left alone.
    const std::pair<int, double> choices[] = {{1, 23.976}, {2, 24.0}, {3, 25.0}, {4, 29.97}, {0, source}};
    for (auto [index, fps] : choices) {
        f.ComboBox1->setCurrentIndex(index);
        // Called by hand after the index is set, so the check does not rest on which signals a
        // change from code sends.
        f.ComboBox1Change();
        EXPECT_EQ(f.CutVideo().Fps, fps) << index;
        // The choice belongs to the cut record alone; the uncut rate must stay the same for every
        // entry.
        EXPECT_EQ(f.UncutVideo().Fps, uncutFps);
    }
    f.ComboBox1->setCurrentIndex(3);
    f.ComboBox1Change();
    const int frame = f.TrackBar1->Position();
    EXPECT_EQ(f.TrackBar1->Position(), frame);  // the picture stays
    f.ReleasePair();
    TVideo cut = Demo().cut;
    // 24.5 matches no entry in the list, so after loading it can only have come from the record.
    cut.Fps = 24.5;  // the input window's value comes back, and "Normal" stands for it
    f.LoadPair(cut, Demo().uncut);
    EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(f.ComboBox1->currentText(), "Normal");
    EXPECT_EQ(f.CutVideo().Fps, 24.5);
    // Reloaded with a choice on show, as when the editor is opened again: the same.
    f.ComboBox1->setCurrentIndex(2);
    f.ComboBox1Change();
    EXPECT_EQ(f.CutVideo().Fps, 24.0);
    f.ReleasePair();
    f.LoadPair(Demo().cut, Demo().uncut);
    EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
    // The demo record brings its source rate, so the 24.0 chosen before must not survive the
    // reload.
    EXPECT_EQ(f.CutVideo().Fps, source);
}

TEST_F(Editor, ASmallerPairClampsThePositionAndDrawsTheNewVideo)
{
    LoadDemo();
    TForm5& f = *form_;
    // Above the 100 frames of the next pair, so the new maximum has to push the position down.
    f.TrackBar1->SetPosition(150);
    f.ReleasePair();
    TVideo cut = Demo().cut;
    cut.FrameCount = 100;
    // Created after ReleasePair, so what is logged comes from loading alone.
    ChangeLog log(f);
    f.LoadPair(cut, Demo().uncut);
    // The bar still stood at 150: lowering the maximum moves it to 100, then loading goes to the
    // first frame. The uncut bar is at 1 all along and reports nothing.
    EXPECT_EQ(log.events, (std::vector<std::string>{"cut 100", "cut 1"}));
    EXPECT_EQ(f.TrackBar1->Max(), 100);
    // A frame count below 1 keeps the previous maximum.
    f.ReleasePair();
    // A maximum of 0 would lie below the first position, so the 100 from the load before stays.
    cut.FrameCount = 0;
    f.LoadPair(cut, Demo().uncut);
    EXPECT_EQ(f.TrackBar1->Max(), 100);
}

TEST_F(Editor, InsertThroughTheWindow)
{
    LoadDemo();
    TForm5& f = *form_;
    // The cases build on each other: every one meets the list that the inserts before it left
    // behind.
    struct Case {
        int cut, cutSync, uncutSync;
        const char* message;  // nullptr: inserted
        // Row expected for the new entry; -1 where it is refused and the row is not checked.
        int index;
    };
    // 15/25/40 is refused because cut 15 lies inside the first entry's span from 10 to 20, while
    // 20/25/40 may start exactly where that span ends. 5/8/35 lies before the first entry in the
    // cut video but after it in the uncut one, 35 against 30. A cut equal to its CutSync, 50 and
    // 50, is refused too.
    const Case cases[] = {
        {10, 20, 30, nullptr, 0},
        {40, 50, 70, nullptr, 1},
        {50, 50, 90, "Ein Cut muss vor einem CutSync liegen!", -1},
        {60, 80, 80, "CutSync und UncutSync muss unterschiedlich sein!", -1},
        {10, 25, 40, "Cut bereits vorhanden!", -1},
        {30, 50, 75, "CutSync bereits vorhanden!", -1},
        {31, 35, 70, "UncutSync bereits vorhanden!", -1},
        {15, 25, 40, "Überschneidungen sind nicht möglich!", -1},
        {5, 8, 35, "Überschneidungen sind nicht möglich!", -1},
        {20, 25, 40, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        f.TrackBar1->SetPosition(c.cut);
        // An entry needs three numbers from two bars, so the cut is fixed as the mark first.
        // TrackBar1 is then free to move on to the CutSync position.
        f.Button18Click();
        f.TrackBar1->SetPosition(c.cutSync);
        f.TrackBar2->SetPosition(c.uncutSync);
        const int before = f.ListBox1->count();
        f.Button29Click();
        const std::vector<std::string> shown = TakeMessages();
        if (c.message) {
            // Exactly one message: the first rule that is broken is reported and the check ends
            // there.
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
            EXPECT_EQ(f.ListBox1->count(), before);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(f.ListBox1->count(), before + 1);
            // The new entry is selected at its sorted place, which for the last case is row 1,
            // between two older ones.
            EXPECT_EQ(f.ListBox1->currentRow(), c.index);
            EXPECT_TRUE(f.ListBox1->item(c.index)->isSelected());
        }
        // The track bars stay where they were.
        EXPECT_EQ(f.TrackBar1->Position(), c.cutSync);
        EXPECT_EQ(f.TrackBar2->Position(), c.uncutSync);
    }
    QStringList shown;
    for (int i = 0; i < f.ListBox1->count(); ++i) shown << f.ListBox1->item(i)->text();
    // Ordered by cut position, not by time of entry: 20 was inserted last and stands in the
    // middle.
    EXPECT_EQ(shown, (QStringList{"Cut 10 [CutSync: 20 = UncutSync: 30]", "Cut 20 [CutSync: 25 = UncutSync: 40]",
                                  "Cut 40 [CutSync: 50 = UncutSync: 70]"}));
    // The list on screen and the cut list behind it have to agree, both here and after
    // ReleasePair.
    EXPECT_EQ(f.Cuts().count(), 3);
    // Closing the editor empties the list.
    f.ReleasePair();
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(f.Cuts().count(), 0);
}

TEST_F(Editor, JumpSetsTheMarkUnclampedAndThePositionsClamped)
{
    LoadDemo();
    TForm5& f = *form_;
    // The second entry lies beyond both videos.
    const std::string fwc = dir_.file("two.fwc");
    {
        QByteArray bytes;
        // The last six numbers are two entries of cut, CutSync and UncutSync. The checks below
        // find 101 as the mark and 150 and 200 as the positions.
        for (int32_t v : {1, 2, 101, 150, 200, 90000, 90010, 90020})
            bytes.append(reinterpret_cast<const char*>(&v), 4);
        WriteFile(fwc, bytes.toStdString());
    }
    // The answer is tied to the dialog's name and has to stand before Button3Click opens the
    // dialog.
    Answer("OpenDialog1", fwc);
    f.Button3Click();
    ASSERT_EQ(f.ListBox1->count(), 2);

    // Nothing selected: nothing happens.
    ChangeLog none(f);
    f.ListBox1DblClick();
    EXPECT_TRUE(none.events.empty());

    f.ListBox1->setCurrentRow(0);
    // Begins after the row is selected, so the log shows what the double-click does and nothing
    // else.
    ChangeLog log(f);
    f.ListBox1DblClick();
    // The cut pane moves first, as it does with the lower pane's buttons.
    EXPECT_EQ(log.events, (std::vector<std::string>{"cut 150", "uncut 200"}));
    EXPECT_EQ(f.TrackBar1->SelStart(), 101);
    EXPECT_EQ(f.Label9->text(), QStringLiteral("[000101]"));
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), 199);

    // Again at the same place: no change handler, the mark stays.
    log.events.clear();
    f.ListBox1DblClick();
    EXPECT_TRUE(log.events.empty());

    f.ListBox1->setCurrentRow(1);
    f.ListBox1DblClick();
    // The mark keeps the 90000 from the file although the video is shorter, while the two
    // positions below stop at the last frames.
    EXPECT_EQ(f.TrackBar1->SelStart(), 90000);
    EXPECT_EQ(f.Label9->text(), QStringLiteral("[090000]"));
    EXPECT_EQ(f.TrackBar1->Position(), f.TrackBar1->Max());
    EXPECT_EQ(f.TrackBar2->Position(), f.TrackBar2->Max());
    // The next insert uses the mark the jump set.
    f.ListBox1->setCurrentRow(0);
    // Jumping to the first entry sets the mark back to 101. The insert below never sets a mark
    // itself, so "Cut bereits vorhanden!" shows that it used the 101 of the jump.
    f.ListBox1DblClick();
    f.TrackBar1->SetPosition(160);
    f.TrackBar2->SetPosition(300);
    f.Button29Click();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Cut bereits vorhanden!"});
}

TEST_F(Editor, DeleteActsOnTheSelectionAndRightClickKeepsIt)
{
    LoadDemo();
    TForm5& f = *form_;
    // Each round sets the mark, moves both bars to the sync positions and inserts. The three spans
    // do not overlap, so all of them are accepted.
    for (auto [c, s, u] : {std::tuple{10, 20, 30}, std::tuple{40, 50, 70}, std::tuple{80, 90, 100}}) {
        f.TrackBar1->SetPosition(c);
        f.Button18Click();
        f.TrackBar1->SetPosition(s);
        f.TrackBar2->SetPosition(u);
        f.Button29Click();
    }
    ASSERT_EQ(f.ListBox1->count(), 3);
    f.ListBox1->show();
    f.ListBox1->setCurrentRow(0);
    // A right-click on the third item leaves the first one selected.
    const QRect third = f.ListBox1->visualItemRect(f.ListBox1->item(2));
    QMouseEvent press(QEvent::MouseButtonPress, third.center(), f.ListBox1->viewport()->mapToGlobal(third.center()),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(f.ListBox1->viewport(), &press);
    // The selection is held by the cut list and shown by the widget, and the right-click may
    // change neither.
    EXPECT_EQ(f.Cuts().selected(), 0);
    EXPECT_TRUE(f.ListBox1->item(0)->isSelected());
    // Deletes the selected first entry, not the third one under the mouse, so 40/50/70 moves up to
    // row 0.
    f.Cutlschen1Click();
    ASSERT_EQ(f.ListBox1->count(), 2);
    EXPECT_EQ(f.ListBox1->item(0)->text(), QStringLiteral("Cut 40 [CutSync: 50 = UncutSync: 70]"));
    EXPECT_TRUE(f.ListBox1->selectedItems().isEmpty());
    // No neighbour takes over the selection. Otherwise a second delete would remove an entry
    // nobody had picked.
    EXPECT_EQ(f.Cuts().selected(), -1);
    // Nothing selected: nothing deleted.
    f.Cutlschen1Click();
    EXPECT_EQ(f.ListBox1->count(), 2);
    EXPECT_TRUE(TakeMessages().empty());
}

// A double-click on the list's empty area jumps to the selected entry, as one on the
// entry does; the click before it keeps the selection.
TEST_F(Editor, DoubleClickOnTheEmptyAreaJumpsToTheSelectedEntry)
{
    LoadDemo();
    TForm5& f = *form_;
    for (auto [c, s, u] : {std::tuple{10, 20, 30}, std::tuple{40, 50, 70}}) {
        f.TrackBar1->SetPosition(c);
        f.Button18Click();
        f.TrackBar1->SetPosition(s);
        f.TrackBar2->SetPosition(u);
        f.Button29Click();
    }
    ASSERT_EQ(f.ListBox1->count(), 2);
    f.ListBox1->show();
    // 5 is a position of neither entry, so each jump has to move both bars to pass.
    f.TrackBar1->SetPosition(5);
    f.TrackBar2->SetPosition(5);
    const QRect last = f.ListBox1->visualItemRect(f.ListBox1->item(1));
    // Forty pixels below the last item's bottom edge; the ASSERT that follows makes sure no item
    // is there.
    const QPoint empty(last.center().x(), last.bottom() + 40);
    ASSERT_FALSE(f.ListBox1->indexAt(empty).isValid());
    QWidget* viewport = f.ListBox1->viewport();
    // Sends one left-button event at the empty spot. The buttons argument is the state after the
    // event, so it is empty for a release.
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, empty, viewport->mapToGlobal(empty), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    // Both rows are tried, the second starting from where the first jump ended, so a jump to one
    // fixed entry would be noticed.
    for (int row : {1, 0}) {
        f.ListBox1->setCurrentRow(row);
        ChangeLog log(f);
        // The order in which Qt delivers a double-click: press, release, double-click, release.
        // The first press is the one that could clear the selection, and the jump would then find
        // no entry.
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        EXPECT_EQ(f.Cuts().selected(), row);
        EXPECT_EQ(f.TrackBar1->Position(), row == 1 ? 50 : 20);
        EXPECT_EQ(f.TrackBar2->Position(), row == 1 ? 70 : 30);
        EXPECT_EQ(f.TrackBar1->SelStart(), row == 1 ? 40 : 10);
        EXPECT_FALSE(log.events.empty());
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Editor, AHeldStepKeyDrawsOnlyTheLatestPosition)
{
    LoadDemo();
    TForm5& f = *form_;
    f.TrackBar2->SetPosition(100);
    int draws = 0;
    // Counts runs of the change signal, one per step, not pictures that were drawn.
    QObject::connect(f.TrackBar2, &QSlider::valueChanged, [&] { ++draws; });
    const int before = PictureNumber(f.Image2->Picture());
    // Eight auto-repeated key presses that piled up while a frame was being decoded.
    for (int i = 0; i < 8; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), /*autorep*/ true);
        // sendEvent delivers at once without running the event queue, so the eight steps pile up
        // and a drawing put off to the queue cannot happen in between.
        QApplication::sendEvent(f.TrackBar2, &key);
    }
    EXPECT_EQ(draws, 8);                                   // every step went through the handler,
    EXPECT_EQ(f.Label2->text().left(6), QStringLiteral("000108"));  // the label follows at once,
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), before);  // the picture waits for the queue
    // Lets the postponed drawing run. Eight steps from 100 lead to position 108, which is picture
    // 107; the seven positions between are skipped.
    QApplication::processEvents();
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), 107);
    // A single press draws at once.
    QKeyEvent once(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(f.TrackBar2, &once);
    // Checked without processEvents: a key press that is not an auto-repeat has to draw before the
    // handler returns. Position 107 is picture 106.
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), 106);
    // Page keys step by two, Home and End go to the ends.
    QKeyEvent page(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(f.TrackBar2, &page);
    // Two on from 107, where the single step back left the bar.
    EXPECT_EQ(f.TrackBar2->Position(), 109);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(f.TrackBar2, &end);
    EXPECT_EQ(f.TrackBar2->Position(), f.TrackBar2->Max());
}

TEST_F(Editor, ReleaseStopsPlayingAndReloadingDrawsTheFirstFramesAgain)
{
    LoadDemo();
    TForm5& f = *form_;
    // Two of the three timers are started directly, and UpdatePlayButtons then brings the buttons
    // in line with them. Releasing has to undo both.
    f.Timer1->start();
    f.Timer3->start();
    f.UpdatePlayButtons();
    f.ReleasePair();
    for (QTimer* t : {f.Timer1, f.Timer2, f.Timer3}) EXPECT_FALSE(t->isActive());
    for (QPushButton* b : {f.Button7, f.Button8, f.Button16, f.Button17, f.Button27, f.Button28})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(f.PairLoaded());
    // The record is cleared as well, so no stream number of the released pair is left in it.
    EXPECT_EQ(f.CutVideo().Stream, 0u);
    // Positions already at 1: the explicit handler calls still draw both first frames.
    f.Image1->Picture().fill(Qt::red);
    f.Image2->Picture().fill(Qt::red);
    LoadDemo();
    EXPECT_EQ(PictureNumber(f.Image1->Picture()), Demo().cutToUncut[0]);
    EXPECT_EQ(PictureNumber(f.Image2->Picture()), 0);
}

TEST_F(Editor, AFailedLoadGivesBackWhatItOpenedAndLeavesTheWindowUsable)
{
    TVideo cut = Demo().cut, uncut = Demo().uncut;
    // One good file and one missing: the cut clip must not be kept when the uncut one cannot be
    // opened.
    uncut.VideoFile = Q(dir_.file("missing.mkv"));
    EXPECT_THROW(form_->LoadPair(cut, uncut), EAviSynthCException);
    EXPECT_FALSE(form_->PairLoaded());
    EXPECT_EQ(form_->CutClip(), nullptr);
    // Now the cut file is the missing one, paired with the demo's own uncut record because the
    // local copy is already spoilt.
    cut.VideoFile = Q(dir_.file("missing.mkv"));
    EXPECT_THROW(form_->LoadPair(cut, Demo().uncut), EAviSynthCException);
    // No pair is loaded at this point, so releasing has to cope with that too, and a normal load
    // must work afterwards.
    form_->ReleasePair();
    LoadDemo();
    EXPECT_TRUE(form_->PairLoaded());
    EXPECT_EQ(PictureNumber(form_->Image2->Picture()), 0);
}

}  // namespace
}  // namespace fwtest
