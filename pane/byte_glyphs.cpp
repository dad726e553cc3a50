#include "byte_glyphs.h"

#include "encodings.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace tarvil {

namespace {

// QPlainTextEdit's default distance between tab stops.
constexpr qreal kTabStopPixels = 80;

ByteGlyphs::CharacterKind KindOfCharacter(QChar character)
{
    if (character.isSpace() || character.category() == QChar::Other_Control)
        return ByteGlyphs::CharacterKind::Blank;
    if (character.isLetterOrNumber() || character == u'_')
        return ByteGlyphs::CharacterKind::Word;
    return ByteGlyphs::CharacterKind::Other;
}

} // namespace

ByteGlyphs::ByteGlyphs(QFont font)
    : font_(std::move(font))
{
    font_.setKerning(false);
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::max(1, qCeil(metrics.height()));
    ascent_ = metrics.ascent();
    tabStop_ = qRound64(kTabStopPixels * kFixedOne);
    for (int byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<unsigned char>(byte);
        const QChar character(static_cast<char16_t>(UnicodeFromWindows1251(value)));
        advances_[value] = qRound64(metrics.horizontalAdvance(character) * kFixedOne);
        kinds_[value] = KindOfCharacter(character);
        FindGlyph(value, character);
    }
    for (const unsigned char unseen : {'\t', '\r', '\n'})
        fonts_[unseen] = kNoFont;
}

// The text engine picks the font of a character, falling back to another
// when the pane's font lacks it; a one-character layout says which.
void ByteGlyphs::FindGlyph(unsigned char byte, QChar character)
{
    fonts_[byte] = kNoFont;
    QTextLayout layout(QString(character), font_);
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
    fonts_[byte] = static_cast<int>(known - rawFonts_.begin());
    glyphs_[byte] = run.glyphIndexes().front();
}

} // namespace tarvil
