// The input window (TForm1), the program's main window: the four inputs of a job are loaded
// and inspected here, "Weiter" checks them and opens the cut editor with both versions.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <deque>
#include <utility>

#include "editor/jobcheck.h"
#include "frames/videoinfo.h"
#include "probe/tvideo.h"
#include "widgets/dialogs.h"
#include "widgets/job.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TForm2;
class TForm3;
class TForm4;
class TForm5;

// The four inputs, by the slot they are loaded into.
enum class InputSlot { CutVideo, UncutVideo, CutAudio, UncutAudio };

// Messages of the window (the job's own, kVideoTwice, kAudioTwice and kFormatMismatch, are
// in editor/jobcheck.h with CheckJob, which "Weiter" runs).
inline const char* const kVideoUnsupported = "VideoFormat (Codec) wird nicht unterstützt!";
// A video whose pictures can be read but whose frame rate cannot (a recording cut short
// after its first picture, in a container that declares no rate).
inline const char* const kVideoNoFrameRate = "Die Bildrate (FPS) des Videos kann nicht gelesen werden!";
inline const char* const kAudioUnreadable = "Audio-Datei (*.wav) kann nicht gelesen werden!";

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window hidden and runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);

    // The other windows the menu and "Weiter" open; none is owned here. Until set, their
    // commands do nothing.
    void SetWindows(TForm2* videoToWav, TForm3* convertWav, TForm4* about, TForm5* editor);

    // The load path of the four buttons after their dialog: the duplicate test, the
    // inspection into the slot's record and summary, the name box, the failure message.
    // The command line fills the slots through it. A WAV is inspected at once. A video's
    // inspection builds its index on the first open (a pass through the whole file), so it
    // runs as the window's job (widgets/job.h): the bar shows its progress, the window keeps
    // painting but takes no other command, and the result arrives later. A load asked for
    // while a video is inspected waits its turn. Each load ends with loadFinished(slot,
    // loaded), for a WAV or a refusal before LoadFile returns.
    void LoadFile(InputSlot slot, const QString& path);
    // True while a video is inspected or loads wait their turn.
    bool Loading() const { return job_.Running() || !pendingLoads_.empty(); }

    TVideo Cut;    // the cut version; filled only by the inspections
    TVideo Uncut;  // the uncut version

    QWidget* Client;
    QGroupBox* GroupBox1;  // "Cut Video"
    QGroupBox* GroupBox2;  // "Uncut Video"
    QGroupBox* GroupBox3;  // "Cut Audio"
    QGroupBox* GroupBox4;  // "Uncut Audio"
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;  // "Weiter"
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QPlainTextEdit* Memo3;
    QPlainTextEdit* Memo4;
    QProgressBar* ProgressBar1;  // shown while a video's index is built
    QAction* Beenden1;
    QAction* VideoWAV1;
    QAction* ConvertWAV1;
    QAction* Info1;
    TFileDialog OpenDialog1{QStringLiteral("OpenDialog1"), TFileDialog::Kind::Open};
    TFileDialog OpenDialog2{QStringLiteral("OpenDialog2"), TFileDialog::Kind::Open};

    // The summary box's lines.
    static QStringList Lines(const QPlainTextEdit* memo);

signals:
    // The window was closed: the program ends.
    void closed();
    // A load of LoadFile is over; `loaded` tells whether the file is now in its slot.
    void loadFinished(InputSlot slot, bool loaded);

public slots:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Beenden1Click();
    void VideoWAV1Click();
    void ConvertWAV1Click();
    void Info1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadWithDialog(InputSlot slot);
    void OpenEditor();
    // Starts the loads that wait, in order, until one has to run as a job.
    void NextLoads();
    void StartLoad(InputSlot slot, const QString& path);
    // The end of a load: the summary, the name box, the failure message, the signal.
    void FinishLoad(InputSlot slot, const QString& path, bool ok, VideoInfoFailure failure, const QStringList& before,
                    const QStringList& lines);

    TForm2* form2_ = nullptr;
    TForm3* form3_ = nullptr;
    TForm4* form4_ = nullptr;
    TForm5* form5_ = nullptr;
    bool centred_ = false;
    std::deque<std::pair<InputSlot, QString>> pendingLoads_;
    JobRunner job_{this};  // a video's inspection; declared last, so it is stopped first
};
