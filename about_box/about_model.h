#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The about box's rules that need no window: the hidden words typed into it,
// the author line's blinking, where the box first appears and what its links
// open. Texts are Windows-1251 byte strings.
namespace tarvil {

// Upper case by the Windows-1251 code page: a-z, the Russian letters with ё,
// and the other Cyrillic letters of the page. Every other byte stays.
char UpperCaseCp1251(char c) noexcept;
std::string UpperCaseCp1251(std::string_view text);

// Whether a typed character joins the buffer: every printing character, and
// Backspace, Enter and Esc, which a word typed through does not survive. The
// other control characters, such as the one Delete produces, type nothing;
// the control characters of Ctrl with a letter come by the key, not as text.
bool JoinsTypedKeys(char c) noexcept;

// The last bytes typed into the box, searched for the hidden words.
class TypedKeys {
public:
    // Longer than kLongest, the oldest kDropped bytes go before the next is appended.
    static constexpr std::size_t kLongest = 20;
    static constexpr std::size_t kDropped = 10;

    void Append(char c);
    void Clear() noexcept { bytes_.clear(); }
    std::string_view Bytes() const noexcept { return bytes_; }

private:
    std::string bytes_;
};

enum class AuthorColour : std::uint8_t { WindowText, Red, Yellow, Lime, Blue, Fuchsia };

// What the key and tick rules read and change in the box. The author line's
// colour is only ever set: setting the colour it already has changes nothing.
class AboutBoxParts {
public:
    virtual bool AuthorBold() const = 0;
    virtual void SetAuthorBold(bool bold) = 0;
    virtual void SetAuthorColour(AuthorColour colour) = 0;
    virtual bool AuthorVisible() const = 0;
    virtual void SetAuthorVisible(bool visible) = 0;
    virtual bool TimerEnabled() const = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual std::int32_t TickCount() const = 0;
    virtual void SetTickCount(std::int32_t count) = 0;
    // Lets the event loop handle whatever is waiting, key presses included,
    // so PressKey may run again inside it.
    virtual void ProcessPendingEvents() = 0;
    virtual void Beep() = 0;

protected:
    ~AboutBoxParts() = default;
};

enum class KeyOutcome { Stay, Close };

// One typed byte. Close asks the box to close once the key handler has
// returned; the byte still goes into the buffer and the search still runs.
KeyOutcome PressKey(TypedKeys &keys, char c, AboutBoxParts &box);

// One tick of the blink timer.
void Tick(AboutBoxParts &box);

// What hiding the box does: the timer stops, the author line is plain again.
// The tick count and the typed keys stay.
void ResetAuthorLine(AboutBoxParts &box);

// The author line's colour at a tick count, where the count changes it.
std::optional<AuthorColour> ColourAtCount(std::int32_t count) noexcept;
inline constexpr std::int32_t kTicksPerCycle = 36;

// A text with "@" after its first byte opens as a mail address.
std::string LinkFor(std::string_view text);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Centred over the owner, moved onto the desktop where it would stick out
// past the desktop's left or top edge.
Point CentredPlacement(const Rect &owner, Point desktopTopLeft, int width, int height) noexcept;

} // namespace tarvil
