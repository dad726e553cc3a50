#pragma once

// Starts a program the way a user's shell would, with the user, umask,
// limits and standard streams a test needs, and tells how it ended.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

inline constexpr uid_t kNobody = 65534;

struct ChildSetup {
    QStringList command; // the program, then its arguments
    bool asNobody = false;
    mode_t umask = 022;
    rlim_t fileSizeLimit = 0; // 0: none
    QString temporaryFolder;  // TMPDIR, when not empty
    QStringList environment;  // "NAME=value" entries beside the test's own
    QString standardInput;    // a file; empty: a pipe that Child::Input() writes
    int inputDescriptor = -1; // standard input, instead of the file or pipe, when set
    QString standardOutput = QStringLiteral("/dev/null");
    QString standardError = QStringLiteral("/dev/null");
    bool appendOutput = false;  // standard output opened as `>>` opens it
    int outputDescriptor = -1;  // standard output, instead of the file, when set
    int extraDescriptor = -1;   // passed on as descriptor 5 when set
    QString terminal;           // a terminal that becomes the controlling one
    bool coreDumps = false;     // the core size as large as allowed, instead of none
    rlim_t memoryLimit = 0;     // the address space in bytes; 0: as the test's
    QString workingFolder;      // the child's, when not empty
};

struct ChildEnd {
    bool signalled = false;
    int code = -1; // the exit code, or the signal
    bool coreDumped = false;
    bool operator==(const ChildEnd &other) const = default;
};

inline ChildEnd Exited(int code) { return {false, code}; }
inline ChildEnd KilledBy(int signal) { return {true, signal}; }

inline char *toString(const ChildEnd &end)
{
    const QByteArray text = QByteArray(end.signalled ? "signal " : "exit ") + QByteArray::number(end.code) +
                            (end.coreDumped ? " (core dumped)" : "");
    return qstrdup(text.constData());
}

class Child {
public:
    // Nothing that allocates runs between fork() and exec(): the test's
    // other threads may hold the allocator's lock.
    bool Start(const ChildSetup &setup)
    {
        std::vector<QByteArray> strings;
        for (const QString &part : setup.command)
            strings.push_back(QFile::encodeName(part));
        std::vector<char *> argv;
        for (QByteArray &part : strings)
            argv.push_back(part.data());
        argv.push_back(nullptr);

        std::vector<QByteArray> environment;
        for (char **entry = environ; *entry != nullptr; ++entry)
            if (!QByteArray(*entry).startsWith("TMPDIR="))
                environment.emplace_back(*entry);
        if (!setup.temporaryFolder.isEmpty())
            environment.push_back("TMPDIR=" + QFile::encodeName(setup.temporaryFolder));
        for (const QString &entry : setup.environment)
            environment.push_back(QFile::encodeName(entry));
        std::vector<char *> envp;
        for (QByteArray &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const QByteArray input = QFile::encodeName(setup.standardInput);
        const QByteArray output = QFile::encodeName(setup.standardOutput);
        const QByteArray error = QFile::encodeName(setup.standardError);
        const QByteArray terminal = QFile::encodeName(setup.terminal);
        const QByteArray workingFolder = QFile::encodeName(setup.workingFolder);
        const int outputFlags = O_WRONLY | O_CREAT | (setup.appendOutput ? O_APPEND : O_TRUNC);
        int pipeEnds[2] = {-1, -1};
        const bool inputPipe = input.isEmpty() && setup.inputDescriptor < 0;
        if (inputPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return false;

        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            if (!terminal.isEmpty()) {
                const int tty = ::open(terminal.constData(), O_RDWR);
                if (tty < 0)
                    ::_exit(126);
                ::close(tty); // it stays the controlling terminal
            }
            const int in = setup.inputDescriptor >= 0 ? ::dup(setup.inputDescriptor)
                           : inputPipe                ? pipeEnds[0]
                                                      : ::open(input.constData(), O_RDONLY);
            const int out = setup.outputDescriptor >= 0 ? ::dup(setup.outputDescriptor)
                                                        : ::open(output.constData(), outputFlags, 0644);
            const int err = ::open(error.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            for (const int fd : {in, out, err})
                if (fd > 2)
                    ::close(fd);
            if (setup.extraDescriptor >= 0 && ::dup2(setup.extraDescriptor, 5) < 0)
                ::_exit(126);
            if (setup.extraDescriptor == 5) // dup2() onto itself keeps close-on-exec
                ::fcntl(5, F_SETFD, 0);
            // A user's shell starts a program with no signal held or ignored.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
                ::sigaction(signal, &byDefault, nullptr);
            ::umask(setup.umask);
            struct rlimit core {0, 0};
            if (setup.coreDumps) {
                ::getrlimit(RLIMIT_CORE, &core);
                core.rlim_cur = core.rlim_max;
            }
            ::setrlimit(RLIMIT_CORE, &core);
            if (!workingFolder.isEmpty() && ::chdir(workingFolder.constData()) != 0)
                ::_exit(126);
            if (setup.memoryLimit != 0) {
                const struct rlimit limit {setup.memoryLimit, setup.memoryLimit};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (setup.fileSizeLimit != 0) {
                const struct rlimit limit {setup.fileSizeLimit, setup.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (setup.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        input_ = pipeEnds[1];
        return pid_ > 0;
    }

    ~Child()
    {
        CloseInput();
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }

    pid_t Pid() const { return pid_; }

    bool Input(const QByteArray &bytes)
    {
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(input_, data, static_cast<std::size_t>(left));
            if (written <= 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }

    void CloseInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    ChildEnd Wait()
    {
        CloseInput();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        if (WIFSIGNALED(status))
            return {true, WTERMSIG(status), WCOREDUMP(status) != 0};
        return Exited(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
};

// Whether this machine writes cores at all: a program that does nothing
// against it, quit with SIGQUIT where cores are allowed, leaves one.
inline bool MachineWritesCores(const QString &folder, bool asNobody = false)
{
    ChildSetup setup;
    setup.command = {QStringLiteral("/bin/sleep"), QStringLiteral("600")};
    setup.coreDumps = true;
    setup.workingFolder = folder;
    setup.asNobody = asNobody;
    Child sleeper;
    if (!sleeper.Start(setup))
        return false;
    // Quit only once it runs sleep: before that it is a copy of the test.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(sleeper.Pid()));
    const bool started = QTest::qWaitFor(
        [&] {
            comm.open(QIODevice::ReadOnly);
            const bool sleeping = comm.readAll() == "sleep\n";
            comm.close();
            return sleeping;
        },
        60'000);
    ::kill(sleeper.Pid(), SIGQUIT);
    return sleeper.Wait().coreDumped && started;
}

// Runs the program to its end with standard input from a file.
inline ChildEnd RunChild(const ChildSetup &setup)
{
    Child child;
    if (!child.Start(setup))
        return {};
    return child.Wait();
}
