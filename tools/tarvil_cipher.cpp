// tarvil-cipher: the keyed letter-shift cipher over files and pipes, in
// Windows-1251 byte for byte, or in UTF-8 character for character.

#include "core_dumps.h"
#include "encodings.h"
#include "file_replacer.h"
#include "key_prompt.h"
#include "secret_memory.h"
#include "tarvil_version.h"
#include "transform.h"
#include "unique_fd.h"
#include "utf8_cipher.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <new>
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
    "Usage: tarvil-cipher [--decrypt] [--encoding ENCODING] [--key-file FILE] [INPUT [OUTPUT]]\n"
    "\n"
    "Encrypts (or with --decrypt decrypts) a text with the keyed letter shift of\n"
    "Tarvil: every Latin and Russian letter moves within its own alphabet by the\n"
    "key's bytes in turn; every other character passes unchanged.\n"
    "\n"
    "  -d, --decrypt            shift back instead of forward\n"
    "  -k, --key-file=FILE      the key is the bytes of FILE, less one line break\n"
    "                           at its end (LF or CR LF)\n"
    "  -e, --encoding=ENCODING  the encoding of the text and the key file:\n"
    "                           windows-1251 (the default; also cp1251) or utf-8\n"
    "      --help               show this text\n"
    "      --version            show the version\n"
    "\n"
    "In Windows-1251 every byte is a character. In UTF-8 the letters move as their\n"
    "Windows-1251 bytes would and the key's characters are taken as their\n"
    "Windows-1251 bytes; characters that Windows-1251 lacks pass unchanged in the\n"
    "text and are refused in the key, and input that is not UTF-8 is refused with\n"
    "the offset of its first bad byte. Typed on the terminal, the key is read in\n"
    "the terminal's own encoding (the locale's); where that is not known (the C\n"
    "locale, or one not installed), only ASCII is taken.\n"
    "\n"
    "INPUT defaults to standard input and OUTPUT to standard output; \"-\" names them\n"
    "too, and OUTPUT may be INPUT but not the key file. /dev/fd/N, and any name of\n"
    "what standard output already is (/dev/stdout, or log in `>> log`), write to\n"
    "that descriptor as it is: `>> log` appends. An existing OUTPUT is replaced\n"
    "only once all of the new text is written, keeping its owner, mode, access list\n"
    "and attributes. Without --key-file the key is asked for on the terminal,\n"
    "unechoed. The key is never taken from the command line or the environment,\n"
    "where other users of the machine could read it; a key file may be a FIFO and\n"
    "holds at most 64 MiB.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or the input is\n"
    "not in the encoding given, 2 a usage error, an empty key, a key file over\n"
    "64 MiB or a key that Windows-1251 cannot hold.\n";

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
    tarvil::TextEncoding encoding = tarvil::TextEncoding::Windows1251;
    std::optional<std::string> keyFile;
    std::string input = "-";
    std::string output = "-";
};

enum class Request { kRun, kHelp, kVersion };

// Options as GNU programs take them (getopt_long): anywhere among the file
// names, short ones bundled, long ones abbreviated, "--" ending them.
Request ParseArguments(int argc, char **argv, Options &options)
{
    enum LongOnly { kHelpOption = 256, kVersionOption };
    static const struct option kLongOptions[] = {
        {"decrypt", no_argument, nullptr, 'd'},
        {"key-file", required_argument, nullptr, 'k'},
        {"encoding", required_argument, nullptr, 'e'},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0; // the messages are ours, one line each
    for (int code; (code = ::getopt_long(argc, argv, ":dk:e:", kLongOptions, nullptr)) != -1;) {
        switch (code) {
        case 'd':
            options.decode = true;
            break;
        case 'k':
            options.keyFile = optarg;
            break;
        case 'e':
            if (const std::optional<tarvil::TextEncoding> encoding = tarvil::EncodingFromName(optarg))
                options.encoding = *encoding;
            else
                throw Failure{kUsageError, "unknown encoding '" + std::string(optarg) +
                                               "' (windows-1251 or utf-8; see --help)"};
            break;
        case kHelpOption:
            return Request::kHelp;
        case kVersionOption:
            return Request::kVersion;
        case ':':
            throw Failure{kUsageError, std::string(optopt == 'e' ? "--encoding needs a name" : "--key-file needs a file name")};
        default: {
            const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            throw Failure{kUsageError, "unknown option " + name + " (see --help)"};
        }
        }
    }
    const int operands = argc - optind;
    if (operands > 2)
        throw Failure{kUsageError, "too many file names (see --help)"};
    if (operands >= 1)
        options.input = argv[optind];
    if (operands == 2)
        options.output = argv[optind + 1];
    return Request::kRun;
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
    const std::string &Name() const { return name_; }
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

// The same file, whatever its names.
bool SameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `path` names what the open descriptor `fd` is: the same file, pipe
// or terminal, whatever the spelling (`/dev//stdout`, a link to /dev/stdout,
// /proc/thread-self/fd/1, the name of the file the shell opened).
bool IsDescriptorsFile(const std::string &path, int fd)
{
    struct stat named {};
    struct stat opened {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && SameFile(named, opened);
}

// "-", /dev/fd/N and the like, or any other name of what standard output or
// standard error already is: written through the shell's descriptor.
std::optional<int> OutputDescriptor(const std::string &path)
{
    if (const std::optional<int> fd = InheritedDescriptor(path))
        return fd;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (IsDescriptorsFile(path, fd))
            return fd;
    return std::nullopt;
}

// Where the next byte written to `fd` lands: its end when it appends.
off_t WritePosition(int fd, const struct stat &info)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
}

// Whether two descriptors of a file share one position (`<> in >&0`): moving
// one moves the other.
bool SharePosition(int one, int other, off_t position)
{
    if (::lseek(other, 0, SEEK_CUR) != position || ::lseek(one, position + 1, SEEK_SET) < 0)
        return false;
    const bool shared = ::lseek(other, 0, SEEK_CUR) == position + 1;
    ::lseek(one, position, SEEK_SET);
    return shared;
}

std::string OutputName(const std::string &path)
{
    return path == "-" ? "standard output" : Quoted(path);
}

class OutputFile {
public:
    explicit OutputFile(const std::string &path)
        : name_(OutputName(path))
    {
        if (const std::optional<int> fd = OutputDescriptor(path)) {
            if (::fcntl(*fd, F_GETFL) < 0)
                throw SystemFailure("cannot create " + name_, errno);
            fd_ = *fd;
            return;
        }
        replacer_ = std::make_unique<tarvil::FileReplacer>(path);
        if (const int error = replacer_->Open())
            throw Failure{kFailure, "cannot create " + name_ + ": " + tarvil::ReplaceErrorText(error, path)};
    }

    // A descriptor onto the input file itself, ahead of where it is read,
    // would read its own output back without end (`tool in >> in`); one
    // that shares the input's position writes each piece over the next
    // before it is read (`tool <> in >&0`).
    void CheckNotAheadOf(const InputFile &input) const
    {
        struct stat in {};
        struct stat out {};
        if (replacer_ || ::fstat(input.Fd(), &in) != 0 || ::fstat(fd_, &out) != 0)
            return;
        if (!S_ISREG(out.st_mode) || !SameFile(in, out))
            return;
        const off_t readPosition = ::lseek(input.Fd(), 0, SEEK_CUR);
        if (WritePosition(fd_, out) > readPosition || SharePosition(input.Fd(), fd_, readPosition))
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

    // Copies of the old file that an earlier write, killed while it wrote
    // in place, left beside it.
    std::vector<std::string> LeftBackups() const
    {
        return replacer_ ? replacer_->LeftBackups() : std::vector<std::string>();
    }

    void Finish()
    {
        const int error = replacer_ ? replacer_->Commit() : FinishDescriptor();
        if (error == 0)
            return;
        Failure failure = SystemFailure("cannot write " + name_, error);
        if (replacer_ && !replacer_->KeptBackup().empty())
            failure.message += "; " + tarvil::OldFileKeptText(Quoted(replacer_->KeptBackup()));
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
tarvil::SecretBytes ReadKeyFile(const std::string &path)
{
    const std::string name = "key file " + Quoted(path);
    const tarvil::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen())
        throw SystemFailure("cannot open " + name, errno);
    constexpr std::size_t kPiece = 64 * 1024;
    tarvil::SecretBytes key;
    while (true) {
        const std::size_t size = key.size();
        key.resize(size + kPiece);
        const std::size_t got = ReadPiece(fd.Get(), key.data() + size, kPiece, name);
        key.resize(size + got);
        if (key.size() > kMostKeyBytes)
            throw Failure{kUsageError, "the " + name + " is larger than 64 MiB"};
        if (got < kPiece)
            return key;
    }
}

// A key file's one line break at its end (LF or CR LF) is no part of the
// key, as a line read from it would not hold it; every other byte is.
tarvil::SecretBytes WithoutFinalLineBreak(tarvil::SecretBytes key)
{
    const std::string_view bytes = tarvil::View(key);
    if (bytes.ends_with("\r\n"))
        key.resize(key.size() - 2);
    else if (bytes.ends_with('\n'))
        key.pop_back();
    return key;
}

// A key written in UTF-8 as the Windows-1251 bytes of its characters, as the
// window takes the same key typed into it.
tarvil::SecretBytes Windows1251Key(std::string_view utf8, const std::string &source)
{
    try {
        std::string converted = tarvil::Windows1251FromUtf8(utf8);
        tarvil::SecretBytes key = tarvil::ToSecretBytes(converted);
        tarvil::Wipe(converted);
        return key;
    } catch (const std::runtime_error &error) { // InvalidUtf8Error, UnrepresentableCharacterError
        throw Failure{kUsageError, source + " cannot be a key: " + error.what()};
    }
}

// The locale that the user named for characters: LC_ALL, LC_CTYPE or LANG.
std::string LocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char *value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return "C";
}

// The encoding that the user's locale gives the terminal; nothing when the
// locale is not installed.
std::optional<std::string> TerminalCodeset()
{
    if (::setlocale(LC_CTYPE, "") == nullptr)
        return std::nullopt;
    std::string codeset = ::nl_langinfo(CODESET);
    ::setlocale(LC_CTYPE, "C");
    return codeset;
}

// Text in an encoding that iconv knows, as Windows-1251 bytes; nothing when
// iconv does not know the encoding.
std::optional<tarvil::SecretBytes> Windows1251ByIconv(tarvil::SecretBytes text, const std::string &codeset,
                                                      const std::string &source)
{
    const iconv_t converter = ::iconv_open("WINDOWS-1251", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)))
        return std::nullopt;
    tarvil::SecretBytes converted(text.size() * 4 + 4, '\0');
    char *in = text.data();
    std::size_t inLeft = text.size();
    char *out = converted.data();
    std::size_t outLeft = converted.size();
    const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    ::iconv_close(converter);
    if (done == static_cast<std::size_t>(-1))
        throw Failure{kUsageError, source + " cannot be a key: " +
                                       (error == EILSEQ ? "a character is not in Windows-1251 or not in " + codeset
                                                        : "it ends inside a character of " + codeset)};
    converted.resize(converted.size() - outLeft);
    return converted;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The key typed on the terminal, in the terminal's encoding, as Windows-1251
// bytes: the same key typed in the window gives the same bytes. Where the
// encoding is not known, only ASCII reads the same in every one.
tarvil::SecretBytes KeyFromTerminal(const tarvil::SecretBytes &typed)
{
    const std::string source = "the key typed";
    const std::string hint = "; type it in a UTF-8 locale (such as LC_ALL=C.UTF-8) or give it with --key-file";
    const std::optional<std::string> codeset = TerminalCodeset();
    if (!codeset) {
        if (IsAscii(tarvil::View(typed)))
            return typed;
        throw Failure{kUsageError, source + " cannot be read: the locale " + Quoted(LocaleName()) +
                                       " is not installed, so its characters are not known" + hint};
    }
    if (tarvil::EncodingFromName(*codeset) == tarvil::TextEncoding::Utf8)
        return Windows1251Key(tarvil::View(typed), source);
    if (tarvil::EncodingFromName(*codeset) == tarvil::TextEncoding::Windows1251)
        return typed;
    if (*codeset != "ANSI_X3.4-1968")
        if (std::optional<tarvil::SecretBytes> converted = Windows1251ByIconv(typed, *codeset, source))
            return std::move(*converted);
    if (IsAscii(tarvil::View(typed)))
        return typed;
    throw Failure{kUsageError, source + " cannot be read: the terminal's encoding (" + *codeset + ", locale " +
                                   Quoted(LocaleName()) + ") has no characters beyond ASCII" + hint};
}

tarvil::SecretBytes KeyFromFile(const Options &options)
{
    tarvil::SecretBytes key = WithoutFinalLineBreak(ReadKeyFile(*options.keyFile));
    if (options.encoding == tarvil::TextEncoding::Windows1251)
        return key;
    // A byte order mark is how some editors begin a UTF-8 file, not a character of the key.
    const std::string_view bytes = tarvil::View(key);
    const std::string_view text = bytes.starts_with(tarvil::kUtf8ByteOrderMark)
                                      ? bytes.substr(tarvil::kUtf8ByteOrderMark.size())
                                      : bytes;
    return Windows1251Key(text, "the key file " + Quoted(*options.keyFile));
}

tarvil::SecretBytes ObtainKey(const Options &options)
{
    std::optional<tarvil::SecretBytes> key;
    if (options.keyFile) {
        key = KeyFromFile(options);
    } else {
        key = tarvil::PromptKeyOnTerminal("Key: ");
        if (key)
            key = KeyFromTerminal(*key);
    }
    if (!key)
        throw Failure{kUsageError, "no key: give it with --key-file FILE (there is no terminal to ask on)"};
    if (key->empty())
        throw Failure{kUsageError, "the key is empty"};
    return std::move(*key);
}

void TransformWindows1251(std::string_view key, bool decode, InputFile &input, OutputFile &output)
{
    tarvil::TextTransformer transformer(key, decode);
    std::vector<char> piece(kPieceSize);
    while (const std::size_t got = input.Read(piece.data(), piece.size())) {
        transformer.Transform(piece.data(), piece.data(), got);
        output.Write(piece.data(), got);
        if (got < piece.size())
            break;
    }
}

// Input that is not UTF-8 fails the run before OUTPUT is replaced.
void TransformUtf8(std::string_view key, bool decode, InputFile &input, OutputFile &output)
{
    tarvil::Utf8Transformer transformer(key, decode);
    std::vector<char> piece(kPieceSize);
    try {
        while (const std::size_t got = input.Read(piece.data(), piece.size())) {
            const std::string_view out = transformer.Transform(std::string_view(piece.data(), got));
            output.Write(out.data(), out.size());
            if (got < piece.size())
                break;
        }
        transformer.Finish();
    } catch (const tarvil::InvalidUtf8Error &error) {
        throw Failure{kFailure, "cannot read " + input.Name() + ": " + error.what()};
    }
}

// OUTPUT may not be the key file, by any name: the key's only copy would
// become cipher text (`-k key in key`).
void RefuseKeyFileAsOutput(const Options &options)
{
    struct stat key {};
    if (!options.keyFile || ::stat(options.keyFile->c_str(), &key) != 0 || !S_ISREG(key.st_mode))
        return;
    struct stat output {};
    const std::optional<int> fd = OutputDescriptor(options.output);
    if ((fd ? ::fstat(*fd, &output) : ::stat(options.output.c_str(), &output)) != 0)
        return;
    if (SameFile(output, key))
        throw Failure{kFailure, "cannot write " + OutputName(options.output) + ": it is the key file"};
}

void Run(const Options &options)
{
    const tarvil::SecretBytes key = ObtainKey(options);
    RefuseKeyFileAsOutput(options);
    InputFile input(options.input);
    OutputFile output(options.output);
    output.CheckNotAheadOf(input);
    if (options.encoding == tarvil::TextEncoding::Utf8)
        TransformUtf8(tarvil::View(key), options.decode, input, output);
    else
        TransformWindows1251(tarvil::View(key), options.decode, input, output);
    output.Finish();
    for (const std::string &backup : output.LeftBackups())
        std::fprintf(stderr,
                     "%s: note: an earlier write of %s was cut short; the file as it was before it is kept in %s\n",
                     kProgram, Quoted(options.output).c_str(), Quoted(backup).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    tarvil::KeepMemoryOutOfCoreDumps();
    // Write errors are reported where they happen: a closed pipe downstream
    // (see ReaderGone) and a file size limit (EFBIG) alike.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        Options options;
        switch (ParseArguments(argc, argv, options)) {
        case Request::kHelp:
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? kSuccess : kFailure;
        case Request::kVersion:
            std::printf("%s (tarvil) %s\n"
                        "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n",
                        kProgram, tarvil::kVersion);
            return std::fflush(stdout) == 0 ? kSuccess : kFailure;
        case Request::kRun:
            break;
        }
        Run(options);
        return kSuccess;
    } catch (const ReaderGone &) {
        ::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
        return kFailure;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
        return failure.code;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        return kFailure;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
        return kFailure;
    }
}
