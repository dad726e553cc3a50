// LoadTextFile at the edge of the pane's capacity: a file of plain letters
// ends in a fuzzer-chosen tail and is so long that its text, line breaks made
// CR LF and cut at the first zero, comes within a few bytes of the capacity
// on either side. The load gives that text when it fits and fails when not,
// read as Windows-1251 and, where the tail does not make the file UTF-8, read
// with its encoding guessed, which must then come to the same.
#include "encodings.h"
#include "support.h"
#include "text_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLongestTail = 4096;
constexpr char kFiller = 'a';

// The file, in memory: all filler up to where the shortest file's tail starts.
class BigFile {
public:
    BigFile()
    {
        const std::string_view filler = filler_;
        for (std::size_t at = 0; at < kFixedPart; at += filler.size())
            file_.Write(filler.substr(0, kFixedPart - at), at);
    }

    // Filler up to `fillerSize` bytes, then the tail, then the file's end.
    void Fill(std::size_t fillerSize, std::string_view tail)
    {
        file_.Write(std::string(fillerSize - kFixedPart, kFiller) + std::string(tail), kFixedPart);
        file_.Resize(fillerSize + tail.size());
    }

    const std::string &Path() const { return file_.Path(); }

    bool IsFiller(std::string_view text) const
    {
        while (!text.empty()) {
            const std::size_t length = std::min(text.size(), filler_.size());
            if (text.substr(0, length) != std::string_view(filler_).substr(0, length))
                return false;
            text.remove_prefix(length);
        }
        return true;
    }

    // The filler that no tail ever covers: a tail's text is at most twice its length.
    static constexpr std::size_t kFixedPart = tarvil::kPaneCapacity - 2 * kLongestTail - 16;

private:
    const std::string filler_ = std::string(std::size_t{1} << 20, kFiller);
    fuzz::MemoryFile file_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static BigFile file;
    FuzzedDataProvider input(data, size);
    const int overCapacity = input.ConsumeIntegralInRange(-8, 8);
    const std::string tail = input.ConsumeBytesAsString(kLongestTail);

    const std::string tailText = fuzz::NormalisedLineBreaks(tail);
    const std::size_t fillerSize = tarvil::kPaneCapacity - tailText.size() + overCapacity;
    file.Fill(fillerSize, tail);
    const std::size_t textSize = fillerSize + tailText.size();
    std::vector<tarvil::EncodingChoice> choices{tarvil::EncodingChoice::Windows1251};
    // The filler is ASCII: the tail up to its first zero byte decides the guess.
    if (tarvil::DetectEncoding(std::string_view(tail).substr(0, tail.find('\0'))) == tarvil::TextEncoding::Windows1251)
        choices.push_back(tarvil::EncodingChoice::Automatic);
    for (const tarvil::EncodingChoice choice : choices) {
        try {
            const tarvil::LoadedText loaded = tarvil::LoadTextFile(file.Path(), choice);
            FUZZ_CHECK(textSize <= tarvil::kPaneCapacity);
            FUZZ_CHECK(loaded.encoding == tarvil::TextEncoding::Windows1251);
            const std::string_view text = loaded.View();
            FUZZ_CHECK(text.size() == textSize);
            FUZZ_CHECK(text.compare(fillerSize, std::string::npos, tailText) == 0);
            FUZZ_CHECK(file.IsFiller(std::string_view(text).substr(0, fillerSize)));
        } catch (const tarvil::TextFileError &error) {
            FUZZ_CHECK(textSize > tarvil::kPaneCapacity);
            FUZZ_CHECK(std::string_view(error.what()) == "Text exceeds memo capacity");
        }
    }
    return 0;
}
