/*
 * Runs the dialog that turns a video into a WAV file. The two choosing handlers only fill the
 * read-only path fields; those fields are all the start handler reads, so it checks whatever
 * stands there at that moment. It then hands the video's template and the output path to
 * StartToolRendering, whose job in job_ governs the start button and the progress bar. While that
 * job runs, a second start and closing the window are both refused.
 */
#include "tools/uavi2wav.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "render/filterchain.h"
#include "render/renderer.h"
#include "tools/renderjob.h"
#include "tools/toolmessages.h"
#include "widgets/errorreport.h"
#include "widgets/fixedwindow.h"
#include "widgets/messages.h"
#include "widgets/windowkeys.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Video -> WAV"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetFixedClientSize(this, 511, 124);

    Button1 = new QPushButton(QStringLiteral("Video"), this);
    Button1->setGeometry(8, 12, 65, 25);
    Button1->setToolTip(QStringLiteral("Unterstützt werden nur *.AVI Dateien"));
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(79, 14, 420, 21);
    Edit1->setReadOnly(true);
    Button2 = new QPushButton(QStringLiteral("WAV"), this);
    Button2->setGeometry(8, 48, 65, 25);
    Button2->setToolTip(QStringLiteral("Unterstützt werden nur *.WAV Dateien"));
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(79, 50, 420, 21);
    Edit2->setReadOnly(true);
    Button3 = new QPushButton(QStringLiteral("Start"), this);
    Button3->setGeometry(216, 84, 75, 25);
    Button3->setAutoDefault(false);
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(303, 88, 196, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    OpenDialog1.Filter = QStringLiteral("avi, mkv, wmv|*.avi;*.mkv;*.wmv");
    OpenDialog1.FileMustExist = true;
    OpenDialog1.PathMustExist = true;
    OpenDialog1.Parent = this;
    SaveDialog1.Filter = QStringLiteral("wav|*.wav");
    SaveDialog1.PathMustExist = true;
    SaveDialog1.Parent = this;

    ConnectReported(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    ConnectReported(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    ConnectReported(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    // No button closes the window: its close box does, Escape does not.
    InstallWindowKeys(this, false);
}

void TForm2::Reset()
{
    Edit1->clear();
    Edit2->clear();
}

void TForm2::OpenModal()
{
    Reset();
    exec();
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

// The close box ends up here too, through QDialog's close event. When this returns early the
// dialog is still visible, so Qt ignores that event, and OpenModal does not return until the
// window is closed again after the job's end.
void TForm2::reject()
{
    if (job_.Running()) return;
    QDialog::reject();
}

void TForm2::Button1Click()
{
    if (!OpenDialog1.Execute()) return;
    Edit1->setText(OpenDialog1.FileName);
    // For film.avi the suggestion is film.wav in the same folder. When that name is taken, the
    // output field keeps what it held.
    const QString suggestion = ChangeFileExt(Edit1->text(), QStringLiteral(".wav"));
    if (!QFileInfo::exists(suggestion)) Edit2->setText(suggestion);
}

// Once a video is chosen, its name with .wav replaces the dialog's last name at each call, even if
// that file exists; the check after the dialog then refuses it. QFileInfo::exists() follows links
// and is false for a dangling one, hence the separate isSymLink().
void TForm2::Button2Click()
{
    if (!Edit1->text().isEmpty()) SaveDialog1.FileName = ChangeFileExt(Edit1->text(), QStringLiteral(".wav"));
    if (!SaveDialog1.Execute()) return;
    // A name that is there already (a link to one too) is never written over from here.
    if (QFileInfo::exists(SaveDialog1.FileName) || QFileInfo(SaveDialog1.FileName).isSymLink()) {
        ShowPlainMessage(QString::fromUtf8(kChooseOtherName));
        return;
    }
    Edit2->setText(SaveDialog1.FileName);
}

void TForm2::Button3Click()
{
    if (job_.Running()) return;
    const QString video = Edit1->text();
    const QString output = Edit2->text();
    if (video.isEmpty() || output.isEmpty()) {
        ShowPlainMessage(QString::fromUtf8(kFillAllFields));
        return;
    }
    // The output may have come into being since it was chosen: never the source itself.
    if (IsSameFile(video, output)) {
        ShowPlainMessage(QString::fromUtf8(kChooseOtherName));
        return;
    }
    if (!IsScriptSafePath(video) || !IsScriptSafePath(output)) {
        ShowPlainMessage(QString::fromUtf8(kUnsafePath));
        return;
    }

    StartToolRendering(job_, Button3, ProgressBar1, VideoTemplate(video), output);
}
