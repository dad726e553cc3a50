#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// Raised when a text that holds a letter is to be transformed without a key.
class EmptyKeyError : public std::invalid_argument {
public:
    EmptyKeyError();
};

// Shifts every Latin and Russian letter of a Windows-1251 text within its own
// alphabet and case, forward (encrypt) or backward (decode), by the key's bytes
// taken one per letter and cyclically; every other byte is copied unchanged.
// The key position starts at the key's first byte on every call.
std::string TransformText(std::string_view text, std::string_view key, bool decode);

// The same transform over a text that arrives in pieces: the key position
// carries over from one piece to the next, so the pieces together give the
// bytes of one TransformText call over their concatenation.
class TextTransformer {
public:
    TextTransformer(std::string_view key, bool decode);

    // Transforms `size` bytes from `in` to `out`; the two may be the same buffer.
    void Transform(const char *in, char *out, std::size_t size);

    // Starts again at the key's first byte.
    void Restart() noexcept { position_ = 0; }

private:
    // For each key position the shift of each LetterClass (0 for Other),
    // reduced once and already turned around for decoding.
    // The key repeats past its end far enough that a block of text never
    // runs off the table, so the key position wraps once per block, not per byte.
    std::vector<std::uint8_t> shifts_;
    std::size_t keyLength_ = 0;
    std::size_t position_ = 0;
};

} // namespace tarvil
