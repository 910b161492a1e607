// Uschnitt: the cut editor window TForm5. The cut and the uncut version side by side, one
// frame each, the track bars that hold the positions and the cut mark, the navigation of
// the three panes, the frame-rate override of the cut version, the cut list with its file and
// the notes beside it (how sure the cut finder was, what the sound says), and preview and
// export.
//
// The window makes the controls, keeps their designer names and holds the pair's records;
// what the controls do is done by parts that each own their state, their controls' behaviour
// and their long work (widgets/job.h): the two frame panes (framepane.h) with the display
// clips, playback (playback.h) with the audio streams, the cut list with its notes
// (cutlistpane.h), the cut search (cutsearch.h), preview and export (mergeexport.h). A part
// that needs another's controls asks that part.
//
// Handlers are slots named after control and event, each connected through the error report
// (widgets/errorreport.h); they forward to the parts and to plain functions of editor/
// (framenav.h, cutlist.h, cutlistfile.h, preview.h, export.h) that tests call too. The
// controls are public for the tests. The window is touched on the user-interface thread only.
//
// Lifecycle: created once, hidden; LoadPair -> exec() -> ReleasePair, any number of times.
// From LoadPair to ReleasePair the panes own the display clips and playback both audio
// streams; the audio output they play on belongs to whoever created the window.
#pragma once

#include <QDialog>
#include <QImage>
#include <QSpinBox>

#include <memory>
#include <string>
#include <vector>

#include "editor/cutlist.h"
#include "editor/mergescript.h"
#include "frames/bridge.h"
#include "probe/tvideo.h"
#include "widgets/dialogs.h"
#include "widgets/job.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class TFrameView;
class TTrackBar;
class FramePane;
class Playback;
class CutListPane;
class CutSearch;
class MergeExport;

namespace audio {
class Output;
}

class TForm5 : public QDialog {
    Q_OBJECT
public:
    // `audio` plays the pair's sound and must outlive the window. Without a sound device
    // (audio.device() false) the window says so once, here; playback then runs silently.
    explicit TForm5(audio::Output& audio, QWidget* parent = nullptr);
    ~TForm5() override;

    // Copies both records, opens both display clips (the cut one first), sizes both
    // pictures, opens both audio streams (unchecked: 0 when a WAV cannot be opened), sets the
    // track bars (maximum = frame count, positions 1, cut mark 1, volumes 10 and 0) and runs
    // TrackBar1Change, TrackBar2Change, TrackBar3Change, TrackBar4Change in this order. The
    // frame-rate list starts again at "Normal", the rate the cut record comes with (its Fps,
    // which the input window sets to the video's own rate): what the list shows is what is
    // used. A video that cannot be opened throws EAviSynthCException with the engine's text
    // after giving back everything this call had opened; the window is then left with no
    // pair loaded (records, track bars and pictures as before the call). A first frame that
    // cannot be drawn gives the clips and streams back the same way before its exception
    // leaves. A pair that is still loaded is released first.
    void LoadPair(const TVideo& cut, const TVideo& uncut);
    // Stops a running cut search, preview or export (its player or renderer ended, nothing
    // partial left), stops the play timers, enables the play buttons, frees both streams and
    // both clips, and empties the cut list. Positions, labels, pictures and records stay as they were.
    // Does nothing when no pair is loaded but empty the list.
    void ReleasePair();

    bool PairLoaded() const;
    // The editor's copies of the records (the cut one's Fps follows the frame-rate list).
    TVideo& CutVideo() { return cut_; }
    TVideo& UncutVideo() { return uncut_; }
    const TVideo& CutVideo() const { return cut_; }
    const TVideo& UncutVideo() const { return uncut_; }
    AVS_Clip* CutClip() const;
    AVS_Clip* UncutClip() const;
    // The cut list ListBox1 mirrors.
    CutList& Cuts();
    const CutList& Cuts() const;

    // Enabled state of the six play and pause buttons from the three timers.
    void UpdatePlayButtons();
    // A stream's play position in whole milliseconds (editor/playtime.h), and moving it
    // there; `stream` is a record's Stream. 0 and nothing for the stream 0.
    int32_t GetPlayPositionMs(uint32_t stream) const;
    void SetPlayPositionMs(uint32_t stream, int32_t ms);
    audio::Output& Audio() const { return audio_; }

    // True while a preview or a WAV export runs.
    bool JobRunning() const;
    // True from a change of the list (or of the pair or its rate) until the notes beside the
    // list tell of the list as it is now: while the notes wait for the list to settle or the
    // sound is being heard.
    bool EntryNotesPending() const;

    // The controls, by designer name.
    QFrame *Panel1, *Panel2, *Panel3, *Panel4, *Panel5;
    TFrameView *Image1, *Image2;
    TTrackBar *TrackBar1, *TrackBar2, *TrackBar3, *TrackBar4;
    QPushButton *Button1, *Button2, *Button7, *Button8, *Button6, *Button5, *Button4;
    QPushButton *Button10, *Button11, *Button16, *Button17, *Button15, *Button14, *Button13;
    QPushButton *Button9, *Button22, *Button27, *Button28, *Button26, *Button25, *Button24;
    QPushButton *Button18, *Button12, *Button29, *Button3, *Button19, *Button33, *Button32, *Button31;
    // "Cuts suchen"; reads "Abbrechen" while the search runs.
    QPushButton* Button34;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    QComboBox* ComboBox1;
    QListWidget* ListBox1;
    QMenu* PopupMenu1;
    QAction* Cutlschen1;
    QTimer *Timer1, *Timer2, *Timer3;
    // Shown in the lower pane while the renderer runs.
    QProgressBar* ProgressBar1;
    // Shown below "Cuts suchen" while the search runs.
    QProgressBar* ProgressBar2;
    // Panel6: the notes, a pane of its own right of the lower pane, level with it. ListBox2,
    // one line per entry of ListBox1 at the height of its line, scrolling and selected with it,
    // read-only: the finder's confidence and the sound's verdict (match/entrynotes.h), its full
    // text as the line's tool tip; Label10 the pane's title; Label11 between them, in
    // ScrollBox1, the selected entry's note in full and a count of the verdicts (all of it also
    // as its tool tip), scrolled to its end.
    QFrame* Panel6;
    QListWidget* ListBox2;
    QLabel *Label10, *Label11;
    QScrollArea* ScrollBox1;
    // Between "Vorschau" and "Speichere WAV": the joins' crossfade in milliseconds for the
    // preview and both exports (MergeOptions; 0 reads "aus", the plain merge), remembered
    // between runs (widgets/remembered.h); Label12 its caption.
    QSpinBox* SpinEdit1;
    QLabel* Label12;
    // Below it: the uncut pieces at the cut track's loudness (editor/loudness.h) for the
    // preview and both exports, remembered between runs; Label13 its caption. When ticked,
    // each of the three commands measures both whole tracks first, as the window's job with
    // its progress in ProgressBar1, and the script it plays or writes carries the gain; the
    // last gain is told in CheckBox1's tool tip.
    QCheckBox* CheckBox1;
    QLabel* Label13;
    TFileDialog OpenDialog1{"OpenDialog1", TFileDialog::Kind::Open};
    TFileDialog SaveDialog1{"SaveDialog1", TFileDialog::Kind::Save};
    TFileDialog SaveDialog2{"SaveDialog2", TFileDialog::Kind::Save};
    TFileDialog SaveDialog3{"SaveDialog3", TFileDialog::Kind::Save};

public slots:
    // Window and frame views.
    void FormCreate();
    void FormShow();
    void TrackBar1Change();
    void TrackBar2Change();
    // Navigation: cut pane, uncut pane, lower pane.
    void Button1Click();
    void Button2Click();
    void Button6Click();
    void Button5Click();
    void Button4Click();
    void Button10Click();
    void Button11Click();
    void Button15Click();
    void Button14Click();
    void Button13Click();
    void Button9Click();
    void Button22Click();
    void Button26Click();
    void Button25Click();
    void Button24Click();
    // Cut mark and frame-rate override.
    void Button18Click();
    void Button12Click();
    void ComboBox1Change();
    // Cut list and its file.
    void Button29Click();
    void ListBox1DblClick();
    void Cutlschen1Click();
    void Button19Click();
    void Button3Click();
    // Proposes the cut list from the two videos' pictures as the search's job; while that
    // runs, a click cancels it. The window stays usable meanwhile.
    void Button34Click();
    // Preview and export.
    void Button31Click();
    void Button33Click();
    void Button32Click();
    // Playback.
    void Button7Click();
    void Button8Click();
    void Button16Click();
    void Button17Click();
    void Button27Click();
    void Button28Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void TrackBar3Change();
    void TrackBar4Change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ShowFirstFrames();  // LoadPair's steps after the clips are open
    // Refuses (with a message) an output path that is one of the pair's input files.
    bool RefuseInputAsOutput(const QString& path);

    audio::Output& audio_;
    TVideo cut_;
    TVideo uncut_;
    // The window's script environment; declared before the panes whose clips it opens, so it
    // outlives them.
    ScriptEnvironment env_;
    // Made once the controls are; each part with a job is stopped (its worker joined) when it
    // goes, before the controls and records it reports to.
    std::unique_ptr<FramePane> cutPane_;
    std::unique_ptr<FramePane> uncutPane_;
    std::unique_ptr<Playback> playback_;
    std::unique_ptr<CutListPane> cutList_;
    std::unique_ptr<CutSearch> search_;
    std::unique_ptr<MergeExport> export_;
};
