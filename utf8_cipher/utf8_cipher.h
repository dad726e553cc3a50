#pragma once

#include "transform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// The cipher over UTF-8 text. A character that is a Latin or Russian letter
// in Windows-1251 (a..z, A..Z, А..Я, а..я; not Ё or ё) moves exactly as its
// Windows-1251 byte would, and the key advances on those alone; every other
// character passes unchanged, whether Windows-1251 has it or not. So for a
// text that Windows-1251 can hold, this equals converting it to Windows-1251,
// transforming that and converting back.
//
// The text may arrive in pieces cut anywhere, inside a character too; the
// key position carries over from one piece to the next. Bytes that are not
// UTF-8 are refused with InvalidUtf8Error, whose offset counts from the start
// of the whole text; an empty key is refused with EmptyKeyError as soon as a
// letter arrives. After either the transformer is spent.
class Utf8Transformer {
public:
    // Throws std::invalid_argument for an engine that cannot run here.
    Utf8Transformer(std::string_view key, bool decode, Engine engine = BestEngine());

    // Transforms the next piece and returns the transformed bytes of every
    // character completed so far, the same number of bytes; a character cut
    // at the piece's end waits for the next piece. The bytes returned stay
    // valid until the next call.
    std::string_view Transform(std::string_view piece);

    // The same into `out`, which has room for piece.size() + 3 bytes (a
    // character held back from the last piece); returns the bytes written.
    std::size_t Transform(std::string_view piece, char *out);

    // Ends the text: throws InvalidUtf8Error when it ends inside a character.
    void Finish() const;

private:
    void BuildLetterShifts(std::string_view key, bool decode);
    void TransformComplete(const char *in, std::size_t size, std::size_t offset, char *out);
    void TransformInOnePass(const char *in, std::size_t size, std::size_t offset, char *out);
    void TransformChunk(const char *in, std::size_t size, std::size_t offset, char *out);

    // The SSSE3, AVX2 and AVX-512 engines move the letters of the UTF-8
    // text in one pass, with the key laid out in letterShifts_ and its
    // position kept here. The others, and every engine for an empty key, map each chunk to
    // a text that transformer_ moves, and back.
    TextTransformer transformer_;
    Engine engine_;
    std::vector<std::uint8_t> letterShifts_; // Latin shifts, then Russian ones; empty for the mapping
    std::size_t period_ = 0;
    std::size_t position_ = 0;
    std::vector<char> mapped_; // one chunk as the cipher sees it, Windows-1251 letters in place
    std::vector<char> out_;
    char pending_[4] = {};     // the start of a character cut at a piece's end
    std::size_t pendingSize_ = 0;
    std::size_t pendingOffset_ = 0;
    std::size_t offset_ = 0;   // of the next piece's first byte
};

// The whole of a UTF-8 text at once; throws as Utf8Transformer does.
std::string TransformUtf8Text(std::string_view text, std::string_view key, bool decode, Engine engine = BestEngine());

} // namespace tarvil
