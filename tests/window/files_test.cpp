// The editor window's cut list file, preview and export, through the dialog and message
// seams: round trip, failures that keep the list, temporary scripts gone, outputs refused.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <filesystem>

#include <sys/stat.h>

#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "editor/filelayer.h"
#include "editor/loudness.h"
#include "editor/tempscripts.h"
#include "editor/window/trackbar.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "widgets/errorreport.h"
#include "widgets/remembered.h"
#include "windowtest.h"

namespace fwtest {
namespace {

using EditorFiles = EditorTest;

// Collects the captions of ListBox1 in row order, so comparing two results covers the texts, their
// number and their order, as the user sees them.
QStringList Items(const TForm5& f)
{
    QStringList items;
    for (int i = 0; i < f.ListBox1->count(); ++i) items << f.ListBox1->item(i)->text();
    return items;
}

// Makes one entry through the window's own controls. The cut has to be set with Button18 while
// TrackBar1 still stands on it, because the same bar is then moved on to the sync position.
// Nothing is checked here; callers see the result in the list or in the messages.
void Insert(TForm5& f, int cut, int cutSync, int uncutSync)
{
    f.TrackBar1->SetPosition(cut);
    f.Button18Click();
    f.TrackBar1->SetPosition(cutSync);
    f.TrackBar2->SetPosition(uncutSync);
    f.Button29Click();
}

// A stand-in preview player: records its arguments and whether the script was there.
void MakePlayer(const std::string& programFolder, const std::string& log, const std::string& extra = {})
{
    // Creates the program folder too if it is missing, and does nothing if both folders are there.
    std::filesystem::create_directories(programFolder + "/data");
    const std::string player = programFolder + "/data/mpc";
    // The first write uses ">" and so starts the log afresh on each run, with the argument count
    // and the first argument on a line each. "present" is appended only if the script exists while
    // the player runs. Whatever is in extra comes last, so a sleep there holds the player open
    // after the log is complete.
    WriteFile(player, "#!/bin/sh\n"
                      "printf '%s\\n' \"$#\" \"$1\" > '" + log + "'\n"
                      "test -f \"$1\" && echo present >> '" + log + "'\n" + extra);
    ::chmod(player.c_str(), 0755);
}

TEST_F(EditorFiles, SaveAndLoadRoundTrip)
{
    LoadDemo();
    TForm5& f = *form_;
    // Nothing to save: a message, no dialog.
    f.Button19Click();
    // The exact message, with no dialog asked for, shows that the empty list is noticed before a
    // file name is requested.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Keine Cuts vorhanden!"});
    EXPECT_TRUE(asked_.empty());

    Insert(f, 10, 20, 30);
    Insert(f, 40, 50, 70);
    const QStringList saved = Items(f);
    Answer("SaveDialog3", std::nullopt);  // cancelled: nothing written
    f.Button19Click();
    const std::string path = dir_.file("list");  // the dialog adds ".fwc"
    Answer("SaveDialog3", path);
    f.Button19Click();
    EXPECT_EQ(f.SaveDialog3.FileName, Q(path + ".fwc"));
    // An 8 byte header and 12 bytes for each entry, so the two cuts make 8 + 2 * 12 = 32 bytes.
    EXPECT_EQ(ReadFile(path + ".fwc").size(), 8u + 2 * 12);

    // Releasing and loading again starts with an empty list, so the entries compared below can
    // only come from the file.
    f.ReleasePair();
    LoadDemo();
    Answer("OpenDialog1", std::nullopt);  // cancelled: the list stays empty
    f.Button3Click();
    EXPECT_EQ(f.ListBox1->count(), 0);
    Answer("OpenDialog1", path + ".fwc");
    f.Button3Click();
    EXPECT_EQ(Items(f), saved);
    EXPECT_TRUE(f.ListBox1->selectedItems().isEmpty());
    // A loaded entry has no frame rate yet. It stays 0 until a script is written, which the export
    // test below checks from the other side.
    EXPECT_EQ(f.Cuts().at(1).CutFps, 0.0);
    EXPECT_TRUE(TakeMessages().empty());

    // The demo's true list loads in file order too.
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    // The two entries loaded before would pass this count as well; the first caption is what shows
    // that the demo's list took their place.
    EXPECT_GT(f.ListBox1->count(), 1);
    EXPECT_TRUE(Items(f).first().startsWith("Cut 1 [CutSync: 11"));
}

TEST_F(EditorFiles, AFailedLoadKeepsTheList)
{
    LoadDemo();
    TForm5& f = *form_;
    Insert(f, 10, 20, 30);
    const QStringList before = Items(f);
    // Missing, short header, count larger than the records.
    WriteFile(dir_.file("short.fwc"), std::string("\x01\x00\x00\x00\x02", 5));
    // The length is given because the literal contains zero bytes, where a string made from a
    // plain pointer would end. The header's second number promises 2 entries, but only one record
    // (5, 6, 7) follows: 20 bytes where 32 are needed.
    WriteFile(dir_.file("truncated.fwc"), std::string("\x01\0\0\0\x02\0\0\0\x05\0\0\0\x06\0\0\0\x07\0\0\0", 20));
    for (const char* name : {"missing.fwc", "short.fwc", "truncated.fwc"}) {
        SCOPED_TRACE(name);
        Answer("OpenDialog1", dir_.file(name));
        // The handler is called directly, so its exception reaches the test. With a real click it
        // would go to the error report instead, as a later test shows.
        EXPECT_THROW(f.Button3Click(), EFwError);
        EXPECT_EQ(Items(f), before);
        // The list behind the window is checked as well as the box, since either could be changed
        // by a load that stops halfway.
        EXPECT_EQ(f.Cuts().count(), 1);
    }
}

TEST_F(EditorFiles, SavesRefuseToReplaceAnInputFile)
{
    LoadDemo();
    TForm5& f = *form_;
    Insert(f, 10, 20, 30);
    // One of the loaded pair's own sound files, given below as the target of the cut list, the
    // script and the export in turn.
    const std::string wav = DemoPairDir() + "/cut.wav";
    const std::string before = ReadFile(wav);
    Answer("SaveDialog3", wav);
    f.Button19Click();
    Answer("SaveDialog1", wav);
    f.Button31Click();
    Answer("SaveDialog2", wav);
    f.Button32Click();
    const std::vector<std::string> shown = TakeMessages();
    // One message from each of the three buttons; the loop then looks for the shared reason in all
    // of them.
    ASSERT_EQ(shown.size(), 3u);
    for (const std::string& m : shown) EXPECT_NE(m.find("Eingabedateien"), std::string::npos) << m;
    // Comparing the whole content also catches a file that was opened for writing and cut short
    // before the refusal.
    EXPECT_EQ(ReadFile(wav), before);
    EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
}

TEST_F(EditorFiles, SaveAvsWritesTheScript)
{
    LoadDemo();
    TForm5& f = *form_;
    const std::string out = dir_.file("merge.avs");
    // The old content serves twice: it must survive the cancelled dialog, and the accepted one
    // must then replace it. No cut is inserted, so this is also the script of an empty list.
    WriteFile(out, "old");
    Answer("SaveDialog1", std::nullopt);
    f.Button31Click();
    EXPECT_EQ(ReadFile(out), "old");
    Answer("SaveDialog1", out);
    f.Button31Click();
    const std::string script = ReadFile(out);
    EXPECT_NE(script.find("uncut.wav"), std::string::npos);
    EXPECT_NE(script.find("\r\n"), std::string::npos);
    EXPECT_TRUE(TakeMessages().empty());
}

// The crossfade chosen beside the export buttons goes into the script the buttons write, and
// is remembered for the next run.
TEST_F(EditorFiles, CrossfadeIsRememberedAndWritten)
{
    LoadDemo();
    TForm5& f = *form_;
    Insert(f, 10, 20, 30);
    const std::string out = dir_.file("merge.avs");
    f.SpinEdit1->setValue(20);
    // 20 is not among the numbers passed here, so it must come from the stored setting.
    EXPECT_EQ(RememberedInt(QStringLiteral("export/crossfadeMs"), 0, 0, 100), 20);
    Answer("SaveDialog1", out);
    f.Button31Click();
    EXPECT_NE(ReadFile(out).find(", 749)\r\n"), std::string::npos) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("clip=FadeSplice(clip, Trim("), std::string::npos);
    f.SpinEdit1->setValue(0);
    // At 0 the box shows a word in place of the number, and the script below must then contain no
    // fade at all.
    EXPECT_EQ(f.SpinEdit1->text(), QStringLiteral("aus"));
    Answer("SaveDialog1", out);
    f.Button31Click();
    EXPECT_EQ(ReadFile(out).find("FadeSplice"), std::string::npos);
    EXPECT_EQ(RememberedInt(QStringLiteral("export/crossfadeMs"), 0, 0, 100), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

// "Pegel angleichen" beside the export buttons: remembered for the next window; ticked, the
// click measures on the window's job (the click returns before the measurement, which tells
// its progress) and the script "Speichere AVS" writes carries the gain the measurement gives
// for the list; unticked, the plain script again.
TEST_F(EditorFiles, MatchedLevelsAreRememberedAndWrittenIntoTheScript)
{
    LoadDemo();
    TForm5& f = *form_;
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    EXPECT_FALSE(f.CheckBox1->isChecked());
    f.CheckBox1->setChecked(true);
    EXPECT_EQ(RememberedInt(QStringLiteral("export/matchLoudness"), 0, 0, 1), 1);
    EXPECT_TRUE(TForm5(*audio_).CheckBox1->isChecked());
    TakeMessages();  // a window without a sound device says so when made

    std::vector<int> progress;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    const std::string out = dir_.file("merge.avs");
    Answer("SaveDialog1", out);
    f.Button31Click();
    EXPECT_TRUE(f.JobRunning());
    EXPECT_TRUE(f.ProgressBar1->isVisibleTo(&f));
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    CutList list;
    LoadCutList(Q(DemoPairDir() + "/cuts.fwc"), list);
    const LoudnessMatch want = MatchLoudness(f.CutVideo(), f.UncutVideo(), list);
    ASSERT_TRUE(want.ok) << LoudnessFailureText(want).toStdString();
    ASSERT_NE(want.gainDb, 0.0);  // the demo pair's tracks differ a little
    const std::string amplified = "AmplifydB(WAVSource(\"" + f.UncutVideo().AudioFile.toStdString() + "\"), " +
                                  QString::number(want.gainDb, 'f', 2).toStdString() + ")";
    EXPECT_NE(ReadFile(out).find(amplified), std::string::npos) << ReadFile(out);
    EXPECT_NE(f.CheckBox1->toolTip().indexOf(LoudnessMatchTextGerman(want)), -1)
        << f.CheckBox1->toolTip().toStdString();

    f.CheckBox1->setChecked(false);
    EXPECT_EQ(RememberedInt(QStringLiteral("export/matchLoudness"), 0, 0, 1), 0);
    Answer("SaveDialog1", out);
    f.Button31Click();
    EXPECT_FALSE(f.JobRunning());
    EXPECT_EQ(ReadFile(out).find("AmplifydB"), std::string::npos);
    EXPECT_TRUE(TakeMessages().empty());
}

// With both choices made, "Vorschau" plays the very track "Speichere WAV" writes: the player's
// script renders to the exported file byte for byte, and that track is not the plain one.
TEST_F(EditorFiles, ThePreviewPlaysWhatTheExportWritesWithBothChoices)
{
    LoadDemo();
    TForm5& f = *form_;
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    f.SpinEdit1->setValue(20);
    f.CheckBox1->setChecked(true);
    const std::string played = dir_.file("played.avs");
    MakePlayer(dir_.file("program"), dir_.file("player.log"), "cp \"$1\" '" + played + "'\n");
    bool measuring = false;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged,
                     [&](int) { measuring = measuring || f.ProgressBar1->isVisibleTo(&f); });
    f.Button33Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(measuring);
    const std::string script = ReadFile(played);
    EXPECT_NE(script.find("AmplifydB("), std::string::npos) << script;
    EXPECT_NE(script.find("FadeSplice("), std::string::npos) << script;

    std::vector<int> progress;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    const std::string exported = dir_.file("merged.wav");
    Answer("SaveDialog2", exported);
    f.Button32Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FALSE(FileExists(TempScriptPath("temp.avs").toStdString()));

    const std::string preview = dir_.file("preview.wav");
    QString error;
    ASSERT_TRUE(RenderTrackFile(Q("Import(^" + played + "^)"), Q(preview), {}, &error)) << error.toStdString();
    ASSERT_TRUE(FileExists(exported));
    EXPECT_TRUE(ReadFile(preview) == ReadFile(exported)) << "the preview plays another track";

    f.CheckBox1->setChecked(false);
    const std::string plain = dir_.file("plain.wav");
    Answer("SaveDialog2", plain);
    f.Button32Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(ReadFile(plain) != ReadFile(exported)) << "the gain changed nothing";
}

// A measurement that fails says why and starts nothing: no player, no output, no script.
TEST_F(EditorFiles, AMeasurementThatFailsStartsNothing)
{
    TVideo cut = Demo().cut;
    cut.AudioFile = Q(dir_.file("gone.wav"));
    form_->LoadPair(cut, Demo().uncut);
    TForm5& f = *form_;
    f.CheckBox1->setChecked(true);
    const std::string log = dir_.file("player.log");
    MakePlayer(dir_.file("program"), log);
    const std::string avs = dir_.file("merge.avs"), wav = dir_.file("merged.wav");
    Answer("SaveDialog1", avs);
    Answer("SaveDialog2", wav);
    for (void (TForm5::*click)() : {&TForm5::Button33Click, &TForm5::Button32Click, &TForm5::Button31Click}) {
        (f.*click)();
        ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
        const std::vector<std::string> shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Eine Tonspur kann nicht gelesen werden"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("gone.wav"), std::string::npos) << shown[0];
    }
    EXPECT_FALSE(FileExists(log));
    EXPECT_FALSE(FileExists(wav));
    EXPECT_FALSE(FileExists(avs));
    EXPECT_FALSE(FileExists(TempScriptPath("temp.avs").toStdString()));
    EXPECT_FALSE(FileExists(TempScriptPath("vorschau.avs").toStdString()));
    EXPECT_TRUE(f.Button32->isEnabled() && f.Button33->isEnabled());
}

TEST_F(EditorFiles, PreviewRunsThePlayerAndRemovesItsScript)
{
    LoadDemo();
    TForm5& f = *form_;
    Insert(f, 10, 20, 30);
    const std::string log = dir_.file("player.log");
    MakePlayer(dir_.file("program"), log);
    f.Button33Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(TakeMessages().empty());
    const std::string script = TempScriptPath("vorschau.avs").toStdString();
    // The whole log is compared, so an additional argument or a script missing at the player's
    // start would both show.
    EXPECT_EQ(ReadFile(log), "1\n" + script + "\npresent\n");  // one argument, the script
    // Together with "present" in the log this fixes the order: the script lives while the player
    // runs and is removed once the job is over.
    EXPECT_FALSE(FileExists(script));
    EXPECT_EQ(script.find(dir_.file("program")), std::string::npos);  // not in the program folder
    EXPECT_TRUE(f.Button33->isEnabled());

    // A player that cannot start: the system's text, and the script is gone all the same.
    std::filesystem::remove(dir_.file("program/data/mpc"));
    f.Button33Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_FALSE(FileExists(script));
}

TEST_F(EditorFiles, NoSecondPreviewOrExportWhileOneRuns)
{
    LoadDemo();
    TForm5& f = *form_;
    const std::string log = dir_.file("player.log");
    // The player sleeps for a second so that it is still running when the timer below fires after
    // 300 ms.
    MakePlayer(dir_.file("program"), log, "sleep 1\n");
    bool disabled = false;
    // Has to be set up before the preview starts; it fires from the event loop while the first job
    // is running.
    QTimer::singleShot(300, [&] {
        disabled = !f.Button33->isEnabled() && !f.Button32->isEnabled();
        // The handlers are called directly because a disabled button ignores clicks. They have to
        // refuse by themselves, each with its own message.
        f.Button33Click();  // pressed in code meanwhile
        f.Button32Click();
    });
    f.Button33Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    // Starts out false, so this also fails if the timer never fired during the job.
    EXPECT_TRUE(disabled);
    const std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 2u);
    for (const std::string& m : shown) EXPECT_NE(m.find("Es läuft bereits"), std::string::npos) << m;
    EXPECT_TRUE(f.Button33->isEnabled());
    EXPECT_TRUE(f.Button32->isEnabled());
}

TEST_F(EditorFiles, ExportRendersWithProgressAndRemovesItsScript)
{
    LoadDemo();
    TForm5& f = *form_;
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    std::vector<int> progress;
    bool visible = false;
    QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        progress.push_back(v);
        // The bar is hidden again by the time the job is over, so its visibility has to be sampled
        // while the values arrive.
        visible = visible || f.ProgressBar1->isVisibleTo(&f);
    });
    const std::string out = dir_.file("merged.wav");
    Answer("SaveDialog2", std::nullopt);  // cancelled: nothing runs
    f.Button32Click();
    EXPECT_FALSE(FileExists(out));
    Answer("SaveDialog2", out);
    f.Button32Click();
    ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
    EXPECT_TRUE(TakeMessages().empty());
    ASSERT_TRUE(FileExists(out));
    EXPECT_EQ(ReadFile(out).substr(0, 4), "RIFF");
    EXPECT_FALSE(FileExists(TempScriptPath("temp.avs").toStdString()));
    EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
    EXPECT_TRUE(visible);
    // An empty sequence counts as sorted, so the order check below means something only once a
    // value has arrived. Repeated values are allowed, steps backwards are not.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(f.Cuts().at(0).CutFps, f.CutVideo().Fps);  // the script stamped the rates
}

TEST_F(EditorFiles, ExportWritesFlacOrMkvByTheChosenName)
{
    LoadDemo();
    TForm5& f = *form_;
    Answer("OpenDialog1", DemoPairDir() + "/cuts.fwc");
    f.Button3Click();
    struct Case {
        const char* name;
        const char* streams;  // codec names as ffprobe lists them
    };
    // The extension alone picks the form: a .flac name gives one audio stream, an .mkv name a
    // video stream followed by the sound.
    for (const Case c : {Case{"merged.flac", "flac\n"}, Case{"film.mkv", "h264\nflac\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.file(c.name);
        Answer("SaveDialog2", out);
        f.Button32Click();
        ASSERT_TRUE(WaitFor([&] { return !f.JobRunning(); }));
        EXPECT_TRUE(TakeMessages().empty());
        std::string probed, err;
        // Prints one codec name per line without section names, so comparing the whole output
        // fixes both the number and the order of the streams. ffprobe has to be installed for this
        // test.
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", out},
                             &probed, &err),
                  0)
            << err;
        EXPECT_EQ(probed, c.streams);
    }
}

TEST_F(EditorFiles, AFailedRenderShowsTheRenderersText)
{
    TVideo cut = Demo().cut;
    // Only the copy's sound file name is changed. The pair still loads, and the missing file first
    // matters when the export renders.
    cut.AudioFile = Q(dir_.file("gone.wav"));
    form_->LoadPair(cut, Demo().uncut);
    const std::string out = dir_.file("out.wav");
    Answer("SaveDialog2", out);
    form_->Button32Click();
    ASSERT_TRUE(WaitFor([&] { return !form_->JobRunning(); }));
    const std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 tests only the start of the text: our own sentence comes first, and
    // the renderer's words, naming the file, follow it.
    EXPECT_EQ(shown[0].rfind("Die WAV-Datei wurde nicht erstellt.\n", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("gone.wav"), std::string::npos) << shown[0];
    EXPECT_FALSE(FileExists(out));
    EXPECT_FALSE(FileExists(TempScriptPath("temp.avs").toStdString()));
}

// A real click on a button whose handler throws: the failure goes to the error report,
// naming the window, and never unwinds through the button; the window stays usable.
TEST_F(EditorFiles, AClickThatThrowsIsReportedWithTheWindow)
{
    LoadDemo();
    TForm5& f = *form_;
    f.show();
    QStringList reports;
    SetErrorReportSink([&](const QString& t) { reports << t; });
    Answer("OpenDialog1", dir_.file("missing.fwc"));
    QTest::mouseClick(f.Button3, Qt::LeftButton);
    // The sink refers to the local list, so it is taken out before the first ASSERT, which could
    // leave the test early.
    SetErrorReportSink({});
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Es ist folgender Fehler aufgetreten:\n\r\n\r")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].endsWith("\n\rFehlertyp: EFwError\n\rSender: TForm5")) << reports[0].toStdString();
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_EQ(f.Cuts().count(), 0);
}

// Closing the editor while an export renders, in each of the forms the name picks: the
// rendering is stopped at once, and neither the output nor its script nor a temporary file
// beside the output is left.
TEST_F(EditorFiles, ReleaseStopsARunningExportAndLeavesNothing)
{
    TForm5& f = *form_;
    const std::string slow = dir_.file("slow-renderer");
    const std::string pidFile = dir_.file("renderer.pid");
    // Some output is written before the process number, so a partial result exists once the number
    // can be read. exec turns the shell into the sleep under the same number, so the number names
    // the process that has to be stopped.
    WriteFile(slow, "#!/bin/sh\nprintf 'RIFFpartial'\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
    ::chmod(slow.c_str(), 0755);
    SetRendererPathForTesting(Q(slow));
    for (const char* name : {"merged.wav", "merged.flac", "film.mkv"}) {
        SCOPED_TRACE(name);
        LoadDemo();
        // The number left from the previous round would end the wait below too early. Removing a
        // file that does not exist is no error, which covers the first round.
        std::filesystem::remove(pidFile);
        // Each name gets a folder of its own, so the check for an empty folder finds any leftover,
        // whatever it is called.
        const std::string outDir = dir_.file(std::string("out-") + name);
        std::filesystem::create_directory(outDir);
        const std::string out = outDir + "/" + name;
        Answer("SaveDialog2", out);
        f.Button32Click();
        ASSERT_TRUE(f.JobRunning());
        EXPECT_FALSE(f.Button32->isEnabled());
        // Waits for the line end, not just for the file: the shell creates the file before it
        // writes to it, and stol throws on an empty text.
        ASSERT_TRUE(WaitFor([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
        const pid_t renderer = pid_t(std::stol(ReadFile(pidFile)));
        f.ReleasePair();
        EXPECT_FALSE(f.JobRunning());
        errno = 0;
        // Signal 0 is not delivered; it only asks whether the process exists. A child that has
        // ended but was not waited for still counts as existing, so ReleasePair must also have
        // collected it before returning.
        EXPECT_EQ(::kill(renderer, 0), -1) << "the renderer still runs";
        // ESRCH means there is no such process; a mere lack of permission would also return -1,
        // but with another error.
        EXPECT_EQ(errno, ESRCH);
        EXPECT_TRUE(f.Button32->isEnabled() && f.Button33->isEnabled());
        EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
        EXPECT_TRUE(std::filesystem::is_empty(outDir));
        EXPECT_FALSE(FileExists(TempScriptPath("temp.avs").toStdString()));
        // Nothing of the stopped job arrives later.
        QApplication::processEvents();
        EXPECT_TRUE(TakeMessages().empty());
    }
}

}  // namespace
}  // namespace fwtest
