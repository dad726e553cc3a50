#include "key_prompt.h"

#include "unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvil {

namespace {

// The signals that end the program at the prompt (Ctrl+C, Ctrl+\, a closed
// terminal, kill), and Ctrl+Z, which stops it: each gives the terminal its
// echo back first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handlers need, set before they are installed.
int gTerminal = -1;
struct termios gSavedSettings {};
struct termios gSilentSettings {};
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];

extern "C" void RestoreEchoAndResignal(int signal)
{
    const int savedErrno = errno;
    ::tcsetattr(gTerminal, TCSANOW, &gSavedSettings);
    // Raised again with the disposition it had before, it takes its course
    // as soon as this handler returns.
    ::sigaction(signal, &gPrevious[signal], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

extern "C" void RestoreEchoAndStop(int signal)
{
    const int savedErrno = errno;
    ::tcsetattr(gTerminal, TCSANOW, &gSavedSettings);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction ours {};
    ::sigaction(signal, &stop, &ours);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal); // stops here until continued
    ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
    ::sigaction(signal, &ours, nullptr);
    ::tcsetattr(gTerminal, TCSANOW, &gSilentSettings);
    errno = savedErrno;
}

void Install(int signal, void (*handler)(int))
{
    ::sigaction(signal, nullptr, &gPrevious[signal]);
    gInstalled[signal] = gPrevious[signal].sa_handler != SIG_IGN;
    if (!gInstalled[signal])
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void Restore(int signal)
{
    if (gInstalled[signal])
        ::sigaction(signal, &gPrevious[signal], nullptr);
}

// Echo off for as long as it lives, and back on however the prompt ends.
class SilentTerminal {
public:
    SilentTerminal(int terminal, const struct termios &settings)
    {
        gTerminal = terminal;
        gSavedSettings = settings;
        gSilentSettings = settings;
        gSilentSettings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        for (const int signal : kEndingSignals)
            Install(signal, RestoreEchoAndResignal);
        Install(SIGTSTP, RestoreEchoAndStop);
        ::tcsetattr(terminal, TCSAFLUSH, &gSilentSettings);
    }
    ~SilentTerminal()
    {
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSavedSettings);
        Restore(SIGTSTP);
        for (const int signal : kEndingSignals)
            Restore(signal);
        gTerminal = -1;
    }
    SilentTerminal(const SilentTerminal &) = delete;
    SilentTerminal &operator=(const SilentTerminal &) = delete;
};

SecretBytes ReadLine(int fd)
{
    SecretBytes line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return line;
        line.push_back(c);
    }
}

void Say(int terminal, const char *text)
{
    // A courtesy: the key can be typed without it.
    if (::write(terminal, text, std::strlen(text)) < 0)
        return;
}

} // namespace

std::optional<SecretBytes> PromptKeyOnTerminal(const char *prompt)
{
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.IsOpen())
        return std::nullopt;
    struct termios settings {};
    if (::tcgetattr(terminal.Get(), &settings) != 0)
        return std::nullopt;
    SecretBytes key;
    {
        const SilentTerminal silent(terminal.Get(), settings);
        Say(terminal.Get(), prompt);
        key = ReadLine(terminal.Get());
    }
    Say(terminal.Get(), "\n");
    return key;
}

} // namespace tarvil
