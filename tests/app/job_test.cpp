// The windows' job runner: progress and the end arrive on the window's thread in order, one
// job at a time, a failure reaches the error report after the end, and nothing of a stopped
// job arrives later.
#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apptest.h"
#include "widgets/job.h"

namespace {

using fwtest::App;
using fwtest::Seams;

TEST(JobRunner, ProgressAndEndArriveOnTheWindowsThreadInOrder)
{
    App();
    Seams seams;
    QWidget window;
    JobRunner job(&window);
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<int> seen;
    bool allOnUi = true, ended = false, runningAtEnd = true;
    ASSERT_TRUE(job.Start(
        [](const JobProgress& progress, const std::atomic<bool>&) {
            for (int i = 0; i <= 100; i += 10) progress(i);
        },
        [&](int v) {
            seen.push_back(v);
            allOnUi = allOnUi && std::this_thread::get_id() == ui;
        },
        [&] {
            ended = true;
            runningAtEnd = job.Running();
            allOnUi = allOnUi && std::this_thread::get_id() == ui;
        }));
    EXPECT_TRUE(job.Running());
    // A second job is refused while the first runs.
    EXPECT_FALSE(job.Start([](const JobProgress&, const std::atomic<bool>&) {}, {}, {}));
    ASSERT_TRUE(fwtest::WaitFor([&] { return ended; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_TRUE(allOnUi);
    EXPECT_FALSE(runningAtEnd);
    EXPECT_FALSE(job.Running());
    EXPECT_TRUE(seams.reports.isEmpty());
}

TEST(JobRunner, AFailureIsReportedAfterTheEnd)
{
    App();
    Seams seams;
    QWidget window;
    JobRunner job(&window);
    int reportsAtEnd = -1;
    bool ended = false;
    ASSERT_TRUE(job.Start([](const JobProgress&, const std::atomic<bool>&) { throw std::runtime_error("kaputt"); },
                          {},
                          [&] {
                              ended = true;
                              reportsAtEnd = int(seams.reports.size());
                          }));
    ASSERT_TRUE(fwtest::WaitFor([&] { return !seams.reports.isEmpty(); }));
    EXPECT_TRUE(ended);
    EXPECT_EQ(reportsAtEnd, 0);
    ASSERT_EQ(seams.reports.size(), 1);
    EXPECT_TRUE(seams.reports[0].endsWith("kaputt\n\rFehlertyp: runtime_error\n\rSender: QWidget"))
        << seams.reports[0].toStdString();
}

// Stop cancels the work, waits for it, and drops what it had queued.
TEST(JobRunner, NothingOfAStoppedJobArrives)
{
    App();
    Seams seams;
    QWidget window;
    JobRunner job(&window);
    std::atomic<bool> started{false};
    bool sawCancel = false, progressArrived = false, ended = false;
    ASSERT_TRUE(job.Start(
        [&](const JobProgress& progress, const std::atomic<bool>& cancel) {
            progress(1);
            started = true;
            while (!cancel) std::this_thread::yield();
            sawCancel = true;
        },
        [&](int) { progressArrived = true; }, [&] { ended = true; }));
    while (!started) std::this_thread::yield();
    job.Stop();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(job.Running());
    QCoreApplication::processEvents();
    EXPECT_FALSE(progressArrived);
    EXPECT_FALSE(ended);
    // The runner takes the next job.
    ASSERT_TRUE(job.Start([](const JobProgress&, const std::atomic<bool>&) {}, {}, [&] { ended = true; }));
    ASSERT_TRUE(fwtest::WaitFor([&] { return ended; }));
}

}  // namespace
