#include "text_widgets.h"

#include "pane_text.h"

#include <algorithm>

namespace tarvil {

QValidator::State Windows1251Validator::validate(QString &input, int &position) const
{
    // The edit ends at the caret, and starts where the new text stops
    // agreeing with the old, but no later than the old text before what
    // follows the caret; only a selection replaced leaves it uncertain.
    const qsizetype agreeing =
        std::mismatch(input.cbegin(), input.cend(), accepted_.cbegin(), accepted_.cend()).first - input.cbegin();
    const qsizetype following = input.size() - std::clamp<qsizetype>(position, 0, input.size());
    const qsizetype start = std::clamp<qsizetype>(accepted_.size() - following, 0, agreeing);
    const QStringView brought = QStringView(input).sliced(start);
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
