// The notes beside the editor's cut list: one line per entry, heard on a worker thread, the
// same as the plain function gives for the list as it is now, after every kind of change;
// no message when the sound cannot be read.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "editor/cutlistfile.h"
#include "editor/window/trackbar.h"
#include "match/entrynotes.h"
#include "support/witnesspair.h"
#include "windowtest.h"

namespace fwtest {
namespace {

class EntryNotes : public EditorTest {
protected:
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < form_->ListBox2->count(); ++i)
            lines.push_back(form_->ListBox2->item(i)->text().toStdString());
        return lines;
    }
    std::vector<std::string> Details() const
    {
        std::vector<std::string> details;
        for (int i = 0; i < form_->ListBox2->count(); ++i)
            details.push_back(form_->ListBox2->item(i)->toolTip().toStdString());
        return details;
    }

    // What the notes must say of the window's list as it is: the plain function on the
    // pair's WAVs at the window's rates.
    fw::match::JudgedList Expected() const
    {
        const TForm5& f = *form_;
        const fw::match::WitnessRates rates{f.CutVideo().Fps, f.UncutVideo().Fps};
        return fw::match::JudgeEntriesGerman(f.CutVideo().AudioFile.toStdString(),
                                             f.UncutVideo().AudioFile.toStdString(), f.Cuts(), rates, {});
    }

    void ExpectHeard()
    {
        ASSERT_TRUE(WaitFor([&] { return !form_->EntryNotesPending(); }));
        const fw::match::JudgedList want = Expected();
        ASSERT_EQ(want.status, fw::match::JudgedList::Ok);
        ASSERT_EQ(form_->ListBox2->count(), form_->Cuts().count());
        std::vector<std::string> lines, details;
        for (const fw::match::EntryNote& n : want.notes) {
            EXPECT_FALSE(n.line.empty());
            lines.push_back(n.line);
            details.push_back(n.detail);
        }
        EXPECT_EQ(Lines(), lines);
        EXPECT_EQ(Details(), details);
        const std::string status = form_->Label11->text().toStdString();
        EXPECT_EQ(status.rfind(want.summary, 0), 0u) << status;
    }

    // Right after a change: one line per entry already, none of them with a verdict of a
    // list that is gone (the user's entries have no confidence, so their lines are empty).
    void ExpectNothingStale()
    {
        EXPECT_TRUE(form_->EntryNotesPending());
        EXPECT_EQ(Lines(), std::vector<std::string>(size_t(form_->Cuts().count())));
    }

    void Insert(int cut, int cutSync, int uncutSync)
    {
        form_->TrackBar1->SetPosition(cut);
        form_->Button18Click();
        form_->TrackBar1->SetPosition(cutSync);
        form_->TrackBar2->SetPosition(uncutSync);
        form_->Button29Click();
        EXPECT_TRUE(TakeMessages().empty()) << "not inserted";
    }
};

TEST_F(EntryNotes, OneLinePerEntryAfterEveryChange)
{
    LoadDemo();
    TForm5& f = *form_;
    EXPECT_EQ(f.Label10->text(), QStringLiteral("Sicherheit · Ton"));
    EXPECT_EQ(f.ListBox2->count(), 0);
    EXPECT_FALSE(f.EntryNotesPending());

    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    ASSERT_GT(f.Cuts().count(), 1);
    ExpectNothingStale();
    ExpectHeard();

    // Deleting, inserting, and a burst of both while a hearing may run: each time the lines
    // are the list's as it is at the end.
    f.ListBox1->setCurrentRow(0);
    f.Cutlschen1Click();
    ExpectNothingStale();
    ExpectHeard();
    Insert(3, 6, 9);
    ExpectNothingStale();
    ExpectHeard();
    f.ListBox1->setCurrentRow(0);
    f.Cutlschen1Click();
    Insert(4, 7, 11);
    ExpectNothingStale();
    ExpectHeard();

    // The selected entry's note in full beside the list, its line selected with it.
    f.ListBox1->setCurrentRow(1);
    EXPECT_EQ(f.ListBox2->currentRow(), 1);
    EXPECT_NE(f.Label11->text().indexOf(QStringLiteral("Eintrag 2: ") + f.ListBox2->item(1)->toolTip()), -1)
        << f.Label11->text().toStdString();
    // A click on a line selects its entry, a double-click jumps to it.
    f.ListBox2->itemClicked(f.ListBox2->item(0));
    EXPECT_EQ(f.Cuts().selected(), 0);
    EXPECT_EQ(f.ListBox2->currentRow(), 0);
    f.ListBox2->itemDoubleClicked(f.ListBox2->item(0));
    EXPECT_EQ(f.TrackBar1->Position(), f.Cuts().at(0).CutSync);
    EXPECT_EQ(f.TrackBar2->Position(), f.Cuts().at(0).UncutSync);

    // Another rate for the cut version: heard again at it.
    f.ComboBox1->setCurrentIndex(3);
    f.ComboBox1Change();
    EXPECT_TRUE(f.EntryNotesPending());
    ExpectHeard();

    f.ReleasePair();
    EXPECT_EQ(f.ListBox2->count(), 0);
    EXPECT_FALSE(f.EntryNotesPending());
    EXPECT_TRUE(TakeMessages().empty());
}

// WAVs for the demo pair whose tracks share a bed under different voices, the cut one
// following the pair's true list (witnesspair.h: its rates are the demo's, 25 against
// 23.976 fps): every true entry agrees, a moved one does not.
void WriteSharedSound(const std::string& cutWav, const std::string& uncutWav, const CutList& truth)
{
    using namespace fwtest::witness;
    constexpr int kRate = 24000;
    const double seconds = Demo().uncut.FrameCount * kFilmFrame + 1.0;
    const std::vector<float> bed = Bed(11, kRate, seconds);
    std::vector<Entry> entries;
    for (int i = 0; i < truth.count(); ++i)
        entries.push_back({truth.at(i).Cut, truth.at(i).CutSync, truth.at(i).UncutSync});
    const std::vector<float> cutBed = CutBed(bed, kRate, entries);
    auto write = [](const std::string& path, const std::vector<float>& samples) {
        std::vector<int16_t> pcm;
        for (float x : samples) pcm.push_back(int16_t(std::nearbyint(std::clamp(x, -1.0f, 1.0f) * 32767.0f)));
        WriteWav16(path, kRate, 1, pcm);
    };
    write(uncutWav, Mix(bed, Voice(12, kRate, seconds)));
    write(cutWav, Mix(cutBed, Voice(13, kRate, double(cutBed.size()) / kRate)));
}

TEST_F(EntryNotes, SharedSoundAgreesAndAMovedEntryDoesNot)
{
    CutList truth;
    LoadCutList(Q(DemoPairDir() + "/cuts.fwc"), truth);
    ASSERT_GT(truth.count(), 2);
    TVideo cut = Demo().cut, uncut = Demo().uncut;
    cut.AudioFile = Q(dir_.file("cut.wav"));
    uncut.AudioFile = Q(dir_.file("uncut.wav"));
    WriteSharedSound(cut.AudioFile.toStdString(), uncut.AudioFile.toStdString(), truth);
    form_->LoadPair(cut, uncut);
    TForm5& f = *form_;
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    ExpectHeard();
    for (const std::string& line : Lines()) EXPECT_EQ(line.rfind("passt (", 0), 0u) << line;
    EXPECT_EQ(f.Label11->text().toStdString(), "Ton: " + std::to_string(truth.count()) + " passen");

    // The second entry again, its uncut picture 5 frames late: the sound fits the true one.
    const TSchnitt moved = truth.at(1);
    f.ListBox1->setCurrentRow(1);
    f.Cutlschen1Click();
    Insert(moved.Cut, moved.CutSync, moved.UncutSync + 5);
    ASSERT_EQ(f.Cuts().selected(), 1);
    ExpectHeard();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), size_t(truth.count()));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 1) EXPECT_EQ(lines[i], "nicht: " + std::to_string(moved.UncutSync) + " (-5)");
        else EXPECT_EQ(lines[i].rfind("passt (", 0), 0u) << lines[i];
    }
    EXPECT_EQ(f.ListBox2->item(1)->toolTip().toStdString(),
              "Ton: passt nicht – Bild " + std::to_string(moved.UncutSync) + " (-5)");
    EXPECT_NE(f.Label11->text().indexOf(QStringLiteral("1 passt nicht")), -1) << f.Label11->text().toStdString();

    // The entry put right while the hearing of the wrong one has ended and its notes wait in
    // the queue: they are of a list that is gone and never show, though the count matches.
    f.ComboBox1Change();  // the same rate: heard again
    QTest::qWait(300);    // past the wait for the list to settle: the hearing runs
    std::this_thread::sleep_for(std::chrono::seconds(2));  // and ends, its notes queued
    f.ListBox1->setCurrentRow(1);
    f.Cutlschen1Click();
    Insert(moved.Cut, moved.CutSync, moved.UncutSync);
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& line : Lines()) EXPECT_EQ(line.find("nicht"), std::string::npos) << line;
        return !f.EntryNotesPending();
    }));
    ExpectHeard();
    for (const std::string& line : Lines()) EXPECT_EQ(line.rfind("passt (", 0), 0u) << line;
    EXPECT_TRUE(TakeMessages().empty());
}

// Releasing or closing while the sound is being heard: nothing of it arrives afterwards.
TEST_F(EntryNotes, StoppingWhileHearingIsSafe)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        if (!form_) form_ = std::make_unique<TForm5>(*audio_);
        LoadDemo();
        Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
        form_->Button3Click();
        // Past the wait for the list to settle: the hearing runs now, or is over already.
        QTest::qWait(300);
        if (close) {
            form_.reset();
        } else {
            form_->ReleasePair();
            EXPECT_EQ(form_->ListBox2->count(), 0);
        }
        for (int i = 0; i < 50; ++i) QApplication::processEvents();
        if (form_) {
            EXPECT_EQ(form_->ListBox2->count(), 0);
            EXPECT_FALSE(form_->EntryNotesPending());
        }
    }
}

// WAVs that cannot be read: the lines stay without a verdict, the summary says so once, and
// no message is shown, however often the list changes.
TEST_F(EntryNotes, UnreadableSoundShowsNoVerdictAndNoMessage)
{
    TVideo cut = Demo().cut, uncut = Demo().uncut;
    cut.AudioFile = Q(dir_.file("gone.wav"));
    WriteFile(dir_.file("broken.wav"), "RIFF....WAVEjunk");
    uncut.AudioFile = Q(dir_.file("broken.wav"));
    form_->LoadPair(cut, uncut);
    TakeMessages();
    for (int k = 0; k < 3; ++k) {
        Insert(10 + 10 * k, 15 + 10 * k, 40 + 10 * k);
        ASSERT_TRUE(WaitFor([&] { return !form_->EntryNotesPending(); }));
        EXPECT_EQ(Lines(), std::vector<std::string>(size_t(k + 1)));
        EXPECT_EQ(form_->Label11->text().toStdString().rfind("Ton: nicht lesbar", 0), 0u);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
// A cut track that runs far longer than its video at the rate it is merged at (here: the record
// says half the frames) is named under the verdicts, with its lengths.
TEST_F(EntryNotes, ATrackThatDoesNotFitItsVideoIsNamed)
{
    TVideo cut = Demo().cut, uncut = Demo().uncut;
    cut.FrameCount /= 2;
    form_->LoadPair(cut, uncut);
    Insert(10, 15, 40);
    ASSERT_TRUE(WaitFor([&] { return !form_->EntryNotesPending(); }));
    const QString status = form_->Label11->text();
    EXPECT_NE(status.indexOf(QStringLiteral("Die Cut-Tonspur ist ")), -1) << status.toStdString();
    EXPECT_NE(status.indexOf(QStringLiteral("länger als das Cut-Video")), -1) << status.toStdString();
    EXPECT_EQ(status.indexOf(QStringLiteral("Uncut-Tonspur")), -1) << status.toStdString();
    // Longer than the notes' pane has lines for: it scrolls, its end (the selected entry's note)
    // in view, and nothing of it is cut off at the side.
    form_->show();
    QApplication::processEvents();
    const QScrollBar* bar = form_->ScrollBox1->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(form_->Label11->width(), form_->ScrollBox1->viewport()->width());
    EXPECT_TRUE(status.endsWith(QStringLiteral("Eintrag 1: ") + form_->ListBox2->item(0)->toolTip()))
        << status.toStdString();
    EXPECT_EQ(form_->Label11->toolTip(), status);
}

}  // namespace fwtest
