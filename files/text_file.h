#pragma once

#include "encodings.h"
#include "growable_array.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// The most text the input pane takes: 64 MiB of bytes with CR LF line breaks.
inline constexpr std::size_t kPaneCapacity = std::size_t{64} << 20;
// What a text longer than that is told, whether loaded, pasted or dropped.
inline constexpr const char *kCapacityMessage = "Text exceeds memo capacity";

// A failed load or save, with the message the user sees.
class TextFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a file to load is read: as its bytes tell, or as the user says.
enum class EncodingChoice : std::uint8_t {
    Automatic,
    Windows1251,
    Utf8,
};

// Told, after each piece that a load reads, how many bytes of the file it
// has read and how many the file held when it was opened (0 for a device):
// false stops the load, which then throws LoadCancelled. Called on the
// loading thread.
using LoadProgress = std::function<bool(std::size_t read, std::size_t size)>;

// A load that its LoadProgress stopped.
class LoadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "Load cancelled"; }
};

// A loaded text: Windows-1251 bytes with CR LF line breaks, and what the
// file was read as. The bytes are an array that a pane takes as it is.
struct LoadedText {
    GrowableArray<char> bytes;
    TextEncoding encoding = TextEncoding::Windows1251;

    std::string_view View() const noexcept { return {bytes.data(), bytes.size()}; }
};

// Reads a text file for the input pane, up to its first zero byte, every
// line break made CR LF.
//
// Windows-1251 takes the bytes as they are. UTF-8 drops a leading byte
// order mark and turns each character into its Windows-1251 byte. Automatic
// reads UTF-8 when the file starts with the mark, or when all of it is valid
// UTF-8 and it holds a character beyond ASCII (DetectEncoding); Windows-1251
// otherwise.
//
// Memory stays bounded whatever the file is: the reading stops at a zero
// byte, or once the text is too long for the pane in every encoding the file
// may still be read in. A file read as UTF-8 becomes the pane's text piece
// by piece as it is read; once it cannot be UTF-8, a guessed one is read
// again from its start as Windows-1251 (a device, which cannot be read
// again, has its bytes held meanwhile, at most three times the capacity).
//
// Throws TextFileError: "Cannot open file "…". …", "Text exceeds memo
// capacity", "Cannot load file "…" as UTF-8. …" for bytes that are not
// UTF-8 where UTF-8 was chosen or the mark announces it, and "Cannot load
// file "…". The character U+… at line …, column … is not in Windows-1251. …"
// for a UTF-8 file with a character that Windows-1251 lacks. The last two
// point to the choice "Windows-1251" that loads the bytes as they are.
LoadedText LoadTextFile(const std::string &path, EncodingChoice choice, const LoadProgress &progress = {});

// Writes the bytes, in Windows-1251 exactly or turned into UTF-8 (no byte
// order mark), adding nothing, through FileReplacer: an existing file is
// replaced only once the new text is complete on disk, and keeps its owner,
// mode, access list and attributes. Throws TextFileError:
// "Cannot create file "…". …" or "Stream write error." with the system's
// reason on a second line (followed by where the copy of the old file is, in
// the rare case it could not be put back).
// Gives the copies of the old file that an earlier save, killed while it
// wrote in place, left beside it (see FileReplacer::LeftBackups).
// `progress` is told, after each piece written, how many of the bytes are
// written and how many there are.
using SaveProgress = std::function<void(std::size_t written, std::size_t size)>;
std::vector<std::string> SaveTextFile(const std::string &path, std::string_view bytes,
                                      TextEncoding encoding = TextEncoding::Windows1251,
                                      const SaveProgress &progress = {});

// The message for a failed open or create: the file name made absolute and
// the system's text for the error, without its trailing full stops and blanks.
std::string FileErrorMessage(std::string_view what, const std::string &path, const std::string &reason);

} // namespace tarvil
