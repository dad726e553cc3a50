#include "key_prompt.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvil {

namespace {

// The terminal's settings while echo is off, so that Ctrl+C does not leave
// the user's terminal silent.
int gTerminal = -1;
struct termios gSavedSettings {};

extern "C" void RestoreEchoAndDie(int signal)
{
    ::tcsetattr(gTerminal, TCSAFLUSH, &gSavedSettings);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return line;
        line += c;
    }
}

} // namespace

std::optional<std::string> PromptKeyOnTerminal(const char *prompt)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return std::nullopt;
    struct termios settings {};
    if (::tcgetattr(terminal, &settings) != 0) {
        ::close(terminal);
        return std::nullopt;
    }
    gTerminal = terminal;
    gSavedSettings = settings;
    const auto oldInterrupt = ::signal(SIGINT, RestoreEchoAndDie);
    const auto oldTerminate = ::signal(SIGTERM, RestoreEchoAndDie);

    struct termios silent = settings;
    silent.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    ::tcsetattr(terminal, TCSAFLUSH, &silent);
    if (::write(terminal, prompt, std::strlen(prompt)) < 0) {
        // The prompt is a courtesy; the key can be typed without it.
    }
    std::string key = ReadLine(terminal);
    ::tcsetattr(terminal, TCSAFLUSH, &settings);
    if (::write(terminal, "\n", 1) < 0) {
        // Same as above.
    }

    ::signal(SIGINT, oldInterrupt);
    ::signal(SIGTERM, oldTerminate);
    gTerminal = -1;
    ::close(terminal);
    return key;
}

} // namespace tarvil
