// UTF-8 to Windows-1251 on 60 MB of Russian text, with each engine that this
// processor can run, beside what reading the same text in Windows-1251
// costs: memcpy of its bytes, and the pass that makes its line breaks CR LF
// (LineBreakNormaliser), which a load of a Windows-1251 file makes. Each for
// words alone and for prose with the punctuation that UTF-8 writes in two or
// three bytes (— – … « » № “ ”), read in the loader's pieces of 1 MiB.
// Load/... is the loader's work for each: the line-break pass alone for
// Windows-1251, the conversion and then the line-break pass for UTF-8.
// LineBreaks/crlf-lines, /lf-lines and /one-line are the line-break pass
// alone, into the loader's GrowableArray, over 60 MB of short lines ended
// by CR LF, by LF alone, and over 60 MB on one line.

#include "encodings.h"
#include "line_breaks.h"
#include "sample_text.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTextSize = std::size_t{60} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Russian words, a few Latin ones, digits and CR LF in Windows-1251, about
// `size` bytes; as prose, one word in twelve is a dash, an ellipsis, a
// number sign or a quotation.
std::string MakeText(std::size_t size, bool prose)
{
    const char *const words[] = {
        "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0", "\xD1\xFA\xE5\xF8\xFC", "\xE5\xF9\xB8", "\xEC\xFF\xE3\xEA\xE8\xF5",
        "\xE1\xF3\xEB\xEE\xEA,", "\xF7\xE0\xFE.", "\xC0\xC1\xC2", "\xE4\xE0", "\xE2\xFB\xEF\xE5\xE9", "2026", "the",
        "\r\n", "\xC5\xF9\xB8", "\xA8\xEB\xEA\xE0"};
    const char *const punctuation[] = {"\x97", "\x96", "\xE2\xF1\xB8\x85", "\xB9 7", "\xAB\xEC\xE8\xF0\xBB",
                                       "\x93\xE4\xE0\x94"};
    std::mt19937 random(2026);
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += prose && random() % 12 == 0 ? punctuation[random() % std::size(punctuation)]
                                            : words[random() % std::size(words)];
        text += ' ';
    }
    return text;
}

struct Texts {
    std::string windows1251;
    std::string utf8;
};

const Texts &TextsOf(bool prose)
{
    static const auto make = [](bool p) {
        Texts texts{MakeText(kTextSize, p), {}};
        texts.utf8 = tarvil::Utf8FromWindows1251(texts.windows1251);
        return texts;
    };
    static const Texts words = make(false);
    static const Texts proseTexts = make(true);
    return prose ? proseTexts : words;
}

void Finish(benchmark::State &state, const Texts &texts, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.windows1251.size()));
    state.SetLabel(std::to_string(bytes) + " bytes");
}

void Memcpy(benchmark::State &state, bool prose)
{
    const Texts &texts = TextsOf(prose);
    std::vector<char> copy(texts.windows1251.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), texts.windows1251.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    Finish(state, texts, texts.windows1251.size());
}

// The Windows-1251 bytes in pieces through the line-break pass.
void LineBreaks(benchmark::State &state, bool prose)
{
    const Texts &texts = TextsOf(prose);
    const std::string_view bytes = texts.windows1251;
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto _ : state) {
        text.clear();
        tarvil::LineBreakNormaliser normaliser;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            normaliser.Append(bytes.substr(at, kPiece), text);
        normaliser.Finish(text);
        benchmark::DoNotOptimize(text.data());
    }
    Finish(state, texts, bytes.size());
}

// The sample text's lines, ended by `lineBreak`, in pieces through the
// line-break pass into the loader's kind of text.
void LineBreaksOfLines(benchmark::State &state, std::string_view lineBreak)
{
    static std::map<std::string, std::string, std::less<>> samples;
    auto sample = samples.find(lineBreak);
    if (sample == samples.end())
        sample = samples.emplace(lineBreak, tarvil::SampleText(kTextSize, lineBreak)).first;
    const std::string_view bytes = sample->second;
    tarvil::GrowableArray<char> text;
    text.reserve(bytes.size() * 2);
    for (auto _ : state) {
        text.ShrinkTo(0);
        tarvil::LineBreakNormaliser normaliser;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            normaliser.Append(bytes.substr(at, kPiece), text);
        normaliser.Finish(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(std::to_string(text.size()) + " bytes out");
}

// The UTF-8 bytes in pieces, converted into one buffer.
void Decode(benchmark::State &state, tarvil::DecodeEngine engine, bool prose)
{
    const Texts &texts = TextsOf(prose);
    const std::string_view utf8 = texts.utf8;
    std::vector<char> out(utf8.size());
    for (auto _ : state) {
        tarvil::Utf8ToWindows1251 converter(false, engine);
        std::size_t written = 0;
        for (std::size_t at = 0; at < utf8.size(); at += kPiece)
            written += converter.Convert(utf8.substr(at, kPiece), at + kPiece >= utf8.size(), out.data() + written);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (written != texts.windows1251.size())
            state.SkipWithError("wrong length");
    }
    Finish(state, texts, utf8.size());
}

// A load of each: the line-break pass, after the conversion for UTF-8.
void Load(benchmark::State &state, std::optional<tarvil::DecodeEngine> utf8Engine, bool prose)
{
    const Texts &texts = TextsOf(prose);
    const std::string_view bytes = utf8Engine ? std::string_view(texts.utf8) : std::string_view(texts.windows1251);
    std::vector<char> piece(kPiece);
    std::string text;
    text.reserve(texts.windows1251.size() * 2);
    for (auto _ : state) {
        text.clear();
        tarvil::LineBreakNormaliser normaliser;
        std::optional<tarvil::Utf8ToWindows1251> converter;
        if (utf8Engine)
            converter.emplace(false, *utf8Engine);
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            std::string_view fresh = bytes.substr(at, kPiece);
            if (converter)
                fresh = {piece.data(), converter->Convert(fresh, at + kPiece >= bytes.size(), piece.data())};
            normaliser.Append(fresh, text);
        }
        normaliser.Finish(text);
        benchmark::DoNotOptimize(text.data());
    }
    Finish(state, texts, bytes.size());
}

void Register()
{
    for (const auto &[name, lineBreak] :
         {std::pair{"crlf-lines", "\r\n"}, std::pair{"lf-lines", "\n"}, std::pair{"one-line", ""}})
        benchmark::RegisterBenchmark((std::string("LineBreaks/") + name).c_str(), LineBreaksOfLines,
                                     std::string_view(lineBreak))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (const auto &[textName, prose] : {std::pair{"words", false}, std::pair{"prose", true}}) {
        const std::string suffix = std::string("/") + textName;
        const auto inMilliseconds = [](benchmark::internal::Benchmark *benchmark) {
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        inMilliseconds(benchmark::RegisterBenchmark(("Memcpy" + suffix).c_str(), Memcpy, prose));
        inMilliseconds(benchmark::RegisterBenchmark(("LineBreaks" + suffix).c_str(), LineBreaks, prose));
        for (const tarvil::DecodeEngine engine : tarvil::AvailableDecodeEngines())
            inMilliseconds(benchmark::RegisterBenchmark(
                ("Decode" + suffix + "/" + tarvil::DecodeEngineName(engine)).c_str(), Decode, engine, prose));
        inMilliseconds(
            benchmark::RegisterBenchmark(("Load" + suffix + "/windows-1251").c_str(), Load, std::nullopt, prose));
        const tarvil::DecodeEngine best = tarvil::BestDecodeEngine();
        inMilliseconds(benchmark::RegisterBenchmark(("Load" + suffix + "/utf-8/" + tarvil::DecodeEngineName(best)).c_str(),
                                                    Load, best, prose));
    }
}

} // namespace

int main(int argc, char **argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
