#pragma once

#include "caret_moves.h"

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvil {

// Horizontal distances in 64ths of a pixel, as Qt's text layout measures
// them: sums of advances stay exact, whatever their order.
using Fixed = std::int64_t;
inline constexpr Fixed kFixedOne = 64;

// How far each of the 256 Windows-1251 bytes takes a line in a font, and
// its tab stops: all that measuring a line needs, a plain value that any
// thread can use.
class ByteAdvances {
public:
    Fixed Advance(unsigned char byte) const noexcept { return advances_[byte]; }
    // Where a byte after `x` ends: a tab goes to the next tab stop.
    Fixed After(Fixed x, unsigned char byte) const noexcept
    {
        return byte == '\t' ? (x / tabStop_ + 1) * tabStop_ : x + advances_[byte];
    }
    // Where `count` bytes after `x` end.
    Fixed After(Fixed x, const char *bytes, std::size_t count) const noexcept;
    Fixed TabStop() const noexcept { return tabStop_; }

    bool operator==(const ByteAdvances &) const = default;

private:
    friend class ByteGlyphs;
    std::array<Fixed, 256> advances_{};
    // QPlainTextEdit's default distance between tab stops, 80 pixels.
    static constexpr Fixed kTabStop = 80 * kFixedOne;
    Fixed tabStop_ = kTabStop;
};

// How a font draws each of the 256 Windows-1251 bytes: its advance, and the
// glyph that stands for it in one of the fonts the text engine would pick
// (the pane's font or a fallback). Kerning is off, so a line's positions are
// the sums of these advances and the tab stops.
//
// Made with every pane, it asks the font for little at once: the advances
// when a text is first measured, and a byte's glyph when the byte is first
// drawn, so that a window of empty panes starts as fast as a bare one.
// Those answers are kept, so one object serves one thread.
class ByteGlyphs {
public:
    explicit ByteGlyphs(QFont font);

    const QFont &Font() const noexcept { return font_; }
    const ByteAdvances &Advances() const
    {
        if (!advancesKnown_)
            MeasureAdvances();
        return advances_;
    }
    Fixed Advance(unsigned char byte) const { return Advances().Advance(byte); }
    Fixed After(Fixed x, unsigned char byte) const { return Advances().After(x, byte); }
    Fixed After(Fixed x, const char *bytes, std::size_t count) const
    {
        return count == 0 ? x : Advances().After(x, bytes, count);
    }
    Fixed TabStop() const noexcept { return advances_.TabStop(); }

    // The glyph of a byte: which of RawFonts() and its index there; no glyph
    // for a byte drawn as nothing (a tab, a line break). Finding a byte's
    // glyph may add a font to RawFonts().
    static constexpr int kNoFont = -1;
    int FontOf(unsigned char byte) const
    {
        if (!glyphKnown_[byte])
            FindGlyph(byte);
        return fonts_[byte];
    }
    quint32 GlyphOf(unsigned char byte) const
    {
        if (!glyphKnown_[byte])
            FindGlyph(byte);
        return glyphs_[byte];
    }
    const std::vector<QRawFont> &RawFonts() const noexcept { return rawFonts_; }

    // What a word is made of, byte by byte.
    const CharacterKinds &Kinds() const noexcept { return kinds_; }

    int LineHeight() const noexcept { return lineHeight_; }
    qreal Ascent() const noexcept { return ascent_; }

private:
    void MeasureAdvances() const;
    void FindGlyph(unsigned char byte) const;

    QFont font_;
    CharacterKinds kinds_{};
    int lineHeight_ = 1;
    qreal ascent_ = 0;
    // Found as they are first asked for.
    mutable ByteAdvances advances_;
    mutable bool advancesKnown_ = false;
    mutable std::array<int, 256> fonts_{};
    mutable std::array<quint32, 256> glyphs_{};
    mutable std::array<bool, 256> glyphKnown_{};
    mutable std::vector<QRawFont> rawFonts_;
};

} // namespace tarvil
