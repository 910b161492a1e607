/*
 * Runs one job at a time on its own thread and hands progress and the end back to the window's
 * thread as queued calls. The window's thread alone touches run_; the worker gets only the cancel
 * flag and its own copies of the callbacks. Either the queued end call or Stop joins the worker
 * and then frees the Run.
 */
#include "widgets/job.h"

#include <QMetaObject>

#include <exception>
#include <utility>

#include "widgets/errorreport.h"

JobRunner::JobRunner(QObject* window) : window_(window) {}

JobRunner::~JobRunner() { Stop(); }

bool JobRunner::Start(std::function<void(const JobProgress&, const std::atomic<bool>&)> work,
                      std::function<void(int)> onProgress, std::function<void()> done)
{
    if (run_) return false;
    run_ = std::make_unique<Run>();
    // Ids only grow: a call left over from job 1 finds id 2, or no run_ at all, and drops out.
    const uint64_t id = run_->id = ++lastId_;
    // The queued calls check that their job is still the current one: a stopped job's calls
    // that were already queued do nothing.
    auto current = [this, id] { return run_ && run_->id == id; };
    JobProgress progress = [this, current, onProgress = std::move(onProgress)](int value) {
        QMetaObject::invokeMethod(
            window_,
            [this, current, onProgress, value] {
                if (current() && onProgress) RunReported(window_, [&] { onProgress(value); });
            },
            Qt::QueuedConnection);
    };
    // The plain pointer stays valid because run_ is reset only after the worker is joined.
    const std::atomic<bool>* cancel = &run_->cancel;
    run_->worker = std::thread([this, current, work = std::move(work), progress = std::move(progress),
                                done = std::move(done), cancel] {
        std::exception_ptr failure;
        try {
            work(progress, *cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            window_,
            [this, current, done, failure] {
                if (!current()) return;
                // The worker has nothing left to do but return.
                run_->worker.join();
                // Cleared before `done` runs, so that `done` can already start the next job.
                run_.reset();
                if (done) RunReported(window_, done);
                if (failure) RunReported(window_, [&] { std::rethrow_exception(failure); });
            },
            Qt::QueuedConnection);
    });
    return true;
}

void JobRunner::Cancel()
{
    if (run_) run_->cancel = true;
}

void JobRunner::Stop()
{
    if (!run_) return;
    run_->cancel = true;
    // Blocks until the work returns, so work that ignores the flag holds up the window's thread.
    // The worker's queued posts don't wait for this thread, so the join can't deadlock on them.
    if (run_->worker.joinable()) run_->worker.join();
    run_.reset();
}
