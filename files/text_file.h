#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvil {

// The most text the input pane takes: 64 MiB of bytes with CR LF line breaks.
inline constexpr std::size_t kPaneCapacity = std::size_t{64} << 20;

// A failed load or save, with the message the user sees.
class TextFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a text file for the input pane: its bytes with CR LF line breaks, up
// to its first zero byte. Memory stays bounded whatever the file is: the
// reading stops at a zero byte or once the pane's capacity is exceeded.
// Throws TextFileError: "Cannot open file "…". …" or "Text exceeds memo capacity".
std::string LoadTextFile(const std::string &path);

// Writes the bytes exactly, adding nothing, through FileReplacer: an existing
// file is replaced only once the new text is complete on disk, and keeps its
// owner, mode, access list and attributes. Throws TextFileError:
// "Cannot create file "…". …" or "Stream write error" (followed by where the
// copy of the old file is, in the rare case it could not be put back).
void SaveTextFile(const std::string &path, std::string_view bytes);

// The message for a failed open or create: the file name made absolute and
// the system's text for the error, without its trailing full stops and blanks.
std::string FileErrorMessage(std::string_view what, const std::string &path, const std::string &reason);

} // namespace tarvil
