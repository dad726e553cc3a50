// tarvil-cipher: the keyed letter-shift cipher over files and pipes, byte for byte.

#include "file_replacer.h"
#include "key_prompt.h"
#include "transform.h"
#include "unique_fd.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kProgram = "tarvil-cipher";
// Large enough that system calls cost nothing next to the bytes, small enough
// to stay in most processors' level 2 cache, where the transform finds the
// piece that read() has just copied and write() finds it transformed.
constexpr std::size_t kPieceSize = std::size_t{256} << 10;
// A key longer than the text a pane holds is a mistake (`--key-file /dev/zero`).
constexpr std::size_t kMostKeyBytes = std::size_t{64} << 20;

enum ExitCode { kSuccess = 0, kFailure = 1, kUsageError = 2 };

constexpr const char *kUsage =
    "Usage: tarvil-cipher [--decrypt] --key-file FILE [INPUT [OUTPUT]]\n"
    "\n"
    "Encrypts (or with --decrypt decrypts) a Windows-1251 text with the keyed\n"
    "letter shift of Tarvil: every Latin and Russian letter moves within its own\n"
    "alphabet by the key's bytes in turn; every other byte passes unchanged.\n"
    "\n"
    "  --decrypt        shift back instead of forward\n"
    "  --key-file FILE  the key is every byte of FILE, nothing trimmed\n"
    "  --help           show this text\n"
    "\n"
    "INPUT defaults to standard input and OUTPUT to standard output; \"-\" names\n"
    "them too, and OUTPUT may be INPUT. /dev/stdout and /dev/fd/N write to that\n"
    "descriptor as it is (`>> log` appends). An existing OUTPUT is replaced only\n"
    "once all of the new text is written, keeping its owner, mode, access list\n"
    "and attributes. Without --key-file the key is asked for on the terminal,\n"
    "unechoed. The key is never taken from the command line or the environment,\n"
    "where other users of the machine could read it; a key file may be a FIFO\n"
    "and holds at most 64 MiB.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a usage\n"
    "error, an empty key or a key file over 64 MiB.\n";

// Ends the program with one line on standard error.
struct Failure {
    ExitCode code;
    std::string message;
};

std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

Failure SystemFailure(const std::string &what, int error)
{
    return {kFailure, what + ": " + std::strerror(error)};
}

struct Options {
    bool decode = false;
    std::optional<std::string> keyFile;
    std::string input = "-";
    std::string output = "-";
};

std::optional<Options> ParseArguments(int argc, char **argv)
{
    Options options;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            operands.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            return std::nullopt;
        } else if (argument == "--decrypt") {
            options.decode = true;
        } else if (argument == "--key-file") {
            if (++i == argc)
                throw Failure{kUsageError, "--key-file needs a file name"};
            options.keyFile = argv[i];
        } else if (argument.starts_with("--key-file=")) {
            options.keyFile = std::string(argument.substr(std::strlen("--key-file=")));
        } else {
            throw Failure{kUsageError, "unknown option " + std::string(argument) + " (see --help)"};
        }
    }
    if (operands.size() > 2)
        throw Failure{kUsageError, "too many file names (see --help)"};
    if (!operands.empty())
        options.input = operands[0];
    if (operands.size() == 2)
        options.output = operands[1];
    return options;
}

// Fills `buffer` as far as the source allows; returns the bytes read, or
// fewer than asked only at the end of the source.
std::size_t ReadPiece(int fd, char *buffer, std::size_t size, const std::string &name)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SystemFailure("cannot read " + name, errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

class InputFile {
public:
    explicit InputFile(const std::string &path)
        : name_(path == "-" ? "standard input" : Quoted(path))
    {
        if (path == "-")
            return;
        owned_.Reset(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (!owned_.IsOpen())
            throw SystemFailure("cannot open " + name_, errno);
        fd_ = owned_.Get();
    }

    int Fd() const { return fd_; }
    std::size_t Read(char *buffer, std::size_t size) { return ReadPiece(fd_, buffer, size, name_); }

private:
    std::string name_;
    tarvil::UniqueFd owned_;
    int fd_ = STDIN_FILENO;
};

// The reader of the output went away (`| head`): the tool ends as quietly as
// cat does, by the signal such a write would have brought.
struct ReaderGone {};

// "-", /dev/stdout, /dev/stderr and /dev/fd/N name a descriptor the shell
// opened for us, to be written as it is: `>> log` appends, a pipe streams.
std::optional<int> InheritedDescriptor(const std::string &path)
{
    if (path == "-" || path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix))
            continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        int fd = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return fd;
    }
    return std::nullopt;
}

// Where the next byte written to `fd` lands: its end when it appends.
off_t WritePosition(int fd, const struct stat &info)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
}

class OutputFile {
public:
    explicit OutputFile(const std::string &path)
        : name_(path == "-" ? "standard output" : Quoted(path))
    {
        if (const std::optional<int> fd = InheritedDescriptor(path)) {
            if (::fcntl(*fd, F_GETFL) < 0)
                throw SystemFailure("cannot create " + name_, errno);
            fd_ = *fd;
            return;
        }
        replacer_ = std::make_unique<tarvil::FileReplacer>(path);
        if (const int error = replacer_->Open())
            throw SystemFailure("cannot create " + name_, error);
    }

    // A descriptor onto the input file itself, ahead of where it is read,
    // would read its own output back without end (`tool in >> in`).
    void CheckNotAheadOf(const InputFile &input) const
    {
        struct stat in {};
        struct stat out {};
        if (replacer_ || ::fstat(input.Fd(), &in) != 0 || ::fstat(fd_, &out) != 0)
            return;
        if (!S_ISREG(out.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
            return;
        if (WritePosition(fd_, out) > ::lseek(input.Fd(), 0, SEEK_CUR))
            throw Failure{kFailure, "cannot write " + name_ + ": it is the input file, written ahead of where it is read"};
    }

    void Write(const char *data, std::size_t size)
    {
        const int error = replacer_ ? replacer_->Write(data, size) : tarvil::WriteAll(fd_, data, size);
        if (error == EPIPE)
            throw ReaderGone{};
        if (error)
            throw SystemFailure("cannot write " + name_, error);
    }

    void Finish()
    {
        const int error = replacer_ ? replacer_->Commit() : FinishDescriptor();
        if (error == 0)
            return;
        Failure failure = SystemFailure("cannot write " + name_, error);
        if (replacer_ && !replacer_->KeptBackup().empty())
            failure.message += "; the old file could not be put back, its copy is " + Quoted(replacer_->KeptBackup());
        throw failure;
    }

private:
    int FinishDescriptor() const
    {
        // A regular file behind the descriptor gets its bytes on disk too;
        // for pipes and terminals fsync has nothing to do and says so.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return errno;
        return 0;
    }

    std::string name_;
    int fd_ = -1;
    std::unique_ptr<tarvil::FileReplacer> replacer_;
};

// Read whole, up to the most text a pane holds; a FIFO or process
// substitution (`--key-file <(pass show mail)`) is welcome.
std::string ReadKeyFile(const std::string &path)
{
    const std::string name = "key file " + Quoted(path);
    const tarvil::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen())
        throw SystemFailure("cannot open " + name, errno);
    std::string key;
    std::vector<char> buffer(64 * 1024);
    while (const std::size_t got = ReadPiece(fd.Get(), buffer.data(), buffer.size(), name)) {
        if (key.size() + got > kMostKeyBytes)
            throw Failure{kUsageError, "the " + name + " is larger than 64 MiB"};
        key.append(buffer.data(), got);
        if (got < buffer.size())
            break;
    }
    return key;
}

std::string ObtainKey(const Options &options)
{
    std::optional<std::string> key;
    if (options.keyFile)
        key = ReadKeyFile(*options.keyFile);
    else
        key = tarvil::PromptKeyOnTerminal("Key: ");
    if (!key)
        throw Failure{kUsageError, "no key: give it with --key-file FILE (there is no terminal to ask on)"};
    if (key->empty())
        throw Failure{kUsageError, "the key is empty"};
    return *key;
}

void Run(const Options &options)
{
    const std::string key = ObtainKey(options);
    InputFile input(options.input);
    OutputFile output(options.output);
    output.CheckNotAheadOf(input);
    tarvil::TextTransformer transformer(key, options.decode);
    std::vector<char> piece(kPieceSize);
    while (const std::size_t got = input.Read(piece.data(), piece.size())) {
        transformer.Transform(piece.data(), piece.data(), got);
        output.Write(piece.data(), got);
        if (got < piece.size())
            break;
    }
    output.Finish();
}

} // namespace

int main(int argc, char **argv)
{
    // Write errors are reported where they happen: a closed pipe downstream
    // (see ReaderGone) and a file size limit (EFBIG) alike.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        const std::optional<Options> options = ParseArguments(argc, argv);
        if (!options) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? kSuccess : kFailure;
        }
        Run(*options);
        return kSuccess;
    } catch (const ReaderGone &) {
        ::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
        return kFailure;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
        return failure.code;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return kFailure;
    }
}
