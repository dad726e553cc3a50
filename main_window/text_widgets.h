#pragma once

#include <QProxyStyle>
#include <QValidator>

namespace tarvil {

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
