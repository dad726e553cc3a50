/*
 * Runs work on threads and brings its progress and result back to the task's own thread as queued
 * calls. Each Start() takes a new run number that those calls carry, and progress or results whose
 * number no longer equals current_ are dropped. The work's thread never touches current_ or
 * threads_, so they need no lock as long as Start() and Stop() are called on the task's thread.
 */
#include "background_task.h"

#include <utility>

namespace tarvil {

void BackgroundTask::Context::Progress(int percent) const
{
    // told_ starts at -1, so a first figure of 0 is posted too; 41, 41, 42 posts two calls.
    if (told_.exchange(percent) == percent)
        return;
    // Copied out, since this Context lives on the work's thread and may be gone when the queued
    // call runs.
    BackgroundTask *task = &task_;
    const std::uint64_t run = run_;
    QMetaObject::invokeMethod(
        task,
        [task, run, percent] {
            if (run == task->current_)
                emit task->ProgressChanged(percent);
        },
        Qt::QueuedConnection);
}

BackgroundTask::BackgroundTask(QObject *parent) : QObject(parent)
{
}

// The threads stop and are joined here, before QObject drops the calls they
// posted to this task.
BackgroundTask::~BackgroundTask()
{
    // All are asked before any is joined, so that they wind down together.
    for (auto &[run, thread] : threads_)
        thread.request_stop();
    threads_.clear();
}

void BackgroundTask::Start(Work work)
{
    Stop();
    const std::uint64_t run = ++lastRun_;
    current_ = run;
    threads_.emplace(run, std::jthread([this, run, work = std::move(work)](std::stop_token stop) {
        const Context context(*this, run, std::move(stop));
        Finish finish;
        std::exception_ptr error;
        try {
            finish = work(context);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this, run, finish = std::move(finish), error] { Finished(run, finish, error); },
            Qt::QueuedConnection);
    }));
}

void BackgroundTask::Stop()
{
    if (current_ == 0)
        return;
    threads_.at(current_).request_stop();
    current_ = 0;
}

void BackgroundTask::Finished(std::uint64_t run, const Finish &finish, const std::exception_ptr &error)
{
    // Posting this was the thread's last step: the join is at most a moment.
    threads_.erase(run);
    if (run != current_)
        return;
    // Cleared before finish() so that Busy() is already false there and finish() may start new
    // work.
    current_ = 0;
    std::exception_ptr failure = error;
    if (!failure && finish) {
        try {
            finish();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        emit Failed(failure);
    emit Ended();
}

} // namespace tarvil
