#include "text_widgets.h"

#include "pane_text.h"

#include <algorithm>

namespace tarvil {

QValidator::State RepresentableValidator::validate(QString &input, int &position) const
{
    input = RepresentableText(input);
    position = std::min(position, static_cast<int>(input.size()));
    return Acceptable;
}

int StarPasswordStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                 QStyleHintReturn *returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace tarvil
