// LoadTextFile, which reads a file a piece at a time and follows its UTF-8
// across the pieces, gives what the whole-text rules give for the same bytes:
// the text up to the first zero byte with CR LF line breaks; as UTF-8 the
// Windows-1251 bytes of its characters, or the refusal at the first byte
// that is not UTF-8 or of a character that Windows-1251 lacks; guessed, the
// encoding DetectEncoding names. A fuzzer-chosen run of ASCII before the
// bytes puts them anywhere around the end of the first read piece.
#include "encodings.h"
#include "support.h"
#include "text_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>

namespace {

// The loader reads 1 MiB at a time.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// What a load must give: a text and its encoding, or an error that starts so.
struct Expected {
    struct Text {
        std::string bytes;
        tarvil::TextEncoding encoding;
    };
    std::optional<Text> text;
    std::string errorStart;
};

// The file is `padding` letters a, then `bytes`.
struct File {
    std::size_t padding = 0;
    std::string bytes;
};

Expected AsWindows1251(const File &file)
{
    return {Expected::Text{std::string(file.padding, 'a') + fuzz::NormalisedLineBreaks(file.bytes),
                               tarvil::TextEncoding::Windows1251},
            {}};
}

// The letters a before the bytes change nothing but the offsets, and a mark
// counts only at the very start.
Expected ExpectedLoad(const File &file, tarvil::EncodingChoice choice, const std::string &path)
{
    if (choice == tarvil::EncodingChoice::Windows1251)
        return AsWindows1251(file);
    const std::string_view bytes = file.bytes;
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    const bool marked = file.padding == 0 && text.starts_with(tarvil::kUtf8ByteOrderMark);
    if (const std::optional<std::size_t> bad = tarvil::FindInvalidUtf8(text)) {
        if (choice == tarvil::EncodingChoice::Utf8 || marked)
            return {std::nullopt, "Cannot load file \"" + path + "\" as UTF-8. Invalid UTF-8 at byte offset " +
                                      std::to_string(file.padding + *bad) + ". "};
        return AsWindows1251(file);
    }
    if (choice == tarvil::EncodingChoice::Automatic && tarvil::DetectEncoding(text) == tarvil::TextEncoding::Windows1251)
        return AsWindows1251(file);
    try {
        const std::string converted =
            tarvil::Windows1251FromUtf8(text.substr(marked ? tarvil::kUtf8ByteOrderMark.size() : 0));
        return {Expected::Text{std::string(file.padding, 'a') + fuzz::NormalisedLineBreaks(converted),
                                   tarvil::TextEncoding::Utf8},
                {}};
    } catch (const tarvil::UnrepresentableCharacterError &) {
        return {std::nullopt, "Cannot load file \"" + path + "\". The character U+"};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzz::MemoryFile file;
    FuzzedDataProvider input(data, size);
    File contents;
    // Now and then the bytes start just before the end of the first piece.
    if (input.ConsumeIntegralInRange(0, 63) == 0)
        contents.padding = kReadPiece - input.ConsumeIntegralInRange<std::size_t>(0, 8);
    contents.bytes = input.ConsumeRemainingBytesAsString();
    file.Resize(0);
    file.Write(std::string(contents.padding, 'a') + contents.bytes, 0);

    for (const tarvil::EncodingChoice choice :
         {tarvil::EncodingChoice::Windows1251, tarvil::EncodingChoice::Utf8, tarvil::EncodingChoice::Automatic}) {
        const Expected expected = ExpectedLoad(contents, choice, file.Path());
        try {
            const tarvil::LoadedText loaded = tarvil::LoadTextFile(file.Path(), choice);
            FUZZ_CHECK(expected.text.has_value());
            FUZZ_CHECK(loaded.View() == expected.text->bytes);
            FUZZ_CHECK(loaded.encoding == expected.text->encoding);
        } catch (const tarvil::TextFileError &error) {
            FUZZ_CHECK(!expected.text.has_value());
            FUZZ_CHECK(std::string_view(error.what()).starts_with(expected.errorStart));
        }
    }
    return 0;
}
