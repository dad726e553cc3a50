#pragma once

#include <csignal>
#include <string>

namespace tarvil {

// While at least one guard lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT first
// remove every file armed with RemovedOnInterrupt and then take the course
// they had before (for most programs, the end of the process, with the same
// status the signal alone gives); a signal that was ignored stays ignored.
// SIGXFSZ is ignored meanwhile, so a file size limit fails a write with EFBIG
// instead of killing the process halfway through a file.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

// A file name that an interrupt removes until it is disarmed. The handler
// only reads memory set aside at start, so arming needs no allocation there.
class RemovedOnInterrupt {
public:
    RemovedOnInterrupt() = default;
    ~RemovedOnInterrupt() { Disarm(); }
    RemovedOnInterrupt(const RemovedOnInterrupt &) = delete;
    RemovedOnInterrupt &operator=(const RemovedOnInterrupt &) = delete;

    // False when the name is too long to keep or every place is taken.
    bool Arm(const std::string &path);
    void Disarm();

private:
    int slot_ = -1;
};

// Holds the four interrupting signals back in this thread while a file is
// between two states that must not be split (named but not yet armed, or
// overwritten but not yet complete); they arrive once it goes.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;

private:
    sigset_t previous_ {};
};

} // namespace tarvil
