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

// The ways of computing the transform; every engine gives the same bytes.
enum class Engine : std::uint8_t {
    Portable, // plain C++, for every processor
    Sse2,     // 16 bytes at a time, on every x86-64 processor
    Ssse3,    // 16 bytes at a time with a byte shuffle, on x86-64 processors that have SSSE3
    Avx2,     // 32 bytes at a time, on x86-64 processors that have AVX2
    Avx512,   // 64 bytes at a time, on x86-64 processors that have AVX-512 with its
              // byte instructions and byte expand (AVX512BW and AVX512VBMI2)
    Neon,     // 16 bytes at a time, on every arm64 processor
};

// Whether this build and this processor can run the engine.
bool EngineAvailable(Engine engine) noexcept;

// The engines that can run here, the portable one first, the fastest last.
std::vector<Engine> AvailableEngines();

// The fastest engine that can run here; what the transform uses unless told otherwise.
Engine BestEngine() noexcept;

// A short lower-case name of the engine, such as "avx2".
const char *EngineName(Engine engine) noexcept;

// Shifts every Latin and Russian letter of a Windows-1251 text within its own
// alphabet and case, forward (encrypt) or backward (decode), by the key's bytes
// taken one per letter and cyclically; every other byte is copied unchanged.
// The key position starts at the key's first byte on every call.
std::string TransformText(std::string_view text, std::string_view key, bool decode);

// The same with a chosen engine; throws std::invalid_argument for one that cannot run here.
std::string TransformText(std::string_view text, std::string_view key, bool decode, Engine engine);

// The same transform over a text that arrives in pieces: the key position
// carries over from one piece to the next, so the pieces together give the
// bytes of one TransformText call over their concatenation.
class TextTransformer {
public:
    // Throws std::invalid_argument for an engine that cannot run here.
    TextTransformer(std::string_view key, bool decode, Engine engine = BestEngine());

    // Transforms `size` bytes from `in` to `out`; the two may be the same buffer.
    void Transform(const char *in, char *out, std::size_t size);

private:
    void BuildClassShifts(std::string_view key, bool decode);
    void BuildKeyRuns(std::string_view key, bool decode);

    Engine engine_;
    // The portable engine's table: for each key position the shift of each
    // LetterClass (0 for Other), reduced once and already turned around for
    // decoding. The vector engines' table: two runs of the key's shifts, one
    // reduced mod 26 and one mod 32 (see key_runs.h).
    // Either way the key repeats past its end far enough that a block of text
    // never runs off the table, so the key position wraps once per block, not per byte.
    std::vector<std::uint8_t> shifts_;
    std::size_t keyLength_ = 0;
    // The key repeats in the vector engines' runs every period_ positions.
    std::size_t period_ = 0;
    // The key position, counted modulo the key's length or, for the vector engines, modulo period_.
    std::size_t position_ = 0;
};

} // namespace tarvil
