// A tool window's rendering as a job (widgets/job.h): its start button disabled and its
// progress bar shown from 0 while the renderer runs on a worker thread; when it has ended,
// the bar hidden, the button enabled, and a failure said in plain messages (the system's
// text first when the renderer could not start, then kSaveWavFailed).
#pragma once

#include <QString>

#include <functional>

class JobRunner;
class QProgressBar;
class QWidget;

// False, with nothing started, while `job` runs. `after` runs on the window's thread once
// the rendering is over and the window restored, before any message.
bool StartToolRendering(JobRunner& job, QWidget* startButton, QProgressBar* bar, const QString& expression,
                        const QString& output, std::function<void()> after = {});
