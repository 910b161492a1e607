// One frame pane of the editor (TForm5): a version's display clip, its frame track bar, the
// picture the clip's frame at the bar's position is drawn into, the position's text, and on
// the cut pane the cut mark (the bar's selection start) and its text.
//
// The pane owns its clip from Take to Release; the track bar owns the position. Every way of
// moving the bar ends in the window's change handler (TrackBar1Change, TrackBar2Change),
// which calls Changed: the texts follow and the frame is drawn, at once, or, while a key is
// held, once the key events that piled up meanwhile are handled (only the latest position is
// drawn). Position, texts and picture stay as they are while no clip is held.
//
// Window thread only. Draw failures (EAviSynthCException with the engine's text) leave
// Changed and SetMax to their caller; a deferred draw's failure goes to the error report,
// naming the window.
#pragma once

#include <QString>

#include "editor/framenav.h"
#include "frames/bridge.h"

class QLabel;
class QWidget;
class TFrameView;
class TTrackBar;

class FramePane {
public:
    // The pane's controls, made by the window: `mark` is null on the uncut pane, which has no
    // cut mark.
    struct Controls {
        TTrackBar* bar;
        TFrameView* view;
        QLabel* position;
        QLabel* mark;
    };
    // `window` holds the controls and runs the deferred draws; `env` opens and draws the
    // clip. Both outlive the pane.
    FramePane(QWidget* window, ScriptEnvironment& env, const Controls& controls);
    FramePane(const FramePane&) = delete;
    FramePane& operator=(const FramePane&) = delete;

    // The display clip of `videoFile` on the pane's environment, not yet the pane's; throws
    // EAviSynthCException with the engine's text.
    AvsClipPtr OpenClip(const QString& videoFile) const;
    // The pane's clip from now on; a deferred draw still waiting is dropped.
    void Take(AvsClipPtr clip);
    // Gives the clip back (a deferred draw is dropped); bar, texts and picture stay.
    void Release();
    bool Loaded() const { return clip_ != nullptr; }
    AVS_Clip* Clip() const { return clip_.get(); }

    // A new black picture of the version's frame size.
    void SizePicture(int width, int height);

    int Position() const;
    int Max() const;
    bool AtEnd() const { return Position() == Max(); }
    // Clamped by the bar; the change handler runs when the position changes.
    void SetPosition(int position);
    // Ignored below the bar's minimum (1); may move the position (and so draw).
    void SetMax(int max);
    // The bar at StepTarget(step, position, maximum), clamped.
    void Step(FrameStep step);

    // The cut mark (cut pane only): the bar's selection start, stored unclamped, and its
    // text "[%.6d]".
    int Mark() const;
    void SetMark(int mark);

    // The change handler's work: "%.6d / %.6d" of position and maximum, the mark's text, and
    // frame position − 1 drawn (see above).
    void Changed();

private:
    void Draw();
    void ShowMark();

    QWidget* window_;
    ScriptEnvironment& env_;
    Controls c_;
    AvsClipPtr clip_;
    bool drawPending_ = false;
};
