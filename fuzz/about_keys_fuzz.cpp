// The about box's key and tick rules, driven by a fuzzer-chosen stream of key
// presses, timer ticks and hidings, where the event loop that the rules let run
// may deliver more of them: the typed-key buffer never holds more than 21
// bytes, holds no hidden word once the outermost key press has returned (a
// recognised word empties it), and the tick count stays within 0..35, since
// the tick that reaches 36 sets it back to 0.
#include "about_model.h"
#include "support.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr std::size_t kMostTypedBytes = 21;
constexpr std::int32_t kMostTicks = 35;

bool HoldsHiddenWord(std::string_view typed)
{
    const std::string upper = tarvil::UpperCaseCp1251(typed);
    for (const std::string_view word : {"QJX", "\xC9\xCE\xD7", "\xCA\xCE\xCB\xCE\xC1\xD3\xD0", "RJKJ,EH", "GLIDER",
                                        "\xCF\xC4\xD8\xC2\xD3\xCA"})
        if (upper.find(word) != std::string::npos)
            return true;
    return false;
}

class ScriptedBox : public tarvil::AboutBoxParts {
public:
    explicit ScriptedBox(FuzzedDataProvider &input)
        : input_(input)
    {
    }
    virtual ~ScriptedBox() = default;

    // One event from the stream, then the limits.
    void RunEvent()
    {
        switch (input_.ConsumeIntegralInRange(0, 7)) {
        case 0:
            for (int ticks = input_.ConsumeIntegralInRange(1, 80); ticks > 0; --ticks)
                tarvil::Tick(*this);
            break;
        case 1:
            tarvil::ResetAuthorLine(*this);
            break;
        default:
            ++depth_;
            tarvil::PressKey(keys_, input_.ConsumeIntegral<char>(), *this);
            --depth_;
            if (depth_ == 0)
                FUZZ_CHECK(!HoldsHiddenWord(keys_.Bytes()));
            break;
        }
        FUZZ_CHECK(keys_.Bytes().size() <= kMostTypedBytes);
        FUZZ_CHECK(count_ >= 0 && count_ <= kMostTicks);
    }

    bool AuthorBold() const override { return bold_; }
    void SetAuthorBold(bool bold) override { bold_ = bold; }
    void SetAuthorColour(tarvil::AuthorColour) override {}
    bool AuthorVisible() const override { return visible_; }
    void SetAuthorVisible(bool visible) override { visible_ = visible; }
    bool TimerEnabled() const override { return timer_; }
    void SetTimerEnabled(bool enabled) override { timer_ = enabled; }
    std::int32_t TickCount() const override { return count_; }
    void SetTickCount(std::int32_t count) override { count_ = count; }
    void ProcessPendingEvents() override
    {
        for (int waiting = input_.ConsumeIntegralInRange(0, 3); waiting > 0 && input_.remaining_bytes() != 0; --waiting)
            RunEvent();
    }
    void Beep() override {}

private:
    FuzzedDataProvider &input_;
    tarvil::TypedKeys keys_;
    bool bold_ = false;
    bool visible_ = true;
    bool timer_ = false;
    std::int32_t count_ = 0;
    int depth_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    ScriptedBox box(input);
    while (input.remaining_bytes() != 0)
        box.RunEvent();
    return 0;
}
