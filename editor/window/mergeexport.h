// Preview and export of the merge script in the editor (TForm5): "Vorschau" (Button33),
// "Speichere WAV" (Button32, also FLAC and MKV) and "Speichere AVS" (Button31), with the
// options beside them: the joins' crossfade (SpinEdit1) and the uncut pieces at the cut
// track's loudness (CheckBox1).
//
// The script is written in the click's handler (writing it stamps the list's rates); the
// player or the renderer then runs as the part's job (widgets/job.h), so the window stays
// usable, with its progress in ProgressBar1. While it runs neither Vorschau nor Speichere WAV
// can start again (both are disabled, and a click in code gets a message); Stop ends it (the
// player or renderer is ended, its script and any partial output removed).
//
// With matched levels the job first measures both whole tracks, with copies of the records
// and of the list as the click's script stamped them, and writes the same script again with
// the gain; so the preview plays what "Speichere WAV" writes, and a measurement that fails
// starts nothing. The last gain is added to CheckBox1's tool tip as the part found it.
//
// Failures are messages in German (or EFwError to the error report where a script cannot be
// written at all). Window thread only.
#pragma once

#include <QString>

#include "editor/mergescript.h"
#include "probe/tvideo.h"
#include "widgets/job.h"

class CutListPane;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;
class TFileDialog;
struct LoudnessMatch;

class MergeExport {
public:
    // The part's controls, made by the window: the two buttons it disables while its job
    // runs, the bar, the two options, and the save dialogs of the script and of the track.
    struct Controls {
        QPushButton* preview;
        QPushButton* saveWav;
        QProgressBar* progress;
        QSpinBox* crossfade;
        QCheckBox* matchLevels;
        TFileDialog* scriptDialog;
        TFileDialog* wavDialog;
    };
    // `window` receives the job's calls; the records and the cut list are merged as they are
    // at each click. All outlive the part.
    MergeExport(QWidget* window, const TVideo& cut, const TVideo& uncut, CutListPane& list, const Controls& controls);
    MergeExport(const MergeExport&) = delete;
    MergeExport& operator=(const MergeExport&) = delete;

    void Preview();     // "Vorschau"
    void SaveWav();     // "Speichere WAV"
    void SaveScript();  // "Speichere AVS"

    bool Running() const { return job_.Running(); }
    // Ends the running preview or export and waits for it; the buttons enabled, the bar
    // hidden. Idempotent.
    void Stop();

private:
    // The options beside the buttons, with no gain yet.
    MergeOptions ChosenOptions() const;
    void SetRunning(bool running);
    // Refuses (with a message) an output path that is one of the pair's input files.
    bool RefuseInputAsOutput(const QString& path) const;
    void SaveLevelMatchedScript(const QString& path);
    // A finished measurement: its gain in the option's tool tip, or why it failed in a
    // message (none when it was cancelled).
    void ShowLevelMatch(const LoudnessMatch& m);

    const TVideo& cut_;
    const TVideo& uncut_;
    CutListPane& list_;
    Controls c_;
    // The option's tool tip before any measurement; the last one's result is added to it.
    QString levelHint_;
    // Last: stopped before anything it reports to goes.
    JobRunner job_;
};
