#include "text_file.h"

#include "file_replacer.h"
#include "line_breaks.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvil {

namespace {

constexpr std::size_t kReadPieceSize = std::size_t{1} << 20;
constexpr const char *kCapacityError = "Text exceeds memo capacity";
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
    explicit ReadOnlyFile(const std::string &path)
        // O_NONBLOCK: a FIFO or a terminal must never hold the program up.
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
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
    }

    // Bytes read into `buffer`; 0 at the end, or where a device has nothing ready.
    std::size_t Read(char *buffer, std::size_t size, const std::string &path)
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

private:
    UniqueFd fd_;
};

} // namespace

std::string LoadTextFile(const std::string &path)
{
    ReadOnlyFile file(path);
    LineBreakNormaliser normaliser;
    std::string text;
    std::vector<char> piece(kReadPieceSize);
    while (const std::size_t got = file.Read(piece.data(), piece.size(), path)) {
        const bool more = normaliser.Append(std::string_view(piece.data(), got), text);
        if (text.size() > kPaneCapacity)
            throw TextFileError(kCapacityError);
        if (!more)
            return text;
    }
    normaliser.Finish(text);
    if (text.size() > kPaneCapacity)
        throw TextFileError(kCapacityError);
    return text;
}

void SaveTextFile(const std::string &path, std::string_view bytes)
{
    FileReplacer file(path);
    if (const int error = file.Open())
        throw TextFileError(FileErrorMessage("Cannot create file", path, SystemText(error)));
    if (file.Write(bytes.data(), bytes.size()) == 0 && file.Commit() == 0)
        return;
    if (file.KeptBackup().empty())
        throw TextFileError(kWriteError);
    throw TextFileError(std::string(kWriteError) + ". The old file could not be put back; its copy is \"" +
                        file.KeptBackup() + "\"");
}

std::string FileErrorMessage(std::string_view what, const std::string &path, const std::string &reason)
{
    std::string trimmed = reason;
    while (!trimmed.empty() && (trimmed.back() == '.' || static_cast<unsigned char>(trimmed.back()) <= 32))
        trimmed.pop_back();
    std::string message(what);
    message += " \"" + AbsolutePath(path) + "\". " + trimmed;
    return message;
}

} // namespace tarvil
