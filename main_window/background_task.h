#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>

namespace tarvil {

// Runs work on a thread of its own, one piece of work at a time, and tells
// its progress and its end on the thread that started it, through the event
// loop. Starting other work, Stop() or destroying the task stops the work
// under way: it is asked to stop, and whatever it ends with is dropped.
// Destroying the task waits for its threads; the work must look at
// StopRequested() often enough for that to be quick.
class BackgroundTask : public QObject {
    Q_OBJECT

public:
    // What the work sees of the task.
    class Context {
    public:
        bool StopRequested() const noexcept { return stop_.stop_requested(); }
        // How far the work has come, from 0 to 100: told to the starting
        // thread whenever the figure changes.
        void Progress(int percent) const;

    private:
        friend class BackgroundTask;
        Context(BackgroundTask &task, std::uint64_t run, std::stop_token stop) noexcept
            : task_(task), run_(run), stop_(std::move(stop))
        {
        }

        BackgroundTask &task_;
        std::uint64_t run_;
        std::stop_token stop_;
        mutable std::atomic<int> told_{-1};
    };

    // The work runs on the task's thread and gives what is to be done with
    // its result on the starting thread (nothing, for nothing to do); what
    // it throws goes to Failed there instead.
    using Finish = std::function<void()>;
    using Work = std::function<Finish(const Context &)>;

    explicit BackgroundTask(QObject *parent = nullptr);
    ~BackgroundTask() override;

    void Start(Work work);
    void Stop();
    bool Busy() const noexcept { return current_ != 0; }
    // No thread is left, not even one still stopping: nothing more will come.
    bool Idle() const noexcept { return threads_.empty(); }

signals:
    void ProgressChanged(int percent);
    // After the work's Finish has run, or it failed; not after a stop.
    void Ended();
    // The work threw: `error` holds what, to be thrown again by the receiver.
    void Failed(std::exception_ptr error);

private:
    void Finished(std::uint64_t run, const Finish &finish, const std::exception_ptr &error);

    std::uint64_t current_ = 0; // the run under way, 0 for none
    std::uint64_t lastRun_ = 0;
    std::map<std::uint64_t, std::jthread> threads_; // the one under way and those still stopping
};

} // namespace tarvil
