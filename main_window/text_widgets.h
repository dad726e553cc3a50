#pragma once

#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QValidator>

#include <string>
#include <string_view>

namespace tarvil {

// A multi-line pane whose text is Windows-1251 bytes with CR LF line breaks:
// what is typed, pasted or dropped is made representable as it enters, Enter
// with or without Shift makes an ordinary line break, Ctrl+A is left to the
// window's own rule, and the questions asked
// on every keystroke (length, any non-blank byte) are answered without
// copying the text.
class PaneEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PaneEdit(QWidget *parent = nullptr);

    // The text as bytes; valid until the next change of the text.
    const std::string &Bytes() const;
    // Taken by value: the bytes may be the pane's own, which the new text replaces.
    void SetBytes(std::string bytes);

    qsizetype ByteLength() const;
    bool HasNonBlankByte() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void NoteContentsChange(int position, int removed, int added);
    bool AnyNonBlank(int from, int to) const;

    // Whether the text holds a non-blank byte, kept up to date from each
    // change; rescanned from the start only after a removal that may have
    // taken the last one.
    mutable bool hasNonBlank_ = false;
    mutable bool nonBlankKnown_ = true;

    // The text as bytes, kept from SetBytes or the last Bytes() until the
    // text changes: reading a large document back is slow, and the texts
    // that are large come in through SetBytes.
    mutable std::string bytes_;
    mutable bool bytesKnown_ = true;
};

// Keeps a line edit's text to characters that Windows-1251 can hold: any
// other character becomes "?" as it is typed or pasted.
class RepresentableValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};

// Shows each character of a password field as "*".
class StarPasswordStyle : public QProxyStyle {
    Q_OBJECT

public:
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace tarvil
