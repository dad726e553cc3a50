#include "line_breaks.h"

#include <algorithm>

#include <cstring>

namespace tarvil {

std::size_t CountLineFeeds(std::string_view bytes) noexcept
{
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

namespace {

// Where `byte` next occurs in [from, end), or end.
const char *Find(const char *from, const char *end, char byte)
{
    const void *found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char *>(found) : end;
}

void Add(std::string &out, const char *from, const char *to)
{
    out.append(from, to);
}

void Add(GrowableArray<char> &out, const char *from, const char *to)
{
    out.append(from, static_cast<std::size_t>(to - from));
}

constexpr std::string_view kCrLf = "\r\n";

template <typename Text>
void AddCrLf(Text &out)
{
    Add(out, kCrLf.data(), kCrLf.data() + kCrLf.size());
}

} // namespace

bool LineBreakNormaliser::Append(std::string_view piece, std::string &out)
{
    return AppendTo(piece, out);
}

bool LineBreakNormaliser::Append(std::string_view piece, GrowableArray<char> &out)
{
    return AppendTo(piece, out);
}

void LineBreakNormaliser::Finish(std::string &out)
{
    FinishTo(out);
}

void LineBreakNormaliser::Finish(GrowableArray<char> &out)
{
    FinishTo(out);
}

// Most texts already break their lines with CR LF: runs of such lines are
// copied whole, and the next CR and LF are each looked for once, so a text
// with only one kind of break is not searched again for the other.
template <typename Text>
bool LineBreakNormaliser::AppendTo(std::string_view piece, Text &out)
{
    if (ended_)
        return false;
    const char *at = piece.data();
    const char *end = Find(at, piece.data() + piece.size(), '\0');
    ended_ = end != piece.data() + piece.size();
    const char *nextCr = Find(at, end, '\r');
    const char *nextLf = Find(at, end, '\n');
    while (at != end) {
        if (pendingCarriageReturn_) {
            pendingCarriageReturn_ = false;
            AddCrLf(out);
            if (*at == '\n') {
                nextLf = Find(++at, end, '\n');
                continue;
            }
        }
        while (nextLf != end && nextCr + 1 == nextLf) {
            nextCr = Find(nextLf + 1, end, '\r');
            nextLf = Find(nextLf + 1, end, '\n');
        }
        const char *lineBreak = nextCr < nextLf ? nextCr : nextLf;
        Add(out, at, lineBreak);
        if (lineBreak == end)
            break;
        if (*lineBreak == '\r') {
            // A CR last in the piece may yet be followed by an LF.
            pendingCarriageReturn_ = true;
            at = lineBreak + 1;
            nextCr = Find(at, end, '\r');
        } else {
            AddCrLf(out);
            at = lineBreak + 1;
            nextLf = Find(at, end, '\n');
        }
    }
    return !ended_;
}

template <typename Text>
void LineBreakNormaliser::FinishTo(Text &out)
{
    if (pendingCarriageReturn_)
        AddCrLf(out);
    pendingCarriageReturn_ = false;
}

} // namespace tarvil
