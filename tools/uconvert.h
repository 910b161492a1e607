// Convert WAV (TForm3): converts a WAV file to mono, another sample rate, 8 or 16 bits, or
// from 23.976 to 25 frames per second and back, with or without keeping the pitch.
#pragma once

#include <QDialog>

#include "render/filterchain.h"
#include "widgets/dialogs.h"
#include "widgets/job.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TRadioGroup;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // The opening command: empties the source field, sets every group to its first item,
    // ticks both boxes, then shows the window modally and returns when it is closed.
    // Reset() alone is the first half. "Speichern unter" is enabled exactly while the
    // source field holds a path and no conversion runs.
    void OpenModal();
    void Reset();

    // The choices as the controls show them now.
    ConvertChoices Choices() const;

    // True while a conversion runs (a job on a worker thread); the window stays usable, but
    // a second one cannot start and the window cannot be closed meanwhile.
    bool Rendering() const { return job_.Running(); }

    QPushButton* Button1;       // "Öffnen"
    QLineEdit* Edit1;           // the source path
    TRadioGroup* RadioGroup1;   // "Channels"
    TRadioGroup* RadioGroup3;   // "Bits"
    TRadioGroup* RadioGroup2;   // "Samplerate"
    TRadioGroup* RadioGroup4;   // "Zeit"
    QCheckBox* CheckBox1;       // keep the pitch for "PalSpeedUp"
    QCheckBox* CheckBox2;       // keep the pitch for "PalSpeedDown"
    QPushButton* Button2;       // "Speichern unter"
    QProgressBar* ProgressBar1; // the renderer's progress, shown while it runs
    TFileDialog OpenDialog1{QStringLiteral("OpenDialog1"), TFileDialog::Kind::Open};
    TFileDialog SaveDialog1{QStringLiteral("SaveDialog1"), TFileDialog::Kind::Save};

public slots:
    void Button1Click();
    void Button2Click();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateSaveButton();

    JobRunner job_{this};  // the conversion; declared last, so it is stopped first
};
