// Video -> WAV (TForm2): writes the audio track of a video into a WAV file, 80 ms late, as
// the renderer's video template does.
#pragma once

#include <QDialog>

#include "widgets/dialogs.h"
#include "widgets/job.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The opening command: empties both fields, then shows the window modally and returns
    // when it is closed. Reset() alone is the first half.
    void OpenModal();
    void Reset();

    // True while "Start" renders (a job on a worker thread); the window stays usable but
    // refuses a second rendering and its closing meanwhile.
    bool Rendering() const { return job_.Running(); }

    QPushButton* Button1;  // "Video"
    QLineEdit* Edit1;      // the video path
    QPushButton* Button2;  // "WAV"
    QLineEdit* Edit2;      // the output path
    QPushButton* Button3;  // "Start"
    QProgressBar* ProgressBar1;  // the renderer's progress, shown while it runs
    TFileDialog OpenDialog1{QStringLiteral("OpenDialog1"), TFileDialog::Kind::Open};
    TFileDialog SaveDialog1{QStringLiteral("SaveDialog1"), TFileDialog::Kind::Save};

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    JobRunner job_{this};  // the rendering; declared last, so it is stopped first
};
