#pragma once

#include "encodings.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace tarvil {

// A pane shows Unicode, but its text is Windows-1251 bytes with CR LF line
// breaks, and every byte must come back exactly as it went in.

// The text a pane shows for Windows-1251 bytes, with '\n' for each line
// break. CR LF, a lone CR and a lone LF each make one line break; the text
// ends at the first zero byte, as a pane never holds one.
QString PaneTextFromBytes(std::string_view bytes);

// A pane's raw document text, whose line breaks are paragraph separators
// (or '\n', or a line separator), as Windows-1251 bytes with CR LF line breaks.
// A character that Windows-1251 cannot hold becomes "?".
std::string BytesFromPaneText(QStringView text);

// Text typed or pasted, made fit for a pane: every character that
// Windows-1251 cannot hold becomes "?" (one for a surrogate pair), zero
// characters are dropped, and each line break (CR LF, CR, LF or a Unicode
// separator) becomes one '\n'.
QString RepresentableText(QStringView text);

// The first character of text typed or pasted that Windows-1251 cannot hold
// (a surrogate pair is one character, a lone surrogate one too), with its
// line and column as the pane would break the lines; zero characters, which
// never enter a pane, take no column. Nothing when every character fits.
std::optional<MissingCharacter> FindMissingCharacter(QStringView text);

// Plain Windows-1251, with no line-break rules: one byte a character, "?"
// for a character (or surrogate pair) that the code page lacks.
std::string Windows1251Bytes(QStringView text);
QString TextFromWindows1251(std::string_view bytes);

} // namespace tarvil
