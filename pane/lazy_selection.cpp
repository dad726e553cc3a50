/*
 * Offers a range of a text as plain text. Until Keep() is called it holds only a pointer and two
 * offsets, so the text must still exist, unchanged; afterwards the kept bytes answer.
 */
#include "lazy_selection.h"

#include "pane_text.h"
#include "text_buffer.h"

namespace tarvil {

namespace {

QString PlainText()
{
    return QStringLiteral("text/plain");
}

} // namespace

LazySelection::LazySelection(const TextBuffer &text, std::size_t from, std::size_t to)
    : text_(&text), from_(from), to_(to)
{
}

void LazySelection::Keep()
{
    // A second call leaves the bytes first kept.
    if (text_ == nullptr)
        return;
    kept_ = text_->Text(from_, to_);
    text_ = nullptr;
}

QStringList LazySelection::formats() const
{
    return {PlainText()};
}

QVariant LazySelection::retrieveData(const QString &mimeType, QMetaType) const
{
    if (mimeType != PlainText())
        return {};
    return PaneTextFromBytes(text_ != nullptr ? text_->Text(from_, to_) : kept_);
}

} // namespace tarvil
