#pragma once

#include <QObject>

#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace tarvil {

// The local files that a drag carries, in its order, each as the bytes of
// its name: a name that is not UTF-8 comes percent-encoded in the URL and
// goes back to its own bytes, never through Unicode.
std::vector<std::string> LocalFiles(const QMimeData *data);

// Takes a drag of local files onto a widget, as a copy only (the file must
// stay where it is), and tells of the first file once the drag has ended, so
// that neither a long load nor an error box holds up the program it came
// from. Any other drag goes on to the widget.
class FileDropFilter : public QObject {
    Q_OBJECT

public:
    explicit FileDropFilter(QWidget *target);

signals:
    void FileDropped(const std::string &nativeName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tarvil
