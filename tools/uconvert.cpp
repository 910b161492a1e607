/*
 * Runs the dialog that converts a WAV file by the choices set in its radio groups and check boxes.
 * Opening a source fills the read-only field and enables the save button, which both asks for the
 * output name and starts the work. At that point the controls are read once, turned into a filter
 * chain and a renderer expression, and handed to the job. UpdateSaveButton derives the button's
 * state from the source field and job_, so it has to run after either changes.
 */
#include "tools/uconvert.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "render/renderer.h"
#include "tools/radiogroup.h"
#include "tools/renderjob.h"
#include "tools/toolmessages.h"
#include "widgets/errorreport.h"
#include "widgets/fixedwindow.h"
#include "widgets/messages.h"
#include "widgets/windowkeys.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Convert WAV"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetFixedClientSize(this, 510, 334);

    const QString wavHint = QStringLiteral("Unterstützt werden nur *.WAV Dateien");
    Button1 = new QPushButton(QStringLiteral("Öffnen"), this);
    Button1->setGeometry(8, 12, 65, 25);
    Button1->setToolTip(wavHint);
    Button1->setAutoDefault(false);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(79, 14, 420, 21);
    Edit1->setReadOnly(true);

    const QString unchanged = QStringLiteral("Nichts ändern");
    RadioGroup1 = new TRadioGroup(QStringLiteral("Channels"), {unchanged, QStringLiteral("Mono"), QStringLiteral("Stereo")}, this);
    RadioGroup1->setGeometry(79, 60, 105, 97);
    RadioGroup3 = new TRadioGroup(QStringLiteral("Bits"), {unchanged, QStringLiteral("8 Bit"), QStringLiteral("16 Bit")}, this);
    RadioGroup3->setGeometry(199, 60, 101, 97);
    RadioGroup2 = new TRadioGroup(QStringLiteral("Samplerate"),
                                  {unchanged, QStringLiteral("22050"), QStringLiteral("44100"), QStringLiteral("48000")}, this);
    RadioGroup2->setGeometry(315, 60, 105, 97);
    RadioGroup4 = new TRadioGroup(QStringLiteral("Zeit"),
                                  {unchanged, QStringLiteral("PalSpeedUp"), QStringLiteral("PalSpeedDown")}, this);
    RadioGroup4->setGeometry(79, 172, 341, 105);
    // The two boxes stand on the window, each on the line of the item it belongs to
    // (window tops 220 and 248): the items sit at the same tops inside the group.
    RadioGroup4->SetItemTops({20, 220 - 172, 248 - 172});

    CheckBox1 = new QCheckBox(QStringLiteral("Tonhöhe beibehalten"), this);
    CheckBox1->setGeometry(187, 220, 125, 17);
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Tonhöhe beibehalten"), this);
    CheckBox2->setGeometry(187, 248, 125, 17);
    CheckBox2->setChecked(true);
    // Both boxes are children of the window, not of the group, yet lie inside its rectangle (172
    // to 277 down); they must be stacked above it to stay visible and clickable.
    CheckBox1->raise();
    CheckBox2->raise();

    Button2 = new QPushButton(QStringLiteral("Speichern unter"), this);
    Button2->setGeometry(206, 296, 94, 25);
    Button2->setToolTip(wavHint);
    Button2->setAutoDefault(false);
    Button2->setEnabled(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(312, 300, 187, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    OpenDialog1.Filter = QStringLiteral("wav|*.wav");
    OpenDialog1.FileMustExist = true;
    OpenDialog1.PathMustExist = true;
    OpenDialog1.Parent = this;
    SaveDialog1.Filter = QStringLiteral("wav|*.wav");
    SaveDialog1.PathMustExist = true;
    SaveDialog1.Parent = this;

    ConnectReported(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    ConnectReported(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    // No button closes the window: its close box does, Escape does not.
    InstallWindowKeys(this, false);
}

void TForm3::Reset()
{
    Edit1->clear();
    RadioGroup1->SetItemIndex(0);
    RadioGroup2->SetItemIndex(0);
    RadioGroup3->SetItemIndex(0);
    RadioGroup4->SetItemIndex(0);
    CheckBox1->setChecked(true);
    CheckBox2->setChecked(true);
    // Clearing the field from code runs no handler of this window, so the button is brought into
    // line here.
    UpdateSaveButton();
}

void TForm3::OpenModal()
{
    Reset();
    exec();
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

void TForm3::reject()
{
    if (job_.Running()) return;
    QDialog::reject();
}

// Each number is the chosen item's position in its group, 0 being "Nichts ändern": with "44100"
// picked, sampleRate is 2. Reordering the items in the constructor would therefore change what
// BuildFilterChain is told.
ConvertChoices TForm3::Choices() const
{
    ConvertChoices c;
    c.channels = RadioGroup1->ItemIndex();
    c.sampleRate = RadioGroup2->ItemIndex();
    c.time = RadioGroup4->ItemIndex();
    c.bits = RadioGroup3->ItemIndex();
    c.keepPitchUp = CheckBox1->isChecked();
    c.keepPitchDown = CheckBox2->isChecked();
    return c;
}

void TForm3::UpdateSaveButton() { Button2->setEnabled(!job_.Running() && !Edit1->text().isEmpty()); }

void TForm3::Button1Click()
{
    if (!OpenDialog1.Execute()) return;
    Edit1->setText(OpenDialog1.FileName);
    // A source can also be picked during a conversion; the button then stays disabled until the
    // job has ended.
    UpdateSaveButton();
}

void TForm3::Button2Click()
{
    const QString source = Edit1->text();
    if (job_.Running() || source.isEmpty()) return;
    if (!SaveDialog1.Execute()) return;
    const QString output = SaveDialog1.FileName;
    // An existing name (the source among them, however it is written) is never written over.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink() || IsSameFile(source, output)) {
        ShowPlainMessage(QString::fromUtf8(kChooseOtherName));
        return;
    }
    if (!IsScriptSafePath(source) || !IsScriptSafePath(output)) {
        ShowPlainMessage(QString::fromUtf8(kUnsafePath));
        return;
    }
    // Built on the window's thread, as the worker may not touch widgets; choices changed
    // afterwards do not affect the running conversion.
    const QString expression = WavTemplate(source, BuildFilterChain(Choices()));
    // The last argument runs when the job no longer counts as running, so UpdateSaveButton then
    // goes by the source field alone.
    StartToolRendering(job_, Button2, ProgressBar1, expression, output, [this] { UpdateSaveButton(); });
}
