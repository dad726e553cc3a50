#include "text_widgets.h"

#include "pane_text.h"

#include <algorithm>

namespace tarvil {

QValidator::State Windows1251Validator::validate(QString &input, int &position) const
{
    const auto edit = std::mismatch(input.cbegin(), input.cend(), accepted_.cbegin(), accepted_.cend()).first;
    const QStringView brought = QStringView(input).sliced(edit - input.cbegin());
    if (const std::optional<MissingCharacter> missing = FindMissingCharacter(brought)) {
        emit Refused(*missing);
        return Invalid;
    }
    input = RepresentableText(input);
    accepted_ = input;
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
