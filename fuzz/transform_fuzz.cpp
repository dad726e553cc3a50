// TransformText and TextTransformer against the cipher's rule written out byte
// by byte: for any text and key, with any engine that runs here, one call, the
// same text in two pieces (in place or not) and the way back all agree with it.
#include "support.h"
#include "transform.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

struct Alphabet {
    unsigned char first;
    unsigned size;
};

// The four alphabets whose letters move, as Windows-1251 bytes; every other
// byte (Ё and ё too) is copied as it is.
std::optional<Alphabet> AlphabetOf(unsigned char byte)
{
    if (byte >= 'a' && byte <= 'z')
        return Alphabet{'a', 26};
    if (byte >= 'A' && byte <= 'Z')
        return Alphabet{'A', 26};
    if (byte >= 0xE0) // а..я
        return Alphabet{0xE0, 32};
    if (byte >= 0xC0) // А..Я
        return Alphabet{0xC0, 32};
    return std::nullopt;
}

// Each letter moves on (or back) within its alphabet by the next key byte;
// the key starts again after its last byte.
std::string ExpectedTransform(std::string_view text, std::string_view key, bool decode)
{
    std::string out(text);
    std::size_t position = 0;
    for (char &c : out) {
        const auto byte = static_cast<unsigned char>(c);
        const std::optional<Alphabet> alphabet = AlphabetOf(byte);
        if (!alphabet)
            continue;
        const unsigned shift = static_cast<unsigned char>(key[position++ % key.size()]) % alphabet->size;
        const unsigned index = byte - alphabet->first;
        const unsigned moved = decode ? index + alphabet->size - shift : index + shift;
        c = static_cast<char>(alphabet->first + moved % alphabet->size);
    }
    return out;
}

bool HoldsLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return AlphabetOf(static_cast<unsigned char>(c)); });
}

void CheckEmptyKey(const std::string &text, bool decode, tarvil::Engine engine)
{
    try {
        FUZZ_CHECK(tarvil::TransformText(text, {}, decode, engine) == text);
        FUZZ_CHECK(!HoldsLetter(text));
    } catch (const tarvil::EmptyKeyError &) {
        FUZZ_CHECK(HoldsLetter(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<tarvil::Engine> engines = tarvil::AvailableEngines();
    FuzzedDataProvider input(data, size);
    const tarvil::Engine engine = engines[input.ConsumeIntegralInRange<std::size_t>(0, engines.size() - 1)];
    const bool decode = input.ConsumeBool();
    const bool inPlace = input.ConsumeBool();
    const auto cut = input.ConsumeIntegral<std::size_t>();
    const std::string key = input.ConsumeRandomLengthString();
    const std::string text = input.ConsumeRemainingBytesAsString();
    if (key.empty()) {
        CheckEmptyKey(text, decode, engine);
        return 0;
    }

    const std::string result = tarvil::TransformText(text, key, decode, engine);
    FUZZ_CHECK(result.size() == text.size());
    FUZZ_CHECK(result == ExpectedTransform(text, key, decode));
    FUZZ_CHECK(tarvil::TransformText(result, key, !decode, engine) == text);

    // Two pieces give the bytes of one call, also when the transform writes
    // over its input; a new transformer starts the key again.
    const std::size_t split = cut % (text.size() + 1);
    tarvil::TextTransformer transformer(key, decode, engine);
    std::string pieces = text;
    std::string separate(text.size(), '\0');
    char *out = inPlace ? pieces.data() : separate.data();
    transformer.Transform(pieces.data(), out, split);
    transformer.Transform(pieces.data() + split, out + split, text.size() - split);
    FUZZ_CHECK(std::string_view(out, text.size()) == result);
    tarvil::TextTransformer again(key, decode, engine);
    again.Transform(text.data(), separate.data(), text.size());
    FUZZ_CHECK(separate == result);
    return 0;
}
