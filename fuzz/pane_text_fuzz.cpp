// The panes' byte/text conversion loses nothing: plain Windows-1251 brings
// every byte string back, a pane keeps its text up to the first zero with CR LF
// line breaks, and text made fit for a pane saves and loads as it is shown.
// Our code page agrees with Qt's own Windows-1251 codec both ways.
#include "pane_text.h"
#include "support.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(tarvil::Windows1251Bytes(tarvil::TextFromWindows1251(bytes)) == bytes);
    static QStringDecoder decoder("windows-1251");
    decoder.resetState();
    const QString decoded = decoder.decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    FUZZ_CHECK(tarvil::TextFromWindows1251(bytes) == decoded);

    // A text without zeros that already has CR LF line breaks comes back exactly.
    const QString pane = tarvil::PaneTextFromBytes(bytes);
    FUZZ_CHECK(tarvil::BytesFromPaneText(pane) == fuzz::NormalisedLineBreaks(bytes));
    FUZZ_CHECK(tarvil::RepresentableText(pane) == pane);
    FUZZ_CHECK(!tarvil::FindMissingCharacter(pane));

    // The same input read as UTF-16, as it might be typed or pasted.
    FuzzedDataProvider input(data, size);
    std::vector<char16_t> units(size / 2);
    for (char16_t &unit : units)
        unit = input.ConsumeIntegral<char16_t>();
    const QStringView raw(units.data(), units.size());
    const QString typed = tarvil::RepresentableText(raw);
    // Only a text with a character that Windows-1251 lacks is ever refused.
    if (!raw.contains(u'?'))
        FUZZ_CHECK(tarvil::FindMissingCharacter(raw).has_value() == typed.contains(u'?'));
    FUZZ_CHECK(!tarvil::FindMissingCharacter(typed));
    FUZZ_CHECK(tarvil::PaneTextFromBytes(tarvil::BytesFromPaneText(typed)) == typed);
    static QStringEncoder encoder("windows-1251");
    encoder.resetState();
    const QByteArray encoded = encoder.encode(typed);
    const std::string_view encodedBytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    FUZZ_CHECK(tarvil::Windows1251Bytes(typed) == encodedBytes);
    return 0;
}
