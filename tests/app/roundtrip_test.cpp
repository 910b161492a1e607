// "Weiter" with the demo pair: the editor opens modally with copies of both records while
// the input window is hidden, and the input window comes back unchanged; a failure while the
// editor is prepared is reported and leaves the program usable.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "app/umain.h"
#include "apptest.h"
#include "audio/output.h"
#include "audio/sdl_backend.h"
#include "editor/window/uschnitt.h"
#include "media.h"
#include "render/renderer.h"

namespace {

using fwtest::App;
using fwtest::Q;
using fwtest::Seams;

struct Snapshot {
    QString names[4];
    QString memos[4];
    TVideo cut, uncut;
    explicit Snapshot(const TForm1& f)
        : names{f.Edit1->text(), f.Edit2->text(), f.Edit3->text(), f.Edit4->text()},
          memos{f.Memo1->toPlainText(), f.Memo2->toPlainText(), f.Memo3->toPlainText(), f.Memo4->toPlainText()},
          cut(f.Cut), uncut(f.Uncut)
    {
    }
};

void ExpectSame(const TVideo& a, const TVideo& b)
{
    EXPECT_EQ(a.VideoFile, b.VideoFile);
    EXPECT_EQ(a.AudioFile, b.AudioFile);
    EXPECT_EQ(a.FrameCount, b.FrameCount);
    EXPECT_EQ(a.Fps, b.Fps);
    EXPECT_EQ(a.SampleCount, b.SampleCount);
    EXPECT_EQ(a.Stream, b.Stream);
}

void ExpectSame(const Snapshot& a, const Snapshot& b)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.names[i], b.names[i]) << i;
        EXPECT_EQ(a.memos[i], b.memos[i]) << i;
    }
    ExpectSame(a.cut, b.cut);
    ExpectSame(a.uncut, b.uncut);
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        setenv("XDG_CACHE_HOME", tmp.file("cache").c_str(), 1);
        dir = fwtest::DemoPair();
        form1 = std::make_unique<TForm1>();
        form5 = std::make_unique<TForm5>(audio);
        form1->SetWindows(nullptr, nullptr, nullptr, form5.get());
        seams.messages.clear();  // the editor's own start-up may speak (no audio device)
    }
    void LoadAll(const std::string& cutVideo)
    {
        ASSERT_TRUE(fwtest::LoadAndWait(*form1, InputSlot::CutVideo, Q(cutVideo)));
        ASSERT_TRUE(fwtest::LoadAndWait(*form1, InputSlot::CutAudio, Q(dir + "/cut.wav")));
        ASSERT_TRUE(fwtest::LoadAndWait(*form1, InputSlot::UncutVideo, Q(dir + "/uncut.mkv")));
        ASSERT_TRUE(fwtest::LoadAndWait(*form1, InputSlot::UncutAudio, Q(dir + "/uncut.wav")));
    }
    fwtest::TempDir tmp;
    Seams seams;
    std::string dir;
    std::unique_ptr<TForm1> form1;
    audio::Output audio{audio::OpenSdlBackend(44100)};  // outlives the editor
    std::unique_ptr<TForm5> form5;
};

TEST_F(RoundTrip, EditorOpensWithTheRecordsAndTheWindowComesBack)
{
    LoadAll(dir + "/cut.mkv");
    form1->show();
    const Snapshot before(*form1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool sawEditor = false, inputHidden = false, modal = false;
        TVideo cutCopy, uncutCopy;
        QTimer::singleShot(0, form5.get(), [&] {
            sawEditor = form5->isVisible() && form5->PairLoaded();
            inputHidden = !form1->isVisible();
            modal = form5->isModal();
            cutCopy = form5->CutVideo();
            uncutCopy = form5->UncutVideo();
            form5->close();
        });
        form1->Button5Click();
        EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
        EXPECT_TRUE(seams.reports.isEmpty()) << seams.reports.join('|').toStdString();
        EXPECT_TRUE(sawEditor);
        EXPECT_TRUE(inputHidden);
        EXPECT_TRUE(modal);
        EXPECT_EQ(cutCopy.VideoFile, Q(dir + "/cut.mkv"));
        EXPECT_EQ(cutCopy.AudioFile, Q(dir + "/cut.wav"));
        EXPECT_EQ(uncutCopy.VideoFile, Q(dir + "/uncut.mkv"));
        EXPECT_EQ(uncutCopy.FrameCount, before.uncut.FrameCount);
        EXPECT_FALSE(form5->PairLoaded());
        EXPECT_FALSE(form5->isVisible());
        EXPECT_TRUE(form1->isVisible());
        ExpectSame(Snapshot(*form1), before);
    }
}

// The cut video is replaced, after loading, by a file the editor cannot open: the failure
// reaches the error report, nothing stays open and the input window is back and usable.
TEST_F(RoundTrip, FailedPreparationIsReportedAndUndone)
{
    const std::string copy = tmp.file("cut.mkv");
    ASSERT_TRUE(QFile::copy(Q(dir + "/cut.mkv"), Q(copy)));
    LoadAll(copy);
    fwtest::WriteFile(copy, std::string(2048, '\0'));
    form1->show();
    const Snapshot before(*form1);
    bool editorShown = false;
    QTimer::singleShot(0, form5.get(), [&] {
        editorShown = form5->isVisible();
        form5->close();
    });
    // Through the event loop, as a click would come.
    QMetaObject::invokeMethod(form1.get(), &TForm1::Button5Click, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    ASSERT_EQ(seams.reports.size(), 1);
    EXPECT_TRUE(seams.reports[0].startsWith("Es ist folgender Fehler aufgetreten:\n\r\n\r"));
    EXPECT_TRUE(seams.reports[0].endsWith("\n\rFehlertyp: EAviSynthCException\n\rSender: TForm1"))
        << seams.reports[0].toStdString();
    EXPECT_FALSE(editorShown);
    EXPECT_FALSE(form5->PairLoaded());
    EXPECT_FALSE(form5->isVisible());
    EXPECT_TRUE(form1->isVisible());
    EXPECT_TRUE(form1->isEnabled());
    ExpectSame(Snapshot(*form1), before);

    // Usable: with the file back, "Weiter" opens the editor.
    ASSERT_TRUE(QFile::remove(Q(copy)));
    ASSERT_TRUE(QFile::copy(Q(dir + "/cut.mkv"), Q(copy)));
    bool opened = false;
    QTimer::singleShot(0, form5.get(), [&] {
        opened = form5->PairLoaded();
        form5->close();
    });
    form1->Button5Click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(seams.reports.size(), 1);
}

// Closing the editor while its WAV export renders brings the input window back at once:
// the rendering is stopped, and neither the output nor a temporary file is left.
TEST_F(RoundTrip, ClosingTheEditorDuringAnExportBringsTheWindowBack)
{
    LoadAll(dir + "/cut.mkv");
    const std::string slow = tmp.file("slow-renderer");
    const std::string pidFile = tmp.file("renderer.pid");
    fwtest::WriteFile(slow, "#!/bin/sh\nprintf 'RIFFpartial'\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
    ::chmod(slow.c_str(), 0755);
    SetRendererPathForTesting(Q(slow));
    const std::string outDir = tmp.file("out");
    std::filesystem::create_directory(outDir);
    seams.Answer(outDir + "/merged.wav");
    form1->show();
    bool rendering = false, inputHidden = false;
    QTimer::singleShot(0, form5.get(), [&] {
        form5->Button32Click();
        rendering = form5->JobRunning();
        inputHidden = !form1->isVisible();
        // Closed once the renderer runs, so that it is the renderer that has to stop.
        fwtest::WaitFor([&] { return fwtest::ReadFile(pidFile).find('\n') != std::string::npos; });
        form5->close();
    });
    form1->Button5Click();
    SetRendererPathForTesting({});
    EXPECT_TRUE(rendering);
    EXPECT_TRUE(inputHidden);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_FALSE(form5->JobRunning());
    EXPECT_FALSE(form5->PairLoaded());
    const pid_t renderer = pid_t(std::stol("0" + fwtest::ReadFile(pidFile)));
    ASSERT_GT(renderer, 0);
    errno = 0;
    EXPECT_EQ(::kill(renderer, 0), -1) << "the renderer still runs";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(std::filesystem::is_empty(outDir));
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('|').toStdString();
    EXPECT_TRUE(seams.reports.isEmpty()) << seams.reports.join('|').toStdString();
}

}  // namespace
