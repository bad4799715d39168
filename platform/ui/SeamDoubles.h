#pragma once

// Test doubles of the desktop seams. Each one installs itself while it lives and records what the
// code asked of the desktop.

#include "platform/ui/Announcer.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/DragRunner.h"
#include "platform/ui/FileRevealer.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/WindowFrames.h"

#include <QApplication>
#include <QDrag>
#include <QList>
#include <QMimeData>
#include <QMoveEvent>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform::ui {

/// A clipboard of its own: every write is kept, in order.
class RecordingClipboard final : public Clipboard
{
public:
    RecordingClipboard() : m_scope(this) {}

    void setText(const QString &text) override
    {
        m_data = std::make_unique<QMimeData>();
        m_data->setText(text);
        m_writes.append(text);
    }
    void setMimeData(QMimeData *data) override
    {
        m_data.reset(data);
        m_writes.append(data ? data->text() : QString());
    }
    QString text() const override { return m_data ? m_data->text() : QString(); }
    /// The data of the last write (text written alone is held as plain text).
    const QMimeData *mimeData() const override { return m_data.get(); }

    /// The plain text of every write, oldest first.
    QStringList writes() const { return m_writes; }

private:
    Scope m_scope;
    QStringList m_writes;
    std::unique_ptr<QMimeData> m_data;
};

/// Runs each drag through a script instead of the desktop's drag loop: the script delivers the
/// events a test wants, with the drag's own data, and answers what the target did.
class ScriptedDragRunner final : public DragRunner
{
public:
    using Script = std::function<Qt::DropAction(QDrag &drag)>;
    struct Record
    {
        QStringList formats;
        QSize pixmapSize;
        QPoint hotSpot;
        Qt::DropActions supportedActions;
        Qt::DropAction result = Qt::IgnoreAction;
    };

    explicit ScriptedDragRunner(Script script = {}) : m_scope(this), m_script(std::move(script)) {}

    void setScript(Script script) { m_script = std::move(script); }

    Qt::DropAction exec(QDrag *drag, Qt::DropActions supportedActions, Qt::DropAction) override
    {
        if (!drag)
            return Qt::IgnoreAction;
        Record record;
        record.formats = drag->mimeData() ? drag->mimeData()->formats() : QStringList();
        record.pixmapSize = drag->pixmap().size();
        record.hotSpot = drag->hotSpot();
        record.supportedActions = supportedActions;
        // The drag belongs to its source, which the script may delete.
        const QPointer<QDrag> alive(drag);
        record.result = m_script ? m_script(*drag) : Qt::IgnoreAction;
        m_records.append(record);
        if (alive)
            alive->deleteLater();
        return record.result;
    }

    /// Every drag run, oldest first.
    QList<Record> records() const { return m_records; }

private:
    Scope m_scope;
    Script m_script;
    QList<Record> m_records;
};

/// Records the URLs handed to the desktop and answers `accepts` for each.
class RecordingUrlOpener final : public UrlOpener
{
public:
    explicit RecordingUrlOpener(bool accepts = true) : m_scope(this), m_accepts(accepts) {}

    bool open(const QUrl &url) override
    {
        m_urls.append(url);
        return m_accepts;
    }
    QList<QUrl> urls() const { return m_urls; }

private:
    Scope m_scope;
    bool m_accepts;
    QList<QUrl> m_urls;
};

/// Records each reveal request, and ends each one as it is told (shown by the file manager unless
/// told otherwise).
class RecordingFileRevealer final : public FileRevealer
{
public:
    explicit RecordingFileRevealer(RevealResult result = RevealResult::ShownByFileManager)
        : m_scope(this), m_result(result)
    {
    }

    void reveal(const QList<QUrl> &files, Completion completion = {}) override
    {
        m_requests.append(files);
        if (completion)
            completion(m_result);
    }
    QList<QList<QUrl>> requests() const { return m_requests; }

private:
    Scope m_scope;
    RevealResult m_result;
    QList<QList<QUrl>> m_requests;
};

/// Records each announcement with the object that made it.
class RecordingAnnouncer final : public Announcer
{
public:
    RecordingAnnouncer() : m_scope(this) {}

    void announce(const QString &message, QObject *source) override
    {
        m_messages.append(message);
        m_sources.append(source);
    }
    QStringList messages() const { return m_messages; }
    QList<QPointer<QObject>> sources() const { return m_sources; }

private:
    Scope m_scope;
    QStringList m_messages;
    QList<QPointer<QObject>> m_sources;
};

/// Frames of one size, as a window manager draws them: a window has its frame from the moment
/// `frameShownWindows()` frames it, as a window manager frames a window a moment after it shows.
class GivenWindowFrames final : public WindowFrames
{
public:
    explicit GivenWindowFrames(QMargins frame) : m_scope(this), m_frame(frame) {}

    QMargins frameOf(const QWidget *window) override
    {
        for (const QPointer<QWidget> &framed : m_framed) {
            if (framed && framed.data() == window)
                return m_frame;
        }
        return {};
    }

    /// Frames every shown top-level window that has no frame yet; each then gets the move event
    /// of a window manager that moved it into its frame.
    void frameShownWindows()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !frameOf(window).isNull())
                continue;
            m_framed.append(window);
            QMoveEvent moved(window->pos(), window->pos());
            QCoreApplication::sendEvent(window, &moved);
        }
    }

private:
    Scope m_scope;
    QMargins m_frame;
    QList<QPointer<QWidget>> m_framed;
};

} // namespace platform::ui
