// Bytes per second of the transform on a 64 MiB mixed Russian and Latin text,
// with each engine that this processor can run, beside memcpy of the same
// buffer, with each result's ratio to memcpy at the end. Then the same
// 100 million characters of such text both ways, as Windows-1251 and as
// UTF-8, with each engine, and the time the UTF-8 way takes as a multiple of
// the other's with the same engine: for words alone, and for prose with
// dashes, ellipses, number signs and quotation marks among them, which UTF-8
// writes in three bytes (the quotation marks in two). The Windows-1251 way's
// bytes are its characters, so its ratio to memcpy is shown too.

#include "encodings.h"
#include "transform.h"
#include "utf8_cipher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace {

constexpr std::size_t kTextSize = std::size_t{64} << 20;
constexpr std::size_t kCharacters = 100'000'000;
// As the command-line tool reads its input.
constexpr std::size_t kToolPiece = std::size_t{256} << 10;

// Words of both scripts, digits, punctuation and CR LF, in Windows-1251; as
// prose, one word in twenty is a dash, an ellipsis, a number or a quotation.
std::string MakeMixedText(std::size_t size, bool prose = false)
{
    const char *const words[] = {
        "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0", "\xD1\xFA\xE5\xF8\xFC", "\xE5\xF9\xB8", "the", "quick",
        "Brown", "fox", "2026", "\xE1\xF3\xEB\xEE\xEA,", "jumps.", "\xC0\xC1\xC2", "\r\n", "-", "OK!",
    };
    const char *const typography[] = {"\x97", "\xE2\xF1\xB8\x85", "\xB9 7", "\xAB\xEC\xE8\xF0\xBB"};
    std::mt19937 random(2026);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<std::size_t> pickTypography(0, std::size(typography) - 1);
    std::uniform_int_distribution<int> chance(0, 19);
    std::string result;
    result.reserve(size + 64);
    while (result.size() < size) {
        result += prose && chance(random) == 0 ? typography[pickTypography(random)] : words[pick(random)];
        result += ' ';
    }
    result.resize(size);
    return result;
}

const std::string &MixedText()
{
    static const std::string text = MakeMixedText(kTextSize);
    return text;
}

const std::string &Windows1251Characters(bool prose)
{
    static const std::string words = MakeMixedText(kCharacters);
    static const std::string proseText = MakeMixedText(kCharacters, true);
    return prose ? proseText : words;
}

const std::string &Utf8Characters(bool prose)
{
    static const std::string words = tarvil::Utf8FromWindows1251(Windows1251Characters(false));
    static const std::string proseText = tarvil::Utf8FromWindows1251(Windows1251Characters(true));
    return prose ? proseText : words;
}

std::string Key(std::size_t size)
{
    std::mt19937 random(static_cast<unsigned>(size));
    std::string key(size, '\0');
    for (char &c : key)
        c = static_cast<char>(random() & 0xFF);
    return key;
}

void Memcpy(benchmark::State &state)
{
    const std::string &text = MixedText();
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Transform(benchmark::State &state, tarvil::Engine engine)
{
    const std::string &text = MixedText();
    const std::string key = Key(static_cast<std::size_t>(state.range(0)));
    const bool decode = state.range(1) != 0;
    std::string result(text.size(), '\0');
    for (auto _ : state) {
        tarvil::TextTransformer(key, decode, engine).Transform(text.data(), result.data(), text.size());
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text in Windows-1251.
void Windows1251Way(benchmark::State &state, tarvil::Engine engine, bool prose)
{
    const std::string &text = Windows1251Characters(prose);
    const std::string key = Key(16);
    std::string result(text.size(), '\0');
    for (auto _ : state) {
        tarvil::TextTransformer(key, false, engine).Transform(text.data(), result.data(), text.size());
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCharacters));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

// The same characters in UTF-8, read in the tool's pieces, the output written whole.
void Utf8Way(benchmark::State &state, tarvil::Engine engine, bool prose)
{
    const std::string &text = Utf8Characters(prose);
    const std::string key = Key(16);
    std::string result(text.size() + 3, '\0');
    for (auto _ : state) {
        tarvil::Utf8Transformer transformer(key, false, engine);
        std::size_t written = 0;
        for (std::size_t start = 0; start < text.size(); start += kToolPiece)
            written += transformer.Transform(std::string_view(text).substr(start, kToolPiece), result.data() + written);
        transformer.Finish();
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCharacters));
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

void RegisterTransforms()
{
    for (const tarvil::Engine engine : tarvil::AvailableEngines())
        benchmark::RegisterBenchmark((std::string("Transform/") + tarvil::EngineName(engine)).c_str(), Transform,
                                     engine)
            ->ArgNames({"key", "decode"})
            ->ArgsProduct({{1, 16, 4096}, {0, 1}})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// The texts of the two ways, by the name their results carry.
const std::pair<const char *, bool> kWayTexts[] = {{"words", false}, {"prose", true}};

// Both ways with each engine, one after the other, so that they see the machine alike.
void RegisterWays()
{
    for (const auto &[textName, prose] : kWayTexts) {
        for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
            const std::string name = std::string(textName) + "/" + tarvil::EngineName(engine);
            benchmark::RegisterBenchmark(("Windows1251Way/" + name).c_str(), Windows1251Way, engine, prose)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Utf8Way/" + name).c_str(), Utf8Way, engine, prose)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

// The console report, and afterwards each result's speed as a share of memcpy's.
// With --benchmark_repetitions the best repetition of each counts, which on a
// busy machine is the one least disturbed by others.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                double &best = rates_[run.benchmark_name()];
                best = std::max(best, rate->second.value);
            }
            auto [best, added] = times_.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
            if (!added)
                best->second = std::min(best->second, run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        PrintWays();
        const auto memcpyRate = rates_.find("Memcpy/real_time");
        if (memcpyRate == rates_.end() || memcpyRate->second <= 0)
            return;
        std::printf("\n%-48s %12s %10s\n", "benchmark", "MB/s", "of memcpy");
        for (const auto &[name, rate] : rates_)
            std::printf("%-48s %12.0f %9.2fx\n", name.c_str(), rate / 1e6, rate / memcpyRate->second);
    }

private:
    void PrintWays() const
    {
        std::printf("\n");
        for (const auto &[textName, prose] : kWayTexts) {
            for (const tarvil::Engine engine : tarvil::AvailableEngines()) {
                const std::string name = std::string(textName) + "/" + tarvil::EngineName(engine);
                const auto windows1251 = times_.find("Windows1251Way/" + name + "/real_time");
                const auto utf8 = times_.find("Utf8Way/" + name + "/real_time");
                if (windows1251 == times_.end() || utf8 == times_.end() || windows1251->second <= 0)
                    continue;
                std::printf("100 million characters, %-14s Windows-1251 %6.1f ms, UTF-8 %6.1f ms, "
                            "UTF-8 takes %.2fx the time\n",
                            (name + ":").c_str(), windows1251->second, utf8->second,
                            utf8->second / windows1251->second);
            }
        }
    }

    std::map<std::string, double> rates_;
    // The best real time of each, in its own unit (milliseconds here).
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv)
{
    RegisterTransforms();
    RegisterWays();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
