#include "interrupt_guard.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace tarvil {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A slot goes free -> filling -> armed -> free; the handler takes it from
// armed to removing, and it stays so, since the process is ending.
enum SlotState : int { kFree, kFilling, kArmed, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

// A replacer holds at most a temporary file and a backup at once.
constexpr int kSlotCount = 8;
Slot gSlots[kSlotCount];

std::mutex gGuardMutex;
int gGuardCount = 0;
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];
struct sigaction gPreviousFileSize;

sigset_t InterruptSet()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : kInterrupts)
        ::sigaddset(&set, signal);
    return set;
}

extern "C" void RemoveFilesAndResignal(int signal)
{
    const int savedErrno = errno;
    for (Slot &slot : gSlots) {
        int armed = kArmed;
        if (slot.state.compare_exchange_strong(armed, kRemoving))
            ::unlink(slot.path);
    }
    // The signal is blocked while its handler runs: raised again here, it
    // reaches the disposition it had before as soon as the handler returns.
    ::sigaction(signal, &gPrevious[signal], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void InstallHandlers()
{
    struct sigaction action {};
    action.sa_handler = RemoveFilesAndResignal;
    action.sa_mask = InterruptSet();
    action.sa_flags = SA_RESTART;
    for (const int signal : kInterrupts) {
        ::sigaction(signal, nullptr, &gPrevious[signal]);
        gInstalled[signal] = gPrevious[signal].sa_handler != SIG_IGN;
        if (gInstalled[signal])
            ::sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &gPreviousFileSize);
}

void RestoreHandlers()
{
    for (const int signal : kInterrupts)
        if (gInstalled[signal])
            ::sigaction(signal, &gPrevious[signal], nullptr);
    ::sigaction(SIGXFSZ, &gPreviousFileSize, nullptr);
}

} // namespace

InterruptGuard::InterruptGuard()
{
    const std::lock_guard lock(gGuardMutex);
    if (gGuardCount++ == 0)
        InstallHandlers();
}

InterruptGuard::~InterruptGuard()
{
    const std::lock_guard lock(gGuardMutex);
    if (--gGuardCount == 0)
        RestoreHandlers();
}

bool RemovedOnInterrupt::Arm(const std::string &path)
{
    Disarm();
    if (path.size() >= PATH_MAX)
        return false;
    for (int index = 0; index < kSlotCount; ++index) {
        Slot &slot = gSlots[index];
        int free = kFree;
        if (!slot.state.compare_exchange_strong(free, kFilling))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kArmed);
        slot_ = index;
        return true;
    }
    return false;
}

void RemovedOnInterrupt::Disarm()
{
    if (slot_ < 0)
        return;
    int armed = kArmed;
    gSlots[slot_].state.compare_exchange_strong(armed, kFree);
    slot_ = -1;
}

InterruptsHeld::InterruptsHeld()
{
    const sigset_t interrupts = InterruptSet();
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

InterruptsHeld::~InterruptsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace tarvil
