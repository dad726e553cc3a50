#include "line_breaks.h"

#include <algorithm>

namespace tarvil {

namespace {

bool IsSpecial(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

} // namespace

bool LineBreakNormaliser::Append(std::string_view piece, std::string &out)
{
    auto at = piece.begin();
    while (!ended_ && at != piece.end()) {
        if (pendingCarriageReturn_) {
            pendingCarriageReturn_ = false;
            out += "\r\n";
            if (*at == '\n') {
                ++at;
                continue;
            }
        }
        const auto special = std::find_if(at, piece.end(), IsSpecial);
        out.append(at, special);
        at = special;
        if (at == piece.end())
            break;
        if (*at == '\0')
            ended_ = true;
        else if (*at == '\r')
            pendingCarriageReturn_ = true;
        else
            out += "\r\n";
        ++at;
    }
    return !ended_;
}

void LineBreakNormaliser::Finish(std::string &out)
{
    if (pendingCarriageReturn_)
        out += "\r\n";
    pendingCarriageReturn_ = false;
}

} // namespace tarvil
