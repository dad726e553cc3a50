#include "text_widgets.h"

#include "pane_text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

#include <utility>

namespace tarvil {

PaneEdit::PaneEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChange, this, &PaneEdit::NoteContentsChange);
}

const std::string &PaneEdit::Bytes() const
{
    if (!bytesKnown_) {
        bytes_ = BytesFromPaneText(document()->toRawText());
        bytesKnown_ = true;
    }
    return bytes_;
}

void PaneEdit::SetBytes(std::string bytes)
{
    setPlainText(PaneTextFromBytes(bytes));
    if (IsPaneForm(bytes)) {
        bytes_ = std::move(bytes);
        bytesKnown_ = true;
    }
}

qsizetype PaneEdit::ByteLength() const
{
    return PaneByteLength(document()->characterCount(), document()->blockCount());
}

bool PaneEdit::HasNonBlankByte() const
{
    if (!nonBlankKnown_) {
        hasNonBlank_ = AnyNonBlank(0, document()->characterCount());
        nonBlankKnown_ = true;
    }
    return hasNonBlank_;
}

void PaneEdit::NoteContentsChange(int position, int removed, int added)
{
    if (bytesKnown_) {
        std::string().swap(bytes_);
        bytesKnown_ = false;
    }
    if (added > 0 && AnyNonBlank(position, position + added)) {
        hasNonBlank_ = true;
        nonBlankKnown_ = true;
    } else if (removed > 0 && hasNonBlank_) {
        nonBlankKnown_ = false;
    }
}

bool PaneEdit::AnyNonBlank(int from, int to) const
{
    const QTextDocument *text = document();
    to = std::min(to, text->characterCount());
    for (int position = from; position < to; ++position)
        if (IsNonBlankCharacter(text->characterAt(position)))
            return true;
    return false;
}

void PaneEdit::keyPressEvent(QKeyEvent *event)
{
    // The window selects the whole text by its own rule, which asks what the
    // key types in the active layout; the pane's shortcut would also take
    // Ctrl with the "a" key of another layout.
    if (event->matches(QKeySequence::SelectAll)) {
        event->ignore();
        return;
    }
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = isEnter ? event->text() : RepresentableText(event->text());
    const Qt::KeyboardModifiers modifiers =
        isEnter ? event->modifiers() & ~Qt::ShiftModifier : event->modifiers();
    if (text == event->text() && modifiers == event->modifiers()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Shift+Enter would insert a line separator, and a character that the
    // code page lacks would be encrypted as something else than what is seen.
    QKeyEvent replacement(event->type(), event->key(), modifiers, text, event->isAutoRepeat(),
                          static_cast<quint16>(event->count()));
    QPlainTextEdit::keyPressEvent(&replacement);
    event->setAccepted(replacement.isAccepted());
}

void PaneEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = RepresentableText(event->commitString());
    if (commit == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent replacement(event->preeditString(), event->attributes());
    replacement.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replacement);
}

void PaneEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    QMimeData representable;
    representable.setText(RepresentableText(source->text()));
    QPlainTextEdit::insertFromMimeData(&representable);
}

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
