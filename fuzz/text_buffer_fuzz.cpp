// The pane's editable text under a fuzzer-chosen run of replacements, loads
// of a whole text, undos, redos and groups keeps the bytes, the line starts,
// the count of non-blank bytes and the undo history of the plainest model: a
// std::string and the list of every text it has been.
#include "support.h"
#include "text_buffer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

namespace {

void CheckAgainst(const tarvil::TextBuffer &buffer, const std::string &model)
{
    FUZZ_CHECK(buffer.Text() == model);
    std::size_t line = 0;
    FUZZ_CHECK(buffer.LineStart(0) == 0);
    for (std::size_t at = 0; at < model.size(); ++at) {
        FUZZ_CHECK(buffer.LineOf(at) == line);
        if (model[at] == '\n')
            FUZZ_CHECK(buffer.LineStart(++line) == at + 1);
    }
    FUZZ_CHECK(buffer.LineOf(model.size()) == line);
    FUZZ_CHECK(buffer.LineCount() == line + 1);
    const bool nonBlank =
        std::any_of(model.begin(), model.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
    FUZZ_CHECK(buffer.HasNonBlankByte() == nonBlank);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string model = input.ConsumeRandomLengthString(64);
    tarvil::TextBuffer buffer(model);
    // Every text the buffer has been, with a group of edits as one step.
    std::vector<std::string> texts{model};
    std::size_t current = 0;
    bool grouping = false;
    bool groupHasStep = false;
    // The model after a step: a new text, or the group's text so far.
    const auto remember = [&] {
        texts.resize(current + 1);
        if (grouping && groupHasStep) {
            texts[current] = model;
        } else {
            texts.push_back(model);
            ++current;
        }
        groupHasStep = grouping;
    };
    while (input.remaining_bytes() != 0) {
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0:
            if (!grouping && buffer.CanUndo()) {
                buffer.Undo();
                model = texts[--current];
            }
            break;
        case 1:
            if (!grouping && buffer.CanRedo()) {
                buffer.Redo();
                model = texts[++current];
            }
            break;
        case 2:
            if (grouping) {
                buffer.EndGroup();
                groupHasStep = false;
            } else {
                // A group that joins the previous step makes its steps one
                // with the last one done, as if that step had opened it.
                const bool joinPrevious = input.ConsumeBool();
                buffer.BeginGroup(joinPrevious);
                groupHasStep = joinPrevious && current != 0;
            }
            grouping = !grouping;
            break;
        case 3: {
            // A load of a whole new text, one step of its own.
            const std::string loaded = input.ConsumeRandomLengthString(64);
            buffer.ReplaceAll(loaded);
            model = loaded;
            remember();
            break;
        }
        default: {
            const auto position = input.ConsumeIntegralInRange<std::size_t>(0, model.size());
            const auto count = input.ConsumeIntegralInRange<std::size_t>(0, model.size() - position);
            const std::string bytes = input.ConsumeRandomLengthString(16);
            if (count == 0 && bytes.empty())
                break;
            buffer.Replace(position, count, bytes);
            model.replace(position, count, bytes);
            remember();
            break;
        }
        }
        FUZZ_CHECK(buffer.CanUndo() == (current != 0) || grouping);
        CheckAgainst(buffer, model);
    }
    return 0;
}
