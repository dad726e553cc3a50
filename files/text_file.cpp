#include "text_file.h"

#include "blank_bytes.h"
#include "file_replacer.h"
#include "line_breaks.h"
#include "page_warmer.h"
#include "unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvil {

namespace {

constexpr std::size_t kReadPieceSize = std::size_t{1} << 20;
constexpr std::size_t kWritePieceSize = std::size_t{4} << 20;
constexpr const char *kWriteError = "Stream write error";
constexpr const char *kNotAFile = "Not a regular file";

std::string AbsolutePath(const std::string &path)
{
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.string();
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

[[noreturn]] void FailToOpen(const std::string &path, const std::string &reason)
{
    throw TextFileError(FileErrorMessage("Cannot open file", path, reason));
}

// Closes the file however the loading ends, a refusal included.
class ReadOnlyFile {
public:
    ReadOnlyFile(const std::string &path, const LoadProgress &progress)
        // O_NONBLOCK: a FIFO or a terminal must never hold the program up.
        : progress_(progress)
        , fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
        if (!fd_.IsOpen())
            FailToOpen(path, SystemText(errno));
        struct stat info {};
        if (::fstat(fd_.Get(), &info) != 0)
            FailToOpen(path, SystemText(errno));
        if (S_ISDIR(info.st_mode))
            FailToOpen(path, SystemText(EISDIR));
        if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode))
            FailToOpen(path, kNotAFile);
        regular_ = S_ISREG(info.st_mode);
        if (regular_)
            sizeHint_ = static_cast<std::size_t>(info.st_size);
    }

    // What the file's size was when opened, 0 for a device; reserving
    // this much spares the copies of a text growing step by step.
    std::size_t SizeHint(std::size_t atMost) const { return std::min(sizeHint_, atMost); }

    // How much to read at a time: a small file whole, with a byte more to
    // find its end, so that it costs no 1 MiB buffer; never so little that
    // a file growing as it is read goes a few bytes a read.
    std::size_t PieceSize() const
    {
        constexpr std::size_t kSmallestPiece = 64 * 1024;
        return regular_ ? std::clamp(sizeHint_ + 1, kSmallestPiece, kReadPieceSize) : kReadPieceSize;
    }

    // Whether Rewind can read the file again from its start.
    bool CanRewind() const noexcept { return regular_; }
    void Rewind(const std::string &path)
    {
        if (::lseek(fd_.Get(), 0, SEEK_SET) != 0)
            FailToOpen(path, SystemText(errno));
        read_ = 0;
    }

    // Bytes read into `buffer`; 0 at the end, or where a device has nothing ready.
    std::size_t Read(char *buffer, std::size_t size, const std::string &path)
    {
        const std::size_t got = ReadOnce(buffer, size, path);
        read_ += got;
        if (progress_ && !progress_(read_, sizeHint_))
            throw LoadCancelled();
        return got;
    }

private:
    std::size_t ReadOnce(char *buffer, std::size_t size, const std::string &path)
    {
        while (true) {
            const ssize_t got = ::read(fd_.Get(), buffer, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno == EAGAIN)
                return 0;
            if (errno != EINTR)
                FailToOpen(path, SystemText(errno));
        }
    }

    const LoadProgress &progress_;
    std::size_t read_ = 0;
    UniqueFd fd_;
    bool regular_ = false;
    std::size_t sizeHint_ = 0;
};

// Every character that Windows-1251 has takes at most three bytes in UTF-8.
constexpr std::size_t kLongestRepresentableUtf8 = 3;
constexpr const char *kBytesAsTheyAre =
    "Choosing \"Windows-1251\" in the open dialog loads the file's bytes as they are";

void CheckCapacity(const GrowableArray<char> &text)
{
    if (text.size() > kPaneCapacity)
        throw TextFileError(kCapacityMessage);
}

bool IsLeadByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::string NotUtf8Message(const std::string &path, std::size_t offset)
{
    return "Cannot load file \"" + AbsolutePath(path) + "\" as UTF-8. Invalid UTF-8 at byte offset " +
           std::to_string(offset) + ". " + kBytesAsTheyAre;
}

std::string MissingCharacterMessage(const std::string &path, const UnrepresentableCharacterError &error)
{
    return "Cannot load file \"" + AbsolutePath(path) + "\". The character " + CharacterName(error.Character()) +
           " at line " + std::to_string(error.Line()) + ", column " + std::to_string(error.Column()) +
           " is not in Windows-1251. " + kBytesAsTheyAre;
}

// Appends the bytes in pieces, so that an oversized text is refused before
// all of it has grown by its line breaks.
bool AppendNormalised(LineBreakNormaliser &normaliser, std::string_view bytes, GrowableArray<char> &text)
{
    for (std::size_t at = 0; at < bytes.size(); at += kReadPieceSize) {
        const bool more = normaliser.Append(bytes.substr(at, kReadPieceSize), text);
        CheckCapacity(text);
        if (!more)
            return false;
    }
    return true;
}

// The text's room for as much as its file held when opened, its pages put
// in ahead of the writing by `warmer`.
void ReserveForFile(GrowableArray<char> &text, const ReadOnlyFile &file, PageWarmer &warmer)
{
    const std::size_t expected = file.SizeHint(kPaneCapacity);
    // Room for a final CR to become CR LF.
    text.reserve(expected + 1);
    warmer = PageWarmer(text.data(), expected);
}

// Tells the warmer how far the text has come, before appending `count`
// bytes; stops it where they, made up to twice as many by their line
// breaks, could move the text away from under it.
void TellWarmerBeforeAppending(PageWarmer &warmer, const GrowableArray<char> &text, std::size_t count)
{
    if (text.size() + 2 * count + 1 > text.capacity())
        warmer.Stop();
    else
        warmer.Written(text.size());
}

// The text of the Windows-1251 bytes `start`, already read, and of the rest
// of the file unless `ended`.
GrowableArray<char> ReadWindows1251(ReadOnlyFile &file, const std::string &path, std::string start, bool ended)
{
    LineBreakNormaliser normaliser;
    GrowableArray<char> text;
    PageWarmer warmer;
    ReserveForFile(text, file, warmer);
    TellWarmerBeforeAppending(warmer, text, start.size());
    bool more = AppendNormalised(normaliser, start, text) && !ended;
    start = std::string();
    std::vector<char> piece(more ? file.PieceSize() : 0);
    while (more) {
        const std::size_t got = file.Read(piece.data(), piece.size(), path);
        TellWarmerBeforeAppending(warmer, text, got);
        more = got != 0 && normaliser.Append(std::string_view(piece.data(), got), text);
        CheckCapacity(text);
    }
    warmer.Stop();
    normaliser.Finish(text);
    CheckCapacity(text);
    text.ReleaseSpare();
    return text;
}

// Reads the bytes up to the first zero byte as UTF-8, turning each piece
// into the pane's text as it comes. While the file may yet be read as
// Windows-1251 (its encoding guessed, no byte order mark) its bytes are kept
// too: once they cannot be UTF-8 it goes on as Windows-1251.
LoadedText ReadMaybeUtf8(ReadOnlyFile &file, const std::string &path, EncodingChoice choice)
{
    const bool guessed = choice == EncodingChoice::Automatic;
    Utf8ToWindows1251 decoder(true);
    LineBreakNormaliser normaliser;
    GrowableArray<char> text;
    PageWarmer warmer;
    ReserveForFile(text, file, warmer);
    // The bytes read, while the file may go on as Windows-1251 and cannot be read again.
    std::string bytes;
    std::string head; // the first bytes, for the byte order mark
    std::vector<char> piece(file.PieceSize());
    std::vector<char> converted(piece.size());
    std::optional<UnrepresentableCharacterError> missing;
    std::size_t read = 0;
    // Characters past a missing one, which Windows-1251 cannot hold either.
    std::size_t charactersAfterMissing = 0;
    bool beyondAscii = false;
    bool ended = false;
    // Bytes that are not UTF-8: refused, or the file goes on as Windows-1251.
    const auto notUtf8 = [&](const InvalidUtf8Error &error, bool marked) -> LoadedText {
        if (!guessed || marked)
            throw TextFileError(NotUtf8Message(path, error.Offset()));
        warmer.Stop();
        if (!file.CanRewind())
            return {ReadWindows1251(file, path, std::move(bytes), ended), TextEncoding::Windows1251};
        text = GrowableArray<char>();
        file.Rewind(path);
        return {ReadWindows1251(file, path, {}, false), TextEncoding::Windows1251};
    };
    while (!ended) {
        const std::size_t got = file.Read(piece.data(), piece.size(), path);
        std::string_view fresh(piece.data(), got);
        const std::size_t zero = fresh.find('\0');
        ended = got == 0 || zero != std::string_view::npos;
        fresh = fresh.substr(0, zero);
        if (head.size() < kUtf8ByteOrderMark.size())
            head.append(fresh.substr(0, kUtf8ByteOrderMark.size() - head.size()));
        const bool marked = head.starts_with(kUtf8ByteOrderMark);
        if (guessed && !marked && !file.CanRewind())
            bytes.append(fresh);
        read += fresh.size();
        try {
            const std::size_t count = decoder.Convert(fresh, ended, converted.data());
            beyondAscii = beyondAscii || count != fresh.size();
            if (missing) {
                charactersAfterMissing += static_cast<std::size_t>(std::count_if(fresh.begin(), fresh.end(), IsLeadByte));
            } else {
                TellWarmerBeforeAppending(warmer, text, count);
                AppendNormalised(normaliser, std::string_view(converted.data(), count), text);
            }
        } catch (const InvalidUtf8Error &error) {
            return notUtf8(error, marked);
        } catch (const UnrepresentableCharacterError &error) {
            // Bytes further on that are not UTF-8 would still make it
            // Windows-1251, or a refusal as not UTF-8; the decoder checks
            // those of its last piece in one more call.
            missing = error;
            try {
                if (ended)
                    decoder.Convert({}, true, converted.data());
            } catch (const InvalidUtf8Error &invalid) {
                return notUtf8(invalid, marked);
            }
        }
        // Too long for the pane whichever way it is read; more than three
        // bytes a character hold characters that Windows-1251 lacks anyway.
        if (text.size() + charactersAfterMissing > kPaneCapacity ||
            read > kLongestRepresentableUtf8 * kPaneCapacity + kUtf8ByteOrderMark.size())
            throw TextFileError(kCapacityMessage);
    }
    if (missing)
        throw TextFileError(MissingCharacterMessage(path, *missing));
    warmer.Stop();
    normaliser.Finish(text);
    CheckCapacity(text);
    text.ReleaseSpare();
    // Plain ASCII reads the same either way.
    if (guessed && !beyondAscii && !head.starts_with(kUtf8ByteOrderMark))
        return {std::move(text), TextEncoding::Windows1251};
    return {std::move(text), TextEncoding::Utf8};
}

// "Stream write error." and, on a line of its own, what failed.
std::string WriteErrorMessage(int error, const std::string &path)
{
    return std::string(kWriteError) + ".\n" + ReplaceErrorText(error, path);
}

// Writes the bytes a piece at a time, each turned into UTF-8 on its way
// where asked: a character is one byte of them, so pieces cut anywhere.
int WritePieces(FileReplacer &file, std::string_view bytes, TextEncoding encoding, const SaveProgress &progress)
{
    for (std::size_t at = 0; at < bytes.size(); at += kWritePieceSize) {
        const std::string_view piece = bytes.substr(at, kWritePieceSize);
        const std::string utf8 = encoding == TextEncoding::Utf8 ? Utf8FromWindows1251(piece) : std::string();
        const std::string_view written = encoding == TextEncoding::Utf8 ? std::string_view(utf8) : piece;
        const int error = file.Write(written.data(), written.size());
        if (error != 0)
            return error;
        if (progress)
            progress(at + piece.size(), bytes.size());
    }
    return 0;
}

std::vector<std::string> WriteFileBytes(const std::string &path, std::string_view bytes, TextEncoding encoding,
                                        const SaveProgress &progress)
{
    FileReplacer file(path);
    if (const int error = file.Open())
        throw TextFileError(FileErrorMessage("Cannot create file", path, ReplaceErrorText(error, path)));
    int error = WritePieces(file, bytes, encoding, progress);
    if (error == 0)
        error = file.Commit();
    if (error == 0)
        return file.LeftBackups();
    if (file.KeptBackup().empty())
        throw TextFileError(WriteErrorMessage(error, path));
    throw TextFileError(WriteErrorMessage(error, path) + "; " + OldFileKeptText("\"" + file.KeptBackup() + "\""));
}

} // namespace

LoadedText LoadTextFile(const std::string &path, EncodingChoice choice, const LoadProgress &progress)
{
    ReadOnlyFile file(path, progress);
    if (choice == EncodingChoice::Windows1251)
        return {ReadWindows1251(file, path, {}, false), TextEncoding::Windows1251};
    return ReadMaybeUtf8(file, path, choice);
}

std::vector<std::string> SaveTextFile(const std::string &path, std::string_view bytes, TextEncoding encoding,
                                      const SaveProgress &progress)
{
    return WriteFileBytes(path, bytes, encoding, progress);
}

std::string FileErrorMessage(std::string_view what, const std::string &path, const std::string &reason)
{
    std::string trimmed = reason;
    while (!trimmed.empty() && (trimmed.back() == '.' || IsBlankByte(trimmed.back())))
        trimmed.pop_back();
    std::string message(what);
    message += " \"" + AbsolutePath(path) + "\". " + trimmed;
    return message;
}

} // namespace tarvil
