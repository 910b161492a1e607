// "Cuts suchen" with the demo pair: the proposed list in the window, the question before a
// list is replaced, a failure's message, and cancelling, releasing or closing while the
// worker runs.
#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "editor/cutlistfile.h"
#include "editor/window/trackbar.h"
#include "widgets/dialogs.h"
#include "windowtest.h"

namespace fwtest {
namespace {

class FindCuts : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SetQuestionHandler([this](const QString& text) {
            questions_.push_back(text.toStdString());
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected question " << text.toStdString();
                return false;
            }
            const bool a = answers_.front();
            answers_.pop_front();
            return a;
        });
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        SetQuestionHandler({});
        EXPECT_TRUE(answers_.empty()) << "unused answer to a question";
    }

    bool Running() const { return form_->Button34->text() == QStringLiteral("Abbrechen"); }

    // Runs the event loop until the search is over. The limit only keeps a hung worker from
    // hanging the test program.
    bool WaitForSearch()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (Running() || form_->ProgressBar2->isVisibleTo(form_.get())) {
            if (std::chrono::steady_clock::now() > limit) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Whatever the worker queued after its result.
        QApplication::processEvents();
        return true;
    }

    // Loads the demo pair through copies of its videos in this test's folder: their
    // fingerprints are not cached yet, so a search decodes and runs for a while.
    void LoadCopies(const TempDir& dir)
    {
        TVideo cut = Demo().cut, uncut = Demo().uncut;
        for (TVideo* v : {&cut, &uncut}) {
            const std::filesystem::path from(v->VideoFile.toStdString());
            const std::string to = dir.file(from.filename().string());
            std::filesystem::copy_file(from, to);
            v->VideoFile = Q(to);
        }
        form_->LoadPair(cut, uncut);
    }

    // One entry made through "Cut einfügen".
    void InsertOne()
    {
        form_->TrackBar1->SetSelStart(5);
        form_->TrackBar1->SetPosition(12);
        form_->TrackBar2->SetPosition(40);
        form_->Button29->click();
        ASSERT_EQ(form_->Cuts().count(), 1);
    }

    std::vector<QString> ListCaptions() const
    {
        std::vector<QString> c;
        for (int i = 0; i < form_->ListBox1->count(); ++i) c.push_back(form_->ListBox1->item(i)->text());
        return c;
    }

    // The window's list is the demo pair's true one: as many entries as cuts.fwc, each cut
    // within a frame of the true one, each sync pair showing the same picture; the list box
    // shows the entries' captions.
    void ExpectTrueList()
    {
        CutList truth;
        LoadCutList(Q(DemoPairDir() + "/cuts.fwc"), truth);
        const std::vector<int>& map = Demo().cutToUncut;
        ASSERT_FALSE(map.empty());
        const CutList& got = form_->Cuts();
        ASSERT_GT(truth.count(), 0);
        ASSERT_EQ(got.count(), truth.count());
        for (int k = 0; k < got.count(); ++k) {
            SCOPED_TRACE(k);
            const TSchnitt& p = got.at(k);
            EXPECT_LE(std::abs(p.Cut - truth.at(k).Cut), 1);
            ASSERT_GE(p.CutSync, 1);
            ASSERT_LE(p.CutSync, int(map.size()));
            EXPECT_EQ(map[size_t(p.CutSync - 1)], p.UncutSync - 1);
        }
        EXPECT_EQ(ListCaptions(), got.captions());
    }

    std::deque<bool> answers_;
    std::vector<std::string> questions_;
};

TEST_F(FindCuts, FillsAnEmptyListWithTheTrueListWithoutAsking)
{
    LoadDemo();
    form_->Button34->click();
    EXPECT_TRUE(Running());
    EXPECT_TRUE(form_->ProgressBar2->isVisibleTo(form_.get()));
    ASSERT_TRUE(WaitForSearch());
    EXPECT_EQ(form_->Button34->text(), QStringLiteral("Cuts suchen"));
    EXPECT_TRUE(form_->Button34->isEnabled());
    EXPECT_TRUE(questions_.empty());
    ExpectTrueList();
    // Warnings, if any, come as one message, and none of it is a failure.
    const std::vector<std::string> m = TakeMessages();
    EXPECT_LE(m.size(), 1u);
    for (const std::string& text : m) EXPECT_EQ(text.find("cannot"), std::string::npos) << text;
}

// Beside the list, each proposed entry shows the confidence the message gave it, with the
// sound's verdict; for as long as it stays as the finder made it.
TEST_F(FindCuts, TheNotesKeepTheFindersConfidenceWhileAnEntryIsUnchanged)
{
    LoadDemo();
    form_->Button34->click();
    ASSERT_TRUE(WaitForSearch());
    ASSERT_TRUE(WaitFor([&] { return !form_->EntryNotesPending(); }));
    const std::vector<std::string> m = TakeMessages();
    ASSERT_FALSE(m.empty());
    // The message's confidences, in the entries' order: "Cut 1 [CutSync: 11 = UncutSync: 21]: 0,68, Ton ..."
    const QRegularExpression perEntry(QStringLiteral("^Cut \\d+ \\[[^]]*\\]: (\\d,\\d\\d)"),
                                      QRegularExpression::MultilineOption);
    std::vector<QString> said;
    for (auto it = perEntry.globalMatch(QString::fromStdString(m[0])); it.hasNext();)
        said.push_back(it.next().captured(1));
    const int n = form_->Cuts().count();
    ASSERT_EQ(said.size(), size_t(n)) << m[0];
    ASSERT_EQ(form_->ListBox2->count(), n);
    for (int i = 0; i < n; ++i) {
        const QString line = form_->ListBox2->item(i)->text();
        EXPECT_TRUE(line.startsWith(said[size_t(i)] + QStringLiteral(" · "))) << line.toStdString();
        EXPECT_TRUE(form_->ListBox2->item(i)->toolTip().startsWith(QStringLiteral("Sicherheit ") + said[size_t(i)] +
                                                                   QStringLiteral(" · Ton: ")));
    }

    // The first entry deleted: the others keep theirs. One the user inserts has none.
    form_->ListBox1->setCurrentRow(0);
    form_->Cutlschen1Click();
    ASSERT_EQ(form_->ListBox2->count(), n - 1);
    for (int i = 0; i < n - 1; ++i)
        EXPECT_EQ(form_->ListBox2->item(i)->text(), said[size_t(i + 1)]) << "without sound until heard again";
    form_->TrackBar1->SetSelStart(5);
    form_->TrackBar1->SetPosition(8);
    form_->TrackBar2->SetPosition(3);
    form_->Button29->click();
    ASSERT_TRUE(TakeMessages().empty()) << "not inserted";
    const int mine = form_->Cuts().selected();
    ASSERT_GE(mine, 0);
    ASSERT_TRUE(WaitFor([&] { return !form_->EntryNotesPending(); }));
    for (int i = 0, k = 1; i < form_->Cuts().count(); ++i) {
        const QString line = form_->ListBox2->item(i)->text();
        if (i == mine) {
            EXPECT_FALSE(line.contains(QLatin1Char(','))) << line.toStdString();
            EXPECT_FALSE(line.isEmpty());
        } else {
            EXPECT_TRUE(line.startsWith(said[size_t(k++)] + QStringLiteral(" · "))) << line.toStdString();
        }
    }

    // A list loaded from a file is the user's: no confidence, even for the same numbers.
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    form_->Button3Click();
    for (int i = 0; i < form_->ListBox2->count(); ++i) EXPECT_TRUE(form_->ListBox2->item(i)->text().isEmpty());
    TakeMessages();
}

TEST_F(FindCuts, AsksBeforeReplacingAList)
{
    struct Case {
        bool answer;
        bool replaced;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer);
        LoadDemo();
        InsertOne();
        const std::vector<QString> before = ListCaptions();
        questions_.clear();
        answers_.push_back(c.answer);
        form_->Button34->click();
        ASSERT_TRUE(WaitForSearch());
        EXPECT_EQ(questions_, std::vector<std::string>{"Die vorhandene Cutliste ersetzen?"});
        if (c.replaced) {
            ExpectTrueList();
        } else {
            EXPECT_EQ(form_->Cuts().count(), 1);
            EXPECT_EQ(ListCaptions(), before);
            EXPECT_TRUE(TakeMessages().empty());  // declined: no warnings about a list not taken
        }
        TakeMessages();
        form_->ReleasePair();
    }
}

TEST_F(FindCuts, AFailureShowsItsMessageAndKeepsTheList)
{
    LoadCopies(dir_);
    InsertOne();
    const std::vector<QString> before = ListCaptions();
    // The window's clip is open already; the search then finds the file gone.
    const std::string cutCopy = form_->CutVideo().VideoFile.toStdString();
    std::filesystem::remove(cutCopy);
    form_->Button34->click();
    ASSERT_TRUE(WaitForSearch());
    const std::vector<std::string> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    // German, with the video source's reason (naming the file) after it, in German too.
    EXPECT_EQ(m[0].rfind("Cuts suchen: Die Bilder der Videos können nicht gelesen werden.\nMeldung der Videoquelle: ", 0),
              0u)
        << m[0];
    EXPECT_NE(m[0].find(std::filesystem::path(cutCopy).filename().string()), std::string::npos) << m[0];
    EXPECT_EQ(m[0].find("cannot"), std::string::npos) << m[0];
    EXPECT_EQ(m[0].find("Übersetzung"), std::string::npos) << m[0];
    EXPECT_EQ(ListCaptions(), before);
    EXPECT_TRUE(questions_.empty());
}

// Each way of ending a running search: nothing of it arrives afterwards (no list, no
// question, no message), and the window (if still there) is ready for the next one.
TEST_F(FindCuts, StoppingWhileItRunsIsSafe)
{
    enum class Stop { CancelClick, Release, Close };
    for (const Stop stop : {Stop::CancelClick, Stop::Release, Stop::Close}) {
        SCOPED_TRACE(int(stop));
        if (!form_) form_ = std::make_unique<TForm5>(*audio_);
        const TempDir copies;  // fresh copies: nothing cached for them
        LoadCopies(copies);
        form_->Button34->click();
        ASSERT_TRUE(Running());
        // Let the worker get going and report a little.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        switch (stop) {
        case Stop::CancelClick:
            if (!Running()) break;  // over already: a click would start another search
            form_->Button34->click();
            EXPECT_FALSE(form_->Button34->isEnabled());
            ASSERT_TRUE(WaitForSearch());
            EXPECT_EQ(form_->Button34->text(), QStringLiteral("Cuts suchen"));
            EXPECT_TRUE(form_->Button34->isEnabled());
            break;
        case Stop::Release:
            form_->ReleasePair();
            EXPECT_FALSE(Running());
            EXPECT_FALSE(form_->ProgressBar2->isVisibleTo(form_.get()));
            break;
        case Stop::Close:
            form_.reset();
            break;
        }
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        if (form_) {
            // A search that ended by itself before the stop fills the list; a stopped one
            // leaves it empty. Either way nothing arrives after the stop.
            if (stop == Stop::Release) {
                EXPECT_EQ(form_->Cuts().count(), 0);
            }
            EXPECT_EQ(form_->ListBox1->count(), form_->Cuts().count());
            form_->ReleasePair();
        }
        EXPECT_TRUE(questions_.empty());
        TakeMessages();
    }
}

}  // namespace
}  // namespace fwtest
