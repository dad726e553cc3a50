// tarvil-cipher: the keyed letter-shift cipher over files and pipes, byte for byte.

#include "file_replacer.h"
#include "key_prompt.h"
#include "transform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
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
    "them too. An existing OUTPUT is replaced only once all of the new text is\n"
    "written. Without --key-file the key is asked for on the terminal, unechoed.\n"
    "The key is never taken from the command line or the environment, where\n"
    "other users of the machine could read it.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a usage\n"
    "error or an empty key.\n";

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
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw SystemFailure("cannot open " + name_, errno);
        owned_ = true;
    }
    ~InputFile()
    {
        if (owned_)
            ::close(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    std::size_t Read(char *buffer, std::size_t size) { return ReadPiece(fd_, buffer, size, name_); }

private:
    std::string name_;
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
};

class OutputFile {
public:
    explicit OutputFile(const std::string &path)
        : name_(path == "-" ? "standard output" : Quoted(path))
    {
        if (path == "-")
            return;
        replacer_ = std::make_unique<tarvil::FileReplacer>(path);
        if (const int error = replacer_->Open())
            throw SystemFailure("cannot create " + name_, error);
    }

    void Write(const char *data, std::size_t size)
    {
        const int error = replacer_ ? replacer_->Write(data, size) : tarvil::WriteAll(STDOUT_FILENO, data, size);
        if (error)
            throw SystemFailure("cannot write " + name_, error);
    }

    void Finish()
    {
        const int error = replacer_ ? replacer_->Commit() : FinishStandardOutput();
        if (error)
            throw SystemFailure("cannot write " + name_, error);
    }

private:
    static int FinishStandardOutput()
    {
        // A regular file behind standard output gets its bytes on disk too;
        // for pipes and terminals fsync has nothing to do and says so.
        if (::fsync(STDOUT_FILENO) != 0 && errno != EINVAL && errno != EROFS)
            return errno;
        return 0;
    }

    std::string name_;
    std::unique_ptr<tarvil::FileReplacer> replacer_;
};

std::string ReadKeyFile(const std::string &path)
{
    const std::string name = "key file " + Quoted(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SystemFailure("cannot open " + name, errno);
    std::string key;
    std::vector<char> buffer(64 * 1024);
    try {
        while (const std::size_t got = ReadPiece(fd, buffer.data(), buffer.size(), name)) {
            key.append(buffer.data(), got);
            if (got < buffer.size())
                break;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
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
    // A closed pipe downstream is reported as a failed write, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
    try {
        const std::optional<Options> options = ParseArguments(argc, argv);
        if (!options) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? kSuccess : kFailure;
        }
        Run(*options);
        return kSuccess;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
        return failure.code;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return kFailure;
    }
}
