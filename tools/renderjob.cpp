/*
 * Runs the renderer as a job for a tool window and keeps the start button and progress bar in step
 * with it. The outcome travels from the job to the finishing callback, which restores the
 * controls, calls `after` and only then reports a failure.
 */
#include "tools/renderjob.h"

#include <QProgressBar>
#include <QWidget>

#include <memory>

#include "base/reasons.h"
#include "render/renderer.h"
#include "tools/toolmessages.h"
#include "widgets/job.h"
#include "widgets/messages.h"

bool StartToolRendering(JobRunner& job, QWidget* startButton, QProgressBar* bar, const QString& expression,
                        const QString& output, std::function<void()> after)
{
    if (job.Running()) return false;
    struct Result {
        bool ok = false;
        bool notStarted = false;
        QString error;
        RenderFailure failure;
    };
    // Both callbacks hold a share, because they can run after this function has returned.
    auto result = std::make_shared<Result>();
    const bool started = job.Start(
        [expression, output, result](const JobProgress& progress, const std::atomic<bool>& cancel) {
            result->ok = RunRenderer(expression, output, progress, &result->error, &cancel, &result->notStarted,
                                     &result->failure);
        },
        [bar](int percent) { bar->setValue(percent); },
        [startButton, bar, result, after] {
            bar->hide();
            startButton->setEnabled(true);
            if (after) after();
            // A renderer that did not start gives two messages, the system's reason and then the
            // failed save.
            if (result->ok) return;
            // A renderer that cannot start is named with the system's reason, in German.
            if (result->notStarted) ShowPlainMessage(SystemReasonText(result->failure.systemError));
            // A rendering that wrote nothing is said so, rather than passing in silence.
            ShowPlainMessage(QString::fromUtf8(kSaveWavFailed));
        });
    // A refused start leaves the button and bar untouched.
    if (!started) return false;
    startButton->setEnabled(false);
    bar->setValue(0);
    bar->show();
    return true;
}
