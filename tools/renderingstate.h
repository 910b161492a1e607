// While a tool window renders: its busy flag set, the button that starts a rendering
// disabled and its progress bar shown from 0; all undone when the scope ends, however.
#pragma once

#include <QProgressBar>
#include <QWidget>

class RenderingState {
public:
    RenderingState(bool& flag, QWidget* startButton, QProgressBar* bar)
        : flag_(flag), button_(startButton), bar_(bar)
    {
        flag_ = true;
        button_->setEnabled(false);
        bar_->setValue(0);
        bar_->show();
    }
    ~RenderingState()
    {
        bar_->hide();
        flag_ = false;
        button_->setEnabled(true);
    }
    RenderingState(const RenderingState&) = delete;
    RenderingState& operator=(const RenderingState&) = delete;

private:
    bool& flag_;
    QWidget* button_;
    QProgressBar* bar_;
};
