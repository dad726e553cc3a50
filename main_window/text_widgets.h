#pragma once

#include "encodings.h"

#include <QProxyStyle>
#include <QValidator>

namespace tarvil {

// Lets a line edit hold only characters that Windows-1251 can hold: an edit
// that brings in any other is undone whole and told by Refused, where
// `missing` is placed in the text the edit brought in (as near as the old and
// the new text tell, where a selection was replaced). Line breaks become
// '\n' and zero characters are dropped, as in a pane.
class Windows1251Validator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;

signals:
    void Refused(const tarvil::MissingCharacter &missing) const;

private:
    // The text last accepted: where an edit starts is where the new text
    // stops agreeing with it.
    mutable QString accepted_;
};

// Shows each character of a password field as "*".
class StarPasswordStyle : public QProxyStyle {
    Q_OBJECT

public:
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace tarvil
