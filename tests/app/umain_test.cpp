// The input window: its controls, the four loads with their duplicate test and failure
// messages, and what "Weiter" checks, in order.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/umain.h"
#include "apptest.h"
#include "media.h"
#include "support/cutshortmedia.h"
#include "support/testutil.h"
#include "support/videomedia.h"

namespace {

using fwtest::App;
using fwtest::Q;
using fwtest::Seams;
using fwtest::TempDir;

// Checks the input window from loading files to the test behind "Weiter". Each fixture test gets
// its own form, temporary folder and Seams, which answers the file dialogs and collects the
// messages, while a Demo supplies the paths of four media files, built from `dir` and so declared
// after it. Tests load through the button handlers or LoadAndWait, then compare the records Cut
// and Uncut, the name boxes, the summaries and the messages. A video load outlasts the call that
// starts it, so its end must be awaited before results are read. Messages pile up until a test
// clears them.
struct Demo {
    std::string dir = fwtest::DemoPair();
    std::string cutVideo = dir + "/cut.mkv";
    std::string cutAudio = dir + "/cut.wav";
    std::string uncutVideo = dir + "/uncut.mkv";
    std::string uncutAudio = dir + "/uncut.wav";
};

// Members are destroyed in reverse order, so the form goes first, while the seams and the
// temporary folder it may still use exist. A new member that the form depends on belongs above
// `form`.
class InputWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The probe's index cache of this test only.
        setenv("XDG_CACHE_HOME", tmp.file("cache").c_str(), 1);
        // The form is built here and not in a member initialiser, which would run before App() and
        // before the cache folder is set; Qt allows no widget without an application object.
        form = std::make_unique<TForm1>();
    }
    TempDir tmp;
    Seams seams;
    std::unique_ptr<TForm1> form;
};

TEST_F(InputWindow, ControlsStandWhereDesigned)
{
    EXPECT_EQ(form->windowTitle(), "Framewright 1.6");
    EXPECT_EQ(form->Client->size(), QSize(789, 469));
    // Geometry is relative to the parent widget, which is why the four load buttons share one
    // rectangle: each sits in a group box of its own.
    const struct {
        QWidget* w;
        QRect geometry;
        const char* text;
        const char* hint;
    } controls[] = {
        {form->GroupBox1, {16, 16, 369, 199}, "Cut Video", ""},
        {form->GroupBox2, {16, 232, 369, 199}, "Uncut Video", ""},
        {form->GroupBox3, {404, 16, 369, 199}, "Cut Audio", ""},
        {form->GroupBox4, {404, 232, 369, 199}, "Uncut Audio", ""},
        {form->Button1, {12, 24, 75, 25}, "Video Laden", "Unterstützt werden nur *.AVI Dateien"},
        {form->Button3, {12, 24, 75, 25}, "Video Laden", "Unterstützt werden nur *.AVI Dateien"},
        {form->Button2, {12, 24, 75, 25}, "WAV Laden", "Unterstützt werden nur *.WAV Dateien"},
        {form->Button4, {12, 24, 75, 25}, "WAV Laden", "Unterstützt werden nur *.WAV Dateien"},
        {form->Edit1, {93, 26, 264, 21}, "", ""},
        {form->Memo4, {12, 55, 345, 130}, "", ""},
        {form->Button5, {686, 437, 75, 25}, "Weiter", ""},
    };
    // qobject_cast gives null for other classes, so the text column is compared for push buttons
    // and group boxes only. For Edit1 and Memo4 just the geometry and the hint count.
    for (const auto& c : controls) {
        EXPECT_EQ(c.w->geometry(), c.geometry) << c.text;
        EXPECT_EQ(c.w->toolTip().toStdString(), c.hint) << c.text;
        if (auto* b = qobject_cast<QPushButton*>(c.w)) {
            EXPECT_EQ(b->text().toStdString(), c.text);
        }
        if (auto* g = qobject_cast<QGroupBox*>(c.w)) {
            EXPECT_EQ(g->title().toStdString(), c.text);
        }
    }
    EXPECT_TRUE(form->Button5->font().bold());
    for (QLineEdit* e : {form->Edit1, form->Edit2, form->Edit3, form->Edit4}) EXPECT_TRUE(e->isReadOnly());
    for (QPlainTextEdit* m : {form->Memo1, form->Memo2, form->Memo3, form->Memo4}) EXPECT_TRUE(m->isReadOnly());
    EXPECT_EQ(form->Button1->parentWidget(), form->GroupBox1);
    EXPECT_EQ(form->Button2->parentWidget(), form->GroupBox3);

    // Keyboard order.
    const QWidget* order[] = {form->Button1, form->Memo1, form->Edit1, form->Button3, form->Memo3,
                              form->Edit3, form->Button5, form->Button2, form->Memo2, form->Edit2,
                              form->Button4, form->Memo4, form->Edit4};
    // The 13 controls give 12 neighbouring pairs, i from 0 to 11. What follows Edit4, where the
    // chain wraps round, is left open.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        // Qt's focus chain also holds widgets that take no focus, such as labels and group boxes.
        // They are stepped over, so adding one does not upset the expected order.
        const QWidget* next = order[i]->nextInFocusChain();
        while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << "after control " << i;
    }

    // The menu.
    const QList<QAction*> menus = form->menuBar()->actions();
    // Fatal on a mismatch, because the lines below index the list.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "Datei");
    EXPECT_EQ(menus[1]->text(), "Tools");
    EXPECT_EQ(menus[2]->text(), "Hilfe");
    EXPECT_EQ(form->Beenden1->text(), "Beenden");
    EXPECT_EQ(form->VideoWAV1->text(), "Video -> WAV");
    EXPECT_EQ(form->ConvertWAV1->text(), "Convert WAV");
    EXPECT_EQ(form->Info1->text(), "Info");
    EXPECT_EQ(form->OpenDialog1.Filter, "*.*|*.*");
    EXPECT_EQ(form->OpenDialog2.Filter, "*.wav|*.wav");
}

// The controls are numbered by slot: 1 is cut video, 2 cut audio, 3 uncut video and 4 uncut audio.
// Button4Click therefore fills Uncut.AudioFile, Edit4 and Memo4.
TEST_F(InputWindow, LoadsFillRecordNameAndSummary)
{
    const Demo demo;
    // Answers are used up in the order they are queued: the first goes to Button1Click, the second
    // to Button4Click.
    seams.Answer(demo.cutVideo);
    seams.Answer(demo.uncutAudio);
    form->Button1Click();
    // A video is inspected as the window's job: the next load waits until it is over.
    ASSERT_TRUE(fwtest::WaitFor([&] { return !form->Loading(); }));
    // An audio load is complete when the handler returns, so its results are checked below without
    // another wait.
    form->Button4Click();
    EXPECT_EQ(seams.asked, QStringList({"OpenDialog1", "OpenDialog2"}));
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
    EXPECT_EQ(form->Cut.VideoFile, Q(demo.cutVideo));
    EXPECT_GT(form->Cut.FrameCount, 0);
    EXPECT_EQ(form->Edit1->text(), "cut.mkv");
    EXPECT_EQ(TForm1::Lines(form->Memo1).size(), 4);
    EXPECT_EQ(form->Uncut.AudioFile, Q(demo.uncutAudio));
    EXPECT_EQ(form->Uncut.SampleRate, 48000u);
    EXPECT_EQ(form->Edit4->text(), "uncut.wav");
    EXPECT_TRUE(TForm1::Lines(form->Memo4).first().startsWith("Channels: "));
    // A cancelled dialog changes nothing.
    seams.Cancel();
    form->Button3Click();
    EXPECT_TRUE(form->Uncut.VideoFile.isEmpty());
    EXPECT_TRUE(seams.messages.isEmpty());
}

// The duplicate test: exact text of the other version's path of the same kind.
TEST_F(InputWindow, DuplicatePathsAreRefused)
{
    const Demo demo;
    // The same video under a name differing only in letter case is another file here.
    const std::string upper = tmp.file("CUT.mkv"), lower = tmp.file("cut.mkv");
    ASSERT_TRUE(QFile::copy(Q(demo.cutVideo), Q(upper)));
    // QFile::copy never overwrites. On a file system that ignores case the second copy would find
    // the first one's name taken and fail, which stops the test here instead of giving a
    // misleading result.
    ASSERT_TRUE(QFile::copy(Q(demo.cutVideo), Q(lower)));
    const struct {
        InputSlot first;
        std::string firstPath;
        InputSlot second;
        std::string secondPath;
        const char* message;  // "" when the second load is accepted
    } cases[] = {
        {InputSlot::CutVideo, demo.cutVideo, InputSlot::UncutVideo, demo.cutVideo, kVideoTwice},
        {InputSlot::UncutVideo, demo.cutVideo, InputSlot::CutVideo, demo.cutVideo, kVideoTwice},
        {InputSlot::CutAudio, demo.cutAudio, InputSlot::UncutAudio, demo.cutAudio, kAudioTwice},
        {InputSlot::UncutAudio, demo.uncutAudio, InputSlot::CutAudio, demo.uncutAudio, kAudioTwice},
        {InputSlot::CutVideo, lower, InputSlot::UncutVideo, upper, ""},
        {InputSlot::CutVideo, demo.cutVideo, InputSlot::CutVideo, demo.cutVideo, ""},  // same slot again
        {InputSlot::CutAudio, demo.cutAudio, InputSlot::CutAudio, demo.cutAudio, ""},
    };
    for (const auto& c : cases) {
        // A new form for each case, so no slot filled by an earlier case can trigger the duplicate
        // test.
        form = std::make_unique<TForm1>();
        seams.messages.clear();
        ASSERT_TRUE(fwtest::LoadAndWait(*form, c.first, Q(c.firstPath)));
        // Copies, not references: the second load works on the form's own records, and the
        // comparison needs the values from before it.
        const TVideo cut = form->Cut, uncut = form->Uncut;
        const QString names[] = {form->Edit1->text(), form->Edit2->text(), form->Edit3->text(), form->Edit4->text()};
        const bool loaded = fwtest::LoadAndWait(*form, c.second, Q(c.secondPath));
        if (*c.message) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(c.message)})) << c.secondPath;
            EXPECT_EQ(form->Cut.VideoFile, cut.VideoFile);
            EXPECT_EQ(form->Uncut.VideoFile, uncut.VideoFile);
            EXPECT_EQ(form->Cut.AudioFile, cut.AudioFile);
            EXPECT_EQ(form->Uncut.AudioFile, uncut.AudioFile);
            // A refused duplicate leaves the name boxes alone as well, unlike a load that fails on
            // the file itself, which empties its box.
            EXPECT_EQ(form->Edit1->text(), names[0]);
            EXPECT_EQ(form->Edit2->text(), names[1]);
            EXPECT_EQ(form->Edit3->text(), names[2]);
            EXPECT_EQ(form->Edit4->text(), names[3]);
        } else {
            EXPECT_TRUE(loaded) << c.secondPath;
            EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
        }
    }
}

// A failed load empties the name box, shows its message and keeps the earlier file.
TEST_F(InputWindow, FailedLoadKeepsTheEarlierFile)
{
    const Demo demo;
    const std::string junk = tmp.file("junk.bin");
    fwtest::WriteFile(junk, std::string(4096, '\0'));
    // The table keeps pointers to this form's name boxes, so the form must not be replaced while
    // the cases run.
    const struct {
        InputSlot slot;
        std::string good;
        QLineEdit* name;
        const char* message;
    } cases[] = {
        {InputSlot::CutVideo, demo.cutVideo, form->Edit1, kVideoUnsupported},
        {InputSlot::UncutAudio, demo.uncutAudio, form->Edit4, kAudioUnreadable},
    };
    for (const auto& c : cases) {
        seams.messages.clear();
        ASSERT_TRUE(fwtest::LoadAndWait(*form, c.slot, Q(c.good)));
        EXPECT_FALSE(c.name->text().isEmpty());
        const TVideo cut = form->Cut, uncut = form->Uncut;
        // Two ways to fail: a file that exists but holds no media, and a path where nothing
        // exists. Both must end in the same state with the same message.
        for (const std::string& bad : {junk, tmp.file("missing.wav")}) {
            EXPECT_FALSE(fwtest::LoadAndWait(*form, c.slot, Q(bad)));
            EXPECT_TRUE(c.name->text().isEmpty());
            EXPECT_EQ(form->Cut.VideoFile, cut.VideoFile);
            EXPECT_EQ(form->Uncut.AudioFile, uncut.AudioFile);
        }
        // The list was cleared before the good load, which adds nothing, and each of the two bad
        // paths adds one message, so exactly two equal entries are left.
        EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(c.message), QString::fromUtf8(c.message)}));
    }
    // "Weiter" then works with the earlier files: the check passes them.
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::UncutVideo, Q(demo.uncutVideo)));
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::CutAudio, Q(demo.cutAudio)));
    // Edit1 and Edit4 are still empty from the failed loads, yet the check passes, because it goes
    // by the records and not by the name boxes.
    EXPECT_EQ(CheckJob(form->Cut, form->Uncut), "");
}

// A recording whose frame rate cannot be read (cut short after its first picture, in a
// container that declares none) is refused with that reason; the slot keeps its file.
TEST_F(InputWindow, VideoWithoutFrameRateSaysSo)
{
    const Demo demo;
    const std::string noRate = fwtest::CutShortVideo("mjpeg_vfr.mkv", 3000);
    // A fatal assertion inside a helper leaves only the helper. This line stops the test too,
    // before it uses a path that may not have been made.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::UncutVideo, Q(demo.uncutVideo)));
    const QString summary = form->Memo3->toPlainText();
    seams.messages.clear();
    EXPECT_FALSE(fwtest::LoadAndWait(*form, InputSlot::UncutVideo, Q(noRate)));
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kVideoNoFrameRate)}));
    EXPECT_TRUE(form->Edit3->text().isEmpty());
    EXPECT_EQ(form->Memo3->toPlainText(), summary);
    EXPECT_EQ(form->Uncut.VideoFile, Q(demo.uncutVideo));
}

// A WAV file that is refused after its header was read (sample rate 0) leaves the slot as it
// was: the summary still describes the file the record keeps. Only the name box empties.
TEST_F(InputWindow, FailedReloadKeepsTheSummary)
{
    const Demo demo;
    const std::string zeroRate = tmp.file("zero.wav");
    // 200 values in 2 channels make 100 frames, so the file does carry sound data; the zero is in
    // its rate.
    fwtest::WriteWav16(zeroRate, 0, 2, std::vector<int16_t>(200, 7));
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::CutAudio, Q(demo.cutAudio)));
    const QString summary = form->Memo2->toPlainText();
    // If the summary were empty here, the comparison after the failed load would hold without
    // proving anything.
    ASSERT_FALSE(summary.isEmpty());
    seams.messages.clear();
    EXPECT_FALSE(fwtest::LoadAndWait(*form, InputSlot::CutAudio, Q(zeroRate)));
    EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(kAudioUnreadable)}));
    EXPECT_EQ(form->Memo2->toPlainText(), summary);
    EXPECT_EQ(form->Cut.AudioFile, Q(demo.cutAudio));
    EXPECT_TRUE(form->Edit2->text().isEmpty());
}

// The first probe of a video builds its index, with the progress bar up meanwhile.
TEST_F(InputWindow, IndexingShowsProgress)
{
    const Demo demo;
    // Counts Show events as they reach the bar. A look before and after the load could not tell,
    // since the bar is hidden again by then. Returning false lets each event go on to the bar.
    struct Watch : QObject {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show) ++shown;
            return false;
        }
    } watch;
    // A child widget gets its Show event only when its window is visible too. With the form hidden
    // the count would stay 0, and the later check that the bar is gone would always pass.
    form->show();
    form->ProgressBar1->installEventFilter(&watch);
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::CutVideo, Q(demo.cutVideo)));
    EXPECT_GE(watch.shown, 1);
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    // The second probe of the same file comes from the index cache: no bar.
    watch.shown = 0;
    // The first load stored the index in this test's own cache folder, which starts out empty.
    // That makes the first load a real indexing run and this one a cache hit.
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::CutVideo, Q(demo.cutVideo)));
    EXPECT_EQ(watch.shown, 0);
}

// CheckJob needs only the two records and the disk, so no form is built. It looks for the cut
// video, the uncut video, the cut audio and the uncut audio, then compares the formats, and
// returns the first problem or an empty text.
TEST(CheckJob, FirstProblemInOrder)
{
    TempDir tmp;
    const std::string a = tmp.file("a"), b = tmp.file("b"), c = tmp.file("c"), d = tmp.file("d");
    // One letter is enough content: the check wants the files to exist and takes the format from
    // the records, without reading the media.
    for (const std::string& f : {a, b, c, d}) fwtest::WriteFile(f, "x");
    auto rec = [](const std::string& video, const std::string& audio, int channels, uint32_t rate, int bits,
                  int64_t samples = 1000) {
        TVideo r;
        r.VideoFile = Q(video);
        r.AudioFile = Q(audio);
        r.Channels = uint8_t(channels);
        r.SampleRate = rate;
        r.BitsPerSample = uint8_t(bits);
        r.SampleCount = samples;
        return r;
    };
    // `none` is never created. `folder` does exist but is a directory, and must count as missing
    // where a file is wanted.
    const std::string none = tmp.file("none"), folder = tmp.path();
    // Rows with several faults pin the order: with only `a` present, three files are missing, but
    // just the uncut video is named. Each of the three format rows differs in one value alone:
    // rate 44100 against 48000, 1 channel against 2, 8 bits against 16.
    const struct {
        TVideo cut, uncut;
        const char* expected;
    } cases[] = {
        {TVideo{}, TVideo{}, "CutVideo fehlt!"},
        {rec(none, none, 2, 48000, 16), rec(none, none, 2, 48000, 16), "CutVideo fehlt!"},
        {rec(folder, c, 2, 48000, 16), rec(b, d, 2, 48000, 16), "CutVideo fehlt!"},
        {rec(a, none, 2, 48000, 16), rec(none, none, 2, 48000, 16), "UncutVideo fehlt!"},
        {rec(a, none, 2, 48000, 16), rec(b, none, 2, 48000, 16), "CutAudio fehlt!"},
        {rec(a, c, 2, 48000, 16), rec(b, "", 2, 48000, 16), "UncutAudio fehlt!"},
        {rec(a, c, 2, 48000, 16), rec(b, d, 2, 44100, 16), kFormatMismatch},
        {rec(a, c, 1, 48000, 16), rec(b, d, 2, 48000, 16), kFormatMismatch},
        {rec(a, c, 2, 48000, 8), rec(b, d, 2, 48000, 16), kFormatMismatch},
        {rec(a, c, 2, 48000, 16, 10), rec(b, d, 2, 48000, 16, 99999), ""},  // lengths differ: fine
    };
    for (const auto& x : cases) EXPECT_EQ(CheckJob(x.cut, x.uncut), QString::fromUtf8(x.expected)) << x.expected;
}

// "Weiter" reports only the first problem, in a plain message, and stays put.
TEST_F(InputWindow, WeiterReportsTheFirstProblem)
{
    const Demo demo;
    const std::string rate44 = tmp.file("r44.wav");
    fwtest::WriteWav16(rate44, 44100, 2, std::vector<int16_t>(2000, 0));
    // Shown first, so that isVisible() after each press proves the window stayed open.
    form->show();
    // The cut audio is loaded first on purpose: "Weiter" still names the cut video, so the order
    // comes from the check and not from the loading. After the third load the cut audio is already
    // there, and the message moves on to the uncut audio.
    const struct {
        InputSlot slot;
        std::string path;
        const char* after;  // the message "Weiter" gives after this load
    } steps[] = {
        {InputSlot::CutAudio, demo.cutAudio, "CutVideo fehlt!"},
        {InputSlot::CutVideo, demo.cutVideo, "UncutVideo fehlt!"},
        {InputSlot::UncutVideo, demo.uncutVideo, "UncutAudio fehlt!"},
        {InputSlot::UncutAudio, rate44, kFormatMismatch},
    };
    seams.messages.clear();
    form->Button5Click();
    EXPECT_EQ(seams.messages, QStringList({"CutVideo fehlt!"}));
    for (const auto& s : steps) {
        ASSERT_TRUE(fwtest::LoadAndWait(*form, s.slot, Q(s.path))) << s.path;
        // Cleared after the load and before the press, so the list holds only what "Weiter" says.
        seams.messages.clear();
        form->Button5Click();
        EXPECT_EQ(seams.messages, QStringList({QString::fromUtf8(s.after)})) << s.path;
        EXPECT_TRUE(form->isVisible());
    }
    // A file deleted after loading is missing again.
    const std::string moved = tmp.file("cutcopy.mkv");
    // A copy is loaded and deleted, which leaves the demo file itself in place.
    ASSERT_TRUE(QFile::copy(Q(demo.cutVideo), Q(moved)));
    ASSERT_TRUE(fwtest::LoadAndWait(*form, InputSlot::CutVideo, Q(moved)));
    QFile::remove(Q(moved));
    seams.messages.clear();
    // The record still holds the path, so the message shows that the disk is looked at on each
    // press. The rate mismatch from the last step is still there too, but the missing file comes
    // first.
    form->Button5Click();
    EXPECT_EQ(seams.messages, QStringList({"CutVideo fehlt!"}));
}

}  // namespace
