#pragma once

#include <QMimeData>

#include <cstddef>
#include <string>

namespace tarvil {

class TextBuffer;

// A selection offered to other programs, which turns its bytes into text
// only when one of them asks. Selecting by keys offers the selection anew
// at every key, and a selection of megabytes must not be converted each
// time. Before the text changes under it, Keep() takes the bytes it stands
// for, so it goes on giving what was selected.
class LazySelection final : public QMimeData {
    Q_OBJECT

public:
    LazySelection(const TextBuffer &text, std::size_t from, std::size_t to);

    void Keep();
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    const TextBuffer *text_; // none once kept
    std::size_t from_;
    std::size_t to_;
    std::string kept_;
};

} // namespace tarvil
