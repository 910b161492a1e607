/*
 * Couples a track bar to a clip: a reported move refreshes the texts and leads to a draw. Position
 * and mark are read from the bar each time, so no copy here can go stale. Changed and its queued
 * draw share drawPending_; clearing it turns the waiting call into a no-op.
 */
#include "editor/window/framepane.h"

#include <QLabel>
#include <QTimer>

#include "editor/window/frameview.h"
#include "editor/window/trackbar.h"
#include "widgets/errorreport.h"

FramePane::FramePane(QWidget* window, ScriptEnvironment& env, const Controls& controls)
    : window_(window), env_(env), c_(controls)
{
}

AvsClipPtr FramePane::OpenClip(const QString& videoFile) const
{
    return AvsClipPtr(OpenDisplayClip(env_.get(), videoFile));
}

void FramePane::Take(AvsClipPtr clip)
{
    clip_ = std::move(clip);
    // The timer call stays queued; it returns without drawing if it still finds the flag down.
    drawPending_ = false;
}

void FramePane::Release()
{
    clip_.reset();
    drawPending_ = false;
}

void FramePane::SizePicture(int width, int height) { c_.view->SetPictureSize(width, height); }

int FramePane::Position() const { return c_.bar->Position(); }
int FramePane::Max() const { return c_.bar->Max(); }
void FramePane::SetPosition(int position) { c_.bar->SetPosition(position); }
void FramePane::SetMax(int max) { c_.bar->SetMax(max); }
void FramePane::Step(FrameStep step) { SetPosition(StepTarget(step, Position(), Max())); }

int FramePane::Mark() const { return c_.bar->SelStart(); }

void FramePane::SetMark(int mark)
{
    c_.bar->SetSelStart(mark);
    ShowMark();
}

void FramePane::ShowMark()
{
    if (!c_.mark) return;
    c_.mark->setText(CutMarkText(Mark()));
    c_.mark->adjustSize();
}

void FramePane::Changed()
{
    c_.position->setText(PositionText(Position(), Max()));
    c_.position->adjustSize();
    ShowMark();
    if (!c_.bar->InAutoRepeatStep()) {
        // This draw already shows the latest position, so a waiting one has nothing left to do.
        drawPending_ = false;
        Draw();
        return;
    }
    // A held key: the key events that piled up while a frame was decoded are all handled
    // before this deferred draw runs, which then shows only the latest position.
    if (drawPending_) return;
    drawPending_ = true;
    QTimer::singleShot(0, window_, [this] {
        if (!drawPending_) return;
        // Lowered before drawing: if Draw throws, later held-key steps can still queue another.
        drawPending_ = false;
        RunReported(window_, [&] { Draw(); });
    });
}

void FramePane::Draw()
{
    if (!clip_) return;
    // Bar positions count from 1, frames from 0: position 1 draws frame 0.
    DrawFrame(env_.get(), clip_.get(), Position() - 1, c_.view->Picture());
    c_.view->Refresh();
}
