// A window's long work as a job: rendering, preview, extraction, conversion, indexing. The
// work runs on a worker thread that touches no widget and no member of the window; its
// progress and its end are posted to the window's thread as queued calls and run there
// through the error report. The window stays responsive meanwhile; no event loop runs below
// it. One job at a time per runner.
//
//   job_.Start([r](const JobProgress& progress, const std::atomic<bool>& cancel) { r->ok = Work(progress, &cancel); },
//              [this](int percent) { ProgressBar1->setValue(percent); },
//              [this, r] { ShowResult(*r); });
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Called by the work, on its thread, with whole percents (or any count the window shows).
using JobProgress = std::function<void(int)>;

class JobRunner {
public:
    // `window` receives the queued calls and is named as the sender in the error report; it
    // must outlive the runner (the runner is one of its members).
    explicit JobRunner(QObject* window);
    // Stop().
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // True from Start until the job's end is handled (just before `done` runs) or Stop.
    // Window thread only.
    bool Running() const { return run_ != nullptr; }

    // Starts `work` on a worker thread; false, with nothing started, while a job runs. Each
    // value the work passes to its progress function reaches `onProgress` on the window's
    // thread, in order. When the work has returned, `done` runs on the window's thread;
    // a failure the work throws is then shown with the error report, after `done`. Nothing
    // of a job arrives after Stop. All three run through the error report.
    bool Start(std::function<void(const JobProgress& progress, const std::atomic<bool>& cancel)> work,
               std::function<void(int)> onProgress, std::function<void()> done);

    // Asks the running job to end early (its `cancel` flag); its `done` still arrives.
    void Cancel();

    // Cancels the running job and waits for its worker to end; neither its progress nor its
    // `done` arrives afterwards. Idempotent. Window thread only.
    void Stop();

private:
    struct Run {
        std::atomic<bool> cancel{false};
        std::thread worker;
        uint64_t id = 0;
    };

    QObject* window_;
    std::unique_ptr<Run> run_;  // window thread only
    uint64_t lastId_ = 0;       // window thread only
};
