// The UTF-8 cipher against its rule written out character by character: for
// any bytes and key, with any engine that runs here, the text is refused
// exactly when it is not UTF-8 (at the offset FindInvalidUtf8 finds, however
// it is cut into pieces); otherwise each Windows-1251 letter moves as its byte
// would, the key advancing on letters alone, every other character stays, and
// the other direction gives the text back.
#include "encodings.h"
#include "letter_class.h"
#include "support.h"
#include "transform.h"
#include "utf8_cipher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <optional>
#include <vector>

namespace {

struct Character {
    std::size_t offset;
    std::size_t length;
    std::optional<unsigned char> letter; // its Windows-1251 byte, for a letter
};

// The UTF-8 form of each Windows-1251 letter, and its byte.
const std::map<std::string, unsigned char, std::less<>> &LetterForms()
{
    static const auto forms = [] {
        std::map<std::string, unsigned char, std::less<>> map;
        for (unsigned b = 1; b < 256; ++b)
            if (tarvil::IsLetter(static_cast<std::uint8_t>(b)))
                map[tarvil::Utf8FromWindows1251(std::string(1, static_cast<char>(b)))] = static_cast<unsigned char>(b);
        return map;
    }();
    return forms;
}

std::vector<Character> Characters(std::string_view text)
{
    std::vector<Character> characters;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = tarvil::Utf8CharacterLength(bytes + i, text.size() - i);
        FUZZ_CHECK(length != 0);
        std::optional<unsigned char> letter;
        if (const auto form = LetterForms().find(text.substr(i, length)); form != LetterForms().end())
            letter = form->second;
        characters.push_back({i, length, letter});
        i += length;
    }
    return characters;
}

std::string ExpectedTransform(std::string_view text, const std::string &key, bool decode)
{
    const std::vector<Character> characters = Characters(text);
    std::string letters;
    for (const Character &c : characters)
        if (c.letter)
            letters += static_cast<char>(*c.letter);
    const std::string moved = tarvil::TransformText(letters, key, decode);
    std::string out;
    std::size_t next = 0;
    for (const Character &c : characters)
        out += c.letter ? tarvil::Utf8FromWindows1251(moved.substr(next++, 1)) : std::string(text.substr(c.offset, c.length));
    return out;
}

// The text in three pieces; the offset of the refusal, if any.
std::optional<std::size_t> InPieces(std::string_view text, std::size_t first, std::size_t second,
                                    const std::string &key, bool decode, tarvil::Engine engine, std::string &out)
{
    tarvil::Utf8Transformer transformer(key, decode, engine);
    try {
        out += transformer.Transform(text.substr(0, first));
        out += transformer.Transform(text.substr(first, second - first));
        out += transformer.Transform(text.substr(second));
        transformer.Finish();
    } catch (const tarvil::InvalidUtf8Error &error) {
        return error.Offset();
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<tarvil::Engine> engines = tarvil::AvailableEngines();
    FuzzedDataProvider input(data, size);
    const tarvil::Engine engine = engines[input.ConsumeIntegralInRange<std::size_t>(0, engines.size() - 1)];
    const bool decode = input.ConsumeBool();
    const auto cutA = input.ConsumeIntegral<std::size_t>();
    const auto cutB = input.ConsumeIntegral<std::size_t>();
    // Letters before the text put it at any place in the vector engines'
    // blocks, which begin after its first 64 bytes and are up to 64 long.
    const auto lead = input.ConsumeIntegralInRange<std::size_t>(0, 192);
    std::string key = input.ConsumeRandomLengthString(64);
    if (key.empty())
        key = "k";
    const std::string text = std::string(lead, 'x') + input.ConsumeRemainingBytesAsString();

    const std::size_t first = cutA % (text.size() + 1);
    const std::size_t second = first + cutB % (text.size() - first + 1);
    std::string pieces;
    const std::optional<std::size_t> refused = InPieces(text, first, second, key, decode, engine, pieces);
    FUZZ_CHECK(refused == tarvil::FindInvalidUtf8(text));
    if (refused) {
        std::string whole;
        FUZZ_CHECK(InPieces(text, text.size(), text.size(), key, decode, engine, whole) == refused);
        return 0;
    }
    FUZZ_CHECK(pieces == tarvil::TransformUtf8Text(text, key, decode, engine));
    FUZZ_CHECK(pieces == ExpectedTransform(text, key, decode));
    FUZZ_CHECK(tarvil::TransformUtf8Text(pieces, key, !decode, engine) == text);
    return 0;
}
