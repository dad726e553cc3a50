/*
 * Checks that BackgroundTask hands progress, finish and failures back to the thread that started
 * the work, and drops what comes from work stopped or replaced. HeldWork supplies work that runs
 * until the test lets it go or a stop is requested, so flags settle the timing instead of sleeps.
 * Results arrive while the test turns the event loop, in QSignalSpy::wait or QTRY_VERIFY, so they
 * are checked after that.
 */
#include "background_task.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using tarvil::BackgroundTask;

namespace {

// Work that tells its progress step by step, waits to be stopped or let go,
// so that a test decides when it ends, and tells its last steps.
struct HeldWork {
    std::atomic<bool> letGo{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};

    // The lambda copies the steps and the finish but keeps a pointer to this object, so the
    // HeldWork has to live until its work has ended.
    BackgroundTask::Work Make(std::vector<int> steps, std::function<void()> finish, std::vector<int> lastSteps = {})
    {
        return [=, this](const BackgroundTask::Context &context) -> BackgroundTask::Finish {
            started = true;
            for (const int step : steps)
                context.Progress(step);
            while (!letGo && !context.StopRequested())
                std::this_thread::yield();
            sawStop = context.StopRequested();
            for (const int step : lastSteps)
                context.Progress(step);
            return finish;
        };
    }
};

} // namespace

class BackgroundTaskTest : public QObject {
    Q_OBJECT

private slots:
    void finishRunsOnTheStartingThreadAfterTheProgress();
    void failureIsHandedOver();
    void endsThatNoLongerCountAreDropped_data();
    void endsThatNoLongerCountAreDropped();
    void destroyingStopsAndWaits();
};

void BackgroundTaskTest::finishRunsOnTheStartingThreadAfterTheProgress()
{
    BackgroundTask task;
    QSignalSpy progress(&task, &BackgroundTask::ProgressChanged);
    QSignalSpy ended(&task, &BackgroundTask::Ended);
    HeldWork work;
    QThread *finishedOn = nullptr;
    // The same figure twice is told once.
    task.Start(work.Make({10, 10, 60, 100}, [&] { finishedOn = QThread::currentThread(); }));
    QVERIFY(task.Busy());
    work.letGo = true;
    QVERIFY(ended.wait());
    QCOMPARE(finishedOn, QThread::currentThread());
    QVERIFY(!task.Busy());
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.at(0).at(0).toInt(), 10);
    QCOMPARE(progress.at(2).at(0).toInt(), 100);
    QVERIFY(!work.sawStop);
}

void BackgroundTaskTest::failureIsHandedOver()
{
    BackgroundTask task;
    QSignalSpy ended(&task, &BackgroundTask::Ended);
    QString failure;
    connect(&task, &BackgroundTask::Failed, this, [&](std::exception_ptr error) {
        try {
            // The stored exception can be read only by throwing it again. Ended comes after a
            // failure too, so the test can wait for it here as well.
            std::rethrow_exception(error);
        } catch (const std::runtime_error &caught) {
            failure = QString::fromUtf8(caught.what());
        }
    });
    task.Start([](const BackgroundTask::Context &) -> BackgroundTask::Finish { throw std::runtime_error("no room"); });
    QVERIFY(ended.wait());
    QCOMPARE(failure, QStringLiteral("no room"));

    // A failure of the finish itself goes the same way.
    failure.clear();
    task.Start([](const BackgroundTask::Context &) -> BackgroundTask::Finish {
        // This is thrown later, when the finish is called, and not by the work itself.
        return [] { throw std::runtime_error("cannot show it"); };
    });
    QVERIFY(ended.wait());
    QCOMPARE(failure, QStringLiteral("cannot show it"));
}

void BackgroundTaskTest::endsThatNoLongerCountAreDropped_data()
{
    QTest::addColumn<bool>("startAnother");
    QTest::newRow("stopped") << false;
    QTest::newRow("replaced by other work") << true;
}

// Work that was stopped, or replaced, is asked to stop; its progress and its
// finish never come, even when it ends without looking at the request.
void BackgroundTaskTest::endsThatNoLongerCountAreDropped()
{
    QFETCH(bool, startAnother);

    BackgroundTask task;
    QSignalSpy progress(&task, &BackgroundTask::ProgressChanged);
    QSignalSpy ended(&task, &BackgroundTask::Ended);
    HeldWork first;
    bool firstFinished = false;
    // Step 50 is told after the stop has been seen, so the empty progress spy at the end shows
    // that late figures are dropped.
    task.Start(first.Make({}, [&] { firstFinished = true; }, {50}));
    // Without this wait the stop could come before the work has begun, and running work would go
    // untested.
    QTRY_VERIFY(first.started);
    HeldWork second;
    bool secondFinished = false;
    if (startAnother) {
        task.Start(second.Make({}, [&] { secondFinished = true; }));
        QVERIFY(task.Busy());
    } else {
        task.Stop();
        QVERIFY(!task.Busy());
    }
    // The first work is never let go, so a stop request is its one way out of the loop, also when
    // starting other work is what sends it.
    QTRY_VERIFY(first.sawStop);
    second.letGo = true;
    // Busy is false right after Stop although the thread may still run. Waiting for Idle keeps
    // both HeldWork objects alive until their work is done.
    QTRY_VERIFY(task.Idle());
    QCOMPARE(secondFinished, startAnother);
    QVERIFY(!firstFinished);
    QCOMPARE(ended.size(), startAnother ? 1 : 0);
    QVERIFY(progress.isEmpty());
}

void BackgroundTaskTest::destroyingStopsAndWaits()
{
    auto task = std::make_unique<BackgroundTask>();
    HeldWork work;
    bool finished = false;
    task->Start(work.Make({}, [&] { finished = true; }));
    QTRY_VERIFY(work.started);
    // letGo stays false, so this would hang if the destructor waited without asking for a stop.
    task.reset();
    QVERIFY(work.sawStop); // the thread had ended before the task was gone
    // Gives a finish left in the event queue its chance to run, so that the next check can catch
    // it.
    QCoreApplication::processEvents();
    QVERIFY(!finished);
}

QTEST_GUILESS_MAIN(BackgroundTaskTest)
#include "background_task_test.moc"
