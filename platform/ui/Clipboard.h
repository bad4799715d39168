#pragma once

#include "platform/ui/Seam.h"

#include <QString>

class QMimeData;

namespace platform::ui {

/// The general clipboard. All calls belong to the GUI thread.
class Clipboard : public Seam<Clipboard>
{
public:
    virtual ~Clipboard() = default;

    /// Clears the clipboard, then writes `text` as plain text.
    virtual void setText(const QString &text) = 0;
    /// Replaces the clipboard's contents with `data` and takes ownership of it.
    virtual void setMimeData(QMimeData *data) = 0;
    /// The plain text the clipboard holds, empty when it holds none.
    virtual QString text() const = 0;
    /// Everything the clipboard holds, in every format it is offered in; nullptr when it holds
    /// nothing. The clipboard keeps it, and it stays valid until the next write.
    virtual const QMimeData *mimeData() const = 0;

    /// The desktop's clipboard (`QGuiApplication::clipboard()`).
    static Clipboard &system();
};

} // namespace platform::ui
