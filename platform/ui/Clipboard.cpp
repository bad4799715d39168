/*
 * Forwards clipboard reads and writes to the QClipboard of QGuiApplication, fetched anew on each
 * call. Without one, writes are dropped and reads give an empty text or nullptr.
 */
#include "platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform::ui {

namespace {

class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override
    {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    }

    void setMimeData(QMimeData *data) override
    {
        // Ownership of `data` ends here on both paths: QClipboard takes it over, or it is deleted,
        // so the caller must not use or free it afterwards.
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setMimeData(data);
        else
            delete data;
    }

    QString text() const override
    {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    }

    const QMimeData *mimeData() const override
    {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->mimeData() : nullptr;
    }
};

} // namespace

Clipboard &Clipboard::system()
{
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace platform::ui
