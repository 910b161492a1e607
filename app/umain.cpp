/*
 * Builds the input window and carries each file from a button or the command line into one of two
 * records, Cut and Uncut. Loads pass through a queue: LoadFile appends, NextLoads starts them in
 * order, StartLoad inspects and FinishLoad shows the outcome. A WAV is finished within StartLoad,
 * while a video runs as a job whose end restarts the queue. The commands that open dialogs or
 * other windows first test Loading(), so that they do not meet a half-filled record. "Weiter" has
 * the records checked and then hides this window for as long as the editor is open.
 */
#include "app/umain.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "app/uinfo.h"
#include "editor/window/uschnitt.h"
#include "frames/bridge.h"
#include "frames/videoinfo.h"
#include "probe/wavinfo.h"
#include "tools/uavi2wav.h"
#include "tools/uconvert.h"
#include "widgets/errorreport.h"
#include "widgets/fixedwindow.h"
#include "widgets/messages.h"
#include "widgets/windowkeys.h"

namespace {

// The slot's group box, controls and the record half it fills.
struct SlotParts {
    QPushButton* button;
    QLineEdit* name;
    QPlainTextEdit* memo;
    TFileDialog* dialog;
    TVideo* record;
    // The other version's record, read only to refuse the same file for both versions.
    const TVideo* other;
    // Chooses between the video and the audio half: which file name is compared, which reader runs
    // and which failure text is shown.
    bool video;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    // With CustomizeWindowHint the title bar gets just the parts listed. Maximize is left out
    // because the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    QMenu* datei = menuBar()->addMenu(QStringLiteral("Datei"));
    Beenden1 = datei->addAction(QStringLiteral("Beenden"));
    QMenu* tools = menuBar()->addMenu(QStringLiteral("Tools"));
    VideoWAV1 = tools->addAction(QStringLiteral("Video -> WAV"));
    ConvertWAV1 = tools->addAction(QStringLiteral("Convert WAV"));
    QMenu* hilfe = menuBar()->addMenu(QStringLiteral("Hilfe"));
    Info1 = hilfe->addAction(QStringLiteral("Info"));
    ConnectReported(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);
    ConnectReported(VideoWAV1, &QAction::triggered, this, &TForm1::VideoWAV1Click);
    ConnectReported(ConvertWAV1, &QAction::triggered, this, &TForm1::ConvertWAV1Click);
    ConnectReported(Info1, &QAction::triggered, this, &TForm1::Info1Click);

    Client = new QWidget(this);
    Client->setFixedSize(789, 469);
    setCentralWidget(Client);

    const QString videoHint = QStringLiteral("Unterstützt werden nur *.AVI Dateien");
    const QString wavHint = QStringLiteral("Unterstützt werden nur *.WAV Dateien");
    // Builds one slot's box and hands its three controls back through the reference parameters, so
    // each call below decides which members it fills.
    auto group = [this](const QString& caption, int x, int y, const QString& buttonCaption, const QString& hint,
                        QPushButton*& button, QLineEdit*& edit, QPlainTextEdit*& memo) {
        auto* box = new QGroupBox(caption, Client);
        box->setGeometry(x, y, 369, 199);
        button = new QPushButton(buttonCaption, box);
        button->setGeometry(12, 24, 75, 25);
        button->setToolTip(hint);
        button->setAutoDefault(false);
        edit = new QLineEdit(box);
        edit->setGeometry(93, 26, 264, 21);
        edit->setReadOnly(true);
        memo = new QPlainTextEdit(box);
        memo->setGeometry(12, 55, 345, 130);
        memo->setReadOnly(true);
        // Has to follow setReadOnly, which sets interaction flags of its own and would drop
        // selection by keyboard.
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Without this the summary would keep the Tab key and the keyboard order set below would
        // stop there.
        memo->setTabChangesFocus(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        return box;
    };
    // The numbers of the controls do not follow those of the boxes: GroupBox2 (uncut video) holds
    // Button3, Edit3 and Memo3, while GroupBox3 (cut audio) holds Button2, Edit2 and Memo2.
    // PartsOf and the click handlers rely on this pairing.
    GroupBox1 = group(QStringLiteral("Cut Video"), 16, 16, QStringLiteral("Video Laden"), videoHint, Button1, Edit1, Memo1);
    GroupBox2 = group(QStringLiteral("Uncut Video"), 16, 232, QStringLiteral("Video Laden"), videoHint, Button3, Edit3, Memo3);
    GroupBox3 = group(QStringLiteral("Cut Audio"), 404, 16, QStringLiteral("WAV Laden"), wavHint, Button2, Edit2, Memo2);
    GroupBox4 = group(QStringLiteral("Uncut Audio"), 404, 232, QStringLiteral("WAV Laden"), wavHint, Button4, Edit4, Memo4);

    Button5 = new QPushButton(QStringLiteral("Weiter"), Client);
    Button5->setGeometry(686, 437, 75, 25);
    QFont bold = Button5->font();
    bold.setBold(true);
    Button5->setFont(bold);
    Button5->setAutoDefault(false);

    ProgressBar1 = new QProgressBar(Client);
    ProgressBar1->setGeometry(16, 441, 369, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    // Keyboard order: the cut video group, the uncut video group, "Weiter", the cut audio
    // group, the uncut audio group; inside a group the button, the summary, the name.
    QWidget* order[] = {Button1, Memo1, Edit1, Button3, Memo3, Edit3, Button5,
                        Button2, Memo2, Edit2, Button4, Memo4, Edit4};
    // Each call links one neighbouring pair, and the pairs must be set from front to back to form
    // a chain. The 13 controls give 12 calls, the last one for i = 11.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    // Both video slots share the first dialog and both audio slots the second.
    OpenDialog1.Filter = QStringLiteral("*.*|*.*");
    OpenDialog2.Filter = QStringLiteral("*.wav|*.wav");
    for (TFileDialog* d : {&OpenDialog1, &OpenDialog2}) {
        d->FileMustExist = true;
        d->PathMustExist = true;
        d->Parent = this;
    }

    ConnectReported(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    ConnectReported(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    ConnectReported(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    ConnectReported(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    ConnectReported(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);

    // The size hint follows from the client area's fixed 789 x 469 plus the menu bar, so this must
    // come after both exist.
    setFixedSize(sizeHint());
    InstallWindowKeys(this);
    FormCreate();
}

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
}

void TForm1::SetWindows(TForm2* videoToWav, TForm3* convertWav, TForm4* about, TForm5* editor)
{
    form2_ = videoToWav;
    form3_ = convertWav;
    form4_ = about;
    form5_ = editor;
}

QStringList TForm1::Lines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    // Splitting an empty text would give a list with one empty line, so an empty summary is
    // answered with an empty list instead.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Centred once; after the editor the window comes back where it was.
    if (!centred_) {
        centred_ = true;
        CentreOnScreen(this);
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Only an accepted close is reported. Hiding the window for the editor sends no close event,
    // so it does not count as the end of the program.
    if (event->isAccepted()) emit closed();
}

namespace {

// Maps a slot to its controls and record. The video and audio slots of one version point to the
// same record, and `other` is always the opposite version's.
SlotParts PartsOf(TForm1& f, InputSlot slot)
{
    switch (slot) {
    case InputSlot::CutVideo: return {f.Button1, f.Edit1, f.Memo1, &f.OpenDialog1, &f.Cut, &f.Uncut, true};
    case InputSlot::UncutVideo: return {f.Button3, f.Edit3, f.Memo3, &f.OpenDialog1, &f.Uncut, &f.Cut, true};
    case InputSlot::CutAudio: return {f.Button2, f.Edit2, f.Memo2, &f.OpenDialog2, &f.Cut, &f.Uncut, false};
    case InputSlot::UncutAudio: return {f.Button4, f.Edit4, f.Memo4, &f.OpenDialog2, &f.Uncut, &f.Cut, false};
    }
    return {};
}

// While a video is inspected on the worker: its indexing progress goes to the job as
// percents, and a cancelled job stops the indexing.
auto IndexProgressToJob(const JobProgress& progress, const std::atomic<bool>& cancel)
{
    // Both references are captured without a copy, so the returned function must not be used after
    // the job's work function has ended. Returning false asks the indexing to stop. 300 of 1200
    // gives 30000 / 1200 = 25 percent; an unknown total of 0 reports 0 instead of dividing by it.
    return [&progress, &cancel](int64_t done, int64_t total) {
        if (cancel) return false;
        progress(total > 0 ? int(done * 100 / total) : 0);
        return true;
    };
}

}  // namespace

void TForm1::LoadFile(InputSlot slot, const QString& path)
{
    // Even a load that could start at once goes through the queue, so it cannot overtake earlier
    // ones.
    pendingLoads_.emplace_back(slot, path);
    NextLoads();
}

void TForm1::NextLoads()
{
    while (!job_.Running() && !pendingLoads_.empty()) {
        // The entry is copied and removed before it starts. StartLoad can show a message or emit
        // loadFinished, and a LoadFile called from there would otherwise find the same entry and
        // start it twice.
        const auto [slot, path] = pendingLoads_.front();
        pendingLoads_.pop_front();
        StartLoad(slot, path);
    }
}

void TForm1::StartLoad(InputSlot slot, const QString& path)
{
    const SlotParts parts = PartsOf(*this, slot);
    // The same file may not stand for both versions; the comparison is of the texts, exact.
    if (parts.video ? path == parts.other->VideoFile : path == parts.other->AudioFile) {
        ShowPlainMessage(QString::fromUtf8(parts.video ? kVideoTwice : kAudioTwice));
        emit loadFinished(slot, false);
        return;
    }
    // The lines as they stand now; FinishLoad compares the new ones with them to see whether the
    // summary has to be rewritten.
    const QStringList before = Lines(parts.memo);
    if (!parts.video) {
        QStringList lines = before;
        // The WAV reader fills the slot's record directly, with no copy in between. The failure
        // code passed on is not looked at for audio.
        const bool ok = ReadWavInfo(path, lines, *parts.record);
        FinishLoad(slot, path, ok, VideoInfoFailure::None, before, lines);
        return;
    }
    // The inspection works on copies; its result is put in place when it is over.
    struct Probe {
        QStringList lines;
        TVideo record;
        VideoInfoFailure failure = VideoInfoFailure::None;
        bool ok = false;
    };
    // Shared by the work function and the end function, so the result lives until the later of the
    // two is gone.
    auto probe = std::make_shared<Probe>();
    probe->lines = before;
    // The copy starts from the whole record, since the audio half of the same version sits in it
    // and must survive the copying back. No other load starts while the job runs, so the half
    // copied back is not out of date.
    probe->record = *parts.record;
    job_.Start(
        [probe, path](const JobProgress& progress, const std::atomic<bool>& cancel) {
            probe->ok =
                ReadVideoInfo(path, probe->lines, probe->record, &probe->failure, IndexProgressToJob(progress, cancel));
        },
        // The first open of a video reads it once from end to end to build its index; the
        // bar shows that (a video whose index is cached shows none).
        [this](int percent) {
            if (!ProgressBar1->isVisible()) ProgressBar1->show();
            ProgressBar1->setValue(percent);
        },
        [this, slot, path, before, probe] {
            ProgressBar1->hide();
            // The record is put in place before FinishLoad emits loadFinished, so whoever listens
            // finds it filled. A failed inspection leaves the old record untouched.
            if (probe->ok) *PartsOf(*this, slot).record = probe->record;
            FinishLoad(slot, path, probe->ok, probe->failure, before, probe->lines);
            // Picks up the loads that were asked for while the video was being inspected.
            NextLoads();
        });
}

void TForm1::FinishLoad(InputSlot slot, const QString& path, bool ok, VideoInfoFailure failure,
                        const QStringList& before, const QStringList& lines)
{
    const SlotParts parts = PartsOf(*this, slot);
    // A refused file leaves the summary of the file the slot keeps.
    if (ok && lines != before) parts.memo->setPlainText(lines.join(u'\n'));
    if (ok) {
        parts.name->setText(QFileInfo(path).fileName());
    } else {
        // Only the name box is emptied on failure; the summary is left alone.
        parts.name->clear();
        const char* message = !parts.video                                ? kAudioUnreadable
                              : failure == VideoInfoFailure::NoFrameRate ? kVideoNoFrameRate
                                                                         : kVideoUnsupported;
        ShowPlainMessage(QString::fromUtf8(message));
    }
    // Sent after the controls are updated and the message call has returned, for success and
    // failure alike.
    emit loadFinished(slot, ok);
}

void TForm1::LoadWithDialog(InputSlot slot)
{
    // Tested before the dialog opens, so the user does not choose a file that would then have to
    // wait. LoadFile itself has no such test, which lets the command line queue several files in a
    // row.
    if (Loading()) return;  // one load at a time from the window
    const bool video = slot == InputSlot::CutVideo || slot == InputSlot::UncutVideo;
    TFileDialog& dialog = video ? OpenDialog1 : OpenDialog2;
    // A cancelled dialog changes nothing in the slot.
    if (!dialog.Execute()) return;
    LoadFile(slot, dialog.FileName);
}

void TForm1::Button1Click() { LoadWithDialog(InputSlot::CutVideo); }
void TForm1::Button3Click() { LoadWithDialog(InputSlot::UncutVideo); }
void TForm1::Button2Click() { LoadWithDialog(InputSlot::CutAudio); }
void TForm1::Button4Click() { LoadWithDialog(InputSlot::UncutAudio); }

void TForm1::Button5Click()
{
    if (Loading()) return;  // the records are not complete yet
    // An empty text means that the job can go to the editor; any other text is the message to
    // show.
    const QString problem = CheckJob(Cut, Uncut);
    if (!problem.isEmpty()) {
        ShowPlainMessage(problem);
        return;
    }
    OpenEditor();
}

void TForm1::OpenEditor()
{
    // Tested before hide(), because without an editor nothing would bring the window back.
    if (!form5_) return;
    hide();
    // However the editor ends, even when preparing it fails (the failure then goes on to the
    // error report): what it opened is given back and this window comes back usable, with
    // its records, names and summaries as they were (the editor works on copies).
    struct Return {
        TForm1* self;
        ~Return()
        {
            self->form5_->ReleasePair();
            self->show();
            self->activateWindow();
        }
    } back{this};
    // `back` already exists here, so its destructor also runs when LoadPair throws. On the normal
    // path it runs after exec() returns, and the pair is released before this window is shown
    // again.
    form5_->LoadPair(Cut, Uncut);
    form5_->exec();
}

// Goes through closeEvent like the close box, so the menu and the title bar end the program the
// same way.
void TForm1::Beenden1Click() { close(); }

void TForm1::VideoWAV1Click()
{
    // Menu commands stay out while a load runs or waits, and a window that was not set is passed
    // over.
    if (Loading()) return;
    if (form2_) form2_->OpenModal();
}

void TForm1::ConvertWAV1Click()
{
    if (Loading()) return;
    if (form3_) form3_->OpenModal();
}

void TForm1::Info1Click()
{
    if (Loading()) return;
    if (form4_) form4_->exec();
}
