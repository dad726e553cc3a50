#pragma once

#include "growable_array.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvil {

// The line breaks that a pane's CR LF text holds: its line feeds.
std::size_t CountLineFeeds(std::string_view bytes) noexcept;

// Turns every line break into CR LF (CR LF, a lone CR and a lone LF are one
// break each; LF CR is two) for a text that arrives in pieces, and ends the
// text at its first zero byte, which a pane cannot hold.
class LineBreakNormaliser {
public:
    // Appends the piece to `out`; false once a zero byte has ended the text.
    bool Append(std::string_view piece, std::string &out);
    bool Append(std::string_view piece, GrowableArray<char> &out);
    // Ends the text: a CR at its very end becomes CR LF.
    void Finish(std::string &out);
    void Finish(GrowableArray<char> &out);

private:
    template <typename Text>
    bool AppendTo(std::string_view piece, Text &out);
    template <typename Text>
    void FinishTo(Text &out);

    // The last byte written is a CR, and whether an LF follows it is not
    // yet known: if not, an LF is written after it.
    bool pendingCarriageReturn_ = false;
    bool ended_ = false;
};

} // namespace tarvil
