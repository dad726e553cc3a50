/*
 * Answers how wide each Windows-1251 byte is in a font, which glyph draws it and what kind of
 * character it is. The constructor settles line height, ascent and kinds; MeasureAdvances and
 * FindGlyph fill the mutable tables when the header's accessors find them lacking. ByteAdvances
 * then measures whole runs of bytes from its table alone, without the font.
 */
#include "byte_glyphs.h"

#include "encodings.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarvil {

namespace {

// Blanks are tested first, so control characters such as tab and zero count as blanks too.
CharacterKind KindOfCharacter(QChar character)
{
    if (character.isSpace() || character.category() == QChar::Other_Control)
        return CharacterKind::Blank;
    if (character.isLetterOrNumber() || character == u'_')
        return CharacterKind::Word;
    return CharacterKind::Other;
}

QChar CharacterOf(unsigned char byte)
{
    return QChar(static_cast<char16_t>(UnicodeFromWindows1251(byte)));
}

} // namespace

ByteGlyphs::ByteGlyphs(QFont font)
    : font_(std::move(font))
{
    // Has to come before any metrics are taken from the font.
    font_.setKerning(false);
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::max(1, qCeil(metrics.height()));
    ascent_ = metrics.ascent();
    for (int byte = 0; byte < 256; ++byte)
        kinds_[static_cast<std::size_t>(byte)] = KindOfCharacter(CharacterOf(static_cast<unsigned char>(byte)));
}

void ByteGlyphs::MeasureAdvances() const
{
    const QFontMetricsF metrics(font_);
    for (int byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<unsigned char>(byte);
        // Each advance is rounded once, to the nearest 64th: 7.3 pixels become 467. From then on
        // sums are of whole numbers.
        advances_.advances_[value] = qRound64(metrics.horizontalAdvance(CharacterOf(value)) * kFixedOne);
    }
    advancesKnown_ = true;
}

// Sums the bytes between tabs and steps over each tab by itself. With tab stops at 5120 and
// advances of 448, "ab", a tab and "c" from 0 reach 896, then 5120, then 5568.
Fixed ByteAdvances::After(Fixed x, const char *bytes, std::size_t count) const noexcept
{
    // Between tabs the order of the sum does not matter: four sums at once.
    const auto sum = [this](const unsigned char *at, std::size_t length) {
        Fixed sums[4] = {0, 0, 0, 0};
        std::size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            sums[0] += advances_[at[i]];
            sums[1] += advances_[at[i + 1]];
            sums[2] += advances_[at[i + 2]];
            sums[3] += advances_[at[i + 3]];
        }
        for (; i < length; ++i)
            sums[0] += advances_[at[i]];
        return sums[0] + sums[1] + sums[2] + sums[3];
    };
    const char *end = bytes + count;
    while (bytes != end) {
        const auto *tab = static_cast<const char *>(std::memchr(bytes, '\t', static_cast<std::size_t>(end - bytes)));
        const char *segmentEnd = tab != nullptr ? tab : end;
        x += sum(reinterpret_cast<const unsigned char *>(bytes), static_cast<std::size_t>(segmentEnd - bytes));
        if (tab == nullptr)
            break;
        // Where a tab ends depends on the x reached before it, so it cannot join the sums.
        x = After(x, '\t');
        bytes = tab + 1;
    }
    return x;
}

// The text engine picks the font of a character, falling back to another
// when the pane's font lacks it; a one-character layout says which.
void ByteGlyphs::FindGlyph(unsigned char byte) const
{
    // Marked known before the search, so a byte without a glyph is not looked up again. kNoFont
    // has to be stored as well, because the table starts with zeros and 0 is a real index.
    glyphKnown_[byte] = true;
    fonts_[byte] = kNoFont;
    if (byte == '\t' || byte == '\r' || byte == '\n')
        return;
    QTextLayout layout(QString(CharacterOf(byte)), font_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty())
        return;
    const QGlyphRun &run = runs.front();
    const QRawFont raw = run.rawFont();
    auto known = std::find(rawFonts_.begin(), rawFonts_.end(), raw);
    if (known == rawFonts_.end())
        known = rawFonts_.insert(rawFonts_.end(), raw);
    // An index stays right when rawFonts_ grows, where a pointer or iterator would not.
    fonts_[byte] = static_cast<int>(known - rawFonts_.begin());
    glyphs_[byte] = run.glyphIndexes().front();
}

} // namespace tarvil
