#pragma once

// A loader for the main window that reads files with LoadTextFile but, while
// the gate is closed, holds each load after its first piece until the gate
// opens or the window stops the load: a test acts while a load is under way.

#include "main_form.h"
#include "text_file.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class LoadGate {
public:
    tarvil::TMainForm::TextLoader Loader()
    {
        return [this](const std::string &path, tarvil::EncodingChoice choice, const tarvil::LoadProgress &progress) {
            return tarvil::LoadTextFile(path, choice, [this, &progress](std::size_t read, std::size_t size) {
                return progress(read, size) && Pass(progress, read, size);
            });
        };
    }

    // Open, with no stop counted.
    void Reset()
    {
        Open();
        const std::lock_guard lock(mutex_);
        stopped_ = 0;
    }

    void Close()
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }

    void Open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    // Whether a load is held at the gate now; waits up to `timeout` for one.
    bool LoadHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return held_ > 0; });
    }

    // How many loads the window stopped while they were held.
    int Stopped()
    {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    // Waits while the gate is closed, asking the window now and then whether
    // the load is to stop; false once it is.
    bool Pass(const tarvil::LoadProgress &progress, std::size_t read, std::size_t size)
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        bool go = true;
        while (!open_ && go) {
            changed_.wait_for(lock, std::chrono::milliseconds(5));
            lock.unlock();
            go = progress(read, size);
            lock.lock();
        }
        --held_;
        if (!go)
            ++stopped_;
        return go;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int held_ = 0;
    int stopped_ = 0;
};
